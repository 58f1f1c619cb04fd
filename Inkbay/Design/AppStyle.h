#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QProxyStyle>

#include <QColor>
#include <QPalette>
#include <QRectF>

class QPainterPath;

namespace Inkbay::AppDesign {

// The application's tool tips: a small rounded surface of the palette's tip colours with a hairline,
// cut to its shape so no square corner shows.
namespace TipLook {
constexpr double kCornerRadius = 6;
constexpr int kPadding = 6;  // between the surface's edge and the text
struct TipColours {
    QColor surface;
    QColor text;
    QColor outline;  // opaque: the hairline as drawn over the surface
};
TipColours colours(const QPalette &palette);
QPainterPath shape(const QRectF &rect);
}  // namespace TipLook

// The application's style over the platform's: push buttons and framed tool buttons that draw nothing of
// their own get the secondary action button's look (glass in a rounded rectangle); one thin scroll bar of its own for every scrolling area,
// without arrow buttons, laid over the content (inside rounded surfaces, clear of their corners), drawn
// only while the area scrolls, the pointer is over the bar or it is dragged; tool tips in TipLook.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr int kThickness = 10;     // the bar's hit area across
    static constexpr int kEndInset = 8;       // room left at both ends, clear of rounded corners
    static constexpr int kMinimumKnob = 28;
    static constexpr int kLingerMs = 900;     // how long the bar stays after the last scroll

    AppStyle();

    void polish(QWidget *widget) override;
    using QProxyStyle::polish;

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr, const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                         const QWidget *widget = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option, const QPoint &point,
                                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;

private:
    // When each bar last scrolled; the area tells the bar only for one turn, the bar lingers longer.
    mutable QHash<const QWidget *, qint64> m_scrolledAt;
    QElapsedTimer m_clock;
};

// Makes AppStyle the application's style (once; later calls do nothing).
void installStyle();

}  // namespace Inkbay::AppDesign
