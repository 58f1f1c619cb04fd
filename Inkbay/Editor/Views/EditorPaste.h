#pragma once

#include "Inkbay/Editor/Core/PastedContent.h"
#include "Inkbay/Platform/Scheduler.h"
#include "Inkbay/RichText/AttributedString.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

class QMimeData;

namespace Inkbay {

class CopyModeWatcher;
class EditorMediaContext;
class EditorPhotos;
class PasteTextView;
class EditSession;

// What arrives in one editor: every way content arrives (Paste, the middle button, the context menu,
// Copy Mode, drops) goes through paste(). Copy Mode pastes each new clipboard item as it is copied.
class EditorPaste : public QObject {
    Q_OBJECT
public:
    EditorPaste(EditorMediaContext &context, EditorPhotos &photos);
    ~EditorPaste() override;

    // The pipeline; true when the text changed.
    bool paste(const QMimeData &data);
    bool canPaste(const QMimeData &data) const;
    // Replaces the range by prepared content as one undoable edit; refused over a folded code block
    // (every fold opens instead).
    bool insertPastedContent(const RichText::AttributedString &content, RichText::Range range);
    // A paste larger than the ports' background size is read on a worker and arrives a few paragraphs
    // a turn in place of a placeholder, as one undo step; the note is stored once all of it is there.
    bool isPasting() const { return !m_arriving.isEmpty(); }
    // Ctrl+V and the menu's Paste when another program owns the clipboard: its item is read on a worker
    // (the toolkit's clipboard would wait for it on the interface thread). The window waits `frame` for
    // it, so that a small item pastes as at once and typing after it lands after it; a transfer still
    // running then goes on behind a placeholder, as a large paste does. False when the clipboard is not
    // another program's on X (the toolkit's data is used then). The frame and the idle timeout are the
    // ports'.
    bool pasteFromOtherProgram(const QMimeData &source);
    // The note's text with every paste under way in its place (waiting for their reading if need be).
    RichText::AttributedString completedText();

    // Copy Mode.
    void setCopyModeActive(bool active);
    bool isCopyModeActive() const;
    // One look at the clipboard; also run by the 0.35 s polling.
    void captureNewClipboardItem();
    CopyModeWatcher &copyMode() { return *m_copyMode; }

private:
    struct PasteContext;
    struct ArrivingPaste;
    void beginArrivingPaste(PastedContent::Request request, const PasteContext &context);
    std::shared_ptr<ArrivingPaste> placeArrivingPaste(const PasteContext &context, const RichText::Attributes &typing);
    PasteContext pasteContext() const;
    PastedContent::Request pasteRequest(const PasteContext &context) const;
    void transferArrived(const std::shared_ptr<ArrivingPaste> &paste);
    void resolveTransfer(ArrivingPaste &paste) const;
    void fillArrivingPaste();
    std::optional<qsizetype> arrivingPlaceholder(ArrivingPaste &paste) const;
    // Brings the read content to the note's present typography (waiting for the reading if need be).
    void adaptArrivingPaste(ArrivingPaste &paste) const;
    // Puts the last piece of `paste` in, in place of its placeholder at `at`, and settles the paste.
    void completeArrivingPaste(ArrivingPaste &paste, qsizetype at, const RichText::AttributedString &last);
    void insertPhoto(const QByteArray &original, const QSize &pixelSize);
    double maximumPhotoWidth() const;
    bool isInCode() const;
    bool isInQuote() const;
    bool insertRich(const PastedContent::Request &request, const PasteContext &context);
    bool standardPaste(const QMimeData &data);
    bool pastePlainString(const QString &plain, const RichText::Attributes &attributes, const PasteContext &context, bool asImported);
    void finish(const PasteContext &context, bool normalised);
    // The finishing steps over the inserted characters; the typing attributes only when the caret follows
    // them. `arrived`: the content of a paste read on a worker, which did part of the work.
    void finishInserted(const PasteContext &context, RichText::Range inserted, bool normalised, bool caretAfter,
                        const PastedContent::Content *arrived);

    EditorMediaContext &m_context;
    EditorPhotos &m_photos;
    EditSession &m_session;
    PasteTextView &m_view;
    std::unique_ptr<CopyModeWatcher> m_copyMode;
    bool m_pastingCopyModeItem = false;
    bool m_pastingCopyModeImage = false;
    std::optional<qsizetype> m_lastCopyModeInsertionEnd;
    const qsizetype m_backgroundPasteSize;
    const qsizetype m_backgroundRichPasteSize;  // -1: every rich paste
    QList<std::shared_ptr<ArrivingPaste>> m_arriving;  // in the order they were pasted
    ScheduledCall m_arrivalFill;
};

}  // namespace Inkbay
