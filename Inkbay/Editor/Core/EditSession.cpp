#include "Inkbay/Editor/Core/EditSession.h"

#include "Inkbay/Editor/Core/EditorImages.h"
#include "Inkbay/Editor/Core/TypingRules.h"
#include "Inkbay/RichText/DocumentBridge.h"

#include <QTextDocument>

namespace Inkbay {

EditSession::EditSession(QTextDocument &document, Caret &caret, const Note &note, const RichText::AttributedString &shown,
                         std::shared_ptr<Scheduler> scheduler, EditorCoordinator::OnChange onChange, QObject *parent)
    : QObject(parent), m_document(document), m_caret(caret), m_noteID(note.id), m_appearance(note.appearance),
      m_imageOriginals(note.imageOriginals), m_scheduler(std::move(scheduler)), m_text(std::make_unique<DocumentText>(document))
{
    m_text->adoptFilledText(shown);
    m_coordinator = std::make_unique<EditorCoordinator>(
        m_scheduler, m_appearance, [this] { return m_text->value(); }, [this] { return activeImageOriginals(); }, std::move(onChange));
}

EditSession::~EditSession()
{
    m_arrivalLayout.cancel();
}

QString EditSession::diagnosticNoteID() const
{
    return m_noteID.toString(QUuid::WithoutBraces).toUpper();
}

EditorBreadcrumbs::Details EditSession::diagnosticDetails(RichText::Range selection, EditorBreadcrumbs::Details extra) const
{
    const qsizetype length = m_text->length();
    extra.insert(QStringLiteral("noteID"), diagnosticNoteID());
    extra.insert(QStringLiteral("selectionLocation"), QString::number(selection.location));
    extra.insert(QStringLiteral("selectionLength"), QString::number(selection.length));
    extra.insert(QStringLiteral("documentLength"), QString::number(length));
    extra.insert(QStringLiteral("block"), TypingRules::blockKind(*m_text, std::clamp<qsizetype>(selection.location, 0, length)));
    return extra;
}

void EditSession::setAppearance(const NoteAppearance &appearance)
{
    m_appearance = appearance;
    m_coordinator->setAppearance(appearance);
}

QMap<QString, QByteArray> EditSession::activeImageOriginals() const
{
    return EditorImages::activeOriginals(*m_text, m_imageOriginals);
}

void EditSession::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    m_coordinator->setReadOnly(readOnly);
}

RichText::Range EditSession::selection() const
{
    return m_text->textRange(m_caret.textCursor());
}

void EditSession::select(RichText::Range range)
{
    QTextCursor cursor(&m_document);
    m_text->select(cursor, range);
    m_caret.setTextCursor(cursor);
}

RichText::Attributes EditSession::typingAttributes() const
{
    return RichText::DocumentBridge::attributes(m_caret.currentCharFormat(), m_caret.textCursor().blockFormat());
}

void EditSession::setTypingAttributes(const RichText::Attributes &attributes)
{
    m_caret.setCurrentCharFormat(RichText::DocumentBridge::charFormat(attributes));
}

void EditSession::replace(RichText::Range range, const RichText::AttributedString &content)
{
    m_text->replaceCharacters(range, content);
    select(RichText::Range{range.location + content.length(), 0});
}

bool EditSession::edit(EditKind kind, const QString &actionName, const std::function<bool()> &change)
{
    if (m_readOnly && kind != EditKind::displayOnly)
        return false;
    if (m_editDepth > 0)
        return change();
    // Only an undo step needs the state before (taking it costs a copy of the text's runs once written to).
    std::optional<NoteUndoManager::State> before;
    if (kind == EditKind::undoable)
        before = currentState();
    const bool wasRestyling = beginRestyling();
    if (kind == EditKind::displayOnly)
        m_undo.suspendRegistration();
    ++m_editDepth;
    const bool changed = change();
    --m_editDepth;
    if (kind == EditKind::displayOnly)
        m_undo.resumeRegistration();
    endRestyling(wasRestyling);
    if (!changed)
        return false;
    if (before) {
        m_undo.breakCoalescing();
        m_undo.registerChange(*before, NoteUndoManager::Change::other, actionName);
    }
    // What is laid only for the display is no step the caret follows: typing around it coalesces on.
    if (kind != EditKind::displayOnly)
        countSettledChange();
    markState();
    if (kind != EditKind::displayOnly)
        m_coordinator->textDidChange();
    if (kind != EditKind::arriving)
        emit layoutChanged();
    return true;
}

NoteUndoManager::State EditSession::currentState() const
{
    return NoteUndoManager::State{m_text->value(), selection(), m_appearance};
}

void EditSession::markState()
{
    m_lastState.selection = selection();
    m_lastState.appearance = m_appearance;
    m_text->updateKeptCopy(m_lastState.text);
}

void EditSession::caretMoved()
{
    if (m_changeCount == m_changeCountAtCursor)
        m_undo.breakCoalescing();  // the caret moved without an edit
    m_changeCountAtCursor = m_changeCount;
    m_lastState.selection = selection();
}

void EditSession::rewriteHistory(const std::function<void(RichText::AttributedString &)> &rewrite)
{
    m_undo.rewriteStates([&](NoteUndoManager::State &state) { rewrite(state.text); });
}

void EditSession::beginArrival(EditorCoordinator::TextSource completed)
{
    if (std::exchange(m_arriving, true))
        return;
    m_undo.suspendRegistration();
    m_coordinator->hold(std::move(completed));
}

void EditSession::endArrival()
{
    if (!std::exchange(m_arriving, false))
        return;
    m_undo.resumeRegistration();
    m_undo.breakCoalescing();
    markState();
    m_coordinator->release();
    // The decorations read the whole text again: on a turn of their own.
    m_arrivalLayout = m_scheduler->after(1, [this] { emit layoutChanged(); });
}

}  // namespace Inkbay
