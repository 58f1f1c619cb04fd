#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <optional>

namespace Inkbay {

// What a note contains, for the small indicators of a note card and the search filters.
struct NoteContentIndicators {
    bool hasLink = false;
    bool hasImage = false;  // an attachment other than a checklist box
    bool hasTask = false;   // a checklist box, as character or as attachment
    friend bool operator==(const NoteContentIndicators &, const NoteContentIndicators &) = default;
};

struct NoteImagePreviews {
    QList<QImage> images;  // thumbnails of the first images, at most the preview limit
    int count = 0;         // images a thumbnail could be made of, shown or not
    friend bool operator==(const NoteImagePreviews &, const NoteImagePreviews &) = default;
};

struct NoteTaskPreview {
    QString text;
    bool isCompleted = false;
    friend bool operator==(const NoteTaskPreview &, const NoteTaskPreview &) = default;
};

// The preview of a note card, derived from the note's rich text. Building one parses the RTFD and
// decodes images, so the store caches it per note.
struct NoteCardPresentation {
    static constexpr int thumbnailPixelSize = 84;

    NoteContentIndicators indicators;
    NoteImagePreviews imagePreviews;
    QList<NoteTaskPreview> taskPreviews;  // every distinct checklist item
    QList<QString> linkPreviews;          // every distinct link target, in text order

    // The empty presentation for no bytes or bytes that are not readable RTFD.
    static NoteCardPresentation make(const std::optional<QByteArray> &richText, int previewLimit);
    // Only the indicators of `make`: the rich text is read, its images are not decoded.
    static NoteContentIndicators readIndicators(const std::optional<QByteArray> &richText);

    // Checklist items written as text: lines beginning with "☐" or "☑".
    static QList<NoteTaskPreview> textChecklistPreviews(const QString &text);
    // The first preview of each completed state and text, in order.
    static QList<NoteTaskPreview> uniqueTaskPreviews(const QList<NoteTaskPreview> &previews);
    // A thumbnail of at most 84 pixels on its longest side; none for bytes that are no image.
    static std::optional<QImage> cardThumbnail(const QByteArray &bytes);

    friend bool operator==(const NoteCardPresentation &, const NoteCardPresentation &) = default;
};

}  // namespace Inkbay
