#pragma once

#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Core/EditorBreadcrumbs.h"
#include "Inkbay/Editor/Core/EditorCoordinator.h"
#include "Inkbay/Editor/Core/NoteUndoManager.h"
#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/Platform/Scheduler.h"

#include <QMap>
#include <QObject>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QUuid>

#include <functional>
#include <memory>

class QTextDocument;

namespace Inkbay {

// One note being edited, without its widgets: the document's text, the note's history, the hand-over
// to the store, the appearance, the note's id and image originals, and the scheduler. Every change the
// editor's parts make goes through edit(), which groups it and ends it the same way each time; what
// the view must do about it leaves as signals.
class EditSession : public QObject {
    Q_OBJECT
public:
    // Where the caret and the typing attributes are kept: the view's, or a cursor over a bare document.
    class Caret {
    public:
        virtual ~Caret() = default;
        virtual QTextCursor textCursor() const = 0;
        virtual void setTextCursor(const QTextCursor &cursor) = 0;
        virtual QTextCharFormat currentCharFormat() const = 0;
        virtual void setCurrentCharFormat(const QTextCharFormat &format) = 0;
    };

    struct Note {
        QUuid id;
        NoteAppearance appearance;
        // Every original the editor has seen, by image id.
        QMap<QString, QByteArray> imageOriginals;
    };

    // `document` already holds `shown`, the note's display form.
    EditSession(QTextDocument &document, Caret &caret, const Note &note, const RichText::AttributedString &shown,
                std::shared_ptr<Scheduler> scheduler, EditorCoordinator::OnChange onChange, QObject *parent = nullptr);
    ~EditSession() override;

    DocumentText &text() { return *m_text; }
    const DocumentText &text() const { return *m_text; }
    NoteUndoManager &undoManager() { return m_undo; }
    EditorCoordinator &coordinator() { return *m_coordinator; }
    std::shared_ptr<Scheduler> scheduler() const { return m_scheduler; }
    QUuid noteID() const { return m_noteID; }
    // The note's id as breadcrumbs name it (upper-case, no braces).
    QString diagnosticNoteID() const;
    // Breadcrumb details of a selection: the note, the selection, the document length and the kind of
    // line; `extra` first, overridden by these. Never any of the note's text.
    EditorBreadcrumbs::Details diagnosticDetails(RichText::Range selection, EditorBreadcrumbs::Details extra = {}) const;

    NoteAppearance appearance() const { return m_appearance; }
    // The appearance of what is shown and handed over; the text is laid again by whoever shows it.
    void setAppearance(const NoteAppearance &appearance);
    // Every original the editor has seen, by image id; entries are only added (undo may need them).
    QMap<QString, QByteArray> &imageOriginals() { return m_imageOriginals; }
    // Originals of the images the text still holds, by image id.
    QMap<QString, QByteArray> activeImageOriginals() const;
    // "Move completed items to bottom": ticked checklist items move below their siblings.
    bool movesCompletedChecklistItems() const { return m_movesCompletedChecklistItems; }
    void setMovesCompletedChecklistItems(bool moves) { m_movesCompletedChecklistItems = moves; }

    // A read-only note takes no edits and hands nothing over.
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);

    // ---- the caret, in the text's positions ----
    RichText::Range selection() const;
    void select(RichText::Range range);
    RichText::Attributes typingAttributes() const;
    void setTypingAttributes(const RichText::Attributes &attributes);
    // Replaces `range` by `content` and puts the caret after it.
    void replace(RichText::Range range, const RichText::AttributedString &content);

    enum class EditKind {
        undoable,     // one undo group named by the action
        typed,        // what the user typed straight into the view, already in the document, and the
                      // restyling it asks for: an undo step from the last good state that joins the
                      // typing before it as `typed` says; the caret follows it; the view's decorations
                      // read what was typed themselves
        unregistered, // reaches the store, but is no undo step (an import replacing its placeholder, undo)
        displayOnly,  // neither (fitting photos to the width, laying folds); made even while read-only
        arriving,     // a piece of arriving content: reaches the store, no undo step; the decorations follow at the end
    };
    // Runs `change`, which returns whether it changed the text, as one edit of `kind`: nothing it does
    // to the document counts as typing, and once it changed the text the history, the hand-over and
    // the decorations follow once. An edit made inside another joins it, and the joined edit ends as the
    // stronger of the two kinds (an undo step made inside a display-only edit is still a step, from where
    // it began). False, and nothing runs, while read-only (but for display-only edits); else whether the
    // text changed. `typed` says how a typed edit's step joins the typing before it.
    bool edit(EditKind kind, const QString &actionName, const std::function<bool()> &change,
              NoteUndoManager::Change typed = NoteUndoManager::Change::other);
    // An edit is under way: one made now joins it.
    bool isEditing() const { return m_editDepth > 0; }
    // While an edit or the view's own restyling runs, document changes are not the user's.
    bool isRestyling() const { return m_restyling; }
    // Marks the view's own restyling; gives what it was, for endRestyling.
    [[nodiscard]] bool beginRestyling() { return std::exchange(m_restyling, true); }
    void endRestyling(bool was) { m_restyling = was; }

    // ---- the history ----
    // The text, selection and appearance now.
    NoteUndoManager::State currentState() const;
    // The last good state: the present one as of the last change the editor knew of.
    const NoteUndoManager::State &lastState() const { return m_lastState; }
    // The last good state becomes the present one (its text is a copy kept up to date in place).
    void markState();
    // The user changed the text (typing reached the document): a step the caret may follow.
    void countChange() { ++m_changeCount; }
    // A change the caret is already where it belongs after.
    void countSettledChange() { m_changeCountAtCursor = ++m_changeCount; }
    // The caret moved: without an edit since the last move, typing after it opens a new undo group.
    void caretMoved();
    // Rewrites the text of every state in the undo history (an import finishing replaces its
    // placeholder there too, so no undo can bring back a placeholder that waits for nothing).
    void rewriteHistory(const std::function<void(RichText::AttributedString &)> &rewrite);
    // Content arriving a few pieces a turn (a large paste): meanwhile what is typed joins the paste's
    // undo step, Undo and Redo wait for it, and the note is handed over only whole (`completed` gives
    // the text with the arriving content in its place).
    void beginArrival(EditorCoordinator::TextSource completed);
    void endArrival();
    bool isArriving() const { return m_arriving; }

    // ---- asking the view ----
    // An edit was refused because it met folded code: every fold opens.
    void openAllFolds() { emit foldsMustOpen(); }
    // An edit inside another touched code: its folds and insets are laid again now.
    void codeChanged() { emit codeEdited(); }

signals:
    // The text's layout moved under the decorations (an edit ended, an arrival settled).
    void layoutChanged();
    void foldsMustOpen();
    void codeEdited();

private:
    QTextDocument &m_document;
    Caret &m_caret;
    QUuid m_noteID;
    // As diagnostics name the note, made once: every key's breadcrumb names it.
    QString m_diagnosticNoteID;
    NoteAppearance m_appearance;
    QMap<QString, QByteArray> m_imageOriginals;
    std::shared_ptr<Scheduler> m_scheduler;
    std::unique_ptr<DocumentText> m_text;
    std::unique_ptr<EditorCoordinator> m_coordinator;
    NoteUndoManager m_undo;
    NoteUndoManager::State m_lastState;
    int m_changeCount = 0;
    int m_changeCountAtCursor = 0;
    int m_editDepth = 0;
    // The edit under way: how it ends, raised by a stronger one made inside it.
    struct OpenEdit {
        EditKind kind = EditKind::displayOnly;
        QString actionName;
        std::optional<NoteUndoManager::State> before;  // for an undo step
        NoteUndoManager::Change typed = NoteUndoManager::Change::other;
        bool raisedEditChanged = false;                 // a stronger edit inside changed the text
    };
    OpenEdit m_open;
    bool m_readOnly = false;
    bool m_restyling = false;
    bool m_arriving = false;
    bool m_movesCompletedChecklistItems = true;
    ScheduledCall m_arrivalLayout;
};

}  // namespace Inkbay
