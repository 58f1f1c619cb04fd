/*
 * Recognises photos among a text's attachments, brings images in from a pasteboard or files, and
 * sizes, deletes and exports the photos already there. The link between a photo and its original
 * is the id inside the attachment's name: displayImageAttachment writes it, imageID reads it back,
 * and the originals map is keyed by it. On arriving text prepare comes before fit, because prepare
 * leaves the bounds of the photos it replaces empty and fit computes them. The text and the map
 * belong to the caller, and nothing about them is remembered between calls.
 */
#include "Inkbay/Editor/Core/EditorImages.h"

#include "Inkbay/Editor/Core/TextWalk.h"
#include "Inkbay/Library/ChecklistAttachment.h"
#include "Inkbay/Library/ImageHelpers.h"
#include "Inkbay/Library/LegacyImageNormalization.h"
#include "Inkbay/Platform/OutsideFile.h"
#include "Inkbay/Platform/PrivateTempFolder.h"

#include <QBuffer>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace Inkbay::EditorImages {

std::optional<QString> imageID(const QString &fileName)
{
    if (!fileName.startsWith(LegacyImageMigration::imageFilePrefix))
        return std::nullopt;
    // The id ends at the first dot, so an id must not contain one: after the prefix, "7f.png"
    // gives "7f", and "7f.a.png" gives "7f" too. A bare prefix gives an empty string rather than
    // none, which prepare treats as unnamed.
    const QStringList parts = fileName.mid(LegacyImageMigration::imageFilePrefix.size()).split(u'.', Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.first();
}

std::optional<QString> imageID(const Attachment &attachment)
{
    return imageID(attachment.displayFileName());
}

bool isImportPlaceholder(const Attachment &attachment)
{
    return attachment.displayFileName().startsWith(importingPrefix);
}

bool isImageAttachment(const Attributes &attributes)
{
    // Cheapest first: checklist boxes and import placeholders hold no bytes.
    if (!attributes.attachment || attributes.attachment->contents.isEmpty() || ChecklistAttachment::isChecklistBox(attributes))
        return false;
    // The name is read once: a placeholder's prefix rules it out, a photo's names its id.
    const QString name = attributes.attachment->displayFileName();
    if (name.startsWith(importingPrefix))
        return false;
    // A name with the photo prefix is accepted without looking at the bytes, so true does not
    // promise a readable image. That is why prepare and fit test the contents again.
    return name.startsWith(LegacyImageMigration::imageFilePrefix) || ImageHelpers::isImage(attributes.attachment->contents);
}

std::optional<DisplayCopy> thumbnailData(const QByteArray &bytes, int maximumDimension)
{
    const auto image = ImageHelpers::thumbnail(bytes, maximumDimension);
    if (!image)
        return std::nullopt;
    const auto encoded = LegacyImageMigration::encode(*image);
    if (!encoded)
        return std::nullopt;
    return DisplayCopy{encoded->first, encoded->second};
}

std::optional<QSize> imageSize(const QByteArray &bytes)
{
    const auto size = ImageHelpers::declaredSize(bytes);
    // A side of zero or less counts as no size, which keeps such photos out of fit and its
    // division by the natural width.
    if (!size || size->width() <= 0 || size->height() <= 0)
        return std::nullopt;
    return size;
}

Attachment displayImageAttachment(const DisplayCopy &copy, const QString &id, const QRectF &bounds)
{
    return Attachment{LegacyImageMigration::imageFilePrefix + id + u'.' + copy.extension, copy.bytes, bounds};
}

Attachment importPlaceholder(const QString &uuid)
{
    // With no bytes and its own prefix, the placeholder fails isImageAttachment twice over, so
    // prepare, fit and deleteRange pass over it.
    return Attachment{importingPrefix + uuid, QByteArray(), QRectF(0, 0, 28, 22)};
}

std::optional<QByteArray> imageBytes(const QMimeData &data)
{
    // The order is a preference: PNG is tried before TIFF and TIFF before JPEG. A type that is
    // announced but whose data is not an image falls through to the next one.
    for (const QString &type : {pngType, tiffType, jpegType}) {
        if (!data.hasFormat(type))
            continue;
        const QByteArray bytes = data.data(type);
        if (ImageHelpers::isImage(bytes))
            return bytes;
    }
    return std::nullopt;
}

QStringList imageFiles(const QMimeData &data, qint64 fileSizeCap)
{
    QStringList files;
    if (!data.hasUrls())
        return files;
    const QMimeDatabase types;
    for (const QUrl &url : data.urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // MatchExtension decides from the name alone, so the content is not opened here. A wrongly
        // named file can pass, and importImage finds that out when it reads the bytes.
        if (!types.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().startsWith(QLatin1String("image/")))
            continue;
        // What the file system says without opening the file: a FIFO or a device would block a read.
        const QFileInfo info(path);
        if (!info.isFile() || info.size() > fileSizeCap)
            continue;
        files.append(path);
    }
    return files;
}

bool offersImage(const QMimeData &data, qint64 fileSizeCap)
{
    return imageBytes(data).has_value() || !imageFiles(data, fileSizeCap).isEmpty();
}

FileReader outsideFileReader()
{
    return [](const QString &path, qint64 sizeCap) { return OutsideFile::readRegularFile(path, sizeCap); };
}

std::optional<ImportedImage> importImage(const ImageSource &source, const FileReader &read)
{
    std::optional<QByteArray> original;
    // Bytes in memory win over files and are taken unchecked. If they turn out not to be an image,
    // the result still carries them as the original, with no display copy.
    if (!source.bytes.isEmpty())
        original = source.bytes;
    // Reading stops at the first file that is an image, so of three files where the second is one,
    // the third is never opened. An unreadable file is skipped, not treated as a failure of the
    // import.
    for (qsizetype i = 0; !original && i < source.files.size(); ++i) {
        auto bytes = read(source.files.at(i), source.fileSizeCap);
        if (bytes && ImageHelpers::isImage(*bytes))
            original = std::move(bytes);
    }
    if (!original)
        return std::nullopt;
    return ImportedImage{*original, thumbnailData(*original)};
}

bool prepare(MutableAttributedText &text, QMap<QString, QByteArray> &originals, const UuidGenerator &newID)
{
    if (text.isEmpty())
        return false;
    struct Replacement {
        Range range;
        Attachment attachment;
    };
    // Replacements are collected during the walk and applied after it, so the runs do not change
    // while they are being enumerated.
    QList<Replacement> replacements;
    // Run by run rather than by attachment: a walk that compares no neighbours. A photo that spans
    // runs is met once per run, and again names the id it was first given.
    text.enumerateRuns(Range{0, text.length()}, [&](const Range &range, const Attributes &a) {
        if (!a.attachment || !isImageAttachment(a) || !ImageHelpers::isImage(a.attachment->contents))
            return;
        // Equal attachments side by side share a run: each character is a photo of its own.
        for (qsizetype i = range.location; i < range.end(); ++i) {
            const auto existing = imageID(*a.attachment);
            const bool named = existing && !existing->isEmpty();
            // An unnamed photo gets a fresh id per character: a run of three equal ones starting
            // at 10 yields three ids, three originals and replacements at 10, 11 and 12.
            const QString id = named ? *existing : uuidText(newID());
            // An original already stored under the id wins. The attachment's own bytes, perhaps
            // just a display copy, stand in when the map has none, so a full-size original is not
            // overwritten by its smaller copy.
            const QByteArray original = originals.value(id, a.attachment->contents);
            originals.insert(id, original);
            // The characters of a run share one attachment and so one id, so a named run is
            // finished after its first character.
            if (named)
                return;
            if (const auto copy = thumbnailData(original))
                replacements.append({Range{i, 1}, displayImageAttachment(*copy, id, a.attachment->bounds)});
        }
    });
    // False means the text is unchanged, not the map: named photos met for the first time have
    // already added their originals.
    if (replacements.isEmpty())
        return false;
    RichText::EditBatch batch(text);
    for (auto it = replacements.crbegin(); it != replacements.crend(); ++it) {
        Attachment replacement = it->attachment;
        // An empty rectangle differs from any fitted size, so a later fit is sure to set the
        // bounds.
        replacement.bounds = QRectF();  // refitted below from the display copy's own size
        text.modifyAttributes(it->range, [&](Attributes &a) { a.attachment = replacement; });
    }
    return true;
}

QSet<QString> imageIDs(const MutableAttributedText &text)
{
    QSet<QString> ids;
    text.enumerateAttribute(RichText::AttributeKey::Attachment, Range{0, text.length()}, [&](const Range &, const Attributes &a) {
        // The name alone counts here, not the bytes. A photo placed twice gives one id, and a bare
        // prefix gives the empty id.
        if (a.attachment && !ChecklistAttachment::isChecklistBox(a))
            if (const auto id = imageID(*a.attachment))
                ids.insert(*id);
    });
    return ids;
}

QMap<QString, QByteArray> activeOriginals(const MutableAttributedText &text, const QMap<QString, QByteArray> &originals)
{
    QMap<QString, QByteArray> active;
    for (const QString &id : imageIDs(text)) {
        const auto found = originals.constFind(id);
        // An id without a stored original is left out rather than given an empty entry. The map
        // passed in is not trimmed.
        if (found != originals.constEnd())
            active.insert(id, *found);
    }
    return active;
}

double availableWidth(double frameWidth, double horizontalInset)
{
    // A frame of 400 with an inset of 10 leaves 400 - 20 - 12 = 368. A frame of 60 would leave 28
    // and is raised to 40.
    return std::max(frameWidth - 2 * horizontalInset - 12, 40.0);
}

QSizeF fittedSize(const QSizeF &natural, double available)
{
    if (natural.width() <= 0)
        return natural;
    // Taking the smaller width means a photo is never enlarged. At 368 available, 1280 by 960
    // becomes 368 by 276, while 200 by 100 stays as it is.
    const double width = std::min(available, natural.width());
    return QSizeF(width, natural.height() * width / natural.width());
}

bool fit(MutableAttributedText &text, double available)
{
    if (available <= 0 || text.isEmpty())
        return false;
    // Each photo's header is read once for both passes. The bytes are kept with their size, so
    // the address that finds them cannot be taken by other bytes while this runs.
    QHash<const char *, std::pair<QByteArray, std::optional<QSize>>> sizes;
    const auto naturalSize = [&sizes](const QByteArray &bytes) {
        const auto known = sizes.constFind(bytes.constData());
        // Arrays of different lengths can begin at the same address, so the length must match too.
        // On a mismatch the size is read again and the entry replaced.
        if (known != sizes.constEnd() && known->first.size() == bytes.size())
            return known->second;
        const std::optional<QSize> size = imageSize(bytes);
        sizes.insert(bytes.constData(), {bytes, size});
        return size;
    };
    // The paragraphs that hold photos, each edited on its own: over a plain value the text is then
    // rebuilt once rather than once per photo.
    QList<Range> paragraphs;
    text.enumerateRuns(Range{0, text.length()}, [&](const Range &range, const Attributes &a) {
        if (!a.attachment || !isImageAttachment(a) || !naturalSize(a.attachment->contents))
            return;
        for (qsizetype i = range.location; i < range.end(); ++i) {
            const Range paragraph = text.paragraphRange(Range{i, 0});
            // The walk runs forward, so photos of one paragraph come one after another and
            // comparing with the last entry is enough to list it once.
            if (paragraphs.isEmpty() || paragraphs.constLast().location != paragraph.location)
                paragraphs.append(paragraph);
        }
    });
    bool changed = false;
    TextWalk::editParagraphs(text, paragraphs, [&](MutableAttributedText &t, Range paragraph) {
        struct Change {
            Range range;
            QRectF bounds;
        };
        QList<Change> changes;
        t.enumerateAttribute(RichText::AttributeKey::Attachment, paragraph, [&](const Range &range, const Attributes &a) {
            if (!isImageAttachment(a))
                return;
            const auto natural = naturalSize(a.attachment->contents);
            if (!natural)
                return;
            const QSizeF target = fittedSize(QSizeF(*natural), available);
            const QSizeF now = a.attachment->bounds.size();
            // The tolerance keeps rounding from counting as a change, so fitting again at the same
            // width reports false.
            if (std::abs(now.width() - target.width()) > 0.01 || std::abs(now.height() - target.height()) > 0.01)
                changes.append({range, QRectF(QPointF(0, 0), target)});
        });
        // Applied after the enumeration, for the same reason as in prepare. Both steps work on the
        // text handed to the callback, not on the captured outer one.
        for (const Change &change : std::as_const(changes))
            t.modifyAttributes(change.range, [&](Attributes &a) { a.attachment->bounds = change.bounds; });
        changed = changed || !changes.isEmpty();
        RichText::ParagraphStyle style = t.attributesAt(paragraph.location).paragraphStyle.value_or(RichText::ParagraphStyle::standard());
        if (style.lineHeightMultiple != 1) {
            style.lineHeightMultiple = 1;
            t.setParagraphStyle(paragraph, style);
            changed = true;
        }
    });
    return changed;
}

bool shouldRefit(double oldWidth, double newWidth)
{
    return std::abs(newWidth - oldWidth) > 0.5;
}

QRectF deleteFrame(const QRectF &imageFrame)
{
    const double shorter = std::min(imageFrame.width(), imageFrame.height());
    // A 300 by 200 photo gets a 26 point control inset by 8, since (200 - 26) / 2 = 87 is clamped.
    // With a shorter side of 30 the inset is 2, and with 20 the control shrinks to 20 with no
    // inset.
    const double side = std::min(shorter, 26.0);
    const double inset = std::clamp((shorter - side) / 2, 0.0, 8.0);
    return QRectF(imageFrame.right() - side - inset, imageFrame.top() + inset, side, side);
}

std::optional<Range> deleteRange(const MutableAttributedText &text, qsizetype index)
{
    if (index < 0 || index >= text.length())
        return std::nullopt;
    const Attributes a = text.attributesAt(index);
    if (!isImageAttachment(a))
        return std::nullopt;
    const Range paragraph = text.paragraphRange(Range{index, 0});
    // Whitespace around the photo does not count as company and goes with the paragraph. Two
    // photos on one line leave two attachment characters after trimming, so just the chosen one is
    // removed.
    if (TextWalk::trimmed(text.string().mid(paragraph.location, paragraph.length)) == QString(QChar(RichText::AttachmentCharacter)))
        return paragraph;
    return Range{index, 1};
}

std::optional<QString> sniffedExtension(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    static const QMap<QByteArray, QString> extensions{{"png", QStringLiteral("png")},   {"jpeg", QStringLiteral("jpg")},
                                                      {"jpg", QStringLiteral("jpg")},   {"tiff", QStringLiteral("tiff")},
                                                      {"tif", QStringLiteral("tiff")},  {"gif", QStringLiteral("gif")},
                                                      {"bmp", QStringLiteral("bmp")},   {"webp", QStringLiteral("webp")}};
    const auto found = extensions.constFind(format);
    // The full decode comes last, so it is spent only on a format found in the table. A valid
    // header over broken data still gives none.
    if (found == extensions.constEnd() || !ImageHelpers::decode(bytes))
        return std::nullopt;
    return *found;
}

std::optional<QString> previewFile(const PrivateTempFolder &folder, const Attachment &attachment, const std::optional<QByteArray> &original)
{
    const QByteArray bytes = original.value_or(attachment.contents);
    const auto extension = sniffedExtension(bytes);
    if (!extension)
        return std::nullopt;
    return folder.writeFile(previewFolder, *extension, bytes);
}

std::optional<DragPayload> dragPayload(const PrivateTempFolder &folder, const Attachment &attachment, const std::optional<QByteArray> &original)
{
    const QByteArray bytes = original.value_or(attachment.contents);
    const auto image = ImageHelpers::decode(bytes);
    if (!image)
        return std::nullopt;
    // The image is encoded afresh whatever type it came in, so the file and the bytes in the
    // payload are the same PNG.
    const auto png = ImageHelpers::pngData(*image);
    if (!png)
        return std::nullopt;
    const auto path = folder.writeFile(draggedImagesFolder, QStringLiteral("png"), *png);
    if (!path)
        return std::nullopt;
    return DragPayload{*path, *png};
}

}  // namespace Inkbay::EditorImages
