#pragma once

#include "Inkbay/Platform/AccessibilityPreferences.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPalette>
#include <QRectF>
#include <QVariant>

#include <functional>

class QPainter;

namespace Inkbay {

// What the glass surface needs to know of the user's settings.
struct GlassEnvironment {
    bool opaqueSurfaces = false;      // the application's own "opaque surfaces" choice
    bool reduceTransparency = false;
    bool increasedContrast = false;
    static GlassEnvironment from(const AccessibilityPreferences::Values &values);
    static GlassEnvironment current();  // from the shared preferences
    friend bool operator==(const GlassEnvironment &, const GlassEnvironment &) = default;
};

// The three ways a glass surface can draw here. There is no system glass on this platform, and no live
// blur: the "material" is a translucent fill of the window colour.
enum class GlassRendition { opaque, windowBackdrop, material };

struct GlassLook {
    GlassRendition rendition = GlassRendition::material;
    double fillAlpha = 0;       // alpha of the window-colour fill; 0 draws no fill
    double outlineOpacity = 0;  // opacity of the 1-point outline in the text colour; 0 draws none
    friend bool operator==(const GlassLook &, const GlassLook &) = default;
};

namespace GlassPainter {
// Alpha of the translucent "material" fill.
constexpr double kMaterialAlpha = 0.82;

// The rendition, as a pure function. The first case that applies wins: opaque (opaque surfaces, reduce
// transparency or increased contrast; outline 0.40 with increased contrast, else 0.15), the window's own
// backdrop (nothing drawn), material (translucent fill, outline 0.12).
GlassLook look(const GlassEnvironment &environment, bool usesWindowBackdrop);

// Paints `look` in `shape`: the fill, then the outline centred on the shape's edge.
void paint(QPainter &painter, const QPainterPath &shape, const GlassLook &look, const QPalette &palette);
// A tint over the shape (hover, press, confirmation), `colour` at `opacity`.
void paintTint(QPainter &painter, const QPainterPath &shape, const QColor &colour, double opacity);
// The opaque colour `paint` with `look`, then `paintTint` with `tint` at `tintOpacity`, leave inside a
// shape laid over `under`: what a text or mark drawn on that shape (a highlighted or hovered row, a
// pressed button) is read against.
QColor surfaceOver(const QColor &under, const GlassLook &look, const QPalette &palette, const QColor &tint = QColor(),
                   double tintOpacity = 0);

// Fills and strokes `shape` in bands of a few rows. Qt's raster engine hands a fill of more than about
// a hundred rows to its thread pool, and waking those threads costs more than these plain fills do
// (a large surface repainted on every keystroke); a band stays on the painting thread.
void fillPath(QPainter &painter, const QPainterPath &shape, const QBrush &brush);
void strokePath(QPainter &painter, const QPainterPath &shape, const QPen &pen);

QPainterPath capsule(const QRectF &rect);
QPainterPath roundedRect(const QRectF &rect, double radius);
QPainterPath circle(const QRectF &rect);  // the largest circle in rect, centred

// The primary (text) colour of a palette with an opacity.
QColor primary(const QPalette &palette, double opacity);
// Whether a palette is a dark one (window colour darker than its text).
bool isDark(const QPalette &palette);
}  // namespace GlassPainter

// The static glass of one surface, drawn once into a picture per size, scale and look and copied from
// it on every repaint. A key press repaints one line of the large surfaces behind the editor; copying
// that line from the picture costs a sliver of filling and stroking the whole shape again, and stays on
// the painting thread.
class GlassLayer {
public:
    // Paints the layer of a surface of `size` (in the painter's coordinates, at `scale` device pixels per
    // unit) with `painter`, whose clip says what is repainted. `signature` holds every value the drawing
    // depends on besides the size and scale (look, colours, opacities): when it, the size or the scale
    // differs from the picture's, `draw` paints the layer anew into a clear picture, in the surface's
    // coordinates.
    void paint(QPainter &painter, QSize size, qreal scale, const QVariantList &signature,
               const std::function<void(QPainter &)> &draw);
    // How many times the picture was drawn (for tests).
    int drawCount() const { return m_draws; }

private:
    QImage m_picture;
    QVariantList m_signature;
    int m_draws = 0;
};

}  // namespace Inkbay
