/*
 * Labels, sizes and paints the chip from a line count and a dark flag. configure() does the
 * measuring and can be called again on a live chip; paintEvent() only reads what it stored. The
 * fixed offsets in the two have to agree.
 */
#include "Inkbay/Editor/Views/CodeExpandChip.h"

#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/EditorGlassIconControl.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/SymbolCatalog.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Inkbay {

namespace {
// The text is secondary: a lower level of the control's text colour, kept readable on its surface.
constexpr double inkLevel = 0.6;
}  // namespace

CodeExpandChip::CodeExpandChip(int lineCount, bool dark, QWidget *parent) : QPushButton(parent) { configure(lineCount, dark); }

void CodeExpandChip::configure(int lineCount, bool dark)
{
    m_lineCount = lineCount;
    m_dark = dark;
    setText(QStringLiteral("Show more (%1 lines)").arg(lineCount));
    setAccessibleName(text());
    setCursor(Qt::ArrowCursor);
    QFont f = font();
    f.setPixelSize(10);
    setFont(f);
    const QFontMetricsF metrics(f);
    // The width is the text plus 10 before the icon, 10 for the icon, 4 after it and 10 at the
    // right end: text 100 wide gives a chip of 134. paintEvent() starts the text at 24 for the
    // same reason.
    resize(int(std::ceil(metrics.horizontalAdvance(text()) + 10 + 4 + 20)), int(std::ceil(metrics.height() + 10)));
    update();
}

void CodeExpandChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette palette = EditorGlassIconControl::editorPalette(this->palette(), m_dark);
    // Half a pixel in on each side, so an antialiased edge is not cut by the widget's bounds.
    const QPainterPath capsule = GlassPainter::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    GlassPainter::paint(p, capsule, GlassPainter::look(GlassEnvironment::current(), false), palette);
    const QColor ink = AppDesign::Colours::subduedText(palette, inkLevel);
    const QPixmap icon = SymbolCatalog::pixmap(QStringLiteral("arrow.up.left.and.arrow.down.right"), 10, ink, devicePixelRatioF());
    p.drawPixmap(QPointF(10, (height() - 10) / 2.0), icon);
    p.setPen(ink);
    p.setFont(font());
    p.drawText(QRectF(24, 0, width() - 24 - 10, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace Inkbay
