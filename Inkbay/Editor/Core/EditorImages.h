#pragma once

#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/RichText/MutableAttributedText.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QMimeData;

namespace Inkbay {
class PrivateTempFolder;
}

// Photos in note text: an attachment holds a display copy of at most 1280 pixels named
// "quillnest-image-<id>.<jpg|png>", while the untouched original is kept apart under the id. These are
// the rules for naming, display copies, preparing arriving text, fitting to the text width, the
// delete control's place, and the files handed to other programs. No widgets here.
namespace Inkbay::EditorImages {

using RichText::Attachment;
using RichText::Attributes;
using RichText::MutableAttributedText;
using RichText::Range;

inline constexpr int displayDimension = 1280;
inline const QString importingPrefix = QStringLiteral("quillnest-importing-");
inline const QString draggedImagesFolder = QStringLiteral("Inkbay Dragged Images");
inline const QString previewFolder = QStringLiteral("Inkbay Preview");
inline const QString unableToImport = QStringLiteral("[Unable to import image]");
// Pasteboard types.
inline const QString pngType = QStringLiteral("image/png");
inline const QString tiffType = QStringLiteral("image/tiff");
inline const QString jpegType = QStringLiteral("image/jpeg");
inline const QString rtfdType = QStringLiteral("application/x-quillnest-rtfd");
inline const QString internalImageDragType = QStringLiteral("com.quillnest.image-reposition");

// The id a name carries: the first non-empty "."-separated part after the prefix (empty when none);
// none for a name without the prefix.
std::optional<QString> imageID(const QString &fileName);
std::optional<QString> imageID(const Attachment &attachment);
bool isImportPlaceholder(const Attachment &attachment);

// An attachment that shows a photo: not a checklist box, not an import placeholder, holding bytes;
// without an id the bytes must be a readable image.
bool isImageAttachment(const Attributes &attributes);

struct DisplayCopy {
    QByteArray bytes;
    QString extension;  // "jpg" or "png"
};
// Scaled down (never up) to `maximumDimension` on the longer side, orientation applied; PNG when the
// decoded pixels have an alpha channel (even if every pixel is opaque), else JPEG at 0.82.
std::optional<DisplayCopy> thumbnailData(const QByteArray &bytes, int maximumDimension = displayDimension);
// Pixel size the bytes declare; none unless both sides are greater than 0.
std::optional<QSize> imageSize(const QByteArray &bytes);
Attachment displayImageAttachment(const DisplayCopy &copy, const QString &id, const QRectF &bounds = {});
Attachment importPlaceholder(const QString &uuid);

// The image a pasteboard holds in memory (PNG, TIFF, JPEG data); no file is read.
std::optional<QByteArray> imageBytes(const QMimeData &data);
// The files of a pasteboard that may be images, in its order: local files whose extension names an
// image type and which, by what the file system says of them, are regular files of at most
// `fileSizeCap` bytes. Nothing is read: reading them is an import's work, away from the main thread.
QStringList imageFiles(const QMimeData &data, qint64 fileSizeCap);
// Whether a pasteboard offers an image (in memory or as a file that may be one), without reading.
bool offersImage(const QMimeData &data, qint64 fileSizeCap);

// What an import of outside content starts from: image bytes already in memory, or files to read.
struct ImageSource {
    QByteArray bytes;
    QStringList files;
    qint64 fileSizeCap = 0;
};
// Reads one outside file, bounded; none when it cannot be read.
using FileReader = std::function<std::optional<QByteArray>(const QString &path, qint64 sizeCap)>;
// OutsideFile::readRegularFile.
FileReader outsideFileReader();
struct ImportedImage {
    QByteArray original;
    std::optional<DisplayCopy> copy;  // none when the bytes cannot be made into a display copy
};
// An import's work, for a worker thread: the source's bytes, or the first of its files that reads as
// an image, with its display copy. None when no file reads as an image.
std::optional<ImportedImage> importImage(const ImageSource &source, const FileReader &read);

// Gives every photo an id and an original; replaces unnamed photos by named display copies. True when
// an attachment was replaced. Originals are only ever added.
bool prepare(MutableAttributedText &text, QMap<QString, QByteArray> &originals, const UuidGenerator &newID = systemUuidGenerator());
// The originals whose ids the text still holds.
QMap<QString, QByteArray> activeOriginals(const MutableAttributedText &text, const QMap<QString, QByteArray> &originals);
// Ids of the photos in the text.
QSet<QString> imageIDs(const MutableAttributedText &text);

// Fitting photos to the text: available = max(frame width − 2 × inset − 12, 40); a photo keeps its
// natural width when it fits, else shrinks in proportion.
double availableWidth(double frameWidth, double horizontalInset);
QSizeF fittedSize(const QSizeF &natural, double available);
// Sets every photo's bounds to its fitted size and its paragraph's line-height multiple to 1. True
// when anything changed.
bool fit(MutableAttributedText &text, double available);
// Width changes of half a point or less do not refit.
bool shouldRefit(double oldWidth, double newWidth);

// The delete control over a photo frame: up to 26 points square in its top-right corner, inset by
// (shorter side − control side) / 2 clamped to 0…8.
QRectF deleteFrame(const QRectF &imageFrame);
// What deleting the photo at `index` removes: its whole paragraph (line break included) when the
// photo stands alone on it, else the photo's character; none when there is no photo there.
std::optional<Range> deleteRange(const MutableAttributedText &text, qsizetype index);

// The extension of the image type the bytes really are ("png", "jpg", "tiff", "gif", "bmp", "webp"),
// and only when they decode; a name given with the bytes never decides it.
std::optional<QString> sniffedExtension(const QByteArray &bytes);

// A photo's original written for another program to open: the bytes (the original when given, else the
// display copy) under the sniffed extension in "Inkbay Preview". None when they are not an image.
std::optional<QString> previewFile(const PrivateTempFolder &folder, const Attachment &attachment,
                                   const std::optional<QByteArray> &original);
struct DragPayload {
    QString path;
    QByteArray png;
};
// The photo as PNG, written to "Inkbay Dragged Images" for drags and copies out of the note.
std::optional<DragPayload> dragPayload(const PrivateTempFolder &folder, const Attachment &attachment,
                                       const std::optional<QByteArray> &original);

}  // namespace Inkbay::EditorImages
