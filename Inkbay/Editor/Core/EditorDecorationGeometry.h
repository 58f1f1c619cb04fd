#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>

// Where the editor draws what the text itself does not: checklist boxes, list bullets, quote bars
// and surfaces, divider lines, link chip surfaces and icons, and code cards with their buttons. Every
// rule here is a plain function of rectangles the text layout reports, so it is tested without a view.
namespace Inkbay::EditorDecorationGeometry {

// ---- text insets ----

// The horizontal text inset of a view `width` wide whose text may be at most `maximumTextWidth`:
// the text is centred, but never closer than 12 to an edge.
double horizontalInset(double width, std::optional<double> maximumTextWidth, double current);

// ---- checklist boxes ----

struct ChecklistBox {
    QRectF box;          // the rounded box (the cell inset by 0.6)
    double cornerRadius;
    double tickWidth;
};
// The box drawn in a cell `side` square at `cell`.
ChecklistBox checklistBox(const QRectF &cell, double side);
// The three points of the tick in `rect`: the short stroke goes down to the middle point and the
// long one up to the right whichever way the y axis points (`flipped`: y grows downwards).
std::array<QPointF, 3> checkmarkPoints(const QRectF &rect, bool flipped);
// How far above the baseline the box's bottom sits: the box is centred half the cap height above it.
double checklistBaselineOffset(double side, double capHeight);
// The clickable rectangle of a box whose glyph occupies `glyph`; `textStart` is where the item text
// starts. 5 left, 4 above and below, and never closer than 2 to the text.
QRectF checklistHitRect(const QRectF &glyph, double textStart);

// ---- list bullets ----

enum class BulletShape { disc, ring, square };
BulletShape bulletShape(int depth);
// The square a bullet is drawn in: centred on the marker's advance and half the cap height above the
// baseline.
QRectF bulletFrame(double markerX, double markerAdvance, double baselineY, double capHeight, double side);
// The stroke width of a ring at a font size.
double ringLineWidth(double fontSize);

// ---- quotes and dividers ----

struct InkBox {
    double top = 0;
    double bottom = 0;
};
// The ink of one line of a quote paragraph: from the glyph bounds above the baseline when the line has
// ink, else from the font's cap height and descent.
InkBox inkBox(double baselineY, std::optional<QRectF> glyphBounds, double capHeight, double descent);
// The bar at the left of a quote paragraph: from the first line's ink top to the last line's ink
// bottom, 3 wide, at the paragraph's left edge plus its original first-line indent.
QRectF quoteBar(double leftEdge, double originalFirstLineIndent, const InkBox &first, const InkBox &last);
// The tinted surface behind a quote bar, reaching right to `right` (the text's right edge).
QRectF quoteSurface(const QRectF &bar, double right);
struct DividerLine {
    QPointF from;
    QPointF to;
    QRectF bounds;  // what a dirty rectangle has to meet for the line to be drawn
};
DividerLine dividerLine(double lineMidY, double left, double right);

// ---- link chips ----

// The surface of a chip's glyphs on one line (`glyphs` their bounding box, `baselineY` the line's
// baseline) and, on the chip's first line, the square its link symbol is drawn in.
QRectF chipSurface(const QRectF &glyphs, double baselineY, double capHeight, double descent);
QRectF chipIcon(const QRectF &surface, double pointSize);

// ---- code cards ----

struct CodeCard {
    QString id;
    qsizetype location = 0;
    qsizetype length = 0;
    QRectF outline;
    int lineCount = 0;
    QRectF copyControl;
    std::optional<QRectF> foldControl;
    std::optional<QRectF> showMoreControl;
};
// The card around a block whose text occupies `text`; `firstLineLeft` is the first line's text start,
// `originX` the text's left origin, `viewRight` the view width minus the right inset.
QRectF codeCardOutline(const QRectF &text, double firstLineLeft, double originX, double viewRight);
// The copy, fold and "Show more" rectangles of a card from its outline.
void placeCodeControls(CodeCard &card, bool collapsed);
// The card outline partway through a transition: each edge moves from `from` to `to` by the eased
// fraction of `seconds` over 0.22 s.
QRectF transitionOutline(const QRectF &from, const QRectF &to, double seconds);
double transitionFraction(double seconds);
inline constexpr double codeTransitionSeconds = 0.22;
inline constexpr double codeHeaderTopInset = 46;
// The top inset after the extra inset for a note that starts with code becomes `wanted`: the part the
// editor set itself stays.
double topInsetWithCodeHeader(double currentInset, double currentExtra, double wanted);

}  // namespace Inkbay::EditorDecorationGeometry
