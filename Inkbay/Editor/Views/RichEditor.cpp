#include "Inkbay/Editor/Views/RichEditor.h"

#include "Inkbay/Editor/Core/EditorColors.h"
#include "Inkbay/Editor/Views/ChecklistBoxObject.h"
#include "Inkbay/Editor/Views/EditorDecorations.h"
#include "Inkbay/Editor/Core/EditorImages.h"
#include "Inkbay/Editor/Views/EditorCopy.h"
#include "Inkbay/Editor/Views/EditorMedia.h"
#include "Inkbay/Editor/Views/EditorPaste.h"
#include "Inkbay/Editor/Core/EditorTypography.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteLinkPresentation.h"
#include "Inkbay/Editor/Core/NoteListPresentation.h"
#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Editor/Views/SlashMenuController.h"
#include "Inkbay/Library/ImageHelpers.h"
#include "Inkbay/Library/LegacyImageNormalization.h"
#include "Inkbay/Platform/LargeBuffers.h"
#include "Inkbay/RichText/DocumentBridge.h"

#include <QFutureWatcher>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace Inkbay {

namespace {
bool isFold(const RichText::Attributes &a)
{
    return a.display.contains(NoteCodeBlockPresentation::foldedOriginalKey);
}

// Whether a change that replaced `removed` characters at `position` of `before` met a folded
// placeholder: it removed or restyled part of one, or inserted inside one.
bool changeMeetsFold(const RichText::AttributedString &before, int position, int removed)
{
    const qsizetype length = before.length();
    const qsizetype start = std::clamp<qsizetype>(position, 0, length);
    const qsizetype end = std::clamp<qsizetype>(qsizetype(position) + std::max(removed, 0), start, length);
    if (end > start) {
        bool found = false;
        before.enumerateRuns(RichText::Range{start, end - start}, [&](const RichText::Range &, const RichText::Attributes &a) { found = found || isFold(a); });
        return found;
    }
    return start > 0 && start < length && isFold(before.attributesAt(start - 1)) && isFold(before.attributesAt(start));
}
// The formatting keys as they reach an editor outside the panel (the panel's actions take them there).
std::optional<NoteFormatting::Style> formattingKey(int key, Qt::KeyboardModifiers modifiers)
{
    modifiers &= ~Qt::KeypadModifier;
    if (modifiers == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_B: return NoteFormatting::Style::bold;
        case Qt::Key_I: return NoteFormatting::Style::italic;
        case Qt::Key_U: return NoteFormatting::Style::underline;
        default: return std::nullopt;
        }
    }
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_X)
        return NoteFormatting::Style::strikethrough;
    return std::nullopt;
}
}  // namespace

// The view keeps it, so that it outlives the view's last event; from the editor's end on it answers nothing.
class RichEditor::ViewTransfer final : public PasteTextView::Transfer {
public:
    explicit ViewTransfer(RichEditor &editor) : m_editor(&editor) {}
    void retire() { m_editor = nullptr; }

    std::optional<bool> canPaste(const QMimeData &source) override
    {
        if (EditorMedia *media = live())
            return media->pasting().canPaste(source);
        return std::nullopt;
    }
    void paste(const QMimeData &source) override
    {
        EditorMedia *media = live();
        if (media && !media->pasting().pasteFromOtherProgram(source))
            media->pasting().paste(source);
    }
    QMimeData *copiedSelection() override
    {
        EditorMedia *media = live();
        return media ? media->copying().copiedSelection() : nullptr;
    }

private:
    EditorMedia *live() const { return m_editor ? m_editor->m_media.get() : nullptr; }
    RichEditor *m_editor;
};

class RichEditor::ViewCaret final : public EditSession::Caret {
public:
    explicit ViewCaret(PasteTextView &view) : m_view(view) {}
    QTextCursor textCursor() const override { return m_view.textCursor(); }
    void setTextCursor(const QTextCursor &cursor) override { m_view.setTextCursor(cursor); }
    QTextCharFormat currentCharFormat() const override { return m_view.currentCharFormat(); }
    void setCurrentCharFormat(const QTextCharFormat &format) override { m_view.setCurrentCharFormat(format); }

private:
    PasteTextView &m_view;
};

RichEditor::RichEditor(const Note &note, const NoteAppearance &appearance, std::shared_ptr<Scheduler> scheduler,
                       EditorCoordinator::OnChange onChange, QWidget *parent, EditorPorts ports)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_notice = new QLabel(this);
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(12, 8, 12, 8);
    m_notice->hide();
    layout->addWidget(m_notice);
    auto transfer = std::make_unique<ViewTransfer>(*this);
    m_viewTransfer = transfer.get();
    m_view = new PasteTextView(makeViewDecorations(), std::move(transfer), this);
    layout->addWidget(m_view, 1);

    ChecklistBoxObject::registerObjectType();
    // A large note starts as an empty one, read-only, and arrives later (startLoading).
    const bool inBackground = NoteOpening::readsInBackground(note.richText);
    NoteOpening::PreparedNote prepared;
    QMap<QString, QByteArray> originals = note.imageOriginals;
    if (inBackground) {
        prepared.opened.typingAttributes = RichTextSizing::typingAttributes(appearance);
    } else {
        // Photos get their ids and fitted sizes on the value, before the document is built: the
        // document is then filled once, instead of rewritten photo by photo.
        prepared = NoteOpening::prepare(note.richText, note.text, appearance, originals, photoWidth());
        originals = std::move(prepared.imageOriginals);
    }
    const OpenedNote &opened = prepared.opened;
    const RichText::AttributedString &shown = opened.display;
    RichText::DocumentBridge::setDocumentText(*m_view->document(), shown);
    m_view->applyTextInsets();
    // An empty note's first line is laid out as the text typed into it will be, and a caret placed
    // there (a click) types with the note's typing attributes, not the document's default font.
    if (shown.isEmpty()) {
        QTextCursor first = m_view->textCursor();
        if (opened.typingAttributes.paragraphStyle)
            first.setBlockFormat(RichText::DocumentBridge::blockFormat(opened.typingAttributes.paragraphStyle));
        first.setBlockCharFormat(RichText::DocumentBridge::charFormat(opened.typingAttributes));
    }
    m_view->setCurrentCharFormat(RichText::DocumentBridge::charFormat(opened.typingAttributes));
    m_caret = std::make_unique<ViewCaret>(*m_view);
    m_session = std::make_unique<EditSession>(*m_view->document(), *m_caret, EditSession::Note{note.id, appearance, std::move(originals)}, shown,
                                              std::move(scheduler), std::move(onChange));

    EditorBreadcrumbs::record(QStringLiteral("opened-note"),
                              {{QStringLiteral("noteID"), diagnosticNoteID()}, {QStringLiteral("documentLength"), QString::number(text().length())}},
                              true);
    if (opened.readOnly)
        showUnreadable(opened.errorCode, note.richText.size());
    m_view->setPlaceholderText(placeholderText(appearance));
    installDecorations(ports.clipboard);
    m_session->markState();
    m_view->installEventFilter(this);
    connect(m_view->document(), &QTextDocument::contentsChange, this, &RichEditor::contentsChanged);
    connect(m_view, &QTextEdit::textChanged, this, &RichEditor::textChanged);
    connect(m_view, &QTextEdit::cursorPositionChanged, this, &RichEditor::cursorMoved);
    connect(m_view, &PasteTextView::editingEnded, this, [this] { coordinator().textDidEndEditing(); });
    EditorRegistry::shared().add(noteID(), &coordinator());
    m_media = std::make_unique<EditorMedia>(*m_session, *m_view, std::move(ports));
    connect(&m_media->copying(), &EditorCopy::undoRequested, this, &RichEditor::undo);
    connect(&m_media->copying(), &EditorCopy::redoRequested, this, &RichEditor::redo);
    if (inBackground) {
        m_loading = Loading{};
        m_loading->richText = note.richText;
        m_loading->text = note.text;
        setReadOnly(true);
        m_view->clearPlaceholderText();
        m_notice->setText(NoteOpening::loadingNotice);
        m_notice->show();
        // Nothing of the note is drawn until all of it is there: the view is not painted again for
        // every few paragraphs that arrive.
        m_view->setUpdatesEnabled(false);
        startLoading();
        return;
    }
    handOverOpened(prepared);
}

std::optional<double> RichEditor::photoWidth() const
{
    const double width = m_view->viewport()->width();
    if (width <= 0)
        return std::nullopt;
    return EditorImages::availableWidth(width, m_view->horizontalInset());
}

void RichEditor::showUnreadable(int errorCode, qsizetype byteCount)
{
    EditorBreadcrumbs::record(QStringLiteral("unreadable-note"),
                              {{QStringLiteral("noteID"), diagnosticNoteID()},
                               {QStringLiteral("byteCount"), QString::number(byteCount)},
                               {QStringLiteral("errorCode"), QString::number(errorCode)}},
                              true);
    setReadOnly(true);
    m_notice->setText(NoteOpening::unreadableNotice);
    m_notice->show();
}

void RichEditor::setReadOnly(bool readOnly)
{
    m_session->setReadOnly(readOnly);
    m_view->setReadOnly(readOnly);
}

void RichEditor::handOverOpened(const NoteOpening::PreparedNote &prepared)
{
    if (isReadOnly())
        return;
    // A photo that arrived without an id was given one and a display copy before the document was
    // built: the text shown differs from the stored one, a change to save but no step to undo.
    m_session->edit(EditSession::EditKind::unregistered, QString(), [&] { return prepared.photosPrepared; });
    if (prepared.opened.writeBack)
        m_writeBack = m_session->scheduler()->nextTurn([this] { coordinator().handOver(); });
}

void RichEditor::startLoading()
{
    LargeBuffers::growInPlace();
    m_fill.cancel();
    const quint64 generation = ++m_loading->generation;
    m_loading->read.reset();
    m_loading->filled = 0;
    m_loading->adopted = false;
    m_loading->photoWidth = photoWidth();
    auto *watcher = new QFutureWatcher<NoteOpening::PreparedNote>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // A reading made void by a newer one, or by leaving the note, is dropped.
        if (!m_loading || m_loading->generation != generation)
            return;
        m_loading->read = std::make_shared<NoteOpening::PreparedNote>(watcher->result());
        fillLoadedNote();
    });
    watcher->setFuture(QtConcurrent::run([richText = m_loading->richText, text = m_loading->text, appearance = appearance(),
                                          originals = m_session->imageOriginals(), width = m_loading->photoWidth] {
        return NoteOpening::prepare(richText, text, appearance, originals, width);
    }));
}

void RichEditor::fillLoadedNote()
{
    // Each turn puts this many characters into the document, and the view lays them out: a few
    // milliseconds, so the window keeps answering while a long note fills in.
    constexpr qsizetype charactersPerTurn = 16 * 1024;
    constexpr int fillPauseMs = 1;
    const RichText::AttributedString &display = m_loading->read->opened.display;
    // The editing rules take the text whole once it is all there: until then nothing of what they
    // know changes, and the edit ends without a trace.
    m_session->edit(EditSession::EditKind::displayOnly, QString(), [&] {
        const bool first = m_loading->filled == 0;
        m_loading->filled = RichText::DocumentBridge::appendParagraphs(*m_view->document(), display, m_loading->filled, charactersPerTurn);
        // Emptying the document took its margins: they are set again while it holds only a little.
        if (first)
            m_view->applyTextInsets();
        return false;
    });
    // The editing rules take the text, then the note becomes editable, each on a turn of its own.
    // Turns are a timer's, not posted calls: posted calls that keep coming hold back the window's
    // timers (animations, the caret) until they stop.
    m_fill = m_session->scheduler()->after(fillPauseMs, [this] {
        if (m_loading->filled < m_loading->read->opened.display.length()) {
            fillLoadedNote();
        } else if (!m_loading->adopted) {
            text().adoptFilledText(m_loading->read->opened.display);
            m_session->markState();
            m_loading->adopted = true;
            m_fill = m_session->scheduler()->after(fillPauseMs, [this] { finishLoading(); });
        } else {
            finishLoading();
        }
    });
}

void RichEditor::finishLoading()
{
    const Loading loading = std::move(*m_loading);
    m_loading.reset();
    const NoteOpening::PreparedNote &prepared = *loading.read;
    const OpenedNote &opened = prepared.opened;
    m_session->imageOriginals().insert(prepared.imageOriginals);
    m_view->applyTextInsets();
    m_view->setCurrentCharFormat(RichText::DocumentBridge::charFormat(opened.typingAttributes));
    m_view->setPlaceholderText(placeholderText(appearance()));
    EditorBreadcrumbs::record(QStringLiteral("opened-note"),
                              {{QStringLiteral("noteID"), diagnosticNoteID()}, {QStringLiteral("documentLength"), QString::number(text().length())}},
                              true);
    if (opened.readOnly) {
        showUnreadable(opened.errorCode, loading.richText.size());
    } else {
        setReadOnly(false);
    }
    // As when a note opens at once: the display form is freshly laid and holds no folds.
    m_decorations->textDidChange();
    // The view may have changed its width while the note was read.
    const std::optional<double> width = photoWidth();
    if (!isReadOnly() && width && (!loading.photoWidth || EditorImages::shouldRefit(*loading.photoWidth, *width)))
        m_media->photos().fitAttachments();
    m_session->markState();
    handOverOpened(prepared);
    // The code blocks are found on a turn of their own, before the first drawing needs them.
    m_fill = m_session->scheduler()->after(1, [this] {
        if (!isReadOnly())
            m_decorations->refreshCodeBlockFolding();
        if (m_notice->text() == NoteOpening::loadingNotice)
            m_notice->hide();
        m_view->setUpdatesEnabled(true);
        emit loaded();
    });
}

RichEditor::~RichEditor()
{
    retireDecorations(true);
    m_writeBack.cancel();
    m_fill.cancel();
    EditorRegistry::shared().remove(&coordinator());
    coordinator().flushPendingChange();
    disconnect(m_view, nullptr, this, nullptr);
    m_viewTransfer->retire();
    m_media.reset();
}

QString RichEditor::notice() const
{
    return m_notice->isVisible() || isReadOnly() ? m_notice->text() : QString();
}

void RichEditor::restore(const NoteUndoManager::State &state)
{
    // The history moved itself: the state shown is handed over, but is no new step.
    m_session->edit(EditSession::EditKind::unregistered, QString(), [&] {
        showState(NoteUndoManager::converted(state, appearance()), state.selection);
        decorationsTextReplaced();
        if (m_media)
            m_media->photos().fitAttachments();
        return true;
    });
}

void RichEditor::showState(const RichText::AttributedString &text, RichText::Range selection)
{
    RichText::DocumentBridge::setDocumentText(*m_view->document(), text);
    m_view->applyTextInsets();
    m_session->text().adoptFilledText(text);
    m_session->select(selection);
}

void RichEditor::contentsChanged(int position, int removed, int added)
{
    // New margins are no edit of the text.
    if (m_session->isRestyling() || isReadOnly() || RichText::DocumentBridge::isReportingFrameChange(*m_view->document()))
        return;
    const qsizetype from = m_editedRange ? std::min<qsizetype>(m_editedRange->location, position) : position;
    const qsizetype to = std::max<qsizetype>(m_editedRange ? m_editedRange->end() : position, qsizetype(position) + std::max(added, 0));
    m_editedRange = RichText::Range{from, to - from};
    // The document's positions, in the last state's text.
    const RichText::AttributedString &last = m_session->lastState().text;
    const RichText::LineEndPairs &pairs = text().keptCopyPairs(last);
    const qsizetype start = pairs.textPosition(position);
    if (changeMeetsFold(last, int(start), int(pairs.textPosition(position + std::max(removed, 0)) - start)))
        m_foldTouched = true;
}

void RichEditor::rollBackFoldChange()
{
    // The text the change met is the last state the editor knew, already handed over or on its way;
    // the history is left as it was, and what is typed next opens a group of its own.
    m_typedText.clear();
    m_nextChange = NoteUndoManager::Change::other;
    m_session->undoManager().breakCoalescing();
    const NoteUndoManager::State good = m_session->lastState();
    m_session->edit(EditSession::EditKind::displayOnly, QString(), [&] {
        showState(good.text, good.selection);
        m_slash->closeSlashMenu();
        m_decorations->openAllFolds();
        if (m_media)
            m_media->photos().fitAttachments();
        return true;
    });
}

void RichEditor::toggleFormatting(NoteFormatting::Style style)
{
    const RichText::Range selection = selectionRange();
    const RichText::Font body = EditorTypography::bodyFont(appearance());
    if (selection.isEmpty()) {
        RichText::Attributes typing = RichText::DocumentBridge::attributes(m_view->currentCharFormat(), m_view->textCursor().blockFormat());
        NoteFormatting::toggleTyping(typing, style, body);
        m_view->setCurrentCharFormat(RichText::DocumentBridge::charFormat(typing));
        return;
    }
    if (isReadOnly())
        return;
    if (NoteCodeBlockPresentation::containsDisplayFold(text(), selection)) {
        m_decorations->openAllFolds();
        return;
    }
    static const QString names[] = {QStringLiteral("Bold"), QStringLiteral("Italic"), QStringLiteral("Underline"), QStringLiteral("Strikethrough")};
    m_session->edit(EditSession::EditKind::undoable, names[int(style)], [&] {
        NoteFormatting::toggle(text(), selection, style, body);
        return true;
    });
}

bool RichEditor::undo()
{
    if (isReadOnly() || m_session->isArriving())
        return false;
    const auto state = m_session->undoManager().undo(m_session->currentState());
    if (state)
        restore(*state);
    return state.has_value();
}

bool RichEditor::redo()
{
    if (isReadOnly() || m_session->isArriving())
        return false;
    const auto state = m_session->undoManager().redo(m_session->currentState());
    if (state)
        restore(*state);
    return state.has_value();
}

bool RichEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::InputMethod) {
        // A committed composition is typing, with the typing rules of typed text.
        const QString commit = static_cast<QInputMethodEvent *>(event)->commitString();
        if (!commit.isEmpty() && !isReadOnly()) {
            recordTyping(commit.size());
            m_typedText = commit;
            m_nextChange = NoteUndoManager::Change::typing;
        }
    }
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
        if (const auto style = formattingKey(key->key(), key->modifiers())) {
            toggleFormatting(*style);
            return true;
        }
        using Change = NoteUndoManager::Change;
        if (!isReadOnly() && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && !(key->modifiers() & Qt::ControlModifier)) {
            const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            const bool handled = runRule(
                [&](TypingRules::EditingState &state) {
                    return back ? TypingRules::insertBacktab(text(), state, appearance()) : TypingRules::insertTab(text(), state, appearance());
                },
                back ? QStringLiteral("Outdent") : QStringLiteral("Indent"));
            if (handled)
                return true;
        }
        if (!isReadOnly() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            if (EditorBreadcrumbs::isRecording())
                EditorBreadcrumbs::record(QStringLiteral("insert-newline"), m_session->diagnosticDetails(selectionRange()), true);
            m_session->undoManager().breakCoalescing();
            runRule([this](TypingRules::EditingState &state) { return TypingRules::insertNewline(text(), state, appearance()); },
                    QStringLiteral("Typing"));
            return true;
        }
        if (!isReadOnly() && key->key() == Qt::Key_Backspace && EditorBreadcrumbs::isRecording())
            EditorBreadcrumbs::record(QStringLiteral("delete-backward"), m_session->diagnosticDetails(selectionRange()), true);
        if (!isReadOnly() && key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier
            && runRule([this](TypingRules::EditingState &state) { return TypingRules::deleteBackwardAtMarker(text(), state, appearance()); },
                       QStringLiteral("Typing")))
            return true;
        m_typedText = key->text();
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            m_session->undoManager().breakCoalescing();
            m_nextChange = Change::other;
        } else if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete) {
            m_nextChange = Change::deleting;
        } else if (!key->text().isEmpty() && key->text().at(0).isPrint()) {
            m_nextChange = Change::typing;
            if (!isReadOnly() && !(key->modifiers() & Qt::ControlModifier))
                recordTyping(key->text().size());
        } else {
            m_nextChange = Change::other;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RichEditor::recordTyping(qsizetype insertedLength)
{
    if (!EditorBreadcrumbs::isRecording())
        return;
    EditorBreadcrumbs::recordCoalesced(QStringLiteral("editing"), m_session->diagnosticNoteID(), [&] {
        return m_session->diagnosticDetails(selectionRange(), {{QStringLiteral("insertedLength"), QString::number(insertedLength)}});
    }, 2);
}

void RichEditor::cursorMoved()
{
    if (m_session->isRestyling())
        return;
    m_session->caretMoved();
}

void RichEditor::setAppearance(const NoteAppearance &appearance)
{
    const NoteAppearance old = m_session->appearance();
    if (appearance == old)
        return;
    NoteAppearance typographyOnly = appearance;
    typographyOnly.backgroundOpacity = old.backgroundOpacity;
    typographyOnly.contentOpacity = old.contentOpacity;
    m_session->setAppearance(appearance);
    if (typographyOnly == old) {
        refreshContentOpacity();
        return;
    }
    // A note still being read is read again in the new typography.
    if (m_loading) {
        startLoading();
        return;
    }
    m_view->setPlaceholderText(placeholderText(appearance));
    m_view->viewport()->update();
    // The stored text is the same in the new typography: nothing to undo, nothing to hand over.
    m_session->edit(EditSession::EditKind::displayOnly, QString(), [&] {
        const QTextCursor kept = m_view->textCursor();
        const int anchor = kept.anchor();
        const int position = kept.position();
        const RichText::AttributedString stored = NoteTextForms::canonical(text().value(), old);
        const NoteTextForms::Display shown = NoteTextForms::display(stored, appearance);
        RichText::DocumentBridge::setDocumentText(*m_view->document(), shown.text);
        m_view->applyTextInsets();
        text().adoptFilledText(shown.text);
        m_view->setCurrentCharFormat(RichText::DocumentBridge::charFormat(shown.typingAttributes));
        QTextCursor cursor(m_view->document());
        const int length = m_view->document()->characterCount() - 1;
        cursor.setPosition(std::clamp(anchor, 0, length));
        cursor.setPosition(std::clamp(position, 0, length), QTextCursor::KeepAnchor);
        m_view->setTextCursor(cursor);
        decorationsTextReplaced();
        return true;
    });
    refreshContentOpacity();
}

TypingRules::EditingState RichEditor::editingState() const
{
    TypingRules::EditingState state;
    state.selection = selectionRange();
    state.typingAttributes = m_session->typingAttributes();
    return state;
}

bool RichEditor::runRule(const std::function<bool(TypingRules::EditingState &)> &rule, const QString &actionName)
{
    const RichText::Range selectedBefore = selectionRange();
    TypingRules::EditingState state = editingState();
    DocumentText &text = m_session->text();
    const bool changed = m_session->edit(EditSession::EditKind::undoable, actionName, [&] {
        if (!rule(state))
            return false;
        if (state.typingAttributes.paragraphStyle) {
            // An empty line is laid out as what the rule will have typed there: a line that leaves its
            // block (a list, a checklist, a quote) as body text, keeping none of the block's indent, an
            // empty line made a quote with the quote's indent; on screen as in what is stored.
            QTextCursor at(m_view->document());
            text.select(at, RichText::Range{state.selection.location, 0});
            if (at.block().length() <= 1)
                at.setBlockFormat(RichText::DocumentBridge::blockFormat(state.typingAttributes.paragraphStyle));
        }
        // A return or a tab can end an address just as a space does.
        const qsizetype from = std::min(selectedBefore.location, state.selection.location);
        const qsizetype to = std::max(selectedBefore.end(), state.selection.location);
        NoteLinkPresentation::detectTyped(text, RichText::Range{from, to - from}, state.selection.location);
        // The caret goes where the rule left it, out of any fold, typing as the rule says.
        m_session->select(RichText::Range{state.selection.location, 0});
        m_decorations->normalizeCaretAfterFold();
        m_session->setTypingAttributes(state.typingAttributes);
        return true;
    });
    if (state.foldsMustOpen)
        m_decorations->openAllFolds();
    return changed;
}

void RichEditor::textChanged()
{
    const std::optional<RichText::Range> edited = std::exchange(m_editedRange, std::nullopt);
    if (std::exchange(m_foldTouched, false)) {
        rollBackFoldChange();
        return;
    }
    if (m_session->isRestyling() || isReadOnly())
        return;
    // What was typed is in the document already; the lists, code, spacing, links and directions it
    // asks for join its undo step.
    DocumentText &text = m_session->text();
    const NoteAppearance appearance = m_session->appearance();
    m_session->edit(EditSession::EditKind::typed, QString(), [&] {
        const qsizetype caret = text.textPosition(m_view->textCursor().position());
        const NoteListPresentation::TypingParagraph typing = NoteListPresentation::refreshListDisplay(text, caret, appearance);
        if (typing.changes) {
            QTextCursor cursor = m_view->textCursor();
            const QTextBlockFormat wanted = RichText::DocumentBridge::blockFormat(typing.style);
            if (cursor.block().length() <= 1 && cursor.blockFormat() != wanted)
                cursor.setBlockFormat(wanted);
        }
        if (edited)
            settleTyped(*edited);
        return true;
    }, std::exchange(m_nextChange, NoteUndoManager::Change::other));
    const QString typed = std::exchange(m_typedText, QString());
    if (typed == QLatin1String(" ") && !(m_slash && m_slash->isOpen()))
        runRule([&](TypingRules::EditingState &state) { return TypingRules::convertTypedPrefix(text, state, appearance); },
                QStringLiteral("Block"));
    else if (typed == QLatin1String(">"))
        runRule([&](TypingRules::EditingState &state) { return TypingRules::convertTypedArrow(text, state); }, QStringLiteral("Arrow"));
    decorationsTextChanged();
}

void RichEditor::settleTyped(RichText::Range edited)
{
    // Only the edited paragraphs are read.
    DocumentText &text = m_session->text();
    const NoteAppearance appearance = m_session->appearance();
    const qsizetype from = text.textPosition(int(edited.location));
    const RichText::Range typed{from, text.textPosition(int(edited.end())) - from};
    // Text typed in code carries only the code mark and font: its lines get the code colour and
    // the card's insets as an opened note's code has them.
    NoteCodeBlockPresentation::styleTyped(text, typed, appearance);
    // A blank line typed into, or typed empty, is spaced as opening the note spaces it. Only the
    // paragraphs at the edit's two ends can have changed so: what was pasted whole between them
    // came in its display form.
    RichTextSizing::settleParagraphSpacing(text, RichText::Range{typed.location, 0}, appearance);
    if (typed.length > 0)
        RichTextSizing::settleParagraphSpacing(text, RichText::Range{typed.end(), 0}, appearance);
    // Links in what was just typed join its undo step.
    NoteLinkPresentation::detectTyped(text, typed, text.textPosition(m_view->textCursor().position()));
    // What was typed may be the first letter of another script: its paragraph turns the other way.
    RichText::DocumentBridge::settleDirections(*m_view->document(), int(edited.location), int(edited.end()));
}

void RichEditor::setVerticalTextInset(double inset)
{
    // The document reports the new frame margins as a change of its contents; nothing was written.
    const bool wasRestyling = m_session->beginRestyling();
    // The host sets its own part; the room above a leading code block's buttons stays the editor's.
    m_view->setTextInsets(12, inset + (m_decorations ? m_decorations->codeHeaderTopInset() : 0));
    m_view->applyTextInsets();
    m_session->endRestyling(wasRestyling);
}

void RichEditor::retireForNavigation()
{
    // A note still being read stays as it is stored: the reading is dropped.
    if (m_loading) {
        ++m_loading->generation;
        m_fill.cancel();
    }
    coordinator().flushPendingChange();
    m_view->setRetiringFromNavigation(true);
    retireDecorations();
    if (m_view->hasFocus())
        m_view->clearFocus();
}

RichText::AttributedString RichEditor::placeholderText(const NoteAppearance &appearance)
{
    RichText::Attributes a;
    a.font = EditorTypography::bodyFont(appearance, double(appearance.fontSize), RichText::Font::Regular);
    a.foregroundColor = EditorColors::editorPlaceholder();
    return RichText::AttributedString(QStringLiteral("Start a thought…"), a);
}

double RichEditor::verticalInset(bool copyModeActive, double verticalTextInset, double codeHeaderTopInset)
{
    return (copyModeActive && verticalTextInset <= 62 ? 62 : verticalTextInset) + codeHeaderTopInset;
}

}  // namespace Inkbay
