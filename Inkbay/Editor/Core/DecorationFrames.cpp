#include "Inkbay/Editor/Core/DecorationFrames.h"

#include "Inkbay/Editor/Core/DocumentBlocks.h"
#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Core/EditorTypography.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteLinkPresentation.h"
#include "Inkbay/Editor/Core/NoteListPresentation.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Library/ChecklistAttachment.h"
#include "Inkbay/Library/NoteBlockPatterns.h"
#include "Inkbay/RichText/DocumentBridge.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace Inkbay {

namespace Geometry = EditorDecorationGeometry;
using RichText::Range;

namespace {

int property(const QString &key) { return RichText::DocumentBridge::displayKeyProperty(key); }

bool hasKey(const QTextCharFormat &format, const QString &key)
{
    const QVariant value = format.property(property(key));
    return value.isValid() && !value.isNull();
}

QTextCharFormat formatAt(const QTextDocument &document, int position)
{
    const QTextBlock block = document.findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (position >= fragment.position() && position < fragment.position() + fragment.length())
            return fragment.charFormat();
    }
    return block.charFormat();
}

// One laid-out line of the document and the origin its rectangles are relative to.
struct Place {
    QTextBlock block;
    QTextLine line;
    QPointF origin;
    bool isValid() const { return line.isValid(); }
    double baseline() const { return origin.y() + line.y() + line.ascent(); }
    QRectF rect() const { return line.rect().translated(origin); }
    double x(int position) const { return origin.x() + line.cursorToX(position - block.position()); }
};

Place placeOf(const QTextDocument &document, int position)
{
    const QTextBlock block = document.findBlock(position);
    if (!block.isValid())
        return {};
    document.documentLayout()->blockBoundingRect(block);  // lays the block out when it is not yet
    QTextLayout *layout = block.layout();
    if (!layout)
        return {};
    const QTextLine line = layout->lineForTextPosition(std::min(position - block.position(), std::max(block.length() - 1, 0)));
    if (!line.isValid())
        return {};
    return Place{block, line, layout->position()};
}

// What a click must meet to tick or untick the box drawn at `box` in `block`: the box and the line up
// to where the item's text starts (the paragraph's head indent).
QRectF checklistHit(const QTextBlock &block, const QRectF &box)
{
    const QTextBlockFormat format = block.blockFormat();
    const double textStart = block.layout()->position().x() + format.leftMargin() + format.indent() * block.document()->indentWidth();
    return Geometry::checklistHitRect(box, textStart);
}

// The readers of one block, each adding what it finds that meets `rect`.
struct BlockReader {
    const DecorationFrames::Page &page;
    const QTextDocument &document;
    const DocumentText &text;
    const QRectF &rect;
    DecorationFrames &frames;

    double textRight() const { return page.viewWidth - page.horizontalInset; }

    void checklistBox(const QTextBlock &block)
    {
        const QString line = block.text();
        const qsizetype indent = NoteBlockPatterns::indentation(line).size();
        if (indent >= line.size() || line.at(indent) != QChar(RichText::AttachmentCharacter))
            return;
        const int marker = block.position() + int(indent);
        const auto box = DecorationFrames::checklistBoxAt(page, marker);
        if (!box)
            return;
        const QRectF hit = checklistHit(block, *box);
        if (hit.intersects(rect))
            frames.checklistBoxes.append({marker, *box, hit});
    }

    void bullet(const QTextBlock &block, const EditorTypography::ListMetrics &metrics, double cap)
    {
        const QString line = block.text();
        const QString whitespace = NoteBlockPatterns::indentation(line);
        if (whitespace.size() >= line.size() || line.at(whitespace.size()) != QChar(NoteBlockPatterns::bulletGlyph))
            return;
        const int marker = block.position() + int(whitespace.size());
        const QTextCharFormat format = formatAt(document, marker);
        if (!hasKey(format, NoteListPresentation::visualMarkerKey))
            return;
        const Place place = placeOf(document, marker);
        if (!place.isValid())
            return;
        const double advance = QFontMetricsF(format.font()).horizontalAdvance(QChar(NoteBlockPatterns::bulletGlyph));
        const QRectF frame = Geometry::bulletFrame(place.x(marker), advance, place.baseline(), cap, metrics.bulletSide);
        if (frame.intersects(rect))
            frames.bullets.append({frame, metrics.depth(whitespace)});
    }

    void quoteBar(const QTextBlock &block, const RichText::Font &body)
    {
        if (block.length() <= 1)
            return;
        const QTextCharFormat first = formatAt(document, block.position());
        if (hasKey(first, NoteCodeBlockPresentation::blockKey) || !hasKey(first, NoteQuotePresentation::blockKey))
            return;
        QTextLayout *layout = block.layout();
        if (!layout || layout->lineCount() == 0)
            return;
        const QPointF origin = layout->position();
        auto ink = [&](const QTextLine &line) {
            QRectF bounds;
            for (const QGlyphRun &run : line.glyphRuns())
                bounds = bounds.united(run.boundingRect());
            const double baseline = line.y() + line.ascent();
            const QFont font = formatAt(document, block.position() + line.textStart()).font();
            const QFontMetricsF metrics(font.family().isEmpty() ? RichText::DocumentBridge::qFont(body) : font);
            std::optional<QRectF> glyphs;
            if (!bounds.isEmpty())
                glyphs = bounds.translated(0, -baseline);
            return Geometry::inkBox(origin.y() + baseline, glyphs, metrics.capHeight(), metrics.descent());
        };
        const QTextLine firstLine = layout->lineAt(0);
        const QTextLine lastLine = layout->lineAt(layout->lineCount() - 1);
        const QRectF lines = firstLine.rect().united(lastLine.rect()).translated(origin);
        if (!lines.intersects(rect.adjusted(0, -12, 0, 12)))
            return;
        const Geometry::InkBox top = ink(firstLine);
        const Geometry::InkBox bottom = layout->lineCount() == 1 ? top : ink(lastLine);
        // The value's positions: a CR LF end before the block is one separator in the document.
        const qsizetype location = text.textPosition(block.position());
        const qsizetype end = text.textPosition(block.position() + block.length() - 1);
        const double indent = NoteQuotePresentation::originalFirstLineIndent(text, location);
        const QRectF bar = Geometry::quoteBar(origin.x(), indent, top, bottom);
        const QRectF surface = Geometry::quoteSurface(bar, textRight());
        // A repaint of a few characters to the right of the bar still meets the quote's surface.
        if (bar.intersects(rect) || surface.intersects(rect))
            frames.quoteBars.append({location, end - location, bar, surface});
    }

    void divider(const QTextBlock &block)
    {
        if (block.length() <= 1 || !NoteDividerPresentation::isDivider(block.text()))
            return;
        if (hasKey(formatAt(document, block.position()), NoteCodeBlockPresentation::blockKey))
            return;
        const Place place = placeOf(document, block.position());
        if (!place.isValid())
            return;
        const Geometry::DividerLine line = Geometry::dividerLine(place.rect().center().y(), page.horizontalInset, textRight());
        if (line.bounds.intersects(rect))
            frames.dividers.append(line);
    }

    void chips(const QTextBlock &block)
    {
        // Link runs of the block: consecutive fragments with the same destination.
        struct Run {
            int start;
            int end;
            QString href;
        };
        QList<Run> runs;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isAnchor() || format.anchorHref().isEmpty())
                continue;
            const int start = fragment.position() - block.position();
            if (!runs.isEmpty() && runs.last().href == format.anchorHref() && runs.last().end == start)
                runs.last().end = start + fragment.length();
            else
                runs.append(Run{start, start + fragment.length(), format.anchorHref()});
        }
        const QString string = block.text();
        for (const Run &run : runs) {
            const auto label = NoteLinkPresentation::label(run.href);
            if (!label)
                continue;
            const QString chip = NoteLinkPresentation::chipText(*label);
            for (int at = int(string.indexOf(chip, run.start)); at >= 0 && at + chip.size() <= run.end;
                 at = int(string.indexOf(chip, at + chip.size()))) {
                const int end = at + int(chip.size());
                const QFont font = formatAt(document, block.position() + at).font();
                const QFontMetricsF metrics(font);
                QTextLayout *layout = block.layout();
                for (int i = 0; layout && i < layout->lineCount(); ++i) {
                    const QTextLine line = layout->lineAt(i);
                    const int from = std::max(at, line.textStart());
                    const int to = std::min(end, line.textStart() + line.textLength());
                    if (to <= from)
                        continue;
                    const double x0 = line.cursorToX(from);
                    const double x1 = line.cursorToX(to);
                    const QPointF origin = layout->position();
                    const QRectF glyphs(origin.x() + std::min(x0, x1), origin.y() + line.y(), std::abs(x1 - x0), line.height());
                    const QRectF frame = Geometry::chipSurface(glyphs, origin.y() + line.y() + line.ascent(), metrics.capHeight(), metrics.descent());
                    if (!frame.intersects(rect))
                        continue;
                    DecorationFrames::ChipFragment fragment{block.position() + at, chip.size(), QUrl(run.href), frame, std::nullopt, font.pointSizeF()};
                    if (from == at)
                        fragment.iconFrame = Geometry::chipIcon(frame, font.pointSizeF());
                    frames.chips.append(fragment);
                }
            }
        }
    }
};

// Replaces the items of one block in `items` by `fresh`: an item is the block's when the middle of
// `frame(item)` lies in the block's rectangle `block`; those below it take `shift(item)`.
template <typename Item, typename Frame, typename Shift>
void replaceBlockItems(QList<Item> &items, const QList<Item> &fresh, const QRectF &block, Frame &&frame, Shift &&shift)
{
    QList<Item> result;
    result.reserve(items.size() + fresh.size());
    bool placed = false;
    for (Item &item : items) {
        const double y = frame(item).center().y();
        if (y >= block.top() && y < block.bottom())
            continue;
        if (y >= block.bottom()) {
            if (!placed) {
                result.append(fresh);
                placed = true;
            }
            shift(item);
        }
        result.append(item);
    }
    if (!placed)
        result.append(fresh);
    items = std::move(result);
}

template <typename Item, typename Meets>
QList<Item> meeting(const QList<Item> &items, Meets &&meets)
{
    QList<Item> found;
    for (const Item &item : items)
        if (meets(item))
            found.append(item);
    return found;
}

}  // namespace

DecorationFrames DecorationFrames::read(const Page &page, const QRectF &covered)
{
    DecorationFrames frames;
    frames.covered = covered;
    frames.viewWidth = page.viewWidth;
    frames.horizontalInset = page.horizontalInset;
    if (!page.document || !page.text || page.text->isEmpty())
        return frames;
    const QTextDocument &document = *page.document;
    const EditorTypography::ListMetrics metrics(page.appearance);
    const RichText::Font body = EditorTypography::bodyFont(page.appearance);
    const double cap = EditorTypography::capHeight(body);
    BlockReader reader{page, document, *page.text, covered, frames};
    // Quote surfaces reach 10 above and below their bars: a quote just outside still tints the edge.
    QAbstractTextDocumentLayout *layout = document.documentLayout();
    frames.blockCount = document.blockCount();
    DocumentBlocks::forEachMeeting(document, covered.adjusted(-5, -12, 5, 12), [&](const QTextBlock &block) {
        frames.blockRects.insert(block.blockNumber(), layout->blockBoundingRect(block));
        reader.checklistBox(block);
        reader.bullet(block, metrics, cap);
        reader.quoteBar(block, body);
        reader.divider(block);
        reader.chips(block);
    });
    return frames;
}

bool DecorationFrames::updateAfterEdit(const Page &page, int from, int removed, int added)
{
    if (!page.document || !page.text || page.text->isEmpty() || page.document->blockCount() != blockCount)
        return false;
    const QTextDocument &document = *page.document;
    // The edit lies inside one block, short of its end: with as many blocks as before, what it
    // replaced was inside that block too.
    const QTextBlock block = document.findBlock(from);
    if (!block.isValid() || !block.isVisible() || from + added > block.position() + block.length() - 1)
        return false;
    const auto before = blockRects.constFind(block.blockNumber());
    if (before == blockRects.cend() || document.documentLayout()->blockBoundingRect(block) != *before)
        return false;
    const QRectF rect = *before;
    DecorationFrames fresh;
    const EditorTypography::ListMetrics metrics(page.appearance);
    const RichText::Font body = EditorTypography::bodyFont(page.appearance);
    BlockReader reader{page, document, *page.text, covered, fresh};
    reader.checklistBox(block);
    reader.bullet(block, metrics, EditorTypography::capHeight(body));
    reader.quoteBar(block, body);
    reader.divider(block);
    reader.chips(block);
    // Positions after the block move by what the edit added; inside one block it adds or takes no line
    // end, so the value's positions move as the document's do.
    const int delta = added - removed;
    replaceBlockItems(checklistBoxes, fresh.checklistBoxes, rect, [](const ChecklistBox &b) { return b.box; },
                      [delta](ChecklistBox &b) { b.marker += delta; });
    replaceBlockItems(bullets, fresh.bullets, rect, [](const ListBullet &b) { return b.frame; }, [](ListBullet &) {});
    replaceBlockItems(quoteBars, fresh.quoteBars, rect, [](const QuoteBar &b) { return b.frame; },
                      [delta](QuoteBar &b) { b.location += delta; });
    replaceBlockItems(dividers, fresh.dividers, rect, [](const DividerLine &l) { return l.bounds; }, [](DividerLine &) {});
    replaceBlockItems(chips, fresh.chips, rect, [](const ChipFragment &c) { return c.frame; },
                      [delta](ChipFragment &c) { c.location += delta; });
    return true;
}

bool DecorationFrames::serves(const QRectF &rect, double width, double inset) const
{
    return std::abs(width - viewWidth) <= 0.5 && inset == horizontalInset && covered.contains(rect);
}

QList<DecorationFrames::ChecklistBox> DecorationFrames::checklistBoxesMeeting(const QRectF &rect) const
{
    return meeting(checklistBoxes, [&](const ChecklistBox &b) { return b.hit.intersects(rect); });
}

QList<DecorationFrames::ListBullet> DecorationFrames::bulletsMeeting(const QRectF &rect) const
{
    return meeting(bullets, [&](const ListBullet &b) { return b.frame.intersects(rect); });
}

QList<DecorationFrames::QuoteBar> DecorationFrames::quoteBarsMeeting(const QRectF &rect) const
{
    return meeting(quoteBars, [&](const QuoteBar &b) { return b.frame.intersects(rect) || b.surface.intersects(rect); });
}

QList<DecorationFrames::DividerLine> DecorationFrames::dividersMeeting(const QRectF &rect) const
{
    return meeting(dividers, [&](const DividerLine &l) { return l.bounds.intersects(rect); });
}

QList<DecorationFrames::ChipFragment> DecorationFrames::chipsMeeting(const QRectF &rect) const
{
    return meeting(chips, [&](const ChipFragment &c) { return c.frame.intersects(rect); });
}

QList<DecorationFrames::CodeCard> DecorationFrames::codeCardsMeeting(const QRectF &rect) const
{
    return meeting(codeCards, [&](const CodeCard &c) { return c.outline.intersects(rect); });
}

DecorationFrames::ChecklistBoxLook DecorationFrames::checklistBoxLook(const QTextFormat &format)
{
    const QVariantMap values = format.property(property(ChecklistAttachment::displayKey)).toMap();
    ChecklistBoxLook look;
    look.checked = values.value(QStringLiteral("isChecked")).toBool();
    look.side = values.value(QStringLiteral("side"), 10).toDouble();
    look.capHeight = values.contains(QStringLiteral("capHeight")) ? values.value(QStringLiteral("capHeight")).toDouble() : EditorTypography::checkboxCapHeight();
    return look;
}

QRectF DecorationFrames::checklistBoxCell(const QTextFormat &format, double left, double baseline)
{
    const ChecklistBoxLook box = checklistBoxLook(format);
    return QRectF(left, baseline - box.capHeight * 0.5 - box.side * 0.5, box.side, box.side);
}

std::optional<QRectF> DecorationFrames::checklistBoxAt(const Page &page, int index)
{
    // `index` is a document position, the rules read the text's.
    const QTextDocument &document = *page.document;
    if (index < 0 || index >= document.characterCount() - 1 || !NoteListPresentation::checklistAttachment(*page.text, page.text->textPosition(index)))
        return std::nullopt;
    const Place place = placeOf(document, index);
    if (!place.isValid())
        return std::nullopt;
    return checklistBoxCell(formatAt(document, index), place.x(index), place.baseline());
}

std::optional<QRectF> DecorationFrames::checklistHitAt(const Page &page, int index)
{
    const auto box = checklistBoxAt(page, index);
    if (!box)
        return std::nullopt;
    return checklistHit(page.document->findBlock(index), *box);
}

std::optional<DecorationFrames::CodeCard> DecorationFrames::readCodeCard(const Page &page, const CodeFoldIndex::Block &block, int lineCount,
                                                                        bool collapsed)
{
    const QTextDocument &document = *page.document;
    // The block's range is the value's; the layout is asked in the document's positions.
    const Range r = block.range;
    const Place first = placeOf(document, page.text->documentPosition(r.location));
    const Place last = placeOf(document, page.text->documentPosition(r.end()) - 1);
    if (!first.isValid() || !last.isValid())
        return std::nullopt;
    QRectF text = first.rect().united(last.rect());
    text.setLeft(first.origin.x() + first.line.naturalTextRect().left());
    const qsizetype length = page.text->length();
    const QChar lastCharacter = page.text->string().at(r.end() - 1);
    if (r.end() == length && (lastCharacter == u'\n' || lastCharacter == QChar::ParagraphSeparator)) {
        const int end = page.text->documentPosition(length);
        const QTextBlock extra = document.findBlock(end);
        if (extra.isValid() && extra.layout() && extra.layout()->lineCount() > 0 && extra.position() == end)
            text = text.united(extra.layout()->lineAt(0).rect().translated(extra.layout()->position()));
    }
    CodeCard card;
    card.location = r.location;
    card.length = r.length;
    card.id = block.id;
    card.lineCount = lineCount;
    card.outline = Geometry::codeCardOutline(text, first.origin.x() + first.line.naturalTextRect().left(), page.horizontalInset,
                                             page.viewWidth - page.horizontalInset);
    Geometry::placeCodeControls(card, collapsed);
    return card;
}

}  // namespace Inkbay
