#include "Inkbay/Editor/Core/EditSession.h"

#include "Inkbay/Editor/Core/EditorImages.h"
#include "Inkbay/Editor/Core/TypingRules.h"
#include "Inkbay/RichText/DocumentBridge.h"

#include <QTextDocument>

#include <optional>
#include <utility>

namespace Inkbay {

EditSession::EditSession(QTextDocument &document, Caret &caret, const Note &note, const RichText::AttributedString &shown,
                         std::shared_ptr<Scheduler> scheduler, EditorCoordinator::OnChange onChange, QObject *parent)
    : QObject(parent), m_document(document), m_caret(caret), m_noteID(note.id),
      m_diagnosticNoteID(note.id.toString(QUuid::WithoutBraces).toUpper()), m_appearance(note.appearance),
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
    return m_diagnosticNoteID;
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

namespace {

// How much of an edit's ending an edit of this kind asks for: each asks for all that a weaker one does
// and more.
int strength(EditSession::EditKind kind)
{
    switch (kind) {
    case EditSession::EditKind::displayOnly: return 0;
    case EditSession::EditKind::arriving: return 1;
    case EditSession::EditKind::unregistered: return 2;
    case EditSession::EditKind::typed:
    case EditSession::EditKind::undoable: return 3;
    }
    return 0;
}

}  // namespace

bool EditSession::edit(EditKind kind, const QString &actionName, const std::function<bool()> &change, NoteUndoManager::Change typed)
{
    if (m_readOnly && kind != EditKind::displayOnly)
        return false;
    if (m_editDepth > 0) {
        if (strength(kind) <= strength(m_open.kind))
            return change();
        // A stronger edit inside a weaker one: the joined edit ends as this one asks.
        m_open.kind = kind;
        m_open.actionName = actionName;
        m_open.typed = typed;
        if (kind == EditKind::undoable)
            m_open.before = currentState();
        const bool changed = change();
        m_open.raisedEditChanged = m_open.raisedEditChanged || changed;
        return changed;
    }
    // Only an undo step needs the state before (taking it costs a copy of the text's runs once written
    // to); typing's is the last good state, registered as it is when the edit ends.
    m_open = OpenEdit{kind, actionName, kind == EditKind::undoable ? std::optional(currentState()) : std::nullopt, typed, false};
    const bool wasRestyling = beginRestyling();
    const bool suspended = kind == EditKind::displayOnly;
    if (suspended)
        m_undo.suspendRegistration();
    ++m_editDepth;
    const bool changedHere = change();
    --m_editDepth;
    if (suspended)
        m_undo.resumeRegistration();
    endRestyling(wasRestyling);
    const OpenEdit open = std::exchange(m_open, OpenEdit{});
    if (!changedHere && !open.raisedEditChanged)
        return false;
    kind = open.kind;
    if (kind == EditKind::typed) {
        m_undo.registerChange(m_lastState, open.typed, open.actionName);
    } else if (open.before) {
        m_undo.breakCoalescing();
        m_undo.registerChange(*open.before, NoteUndoManager::Change::other, open.actionName);
    }
    // What is laid only for the display is no step the caret follows: typing around it coalesces on.
    // The caret moves with what is typed, and that move keeps the typing's group open.
    if (kind == EditKind::typed)
        countChange();
    else if (kind != EditKind::displayOnly)
        countSettledChange();
    markState();
    if (kind != EditKind::displayOnly)
        m_coordinator->textDidChange();
    if (kind != EditKind::arriving && kind != EditKind::typed)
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
