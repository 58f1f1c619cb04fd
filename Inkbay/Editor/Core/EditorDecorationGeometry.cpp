/*
 * Computes the rectangles, points and line widths of the editor's decorations from layout
 * measurements. The functions hold no state; placeCodeControls() alone writes to its argument.
 * Results feed one another: ink boxes give the quote bar and the bar its surface, a chip's surface
 * places its icon, and a card's outline must be set before its buttons are placed. Vertical
 * offsets assume y grows downwards, except where checkmarkPoints() is told otherwise.
 */
#include "Inkbay/Editor/Core/EditorDecorationGeometry.h"

#include <algorithm>
#include <cmath>

namespace Inkbay::EditorDecorationGeometry {

double horizontalInset(double width, std::optional<double> maximumTextWidth, double current)
{
    if (!maximumTextWidth)
        return current;
    // Width 1000 with a maximum of 700 gives 150 a side; width 710 would give 5, so 12 is used.
    const double wanted = std::max((width - *maximumTextWidth) * 0.5, 12.0);
    // Small width changes keep the inset, so the text does not shiver while a window is resized.
    return std::abs(wanted - current) > 0.5 ? wanted : current;
}

ChecklistBox checklistBox(const QRectF &cell, double side)
{
    // The stroke stops thinning below a side of 12, where a tenth of the side would be under 1.2.
    return ChecklistBox{cell.adjusted(0.6, 0.6, -0.6, -0.6), side * 0.23, std::max(side * 0.1, 1.2)};
}

std::array<QPointF, 3> checkmarkPoints(const QRectF &rect, bool flipped)
{
    const double s = flipped ? 1 : -1;
    const double w = rect.width();
    const double h = rect.height();
    const double midY = rect.center().y();
    return {QPointF(rect.left() + 0.23 * w, midY), QPointF(rect.left() + 0.43 * w, midY + s * 0.22 * h),
            QPointF(rect.left() + 0.77 * w, midY - s * 0.25 * h)};
}

double checklistBaselineOffset(double side, double capHeight) { return (capHeight - side) * 0.5; }

QRectF checklistHitRect(const QRectF &glyph, double textStart)
{
    QRectF r = glyph.adjusted(-5, -4, 5, 4);
    const double limit = textStart - 2;
    if (r.right() > limit)
        r.setRight(limit);
    // Text starting left of the widened glyph would leave a negative width; the rectangle
    // collapses to zero width at its left edge instead.
    if (r.width() < 0)
        r.setWidth(0);
    return r;
}

BulletShape bulletShape(int depth)
{
    // C++ keeps the sign in a remainder, so 3 is added and the remainder taken again: depth -1
    // gives 2, a square, and depth 3 gives a disc.
    switch (((depth % 3) + 3) % 3) {
    case 0: return BulletShape::disc;
    case 1: return BulletShape::ring;
    default: return BulletShape::square;
    }
}

QRectF bulletFrame(double markerX, double markerAdvance, double baselineY, double capHeight, double side)
{
    return QRectF((markerAdvance - side) * 0.5 + markerX, baselineY - capHeight * 0.5 - side * 0.5, side, side);
}

double ringLineWidth(double fontSize) { return std::max(fontSize * 0.06, 0.8); }

InkBox inkBox(double baselineY, std::optional<QRectF> glyphBounds, double capHeight, double descent)
{
    // Glyph bounds are relative to the baseline, y growing downwards: top is negative.
    if (!glyphBounds || glyphBounds->isEmpty() || !std::isfinite(glyphBounds->height()))
        return InkBox{baselineY - capHeight, baselineY + descent};
    return InkBox{baselineY + glyphBounds->top(), baselineY + glyphBounds->bottom()};
}

QRectF quoteBar(double leftEdge, double originalFirstLineIndent, const InkBox &first, const InkBox &last)
{
    // Taking the extremes of both boxes keeps the height from going negative, and lets the same
    // line be passed as first and last.
    const double top = std::min(first.top, last.top);
    const double bottom = std::max(first.bottom, last.bottom);
    return QRectF(leftEdge + originalFirstLineIndent, top, 3, bottom - top);
}

QRectF quoteSurface(const QRectF &bar, double right)
{
    // The added 5 makes up for the left edge moving out by 5, so the surface still ends exactly at
    // `right`.
    return QRectF(bar.left() - 5, bar.top() - 10, std::max(right - bar.left() + 5, 0.0), bar.height() + 20);
}

DividerLine dividerLine(double lineMidY, double left, double right)
{
    const double x0 = left + 4;
    const double x1 = right - 4;
    // The line itself has no height, so the bounds are 4 tall to give a dirty rectangle something
    // to intersect.
    return DividerLine{QPointF(x0, lineMidY), QPointF(x1, lineMidY), QRectF(x0, lineMidY - 2, std::max(x1 - x0, 0.0), 4)};
}

QRectF chipSurface(const QRectF &glyphs, double baselineY, double capHeight, double descent)
{
    // Height comes from the font's metrics, not the glyphs, so chips in one font are equally tall
    // whatever their letters.
    return QRectF(glyphs.left() - 2, baselineY - capHeight - 3, glyphs.width() + 4, capHeight + descent + 6);
}

QRectF chipIcon(const QRectF &surface, double pointSize)
{
    const double side = 0.85 * pointSize;
    return QRectF(surface.left() + 3, surface.center().y() - side * 0.5, side, side);
}

QRectF codeCardOutline(const QRectF &text, double firstLineLeft, double originX, double viewRight)
{
    const double x = std::max(originX + 3, firstLineLeft - 12);
    // At least 72 wide, even past the view's edge: x = 8 and viewRight = 60 end at 80, not 57.
    const double right = std::max(x + 72, viewRight - 3);
    // 8 of padding above and below the text, plus a 38 strip on top that holds the buttons.
    return QRectF(x, text.top() - 8 - 38, right - x, text.height() + 16 + 38);
}

void placeCodeControls(CodeCard &card, bool collapsed)
{
    const QRectF &o = card.outline;
    card.copyControl = QRectF(o.right() - 26 - 7, o.top() + 7, 26, 26);
    // Both optional buttons are assigned either way, so a card placed again loses a button it no
    // longer needs. The fold button appears from five lines up.
    card.foldControl = card.lineCount >= 5 ? std::optional(QRectF(card.copyControl.left() - 26 - 4, card.copyControl.top(), 26, 26))
                                           : std::nullopt;
    card.showMoreControl = collapsed ? std::optional(QRectF(o.center().x() - 105, o.bottom() - 36, 210, 27)) : std::nullopt;
}

double transitionFraction(double seconds)
{
    const double t = std::clamp(seconds / codeTransitionSeconds, 0.0, 1.0);
    // Smoothstep, with zero speed at both ends: 0.055 s is a quarter of the time but about 0.156
    // of the way.
    return t * t * (3 - 2 * t);
}

QRectF transitionOutline(const QRectF &from, const QRectF &to, double seconds)
{
    const double e = transitionFraction(seconds);
    auto mix = [e](double a, double b) { return a + (b - a) * e; };
    return QRectF(mix(from.x(), to.x()), mix(from.y(), to.y()), mix(from.width(), to.width()), mix(from.height(), to.height()));
}

double topInsetWithCodeHeader(double currentInset, double currentExtra, double wanted)
{
    // The old extra is taken out before the new one goes in, so repeated calls do not add up:
    // inset 54 with extra 46 and wanted 0 gives 8.
    return wanted + std::max(currentInset - currentExtra, 0.0);
}

}  // namespace Inkbay::EditorDecorationGeometry
