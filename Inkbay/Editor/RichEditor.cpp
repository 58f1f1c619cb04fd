/*
 * Ties a text view to its note: it opens the note into the document, turns key presses and text
 * changes into typing rules and undo steps, and tells the coordinator when there is something to
 * save. A key press passes through eventFilter, which either handles it or records what kind of
 * change it will cause; textChanged then registers that change. m_lastState holds the state before
 * the next edit and must be refreshed after each one. m_restyling and m_restoring mute the view's
 * signals while the editor itself changes the document, so such code reports its changes itself.
 */
#include "Inkbay/Editor/RichEditor.h"

#include "Inkbay/Editor/EditorDecorations.h"
#include "Inkbay/Editor/EditorImages.h"
#include "Inkbay/Editor/EditorMedia.h"
#include "Inkbay/Editor/NoteListPresentation.h"
#include "Inkbay/Editor/NoteTextForms.h"
#include "Inkbay/Editor/PasteTextView.h"
#include "Inkbay/Editor/SlashMenu.h"
#include "Inkbay/Library/LegacyImageNormalization.h"
#include "Inkbay/RichText/DocumentBridge.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace Inkbay {

RichEditor::RichEditor(const Note &note, const NoteAppearance &appearance, std::shared_ptr<Scheduler> scheduler,
                       EditorCoordinator::OnChange onChange, QWidget *parent)
    : QWidget(parent), m_noteID(note.id), m_appearance(appearance), m_imageOriginals(note.imageOriginals), m_scheduler(scheduler)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_notice = new QLabel(this);
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(12, 8, 12, 8);
    m_notice->hide();
    layout->addWidget(m_notice);
    m_view = new PasteTextView(this);
    layout->addWidget(m_view, 1);

    ChecklistBoxObject::registerObjectType();
    const OpenedNote opened = NoteOpening::open(note.richText, note.text, appearance);
    // Replacing the text resets the root frame and its margins, hence the insets are applied again
    // straight after. The same pair of calls appears in restore and setAppearance.
    RichText::DocumentBridge::setDocumentText(*m_view->document(), opened.display);
    m_view->applyTextInsets();
    m_view->setCurrentCharFormat(RichText::DocumentBridge::charFormat(opened.typingAttributes));
    m_text = std::make_unique<DocumentText>(*m_view->document());
    // The callbacks read m_text whenever the coordinator asks, so m_text has to exist before it
    // and outlive its last flush.
    m_coordinator = std::make_unique<EditorCoordinator>(
        scheduler, appearance, [this] { return m_text->value(); }, [this] { return activeImageOriginals(); }, std::move(onChange));

    m_readOnly = opened.readOnly;
    if (m_readOnly) {
        m_view->setReadOnly(true);
        m_coordinator->setReadOnly(true);
        m_notice->setText(NoteOpening::unreadableNotice);
        m_notice->show();
    }
    installDecorations();
    // Taken before textChanged is connected, because the first edit registers this state as the
    // one to go back to. Loading the note above raises no signal here, so it does not become an
    // undo step.
    m_lastState = currentState();
    m_view->installEventFilter(this);
    connect(m_view, &QTextEdit::textChanged, this, &RichEditor::textChanged);
    connect(m_view, &QTextEdit::cursorPositionChanged, this, &RichEditor::cursorMoved);
    EditorRegistry::shared().add(m_noteID, m_coordinator.get());
    m_media = std::make_unique<EditorMedia>(*this, *m_view);
    // Waits for the next turn so that the constructor has finished before the note is handed over;
    // a read-only note is not written back.
    if (opened.writeBack && !m_readOnly)
        m_writeBack = m_scheduler->nextTurn([this] { m_coordinator->handOver(); });
}

RichEditor::~RichEditor()
{
    retireDecorations(true);
    // The callback uses this editor, so it must not run once destruction has begun.
    m_writeBack.cancel();
    EditorRegistry::shared().remove(m_coordinator.get());
    // The flush may still read the text through the callbacks, so it happens here, while m_text is
    // alive.
    m_coordinator->flushPendingChange();
    // The view is a child widget and is destroyed after this class's members, so its signals must
    // not reach them by then.
    disconnect(m_view, nullptr, this, nullptr);
    m_media.reset();
}

QString RichEditor::notice() const
{
    // isVisible is false while the window is not shown, so a read-only note is checked separately
    // to report its notice even then.
    return m_notice->isVisible() || m_readOnly ? m_notice->text() : QString();
}

// The selection is stored from start to end, so its direction is lost: anchor 9 with the caret at
// 4 gives location 4, length 5.
NoteUndoManager::State RichEditor::currentState() const
{
    const QTextCursor cursor = m_view->textCursor();
    return NoteUndoManager::State{m_text->value(), RichText::Range{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()},
                                  m_appearance};
}

void RichEditor::restore(const NoteUndoManager::State &state)
{
    m_restoring = true;
    RichText::DocumentBridge::setDocumentText(*m_view->document(), NoteUndoManager::converted(state, m_appearance));
    m_view->applyTextInsets();
    QTextCursor cursor(m_view->document());
    // The character count includes the final paragraph separator, which no cursor can stand
    // behind. With 10 characters, a saved selection from 8 to 12 is cut to 8 to 10.
    const int length = m_view->document()->characterCount() - 1;
    cursor.setPosition(int(std::clamp<qsizetype>(state.selection.location, 0, length)));
    cursor.setPosition(int(std::clamp<qsizetype>(state.selection.end(), 0, length)), QTextCursor::KeepAnchor);
    m_view->setTextCursor(cursor);
    m_restoring = false;
    if (m_media)
        m_media->fitAttachments();
    m_lastState = currentState();
    // With both counters equal, the next caret move counts as one without an edit and ends the
    // coalescing.
    m_changeCountAtCursor = ++m_changeCount;
    // textChanged returned early during the restore, so the coordinator is told here.
    m_coordinator->textDidChange();
}

bool RichEditor::undo()
{
    if (m_readOnly)
        return false;
    const auto state = m_undo.undo(currentState());
    if (state)
        restore(*state);
    return state.has_value();
}

bool RichEditor::redo()
{
    if (m_readOnly)
        return false;
    const auto state = m_undo.redo(currentState());
    if (state)
        restore(*state);
    return state.has_value();
}

// The slash menu sees a key first, then undo and redo, then the typing rules; what is left goes to
// the view. Undo and redo keys are consumed even when there is nothing to undo, so they do not
// reach Qt's handling.
bool RichEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (m_slash && m_slash->keyPress(key))
            return true;
        if (key->matches(QKeySequence::Undo)) {
            undo();
            return true;
        }
        if (key->matches(QKeySequence::Redo)) {
            redo();
            return true;
        }
        using Change = NoteUndoManager::Change;
        // Shift+Tab can arrive as Backtab or as Tab with Shift, so both mean outdent. If no rule
        // applies, the key falls through to the view.
        if (!m_readOnly && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && !(key->modifiers() & Qt::ControlModifier)) {
            const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            const bool handled = runRule(
                [&](TypingRules::EditingState &state) {
                    return back ? TypingRules::insertBacktab(*m_text, state, m_appearance) : TypingRules::insertTab(*m_text, state, m_appearance);
                },
                back ? QStringLiteral("Outdent") : QStringLiteral("Indent"));
            if (handled)
                return true;
        }
        // A plain Return is consumed whatever the rule answers, so insertNewline alone decides
        // what happens. With a modifier such as Shift, it goes on to the view.
        if (!m_readOnly && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            m_undo.breakCoalescing();
            runRule([this](TypingRules::EditingState &state) { return TypingRules::insertNewline(*m_text, state, m_appearance); },
                    QStringLiteral("Typing"));
            return true;
        }
        // Only a Backspace that the marker rule handles stops here; an ordinary one goes on and is
        // recorded as deleting.
        if (!m_readOnly && key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier
            && runRule([this](TypingRules::EditingState &state) { return TypingRules::deleteBackwardAtMarker(*m_text, state, m_appearance); },
                       QStringLiteral("Typing")))
            return true;
        // The view changes the text only after this filter returns, so the key's text and kind are
        // kept for textChanged to pick up.
        m_typedText = key->text();
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            m_undo.breakCoalescing();
            m_nextChange = Change::other;
        } else if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete) {
            m_nextChange = Change::deleting;
        } else if (!key->text().isEmpty() && key->text().at(0).isPrint()) {
            m_nextChange = Change::typing;
        } else {
            m_nextChange = Change::other;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RichEditor::cursorMoved()
{
    if (m_restoring || m_restyling)
        return;
    // Tells a move from an edit: if typing raised the count from 5 to 6 while the cursor's count
    // is still 5, the move belongs to the edit. An arrow key afterwards finds 6 and 6 and ends the
    // coalescing.
    if (m_changeCount == m_changeCountAtCursor)
        m_undo.breakCoalescing();  // the caret moved without an edit
    m_changeCountAtCursor = m_changeCount;
    const QTextCursor cursor = m_view->textCursor();
    // Only the selection is updated, since the text has not changed; undoing the next edit then
    // returns to where the caret stood before it.
    m_lastState.selection = RichText::Range{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

void RichEditor::setAppearance(const NoteAppearance &appearance)
{
    if (appearance == m_appearance)
        return;
    // The new appearance with the old opacities put in: if that equals the old one, only opacity
    // changed and the document need not be rebuilt. A background going from 0.9 to 0.5 ends at
    // this check.
    NoteAppearance typographyOnly = appearance;
    typographyOnly.backgroundOpacity = m_appearance.backgroundOpacity;
    typographyOnly.contentOpacity = m_appearance.contentOpacity;
    const NoteAppearance old = m_appearance;
    m_appearance = appearance;
    m_coordinator->setAppearance(appearance);
    if (typographyOnly == old)
        return;
    m_undo.suspendRegistration();
    m_restoring = true;
    const QTextCursor kept = m_view->textCursor();
    // Anchor and position are kept apart, so a backward selection stays backward, unlike one
    // restored from an undo state.
    const int anchor = kept.anchor();
    const int position = kept.position();
    // The shown text was made with the old appearance, so it must be turned back with that one
    // before it is displayed with the new.
    const RichText::AttributedString stored = NoteTextForms::canonical(m_text->value(), old);
    const NoteTextForms::Display shown = NoteTextForms::display(stored, appearance);
    RichText::DocumentBridge::setDocumentText(*m_view->document(), shown.text);
    m_view->applyTextInsets();
    m_view->setCurrentCharFormat(RichText::DocumentBridge::charFormat(shown.typingAttributes));
    QTextCursor cursor(m_view->document());
    const int length = m_view->document()->characterCount() - 1;
    cursor.setPosition(std::clamp(anchor, 0, length));
    cursor.setPosition(std::clamp(position, 0, length), QTextCursor::KeepAnchor);
    m_view->setTextCursor(cursor);
    m_restoring = false;
    m_undo.resumeRegistration();
    m_lastState = currentState();
}

TypingRules::EditingState RichEditor::editingState() const
{
    TypingRules::EditingState state;
    const QTextCursor cursor = m_view->textCursor();
    state.selection = RichText::Range{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    state.typingAttributes = RichText::DocumentBridge::attributes(m_view->currentCharFormat(), cursor.blockFormat());
    return state;
}

// Runs a typing rule as an undo step of its own. The rule must return true if it changed the text:
// on false, nothing is registered or reported. Afterwards the selection collapses to a caret at
// the location the rule left in the state.
bool RichEditor::runRule(const std::function<bool(TypingRules::EditingState &)> &rule, const QString &actionName)
{
    const NoteUndoManager::State before = currentState();
    TypingRules::EditingState state = editingState();
    const bool wasRestyling = m_restyling;
    m_restyling = true;
    const bool changed = rule(state);
    m_restyling = wasRestyling;
    if (!changed)
        return false;
    m_undo.breakCoalescing();
    m_undo.registerChange(before, NoteUndoManager::Change::other, actionName);
    QTextCursor cursor(m_view->document());
    const int length = m_view->document()->characterCount() - 1;
    cursor.setPosition(int(std::clamp<qsizetype>(state.selection.location, 0, length)));
    m_view->setTextCursor(cursor);
    // Set after the cursor, because moving the cursor replaces the current character format.
    m_view->setCurrentCharFormat(RichText::DocumentBridge::charFormat(state.typingAttributes));
    m_changeCountAtCursor = ++m_changeCount;
    m_lastState = currentState();
    m_coordinator->textDidChange();
    return true;
}

void RichEditor::textChanged()
{
    if (m_restyling || m_readOnly || m_restoring)
        return;
    ++m_changeCount;
    // The signal arrives after the edit, so the state to undo to is the remembered one, not the
    // current one.
    m_undo.registerChange(m_lastState, m_nextChange);
    // Changes that no key press announced, such as a drop, then count as other and do not join a
    // run of typing.
    m_nextChange = NoteUndoManager::Change::other;
    m_restyling = true;
    const int caret = m_view->textCursor().position();
    const NoteListPresentation::TypingParagraph typing = NoteListPresentation::refreshListDisplay(*m_text, caret, m_appearance);
    if (typing.changes) {
        QTextCursor cursor = m_view->textCursor();
        const QTextBlockFormat wanted = RichText::DocumentBridge::blockFormat(typing.style);
        // A block's length includes its separator, so 1 means empty. Such a paragraph has no
        // characters to carry a style, so the block format is set directly, and only when it
        // differs.
        if (cursor.block().length() <= 1 && cursor.blockFormat() != wanted)
            cursor.setBlockFormat(wanted);
    }
    m_restyling = false;
    m_lastState = currentState();
    m_coordinator->textDidChange();
    // Emptied before the rules run, so a later change without a key press does not trigger a
    // conversion again.
    const QString typed = std::exchange(m_typedText, QString());
    // The typed character is already registered, and the conversion registers separately. Undoing
    // once therefore brings back the text as typed, with its space.
    if (typed == QLatin1String(" ") && !(m_slash && m_slash->isOpen()))
        runRule([this](TypingRules::EditingState &state) { return TypingRules::convertTypedPrefix(*m_text, state, m_appearance); },
                QStringLiteral("Block"));
    else if (typed == QLatin1String(">"))
        runRule([this](TypingRules::EditingState &state) { return TypingRules::convertTypedArrow(*m_text, state); }, QStringLiteral("Arrow"));
    decorationsTextChanged();
}

void RichEditor::setVerticalTextInset(double inset)
{
    // The document reports the new frame margins as a change of its contents; nothing was written.
    const bool wasRestyling = std::exchange(m_restyling, true);
    m_view->setTextInsets(12, inset);
    m_view->applyTextInsets();
    m_restyling = wasRestyling;
}

void RichEditor::retireForNavigation()
{
    m_coordinator->flushPendingChange();
    // The flag goes up before focus is cleared, so that the view refuses focus if it comes back.
    m_view->setRetiringFromNavigation(true);
    retireDecorations();
    if (m_view->hasFocus())
        m_view->clearFocus();
}

QMap<QString, QByteArray> RichEditor::activeImageOriginals() const
{
    return EditorImages::activeOriginals(*m_text, m_imageOriginals);
}

// Runs an edit with the view's signals muted and does the bookkeeping afterwards. The edit must
// return true if it changed something, or neither the history nor the coordinator hears of it.
bool RichEditor::performEdit(const QString &actionName, const std::function<bool()> &edit, EditKind kind)
{
    if (m_readOnly)
        return false;
    // An edit started inside another one simply runs, and the outermost call records both as one
    // undo step.
    if (m_editDepth > 0)
        return edit();
    const NoteUndoManager::State before = currentState();
    const bool wasRestyling = m_restyling;
    m_restyling = true;
    ++m_editDepth;
    const bool changed = edit();
    --m_editDepth;
    m_restyling = wasRestyling;
    if (!changed)
        return false;
    if (kind == EditKind::undoable) {
        m_undo.breakCoalescing();
        m_undo.registerChange(before, NoteUndoManager::Change::other, actionName);
        // Broken on both sides, so the step joins neither the typing before it nor the typing
        // after it.
        m_undo.breakCoalescing();
    }
    m_changeCountAtCursor = ++m_changeCount;
    m_lastState = currentState();
    // A display-only edit leaves the stored note as it was, so there is nothing to report.
    if (kind != EditKind::displayOnly)
        m_coordinator->textDidChange();
    return true;
}

// Changes the text inside recorded states only; the live document and m_lastState are not touched.
void RichEditor::rewriteHistory(const std::function<void(RichText::AttributedString &)> &rewrite)
{
    m_undo.rewriteStates([&](NoteUndoManager::State &state) { rewrite(state.text); });
}

double RichEditor::verticalInset(bool copyModeActive, double verticalTextInset, double codeHeaderTopInset)
{
    // Copy mode raises the inset to at least 62, and the header is added on top: 20 with a header
    // of 10 gives 72 in copy mode and 30 outside it, while 80 gives 90 in both.
    return (copyModeActive && verticalTextInset <= 62 ? 62 : verticalTextInset) + codeHeaderTopInset;
}

}  // namespace Inkbay
