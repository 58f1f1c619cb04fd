/*
 * Paints the note list with QPainter: cards, group headers, the two empty pages and the pull ring.
 * A card is built in layers, from hover shadow through glass and content to the selection outline,
 * and its texts take their colours from a copy of the style that knows the glass behind them. The
 * small helpers at the top draw symbols, elided lines and thumbnails for all the larger parts.
 * They work straight on the painter passed in, and the text helper leaves its font and pen set, so
 * later drawing must set its own.
 */
#include "Inkbay/MainWindow/List/NoteCardPainter.h"
#include "Inkbay/Design/AppColours.h"

#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/MainWindow/Core/ContentState.h"
#include "Inkbay/MainWindow/List/NoteCardRules.h"

#include <QCache>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace Inkbay::MainWindow {

namespace {

constexpr double cardRadius = 16;
// Inset at the left and right of a card's content only; the vertical place is worked out for each
// layout in paintCard.
constexpr double padding = 12;

void drawSymbol(QPainter &painter, const QString &name, const QPointF &centre, double size, const QColor &colour, qreal ratio,
                SymbolCatalog::Weight weight = SymbolCatalog::Weight::regular)
{
    // The offset below uses the rounded size, not the one passed in, so that it matches the size
    // asked of the catalogue.
    const int pixels = int(std::lround(size));
    const QPixmap pixmap = SymbolCatalog::pixmap(name, pixels, colour, ratio, weight);
    painter.drawPixmap(QPointF(centre.x() - pixels / 2.0, centre.y() - pixels / 2.0), pixmap);
}

// One line of text, elided at the tail, vertically centred in `box`.
void drawLine(QPainter &painter, const QRectF &box, const QString &text, const QFont &font, const QColor &colour,
              Qt::Alignment alignment = Qt::AlignLeft)
{
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(colour);
    // The text is elided with the metrics of the same font it is drawn in, since drawText does not
    // shorten text itself.
    painter.drawText(box, int(alignment | Qt::AlignVCenter) | Qt::TextSingleLine,
                     metrics.elidedText(text, Qt::ElideRight, box.width()));
}

// The thumbnail scaled to cover a square of `pixels`. Smooth scaling is the dearest step of a card
// and a card is drawn on every frame of a list animation, so the results are kept: thumbnails come
// from the store's presentation cache, whose images keep their cache keys from paint to paint.
QImage filled(const QImage &image, int pixels)
{
    // One cache serves all painting and has no lock, so calls must stay on one thread. The limit
    // is counted in bytes, 4 MiB in all: at 32 bits a pixel an image of 100 by 100 costs 40,000,
    // so about 104 of them fit before the least recently used are dropped.
    static QCache<QPair<qint64, int>, QImage> scaled(4 * 1024 * 1024);
    // The size is in device pixels, so the same picture shown at another pixel ratio gets an entry
    // of its own.
    const QPair<qint64, int> key{image.cacheKey(), pixels};
    if (const QImage *known = scaled.object(key))
        return *known;
    auto *result = new QImage(image.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    // Taken before the insert, because the cache owns the object from then on and deletes it at
    // once if its cost exceeds the whole limit. The copy shares the pixels, so it is cheap.
    const QImage copy = *result;
    // An empty image has zero bytes; the minimum of 1 still gives it a cost.
    scaled.insert(key, result, qMax<qsizetype>(1, result->sizeInBytes()));
    return copy;
}

void drawThumbnail(QPainter &painter, const QRectF &box, const QImage &image, qreal ratio)
{
    const QPainterPath shape = GlassPainter::roundedRect(box, 8);
    // Saved so that the rounded clip ends with this thumbnail.
    painter.save();
    painter.setClipPath(shape);
    // Rounded up so that the scaled image is never smaller than the box at a fractional pixel
    // ratio.
    const QImage scaled = filled(image, int(std::ceil(box.width() * ratio)));
    // Cuts the middle out of the longer side. For a box of 40 at ratio 2, an image of 400 by 200
    // is scaled to 160 by 80, and the source is the 80 by 80 square starting at x 40, y 0.
    const QRectF source((scaled.width() - box.width() * ratio) / 2, (scaled.height() - box.height() * ratio) / 2,
                        box.width() * ratio, box.height() * ratio);
    painter.drawImage(box, scaled, source);
    painter.restore();
}

// The primary row: title block, space name, link and task symbols, thumbnails; returns nothing.
void paintPrimaryRow(QPainter &painter, const QRectF &row, const NoteCardContent &content, const NoteListPaintStyle &style)
{
    // The free edge: each part placed from the right moves it left by its own width and a gap, and
    // the title gets what remains. The order of the blocks below is therefore the order on screen,
    // from right to left.
    double right = row.right();
    const ThumbnailPlan plan = thumbnailPlan(content.images);
    if (plan.shown > 0) {
        const double size = NoteListLayout::thumbnailSize;
        const double top = row.center().y() - size / 2;
        // Thumbnails have gaps of 4 between them and 8 before the next part. Two of size 40 take
        // 84, so the free edge moves left by 92.
        double x = right - (plan.shown * size + (plan.shown - 1) * 4);
        right = x - 8;
        // The plan must not show more thumbnails than there are images, as the list is indexed
        // without a check.
        for (int i = 0; i < plan.shown; ++i, x += size + 4) {
            const QRectF box(x, top, size, size);
            drawThumbnail(painter, box, content.images.images[i], style.devicePixelRatio);
            // The badge belongs to the second thumbnail, which is darkened first so that the white
            // text reads. With only one shown, no badge is drawn.
            if (i == 1 && plan.badge) {
                painter.fillPath(GlassPainter::roundedRect(box, 8), QColor(0, 0, 0, 128));
                drawLine(painter, box, *plan.badge, FontHelper::systemFont(11, QFont::DemiBold), Qt::white, Qt::AlignHCenter);
            }
        }
    }
    // Symbols come in reading order link, task; from the right, task goes first. Their lines are a
    // fraction of a pixel at this size: medium weight, in the secondary text's colour, they show.
    const auto symbol = [&](const QString &name) {
        drawSymbol(painter, name, QPointF(right - 5, row.center().y()), 10, style.secondaryText(), style.devicePixelRatio,
                   SymbolCatalog::Weight::medium);
        right -= 10 + 8;
    };
    if (content.indicators.hasTask)
        symbol(QStringLiteral("checkmark.square"));
    if (content.indicators.hasLink)
        symbol(QStringLiteral("link"));
    if (content.spaceName) {
        const QFont font = style.listFont(10, QFont::Medium);
        // The extra point keeps a name that just fits from being elided through rounding. The cap
        // leaves at least half of the free width to the title: with 200 left, the name gets 100 at
        // most.
        const double width = std::min(QFontMetricsF(font).horizontalAdvance(*content.spaceName) + 1, (right - row.left()) / 2);
        drawLine(painter, QRectF(right - width, row.top(), width, row.height()), *content.spaceName, font, style.tertiaryText());
        right -= width + 8;
    }
    const QFont titleFont = style.listFont(14, QFont::Normal);
    const double titleHeight = QFontMetricsF(titleFont).height();
    // On a very narrow card the parts at the right can pass the left edge; the width then stops at
    // 0 instead of going negative.
    const QRectF block(row.left(), row.top(), std::max(0.0, right - row.left()), row.height());
    // The subtitle needs the plain layout, where paintCard passes the card's full height as the
    // row. In the other layouts the row is only about one line high.
    if (content.subtitle && content.layout == CardLayoutKind::plain) {
        const QFont subtitleFont = style.listFont(11, QFont::Normal);
        const double subtitleHeight = QFontMetricsF(subtitleFont).height();
        // Centres both lines as one block: heights of 17 and 13 with the gap of 3 make 33, so the
        // title starts 16.5 above the centre.
        const double top = block.center().y() - (titleHeight + 3 + subtitleHeight) / 2;
        drawLine(painter, QRectF(block.left(), top, block.width(), titleHeight), content.title, titleFont, style.primary());
        drawLine(painter, QRectF(block.left(), top + titleHeight + 3, block.width(), subtitleHeight), *content.subtitle,
                 subtitleFont, style.secondaryText());
    } else {
        drawLine(painter, block, content.title, titleFont, style.primary());
    }
}

// The excerpt as one text of at most two lines: matches in the accent colour and semibold.
struct ExcerptText {
    // A QTextLayout cannot be copied, so this struct is built in place, as paintCard does with
    // emplace.
    QTextLayout layout;
    double height = 0;

    ExcerptText(const QList<SearchResultExcerpt::Segment> &segments, double width, const NoteListPaintStyle &style)
    {
        QString text;
        QList<QTextLayout::FormatRange> formats;
        for (const SearchResultExcerpt::Segment &segment : segments) {
            QTextLayout::FormatRange range;
            // Read before the segment is appended, so it is the segment's offset in the joined
            // text: "ab" then "cd" give the ranges 0 to 2 and 2 to 4. Moving the append up would
            // shift the highlights.
            range.start = int(text.size());
            range.length = int(segment.text.size());
            range.format.setForeground(segment.isMatch ? style.accent() : style.secondaryText());
            if (segment.isMatch)
                range.format.setFontWeight(QFont::DemiBold);
            formats.append(range);
            text += segment.text;
        }
        layout.setText(text);
        layout.setFont(style.listFont(12, QFont::Normal));
        layout.setFormats(formats);
        QTextOption option(Qt::AlignLeft);
        // Breaks between words where it can, but inside a word too long for the line, such as a
        // long link.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        // Stops early when the text runs out. Text beyond the last permitted line is left out,
        // with no ellipsis.
        for (int i = 0; i < NoteListLayout::excerptLines; ++i) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            line.setPosition(QPointF(0, height));
            // Ends as the total height of the lines made, which paintCard needs to centre the
            // content before it draws anything.
            height += line.height();
        }
        layout.endLayout();
    }
};

void paintFilterPreview(QPainter &painter, const QRectF &box, const EmptySearchFilterPreview &preview,
                        const NoteListPaintStyle &style)
{
    // Shared with the row lambda, which moves it down after each item. The box's height is not
    // consulted, so the number of items has to suit the card.
    double y = box.top();
    const auto row = [&](const QString &symbol, double symbolSize, const QColor &symbolColour, const QString &text,
                         const QFont &font, const QColor &colour, double height) {
        drawSymbol(painter, symbol, QPointF(box.left() + symbolSize / 2, y + height / 2), symbolSize, symbolColour,
                   style.devicePixelRatio);
        drawLine(painter, QRectF(box.left() + symbolSize + 7, y, box.width() - symbolSize - 7, height), text, font, colour);
        y += height + 5;
    };
    if (const auto *tasks = std::get_if<EmptySearchFilterPreview::Tasks>(&preview.value)) {
        const QFont font = style.listFont(12, QFont::Normal);
        // At least as high as the symbol, so that small text does not make neighbouring symbols
        // crowd each other.
        const double height = std::max(QFontMetricsF(font).height(), 12.0);
        for (const NoteTaskPreview &task : tasks->items) {
            QFont textFont = font;
            textFont.setStrikeOut(task.isCompleted);
            row(task.isCompleted ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"), 12,
                task.isCompleted ? style.accent() : style.secondary(), task.text, textFont,
                task.isCompleted ? style.secondaryText() : style.primary(), height);
        }
    } else {
        const QFont font = style.listFont(11.5, QFont::Normal);
        const double height = std::max(QFontMetricsF(font).height(), 11.0);
        // The value must hold Links here: std::get throws for any other alternative, so a new kind
        // of preview needs its own branch.
        for (const QString &link : std::get<EmptySearchFilterPreview::Links>(preview.value).items)
            row(QStringLiteral("link"), 11, style.accent(), link, font, style.accent(), height);
    }
}

}  // namespace

QColor NoteListPaintStyle::primary(double opacity) const
{
    return GlassPainter::primary(palette, opacity);
}

QColor NoteListPaintStyle::secondaryText() const
{
    // The colour is worked out against the surface behind the text; until a surface has been set,
    // the palette's window colour stands in for it.
    return AppDesign::Colours::subduedText(palette.color(QPalette::WindowText), 0.6, surface.isValid() ? surface : palette.color(QPalette::Window));
}

QColor NoteListPaintStyle::tertiaryText() const
{
    return AppDesign::Colours::subduedSmallText(palette.color(QPalette::WindowText), 0.36, surface.isValid() ? surface : palette.color(QPalette::Window));
}

QColor NoteListPaintStyle::accent(double opacity) const
{
    QColor colour = AppDesign::Colours::accent(palette);
    // Multiplies the accent's own alpha instead of replacing it, so a translucent accent stays
    // translucent at opacity 1.
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

QFont NoteListPaintStyle::listFont(double designSize, QFont::Weight weight) const
{
    // Zoom reaches the painter only through this text size. Paddings, gaps and symbol sizes are
    // fixed numbers and do not follow it.
    return AppFontStyles::font(fontStyle, listTextSize(designSize, zoom), weight);
}

void NoteCardPainter::paintCard(QPainter &painter, const QRectF &frame, const NoteCardContent &content,
                                const NoteListPaintStyle &list, double hover)
{
    // The card's texts read against the card's glass over what the list lies on.
    NoteListPaintStyle style = list;
    style.surface = GlassPainter::surfaceOver(list.surface.isValid() ? list.surface : list.palette.color(QPalette::Window), list.glass,
                                              list.palette);
    const QPainterPath shape = GlassPainter::roundedRect(frame, cardRadius);
    if (hover > 0) {
        // The hover shadow: black at 0.1, 7 points soft, 2 points down, approximated by rings.
        painter.save();
        painter.setPen(Qt::NoPen);
        // Each ring is a filled shape, 6, 4 and 2 points larger than the card on each side, so
        // they overlap and the shadow is darkest near the edge. At full hover each has alpha 8,
        // from 8.5 cut to a whole number. The corner radius grows with the ring to keep the
        // corners parallel.
        for (int i = 3; i >= 1; --i) {
            painter.setBrush(QColor(0, 0, 0, int(255 * 0.1 * hover / 3)));
            painter.drawPath(GlassPainter::roundedRect(frame.translated(0, 2).adjusted(-i * 2, -i * 2, i * 2, i * 2), cardRadius + i * 2));
        }
        painter.restore();
    }
    // Has to follow the shadow, whose shapes also fill the area under the card.
    GlassPainter::paint(painter, shape, style.glass, style.palette);
    // Inset by half the pen's width, so the outline of 1 point stays inside the frame.
    if (hover > 0)
        painter.strokePath(GlassPainter::roundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), cardRadius - 0.5),
                           QPen(style.primary(0.16 * hover), 1));

    const QFontMetricsF titleMetrics(style.listFont(14, QFont::Normal));
    // The tallest of the title, the symbols of 10 and the space name. Thumbnails are not counted;
    // they are centred on the row and may reach beyond it.
    const double rowHeight = std::max({titleMetrics.height(), 10.0,
                                       content.spaceName ? QFontMetricsF(style.listFont(10, QFont::Medium)).height() : 0.0});
    const QRectF inner = frame.adjusted(padding, 0, -padding, 0);
    switch (content.layout) {
    case CardLayoutKind::excerpt: {
        // The content sits centred in the card's minimum height.
        std::optional<ExcerptText> excerpt;
        if (content.excerpt)
            excerpt.emplace(*content.excerpt, inner.width(), style);
        // With a row of 17 and an excerpt of 30 the content is 51 high, so the row starts 25.5
        // above the card's centre. Without an excerpt the row alone is centred.
        const double contentHeight = rowHeight + (excerpt ? 4 + excerpt->height : 0);
        const QRectF row(inner.left(), frame.center().y() - contentHeight / 2, inner.width(), rowHeight);
        paintPrimaryRow(painter, row, content, style);
        if (excerpt) {
            painter.save();
            // Keeps excerpt lines that need more height than the card has from running into its
            // neighbours.
            painter.setClipRect(frame);
            excerpt->layout.draw(&painter, QPointF(inner.left(), row.bottom() + 4));
            painter.restore();
        }
        break;
    }
    case CardLayoutKind::filterPreview: {
        // Fixed to the top instead of centred, so the title keeps its place whatever the number of
        // preview rows.
        const QRectF row(inner.left(), frame.top() + 10, inner.width(), rowHeight);
        paintPrimaryRow(painter, row, content, style);
        // The preview gets the space between a gap of 7 under the row and a margin of 10 at the
        // bottom. In a card 100 high with a row of 17, the row ends at 27 and the preview runs
        // from 34 to 90.
        if (content.filterPreview)
            paintFilterPreview(painter, QRectF(inner.left(), row.bottom() + 7, inner.width(), frame.bottom() - 10 - row.bottom() - 7),
                               *content.filterPreview, style);
        break;
    }
    case CardLayoutKind::plain:
        paintPrimaryRow(painter, inner, content, style);
        break;
    }
    // Drawn last so that no content covers it. The inset of 1 is half the pen's width, which keeps
    // the outline inside the frame.
    if (content.selected)
        painter.strokePath(GlassPainter::roundedRect(frame.adjusted(1, 1, -1, -1), cardRadius - 1), QPen(style.accent(0.9), 2));
}

void NoteCardPainter::paintGroupHeader(QPainter &painter, const QRectF &frame, const QString &name, bool collapsed,
                                       const NoteListPaintStyle &style)
{
    // The uneven insets, 14 above and 5 below, set the header nearer to what follows it than to
    // what comes before.
    const QRectF row = frame.adjusted(0, 14, -12, -5);
    const QColor colour = style.secondary();
    drawSymbol(painter, QStringLiteral("folder.fill"), QPointF(row.left() + 6, row.center().y()), 12, colour, style.devicePixelRatio);
    drawSymbol(painter, collapsed ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up"),
               QPointF(row.right() - 6, row.center().y()), 12, colour, style.devicePixelRatio);
    // Leaves a symbol of 12 and a gap of 8 free at both ends: in a row 300 wide the name starts at
    // 20 and has 260 before it is elided.
    drawLine(painter, QRectF(row.left() + 12 + 8, row.top(), row.width() - 2 * (12 + 8), row.height()), name,
             style.listFont(14, QFont::Normal), style.secondaryText());
}

void NoteCardPainter::paintEmptySearch(QPainter &painter, const QRectF &page, const NoteListPaintStyle &style)
{
    // Does not go through listFont, so the list's zoom leaves this page's text alone.
    QFont font = AppFontStyles::font(style.fontStyle, 14 * 0.8666666666666667, QFont::Medium);
    const double textHeight = QFontMetricsF(font).height();
    const double height = 28 + 12 + textHeight;
    // Symbol, gap and text are centred as one block, and the symbol's centre lies 14, half its
    // size, below this top.
    const double top = page.center().y() - height / 2;
    drawSymbol(painter, QStringLiteral("magnifyingglass"), QPointF(page.center().x(), top + 14), 28, style.tertiary(),
               style.devicePixelRatio);
    drawLine(painter, QRectF(page.left(), top + 28 + 12, page.width(), textHeight), QStringLiteral("No notes found in any space."),
             font, style.secondaryText(), Qt::AlignHCenter);
}

// Covers the circle of 64, the gap of 16 and the caption below, centred on the page.
// paintEmptySpace takes the circle's place from it, so these numbers and the caption's wording
// must change in both.
QRectF NoteCardPainter::emptySpaceButtonRect(const QRectF &page)
{
    const QFont font = FontHelper::systemFont(16, QFont::Medium);
    const double height = 64 + 16 + QFontMetricsF(font).height();
    const double width = std::max(64.0, QFontMetricsF(font).horizontalAdvance(QStringLiteral("Create a note")) + 2);
    return QRectF(page.center().x() - width / 2, page.center().y() - height / 2, width, height);
}

void NoteCardPainter::paintEmptySpace(QPainter &painter, const QRectF &page, double pullDistance, const NoteListPaintStyle &style)
{
    const QRectF button = emptySpaceButtonRect(page);
    QRectF circle(button.center().x() - 32, button.top(), 64, 64);
    painter.save();
    if (pullDistance > 0) {
        // Moves the origin to the circle's centre so that it grows in place. Any pull, however
        // small, gives the full 1.04; only the arc shows how far it has gone.
        painter.translate(circle.center());
        painter.scale(1.04, 1.04);
        painter.translate(-circle.center());
    }
    GlassPainter::paint(painter, GlassPainter::circle(circle), style.glass, style.palette);
    if (pullDistance > 0) {
        const double progress = std::min(pullDistance / ContentState::pullCreateThreshold, 1.0);
        QPen pen(style.accent(), 3, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree: the arc starts at twelve o'clock and the minus
        // sign runs it clockwise. Half the threshold gives -2880, which is 180 degrees. The 1.5 in
        // the inset is half the pen, so 2 points stay clear at the circle's edge.
        painter.drawArc(circle.adjusted(2 + 1.5, 2 + 1.5, -2 - 1.5, -2 - 1.5), 90 * 16, -int(std::lround(progress * 360 * 16)));
    }
    drawSymbol(painter, QStringLiteral("plus"), circle.center(), 24, style.accent(), style.devicePixelRatio);
    // Before the caption, which therefore keeps its size and place while the circle is enlarged.
    painter.restore();
    const QFont font = AppFontStyles::font(style.fontStyle, 16, QFont::Medium);
    drawLine(painter, QRectF(page.left(), circle.bottom() + 16, page.width(), QFontMetricsF(font).height()),
             QStringLiteral("Create a note"), font, style.primary(), Qt::AlignHCenter);
}

void NoteCardPainter::paintPullIndicator(QPainter &painter, const PullIndicatorGeometry &g, const NoteListPaintStyle &style)
{
    if (g.opacity <= 0)
        return;
    painter.save();
    // Multiplied with the painter's present opacity, so a fade already set by the caller still
    // counts.
    painter.setOpacity(painter.opacity() * g.opacity);
    const QPointF centre = g.frame.center();
    painter.translate(centre);
    painter.scale(g.scale, g.scale);
    painter.translate(-centre);
    // Half the arc's pen width of 2.5, so neither stroke leaves the frame. The thinner track runs
    // along the same path, and the arc covers it.
    const QRectF ring = g.frame.adjusted(1.25, 1.25, -1.25, -1.25);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(style.primary(0.16), 2));
    painter.drawEllipse(ring);
    if (g.arcDegrees > 0) {
        painter.setPen(QPen(style.accent(), 2.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(ring, 90 * 16, -int(std::lround(g.arcDegrees * 16)));
    }
    // Still inside the saved state, so the plus scales and fades together with the ring.
    drawSymbol(painter, QStringLiteral("plus"), centre, 13, g.plusInAccent ? style.accent() : style.secondary(),
               style.devicePixelRatio);
    painter.restore();
}

}  // namespace Inkbay::MainWindow
