#pragma once

#include "Inkbay/Editor/Core/EditorImages.h"
#include "Inkbay/RichText/AttributedString.h"

#include <QMap>
#include <QTextBlock>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <optional>

namespace Inkbay {

class EditorMediaContext;
class PasteTextView;
class PhotoDeleteControl;
class EditSession;

// The photos of one editor: where they are drawn, their delete controls, their originals, fitting
// them to the view's width, opening them, and imports that make new ones behind a placeholder.
class EditorPhotos : public QObject {
    Q_OBJECT
public:
    explicit EditorPhotos(EditorMediaContext &context);
    ~EditorPhotos() override;

    struct PhotoCard {
        qsizetype index = 0;
        QRectF imageFrame;   // viewport coordinates
        QRectF deleteFrame;
    };
    // The photos shown in the rectangle; in the paragraphs from `from` on when it is given.
    QList<PhotoCard> photoCards(const QRectF &viewportRect, const QTextBlock &from = QTextBlock()) const;
    // The photo frame of the attachment at an index, in viewport coordinates.
    std::optional<QRectF> photoFrame(qsizetype index) const;
    // The photo under a viewport point: its character index.
    std::optional<qsizetype> photoAt(const QPoint &viewportPoint) const;
    bool deletePhoto(qsizetype index);
    void updatePhotoDeleteControls();
    // How many times a delete control was placed over its photo.
    int controlPlacements() const { return m_controlPlacements; }
    // The delete controls follow the text and the scrolling on the next turn.
    void scheduleControlsUpdate();
    QList<PhotoDeleteControl *> photoDeleteControls() const;
    // Ids and originals for every photo, display copies for unnamed ones, then fitting. True when an
    // attachment was replaced.
    bool prepareImageAttachmentsForEditing();
    void fitAttachments();
    // The view's viewport changed its size.
    void viewportResized();
    std::optional<QByteArray> originalImageData(const RichText::Attachment &attachment) const;
    // Writes the photo's original under its real type and opens it; false when nothing was opened.
    bool openInPreview(qsizetype index);

    void beginExternalImageImport(const QByteArray &bytes, qsizetype index);
    // An import of files (or bytes) that replaces `range`: a placeholder at once, as one undoable edit
    // named `actionName` (joining an edit under way), the photo or "[Unable to import image]" when the
    // work is done.
    void beginImport(const EditorImages::ImageSource &source, RichText::Range range, const QString &actionName);
    int pendingImports() const { return m_pendingImports; }

signals:
    // A photo was deleted: a press on it no longer leads to a drag.
    void photoDeleted();

private:
    // The next turn places the controls, of every photo shown when scheduleControlsUpdate() asked.
    void queueControlsUpdate();
    void completeExternalImageImport(const QString &placeholderName, const std::optional<EditorImages::ImportedImage> &imported);

    EditorMediaContext &m_context;
    EditSession &m_session;
    PasteTextView &m_view;
    QMap<qsizetype, QPointer<PhotoDeleteControl>> m_controls;
    bool m_controlsUpdateQueued = false;
    // Where the text changed since the controls were placed (a document position), when nothing but
    // the text did: the photos in the paragraphs before it stay where they are, at the same index.
    std::optional<int> m_textChangedFrom;
    bool m_placeAll = true;
    int m_controlPlacements = 0;
    double m_fittedWidth = -1;
    int m_pendingImports = 0;
};

}  // namespace Inkbay
