#pragma once

#include "Inkbay/Editor/Core/EditorImages.h"
#include "Inkbay/Editor/Core/PastedContent.h"
#include "Inkbay/Platform/Scheduler.h"
#include "Inkbay/RichText/AttributedString.h"

#include <QMap>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QUrl>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QMimeData;
class QMenu;
class QDrag;
class QMouseEvent;
class QContextMenuEvent;
class QDragMoveEvent;
class QDropEvent;
class QTextCursor;

namespace Inkbay {

class CopyModeWatcher;
class PasteTextView;
class PhotoDeleteControl;
class PrivateTempFolder;
class RichEditor;
struct NoteAppearance;

// Does an import's work away from the main thread: reads the dropped, pasted or copied files (the
// first that is an image) and makes the display copy (EditorImages::importImage). `done` runs on the
// main thread, and only while `context` still exists; none when no file read as an image. Tests hold
// the work and finish it when they choose.
class ImageEncoder {
public:
    using Done = std::function<void(std::optional<EditorImages::ImportedImage>)>;
    virtual ~ImageEncoder() = default;
    virtual void encode(const EditorImages::ImageSource &source, QObject *context, Done done) = 0;
    // QtConcurrent's pool reading with `read`, the result handed back through a queued call.
    static std::shared_ptr<ImageEncoder> background(EditorImages::FileReader read = EditorImages::outsideFileReader());
};

// Opens a file in the program the desktop chooses for it (the photo viewer for a photo).
class FileOpener {
public:
    virtual ~FileOpener() = default;
    virtual bool open(const QString &path) = 0;
    static std::shared_ptr<FileOpener> desktop();
};

// Photos, paste, copy, Copy Mode and drag and drop of one editor. Every way content arrives (Paste,
// the middle button, the context menu, Copy Mode, drops) goes through paste(); every way the selection
// leaves (Copy, Cut, dragging text) goes through copiedSelection().
class EditorMedia : public QObject {
    Q_OBJECT
public:
    EditorMedia(RichEditor &editor, PasteTextView &view);
    ~EditorMedia() override;

    // The picture of an import placeholder (the "photo" symbol), for the document's resource loading.
    static QVariant placeholderResource(int type, const QUrl &name);
    // The context menu at a viewport point: the standard one, its "Copy Link Location" copying the
    // full address as text and as a URL.
    QMenu *contextMenu(const QPoint &viewportPoint);

    void setImageEncoder(std::shared_ptr<ImageEncoder> encoder) { m_encoder = std::move(encoder); }
    void setFileOpener(std::shared_ptr<FileOpener> opener) { m_opener = std::move(opener); }
    // The private folder for files handed to other programs; the application's by default.
    void setTempFolder(std::shared_ptr<PrivateTempFolder> folder) { m_tempFolder = std::move(folder); }
    void setFileSizeCap(qint64 bytes) { m_fileSizeCap = bytes; }
    // Runs a photo drag out of the view (QDrag::exec by default; tests look at the drag instead).
    using DragRunner = std::function<void(QDrag &)>;
    void setDragRunner(DragRunner runner) { m_dragRunner = std::move(runner); }
    qint64 fileSizeCap() const { return m_fileSizeCap; }

    // ---- paste ----
    // The pipeline; true when the text changed.
    bool paste(const QMimeData &data);
    bool canPaste(const QMimeData &data) const;
    // Replaces the range by prepared content as one undoable edit; refused over a folded code block
    // (every fold opens instead).
    bool insertPastedContent(const RichText::AttributedString &content, RichText::Range range);
    // A paste larger than this (characters of plain text, bytes of rich text) is read on a worker and
    // arrives a few paragraphs a turn in place of a placeholder, as one undo step; the note is stored
    // once all of it is there. By default plain text above PastedContent::backgroundBytes arrives so,
    // and rich text whatever its size: what reading it costs is not known before it is read.
    void setBackgroundPasteSize(qsizetype size)
    {
        m_backgroundPasteSize = size;
        m_backgroundRichPasteSize = size;
    }
    bool isPasting() const { return !m_arriving.isEmpty(); }
    // Ctrl+V and the menu's Paste when another program owns the clipboard: its item is read on a worker
    // (the toolkit's clipboard would wait for it on the interface thread). The window waits `frame` for
    // it, so that a small item pastes as at once and typing after it lands after it; a transfer still
    // running then goes on behind a placeholder, as a large paste does. False when the clipboard is not
    // another program's on X (the toolkit's data is used then).
    bool pasteFromOtherProgram(const QMimeData &source);
    void setClipboardTimes(std::chrono::milliseconds frame, std::chrono::milliseconds idleTimeout)
    {
        m_clipboardFrame = frame;
        m_clipboardIdleTimeout = idleTimeout;
    }
    // The note's text with every paste under way in its place (waiting for their reading if need be).
    RichText::AttributedString completedText();

    // ---- copy ----
    // What Copy, Cut and dragging text put on the clipboard for the current selection.
    QMimeData *copiedSelection() const;
    // "Copy Link Location": the address as text and as a URL.
    void copyLinkDestination(const QUrl &url) const;
    // The link destination at a viewport point, if any.
    std::optional<QUrl> linkAt(const QPoint &viewportPoint) const;

    // ---- Copy Mode ----
    void setCopyModeActive(bool active);
    bool isCopyModeActive() const;
    // One look at the clipboard; also run by the 0.35 s polling.
    void captureNewClipboardItem();
    CopyModeWatcher &copyMode() { return *m_copyMode; }

    // ---- photos ----
    struct PhotoCard {
        qsizetype index = 0;
        QRectF imageFrame;   // viewport coordinates
        QRectF deleteFrame;
    };
    QList<PhotoCard> photoCards(const QRectF &viewportRect) const;
    // The photo frame of the attachment at an index, in viewport coordinates.
    std::optional<QRectF> photoFrame(qsizetype index) const;
    // The photo under a viewport point: its character index.
    std::optional<qsizetype> photoAt(const QPoint &viewportPoint) const;
    bool deletePhoto(qsizetype index);
    void updatePhotoDeleteControls();
    QList<PhotoDeleteControl *> photoDeleteControls() const;
    // Ids and originals for every photo, display copies for unnamed ones, then fitting. True when an
    // attachment was replaced.
    bool prepareImageAttachmentsForEditing();
    void fitAttachments();
    std::optional<QByteArray> originalImageData(const RichText::Attachment &attachment) const;
    // Writes the photo's original under its real type and opens it; false when nothing was opened.
    bool openInPreview(qsizetype index);

    // ---- drag and drop ----
    bool insertDraggedContent(const QMimeData &data, qsizetype index);
    void beginExternalImageImport(const QByteArray &bytes, qsizetype index);
    // An import of files (or bytes) that replaces `range`: a placeholder at once, as one undoable edit
    // named `actionName` (joining an edit under way), the photo or "[Unable to import image]" when the
    // work is done.
    void beginImport(const EditorImages::ImageSource &source, RichText::Range range, const QString &actionName);
    // Moves the photo character at `from` to the insertion point `target` (an undo step of its own).
    bool movePhoto(qsizetype from, qsizetype target);
    bool isInternalImageMove(const QMimeData &data, QObject *source) const;
    int pendingImports() const { return m_pendingImports; }

signals:
    // A paste or an import added a photo ("Inkbay.imageInserted"); the note's id as upper-case text.
    void imageInserted(const QString &noteID);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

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
    void completeArrivingPaste(ArrivingPaste &paste);
    bool mousePress(QMouseEvent *event);
    bool mouseMove(QMouseEvent *event);
    bool mouseDoubleClick(QMouseEvent *event);
    bool contextMenu(QContextMenuEvent *event);
    bool dragMove(QDragMoveEvent *event);
    bool drop(QDropEvent *event);
    void startPhotoDrag(qsizetype index);
    void completeExternalImageImport(const QString &placeholderName, const std::optional<EditorImages::ImportedImage> &imported);
    void scheduleControlsUpdate();

    // Text helpers over the live document.
    RichText::Range selection() const;
    void select(RichText::Range range);
    RichText::Attributes typingAttributes() const;
    void setTypingAttributes(const RichText::Attributes &attributes);
    void replace(RichText::Range range, const RichText::AttributedString &content);
    void insertPhoto(const QByteArray &original, const QSize &pixelSize);
    double maximumPhotoWidth() const;
    bool isEditable() const;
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
    PrivateTempFolder *tempFolder() const;

    RichEditor &m_editor;
    PasteTextView &m_view;
    std::shared_ptr<ImageEncoder> m_encoder;
    std::shared_ptr<FileOpener> m_opener;
    mutable std::shared_ptr<PrivateTempFolder> m_tempFolder;
    qint64 m_fileSizeCap;
    DragRunner m_dragRunner;
    std::unique_ptr<CopyModeWatcher> m_copyMode;
    bool m_pastingCopyModeItem = false;
    bool m_pastingCopyModeImage = false;
    std::optional<qsizetype> m_lastCopyModeInsertionEnd;

    struct PendingDrag {
        qsizetype index;
        QPointF start;
    };
    std::optional<PendingDrag> m_pendingDrag;
    struct InternalDrag {
        QString token;
        qsizetype index;
        RichText::Attachment attachment;
    };
    std::optional<InternalDrag> m_internalDrag;
    int m_pendingImports = 0;
    qsizetype m_backgroundPasteSize = PastedContent::backgroundBytes;
    qsizetype m_backgroundRichPasteSize = -1;  // every rich paste
    QList<std::shared_ptr<ArrivingPaste>> m_arriving;  // in the order they were pasted
    std::chrono::milliseconds m_clipboardFrame{40};
    std::chrono::milliseconds m_clipboardIdleTimeout{5000};
    ScheduledCall m_arrivalFill;
    QMap<qsizetype, QPointer<PhotoDeleteControl>> m_controls;
    bool m_controlsUpdateQueued = false;
    double m_fittedWidth = -1;
};

}  // namespace Inkbay
