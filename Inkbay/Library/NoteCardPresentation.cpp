/*
 * Turns a note's RTFD bytes into what its card shows: indicators, thumbnails, checklist items and
 * links. Both entry points share one guarded parse and one indicator scan, so their flags agree,
 * but only make decodes images. In make, items written as box characters are collected first, then
 * a walk over the attribute runs adds attachment boxes, links and images, and repeated tasks are
 * dropped last.
 */
#include "Inkbay/Library/NoteCardPresentation.h"

#include "Inkbay/Library/ChecklistAttachment.h"
#include "Inkbay/Library/ImageHelpers.h"
#include "Inkbay/Library/NoteBlockPatterns.h"
#include "Inkbay/Library/NoteTitles.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QSet>

namespace Inkbay {

namespace {

const QChar uncheckedBox(NoteBlockPatterns::openBoxGlyph);
const QChar checkedBox(NoteBlockPatterns::tickedBoxGlyph);

// What a parsed note contains; the same answer whether or not its images are decoded.
NoteContentIndicators scanIndicators(const RichText::AttributedString &text)
{
    NoteContentIndicators indicators;
    indicators.hasTask = text.string().contains(uncheckedBox) || text.string().contains(checkedBox);
    for (const RichText::AttributedString::Run &run : text.runs()) {
        if (run.attributes->link)
            indicators.hasLink = true;
        if (!run.attributes->attachment)
            continue;
        if (ChecklistAttachment::isChecklistBox(run.attributes))
            indicators.hasTask = true;
        else
            indicators.hasImage = true;
    }
    return indicators;
}

std::optional<RichText::AttributedString> readPreviewText(const std::optional<QByteArray> &richText)
{
    if (!richText)
        return std::nullopt;
    try {
        return RichText::readRtfd(*richText);
    } catch (const std::exception &) {
        return std::nullopt;  // unreadable rich text previews as nothing
    }
}

}  // namespace

NoteContentIndicators NoteCardPresentation::readIndicators(const std::optional<QByteArray> &richText)
{
    const std::optional<RichText::AttributedString> text = readPreviewText(richText);
    return text ? scanIndicators(*text) : NoteContentIndicators();
}

NoteCardPresentation NoteCardPresentation::make(const std::optional<QByteArray> &richText, int previewLimit)
{
    NoteCardPresentation result;
    const std::optional<RichText::AttributedString> read = readPreviewText(richText);
    if (!read)
        return result;
    const RichText::AttributedString &text = *read;

    const QString &plain = text.string();
    result.indicators = scanIndicators(text);
    // Box characters are found in the plain string, attachment boxes only in the runs below, so
    // text items come before attachment items wherever they stand in the note.
    QList<NoteTaskPreview> tasks = textChecklistPreviews(plain);
    QSet<QString> seenLinks;

    for (const RichText::AttributedString::Run &run : text.runs()) {
        const RichText::Attributes &attributes = run.attributes;
        if (attributes.link) {
            // Formatting can split one link over several runs; the set keeps it to one entry while
            // the list keeps text order.
            if (!seenLinks.contains(*attributes.link)) {
                seenLinks.insert(*attributes.link);
                result.linkPreviews.append(*attributes.link);
            }
        }
        if (!attributes.attachment)
            continue;
        if (ChecklistAttachment::isChecklistBox(attributes)) {
            // The empty range at the box's position widens to its whole paragraph, which holds the
            // item's text. The attachment characters are then removed, so a box with nothing
            // beside it adds no task.
            const RichText::Range line = text.paragraphRange({run.range.location, 0});
            QString item = plain.mid(line.location, line.length);
            item.remove(QChar(RichText::AttachmentCharacter));
            item = item.trimmed();
            if (!item.isEmpty())
                tasks.append({item, ChecklistAttachment::isChecked(attributes)});
            continue;
        }
        // Equal attachments next to each other share one run; each character is its own image.
        for (qsizetype i = 0; i < run.range.length; ++i) {
            // The characters of a run share the same bytes, so when one gives no thumbnail the
            // rest would not either.
            if (attributes.attachment->contents.isEmpty())
                break;
            const std::optional<QImage> thumbnail = cardThumbnail(attributes.attachment->contents);
            if (!thumbnail)
                break;
            // Counted before the limit is applied: five readable images with a limit of 3 give
            // three thumbnails and a count of 5.
            ++result.imagePreviews.count;
            if (result.imagePreviews.images.size() < previewLimit)
                result.imagePreviews.images.append(*thumbnail);
        }
    }
    result.taskPreviews = uniqueTaskPreviews(tasks);
    return result;
}

QList<NoteTaskPreview> NoteCardPresentation::textChecklistPreviews(const QString &text)
{
    QList<NoteTaskPreview> previews;
    for (const QString &rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = NoteTitles::trimmedBlanks(rawLine);
        if (line.isEmpty() || (line.front() != uncheckedBox && line.front() != checkedBox))
            continue;
        // The second trim drops the blank between the box and its text; a lone box leaves nothing
        // and is skipped.
        const QString item = NoteTitles::trimmedBlanks(line.mid(1));
        if (!item.isEmpty())
            previews.append({item, line.front() == checkedBox});
    }
    return previews;
}

QList<NoteTaskPreview> NoteCardPresentation::uniqueTaskPreviews(const QList<NoteTaskPreview> &previews)
{
    QList<NoteTaskPreview> unique;
    QSet<QString> seen;
    for (const NoteTaskPreview &preview : previews) {
        // The state is part of the key, so "Milk" open and "Milk" done both stay, while two open
        // ones become one.
        const QString key = (preview.isCompleted ? QStringLiteral("true:") : QStringLiteral("false:")) + preview.text;
        if (seen.contains(key))
            continue;
        seen.insert(key);
        unique.append(preview);
    }
    return unique;
}

// Besides giving the picture, the result decides in make whether an attachment counts as an image.
std::optional<QImage> NoteCardPresentation::cardThumbnail(const QByteArray &bytes)
{
    return ImageHelpers::thumbnail(bytes, thumbnailPixelSize);
}

}  // namespace Inkbay
