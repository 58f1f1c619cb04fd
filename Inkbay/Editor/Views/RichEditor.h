#pragma once

#include "Inkbay/Editor/Core/EditSession.h"
#include "Inkbay/Editor/Core/EditorPorts.h"
#include "Inkbay/Editor/Core/NoteFormatting.h"
#include "Inkbay/Editor/Core/NoteUndoManager.h"
#include "Inkbay/Editor/Core/TypingRules.h"
#include "Inkbay/Editor/Views/PasteTextView.h"

#include <QUuid>
#include <QWidget>

#include <memory>

class QLabel;

namespace Inkbay {

class EditorDecorations;
class EditorTextColors;
class EditorMedia;
class SlashMenuController;

// The note editor: opens a note's stored text in its display form, keeps lists styled while the
// user writes, and hands the stored form to `onChange` 0.275 s after the last change (at once when
// flushed). Registered with the EditorRegistry while it lives, so quitting flushes it.
class RichEditor : public QWidget {
    Q_OBJECT
public:
    struct Note {
        QUuid id;
        QByteArray richText;
        QString text;
        QMap<QString, QByteArray> imageOriginals;
    };

    // `ports`: what the editor reaches outside itself (the desktop's own unless a test gives others).
    RichEditor(const Note &note, const NoteAppearance &appearance, std::shared_ptr<Scheduler> scheduler,
               EditorCoordinator::OnChange onChange, QWidget *parent = nullptr, EditorPorts ports = {});
    ~RichEditor() override;

    PasteTextView *textView() const { return m_view; }
    // The note being edited, which the editor's parts edit through.
    EditSession &session() { return *m_session; }
    EditorCoordinator &coordinator() { return m_session->coordinator(); }
    DocumentText &text() { return m_session->text(); }
    bool isReadOnly() const { return m_session->isReadOnly(); }
    // A large note is read away from the interface thread and then put into the view a few paragraphs
    // a turn: until all of it is there the editor is read-only, says so above the text and hands
    // nothing over, so a part of the note can never replace the whole.
    bool isLoading() const { return m_loading.has_value(); }
    QString notice() const;

    // The undo history; none while read-only (the same history comes back when editable again).
    NoteUndoManager *undoManager() { return isReadOnly() ? nullptr : &m_session->undoManager(); }
    bool undo();
    bool redo();
    // A new appearance: typography changes re-lay the text (selection kept, no undo entry); opacity
    // changes touch no text.
    void setAppearance(const NoteAppearance &appearance);
    NoteAppearance appearance() const { return m_session->appearance(); }

    // The vertical inset of the text as the host asks for it: a change of layout, never an edit.
    void setVerticalTextInset(double inset);
    // Leaving the note: the pending change is handed over first.
    void retireForNavigation();
    // Originals of the images the text still holds, by image id.
    QMap<QString, QByteArray> activeImageOriginals() const { return m_session->activeImageOriginals(); }
    // "Start a thought…" in the appearance's body font at its size, regular, in the placeholder colour.
    static RichText::AttributedString placeholderText(const NoteAppearance &appearance);
    // The vertical inset rule: 62 with Copy Mode on and an inset of at most 62, else the inset.
    static double verticalInset(bool copyModeActive, double verticalTextInset, double codeHeaderTopInset = 0);

    // What the editor draws besides the text, and its block menu.
    EditorDecorations &decorations() { return *m_decorations; }
    SlashMenuController &slashMenu() { return *m_slash; }
    // "Move completed items to bottom": ticked checklist items move below their siblings.
    void setMovesCompletedChecklistItemsToBottom(bool moves) { m_session->setMovesCompletedChecklistItems(moves); }
    // Photos, paste, copy, Copy Mode and drag and drop.
    EditorMedia &media() { return *m_media; }
    QUuid noteID() const { return m_session->noteID(); }
    // The note's id as breadcrumbs name it (upper-case, no braces).
    QString diagnosticNoteID() const { return m_session->diagnosticNoteID(); }
    // Every original the editor has seen, by image id.
    QMap<QString, QByteArray> &imageOriginals() { return m_session->imageOriginals(); }

    // Character formatting of the selection, or of what is typed next when nothing is selected; each
    // change of the text is one undo step. A selection that touches folded code opens the folds instead.
    void toggleFormatting(NoteFormatting::Style style);

signals:
    // A large note has all arrived (the editor is editable now, unless the note cannot be read).
    void loaded();
    // The block menu's two mode switches, for the window that hosts the editor.
    void zenModeRequested();
    void copyModeChangeRequested(bool on);

public slots:
    // The Edit actions (Ctrl+B, Ctrl+I, Ctrl+U, Ctrl+Shift+X) reach the editor of the focus widget here.
    void toggleNoteBold() { toggleFormatting(NoteFormatting::Style::bold); }
    void toggleNoteItalic() { toggleFormatting(NoteFormatting::Style::italic); }
    void toggleNoteUnderline() { toggleFormatting(NoteFormatting::Style::underline); }
    void toggleNoteStrikethrough() { toggleFormatting(NoteFormatting::Style::strikethrough); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The width photos are fitted to; none before the view has one.
    std::optional<double> photoWidth() const;
    // Shown as a note whose rich text cannot be read: read-only, with the notice.
    void showUnreadable(int errorCode, qsizetype byteCount);
    // Once the note is all in an editable view: a photo given an id is a change to save, and a note
    // whose stored form is to be written anew hands it over on the next turn.
    void handOverOpened(const NoteOpening::PreparedNote &prepared);
    // Reading a large note on a worker; a newer reading (a new typography) makes older ones void.
    void startLoading();
    void fillLoadedNote();
    void finishLoading();
    void textChanged();
    // The styling what the user typed over `edited` (document positions) asks for.
    void settleTyped(RichText::Range edited);
    void cursorMoved();
    // Every edit of ours checks folds before it writes; a change that came another way (an input path
    // that reached the document directly) and met a fold is taken back here: the last good state
    // returns, no undo step is kept, and every fold opens.
    void contentsChanged(int position, int removed, int added);
    void rollBackFoldChange();
    // The coalesced "editing" breadcrumb of typed or committed text.
    void recordTyping(qsizetype insertedLength);
    RichText::Range selectionRange() const { return m_session->selection(); }
    TypingRules::EditingState editingState() const;
    // Runs a typing rule on the document; its edits share one undo group, entered with the state
    // before the rule (so one undo gives back what the user typed).
    bool runRule(const std::function<bool(TypingRules::EditingState &)> &rule, const QString &actionName);
    void restore(const NoteUndoManager::State &state);
    // The document shows `text` with `selection`; nothing else follows.
    void showState(const RichText::AttributedString &text, RichText::Range selection);
    // The decorations' part of the editor (RichEditor_Decorations.cpp).
    class ViewDecorations;
    std::unique_ptr<PasteTextView::Decorator> makeViewDecorations();
    // What the view's paste, copy and drops go to: the media, for as long as there are any.
    class ViewTransfer;
    // A press in the view before its own handling; true when the decorations used it.
    bool decorationPress(QMouseEvent *event);
    void installDecorations(std::shared_ptr<TextClipboard> clipboard);
    void decorationsTextChanged();
    // The text is drawn at the appearance's content opacity (the text itself never changes).
    void refreshContentOpacity();
    void decorationsTextReplaced();
    void retireDecorations(bool destroying = false);
    // Read-only while the note is read or cannot be read: the view and the session alike.
    void setReadOnly(bool readOnly);

    // The view is the session's caret.
    class ViewCaret;
    QLabel *m_notice = nullptr;
    PasteTextView *m_view = nullptr;
    ViewDecorations *m_viewDecorations = nullptr;  // the view's
    ViewTransfer *m_viewTransfer = nullptr;        // the view's
    std::unique_ptr<ViewCaret> m_caret;
    std::unique_ptr<EditSession> m_session;
    ScheduledCall m_writeBack;
    NoteUndoManager::Change m_nextChange = NoteUndoManager::Change::other;
    bool m_foldTouched = false;
    // What the user's edits since the last text change covered (document positions after them).
    std::optional<RichText::Range> m_editedRange;
    QString m_typedText;
    std::unique_ptr<EditorDecorations> m_decorations;
    SlashMenuController *m_slash = nullptr;
    EditorTextColors *m_textColors = nullptr;
    std::unique_ptr<EditorMedia> m_media;
    struct Loading {
        QByteArray richText;
        QString text;
        quint64 generation = 0;
        std::optional<double> photoWidth;
        std::shared_ptr<NoteOpening::PreparedNote> read;  // once the worker is done
        qsizetype filled = 0;                             // characters of it in the document
        bool adopted = false;                             // the editing rules read it
    };
    std::optional<Loading> m_loading;
    ScheduledCall m_fill;
};

}  // namespace Inkbay
