/*
 * Rewrites the images embedded in a note's rich text as small display copies and files their full
 * bytes in the note's originals under a fresh id. normalize parses the text, walks its runs
 * collecting replacements, applies them, and writes the text back. The note itself is assigned
 * only at the end, so a failure on the way leaves it as it was. normalizeLibrary repeats this over
 * a whole library.
 */
#include "Inkbay/Library/LegacyImageNormalization.h"

#include "Inkbay/Library/ChecklistAttachment.h"
#include "Inkbay/Library/ImageHelpers.h"
#include "Inkbay/RichText/Rtfd.h"

namespace Inkbay::LegacyImageMigration {

namespace {

struct Replacement {
    RichText::Range range;
    RichText::Attachment attachment;
};

// The image id of an already current file name: what follows the prefix up to the first point.
QString currentImageID(const QString &name)
{
    const QStringList pieces = name.mid(imageFilePrefix.size()).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.first();
}

}  // namespace

std::optional<std::pair<QByteArray, QString>> encode(const QImage &image)
{
    // Judged by pixel format, not by pixels: a fully opaque picture held in an alpha format
    // becomes a PNG.
    if (ImageHelpers::isOpaque(image)) {
        if (auto bytes = ImageHelpers::jpegData(image, jpegQuality))
            return std::pair{*bytes, QStringLiteral("jpg")};
        return std::nullopt;
    }
    if (auto bytes = ImageHelpers::pngData(image))
        return std::pair{*bytes, QStringLiteral("png")};
    return std::nullopt;
}

bool normalize(Note &note, const UuidGenerator &newID)
{
    if (!note.richText || note.deferredRichTextByteCount || !note.deferredImageIDs.isEmpty())
        return false;
    RichText::AttributedString text;
    try {
        text = RichText::readRtfd(*note.richText);
    } catch (const std::exception &) {
        return false;
    }

    QMap<QString, QByteArray> originals = note.imageOriginals;
    // Gathered here and applied after the loop, so the text does not change while its runs are
    // being walked.
    QList<Replacement> replacements;
    bool changed = false;

    for (const RichText::AttributedString::Run &run : text.runs()) {
        const RichText::Attributes &attributes = run.attributes;
        if (!attributes.attachment || ChecklistAttachment::isChecklistBox(attributes))
            continue;
        const RichText::Attachment &attachment = *attributes.attachment;
        if (attachment.contents.isEmpty() || !ImageHelpers::isImage(attachment.contents))
            continue;
        const QString name = attachment.displayFileName();

        if (name.startsWith(imageFilePrefix)) {
            const QString id = currentImageID(name);
            // The embedded copy stands in as the original only when none is recorded; an existing
            // one is never overwritten, since it may be the larger picture.
            if (!originals.contains(id)) {
                originals.insert(id, attachment.contents);
                changed = true;
            }
            continue;
        }

        // An image that cannot be decoded or encoded is skipped and stays embedded as it is, while
        // the others in the note are still converted.
        const std::optional<QImage> display = ImageHelpers::thumbnail(attachment.contents, displayPixelSize);
        if (!display)
            continue;
        const auto encoded = encode(*display);
        if (!encoded)
            continue;
        // Equal attachments next to each other share one run; each character becomes its own image.
        for (qsizetype i = 0; i < run.range.length; ++i) {
            const QString id = uuidText(newID());
            RichText::Attachment replacement;
            replacement.fileName = imageFilePrefix + id + QLatin1Char('.') + encoded->second;
            replacement.contents = encoded->first;
            // A run of length 3 at location 10 yields ranges 10, 11 and 12, each of length 1, with
            // separate ids but the same encoded bytes. Swapping attributes keeps the text's
            // length, so these positions still hold when applied later.
            replacements.append({{run.range.location + i, 1}, replacement});
            originals.insert(id, attachment.contents);
        }
        changed = true;
    }

    if (!changed)
        return false;
    // When only originals were added, the rich text is left byte for byte as it was.
    if (!replacements.isEmpty()) {
        for (const Replacement &replacement : replacements)
            text.modifyAttributes(replacement.range, [&](RichText::Attributes &a) { a.attachment = replacement.attachment; });
        try {
            note.richText = RichText::writeRtfd(text);
        } catch (const std::exception &) {
            return false;
        }
    }
    // Set after the text has been written, so originals never gain ids that the stored rich text
    // does not mention.
    note.imageOriginals = originals;
    return true;
}

QSet<QUuid> normalizeLibrary(Library &library, const UuidGenerator &newID)
{
    QSet<QUuid> changed;
    for (Space &space : library.spaces)
        for (Note &note : space.notes)
            if (normalize(note, newID))
                changed.insert(note.id);
    for (TrashedNote &trashed : library.trashedNotes)
        if (normalize(trashed.note, newID))
            changed.insert(trashed.note.id);
    return changed;
}

}  // namespace Inkbay::LegacyImageMigration
