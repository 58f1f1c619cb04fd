#pragma once

// Photos prepared and fitted as they were before the first walk of each went run by run instead of
// attachment by attachment: kept unchanged so that tests can compare the two on any text.

#include "Inkbay/Editor/Core/EditorImages.h"
#include "Inkbay/Editor/Core/TextWalk.h"
#include "Inkbay/Library/ImageHelpers.h"

#include <QHash>

#include <cmath>

namespace EditorTest::Before {

using namespace Inkbay;
using namespace Inkbay::RichText;

inline bool preparePhotos(MutableAttributedText &text, QMap<QString, QByteArray> &originals, const UuidGenerator &newID)
{
    if (text.isEmpty())
        return false;
    struct Replacement {
        Range range;
        Attachment attachment;
    };
    QList<Replacement> replacements;
    text.enumerateAttribute(RichText::AttributeKey::Attachment, Range{0, text.length()}, [&](const Range &range, const Attributes &a) {
        if (!EditorImages::isImageAttachment(a) || !Inkbay::ImageHelpers::isImage(a.attachment->contents))
            return;
        // Equal attachments side by side share a run: each character is a photo of its own.
        for (qsizetype i = range.location; i < range.end(); ++i) {
            const auto existing = EditorImages::imageID(*a.attachment);
            const bool named = existing && !existing->isEmpty();
            const QString id = named ? *existing : Inkbay::uuidText(newID());
            const QByteArray original = originals.value(id, a.attachment->contents);
            originals.insert(id, original);
            if (named)
                return;
            if (const auto copy = EditorImages::thumbnailData(original))
                replacements.append({Range{i, 1}, EditorImages::displayImageAttachment(*copy, id, a.attachment->bounds)});
        }
    });
    if (replacements.isEmpty())
        return false;
    RichText::EditBatch batch(text);
    for (auto it = replacements.crbegin(); it != replacements.crend(); ++it) {
        Attachment replacement = it->attachment;
        replacement.bounds = QRectF();  // refitted below from the display copy's own size
        text.modifyAttributes(it->range, [&](Attributes &a) { a.attachment = replacement; });
    }
    return true;
}

inline bool fitPhotos(MutableAttributedText &text, double available)
{
    if (available <= 0 || text.isEmpty())
        return false;
    // Each photo's header is read once for both passes. The bytes are kept with their size, so
    // the address that finds them cannot be taken by other bytes while this runs.
    QHash<const char *, std::pair<QByteArray, std::optional<QSize>>> sizes;
    const auto naturalSize = [&sizes](const QByteArray &bytes) {
        const auto known = sizes.constFind(bytes.constData());
        if (known != sizes.constEnd() && known->first.size() == bytes.size())
            return known->second;
        const std::optional<QSize> size = EditorImages::imageSize(bytes);
        sizes.insert(bytes.constData(), {bytes, size});
        return size;
    };
    // The paragraphs that hold photos, each edited on its own: over a plain value the text is then
    // rebuilt once rather than once per photo.
    QList<Range> paragraphs;
    text.enumerateAttribute(RichText::AttributeKey::Attachment, Range{0, text.length()}, [&](const Range &range, const Attributes &a) {
        if (!EditorImages::isImageAttachment(a) || !naturalSize(a.attachment->contents))
            return;
        for (qsizetype i = range.location; i < range.end(); ++i) {
            const Range paragraph = text.paragraphRange(Range{i, 0});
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
            if (!EditorImages::isImageAttachment(a))
                return;
            const auto natural = naturalSize(a.attachment->contents);
            if (!natural)
                return;
            const QSizeF target = EditorImages::fittedSize(QSizeF(*natural), available);
            const QSizeF now = a.attachment->bounds.size();
            if (std::abs(now.width() - target.width()) > 0.01 || std::abs(now.height() - target.height()) > 0.01)
                changes.append({range, QRectF(QPointF(0, 0), target)});
        });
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

}  // namespace EditorTest::Before
