/*
 * A proxy style that draws button panels, tool tips and scroll bars itself and hands the rest to
 * the base style. Scroll bars lie over the content: track() and knob() give the geometry that
 * subControlRect(), hit testing and painting share, and the knob is painted only while hovered,
 * dragged or recently scrolled. m_clock and m_scrolledAt carry that last state from one paint to
 * the next. Tool tips use TipLook::shape() for both the window mask and the outline, so the two
 * agree.
 */
#include "Inkbay/Design/AppStyle.h"

#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/PopupControls.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <QStyleOptionSlider>

namespace Inkbay::AppDesign {

namespace TipLook {

TipColours colours(const QPalette &palette)
{
    TipColours c;
    c.surface = palette.color(QPalette::ToolTipBase);
    // Made opaque before the text colour is fitted to it, because the contrast calculation ignores
    // alpha.
    c.surface.setAlpha(255);
    c.text = Colours::withContrast(palette.color(QPalette::ToolTipText), c.surface);
    const QColor ink = palette.color(QPalette::ToolTipText);
    constexpr double a = 0.18;
    // 18 parts ink to 82 parts surface: a channel of 28 over 255 comes out near 214.
    c.outline = QColor::fromRgbF(float(ink.redF() * a + c.surface.redF() * (1 - a)), float(ink.greenF() * a + c.surface.greenF() * (1 - a)),
                                 float(ink.blueF() * a + c.surface.blueF() * (1 - a)));
    return c;
}

QPainterPath shape(const QRectF &rect)
{
    return GlassPainter::roundedRect(rect, kCornerRadius);
}

}  // namespace TipLook

namespace {
// The knob's track: the bar's rectangle less the end insets.
QRect track(const QStyleOptionSlider &bar)
{
    const bool horizontal = bar.orientation == Qt::Horizontal;
    const QRect r = bar.rect;
    return horizontal ? r.adjusted(AppStyle::kEndInset, 0, -AppStyle::kEndInset, 0)
                      : r.adjusted(0, AppStyle::kEndInset, 0, -AppStyle::kEndInset);
}

QRect knob(const QStyleOptionSlider &bar)
{
    const QRect t = track(bar);
    const bool horizontal = bar.orientation == Qt::Horizontal;
    const int length = horizontal ? t.width() : t.height();
    // Computed in 64 bits, so that extreme minimum and maximum values do not overflow.
    const qint64 range = qint64(bar.maximum) - bar.minimum;
    int knobLength = length;
    // The knob takes the share of the track that a page takes of the whole: length 200, range 300
    // and page 100 give 200 * 100 / 400 = 50. With no range it fills the track.
    if (range > 0)
        knobLength = int(qint64(length) * bar.pageStep / (range + bar.pageStep));
    // The lower bound is itself limited to the track, since std::clamp needs its bounds in order
    // even when the track is shorter than the minimum knob.
    knobLength = std::clamp(knobLength, std::min(AppStyle::kMinimumKnob, length), length);
    // The value maps onto the travel left beside the knob: 200 - 50 = 150 pixels, so the middle of
    // the range puts it at 75.
    const int position = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition, length - knobLength,
                                                         bar.upsideDown);
    return horizontal ? QRect(t.left() + position, t.top(), knobLength, t.height())
                      : QRect(t.left(), t.top() + position, t.width(), knobLength);
}
}  // namespace

// The clock has to run before the first paint, which measures scroll times with it.
AppStyle::AppStyle() : QProxyStyle() { m_clock.start(); }

void AppStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    // The bar widens and shows under the pointer.
    if (qobject_cast<QScrollBar *>(widget))
        widget->setAttribute(Qt::WA_Hover);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    // A tool button with none of these states gets no panel here and goes to the base style.
    const bool raisedTool = element == PE_PanelButtonTool
                            && (option->state & (State_Raised | State_Sunken | State_On | State_MouseOver));
    if (element == PE_PanelButtonCommand || element == PE_PanelButtonBevel || raisedTool) {
        painter->save();
        // A checked button is drawn as pressed for as long as it stays on.
        ActionButtonLook::paint(*painter, QRectF(option->rect), PopupControlRules::Emphasis::secondary, 8,
                                option->state & State_Enabled, option->state & (State_Sunken | State_On), option->palette);
        painter->restore();
        return;
    }
    // Nothing is drawn for these, or the base style's frames would show around the panels painted
    // above.
    if (element == PE_FrameDefaultButton || element == PE_FrameButtonBevel || element == PE_FrameButtonTool)
        return;
    if (element == PE_PanelTipLabel) {
        // The window is cut to the shape (SH_ToolTip_Mask); the hairline keeps its edge smooth.
        const TipLook::TipColours c = TipLook::colours(option->palette);
        painter->save();
        painter->fillRect(option->rect, c.surface);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(c.outline, 1.0));
        painter->setBrush(Qt::NoBrush);
        // The pen is one pixel wide and centred on its path; the half-pixel inset keeps the whole
        // line inside the rectangle.
        painter->drawPath(TipLook::shape(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5)));
        painter->restore();
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return kThickness;
    case PM_ScrollBarSliderMin:
        return kMinimumKnob;
    // An overlap equal to the bar's extent means the bars take no room from the viewport.
    case PM_ScrollView_ScrollBarOverlap:
        return kThickness;
    case PM_ToolTipLabelFrameWidth:
        return TipLook::kPadding - 1;  // the label adds one
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returnData) const
{
    switch (hint) {
    // Makes scroll areas flash their bars on scrolling, which drawComplexControl() sees as
    // State_On.
    case SH_ScrollBar_Transient:
        return true;
    case SH_ScrollBar_ContextMenu:
        return false;
    // A left click on the track brings the knob there instead of moving by a page.
    case SH_ScrollBar_LeftClickAbsolutePosition:
        return true;
    case SH_ToolTip_Mask:
        // The caller may pass no return data or another kind, so the mask is filled only when the
        // cast succeeds.
        if (auto *mask = qstyleoption_cast<QStyleHintReturnMask *>(returnData); mask && option)
            mask->region = QRegion(TipLook::shape(QRectF(option->rect)).toFillPolygon().toPolygon());
        return true;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QRect AppStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                               const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    const QRect slider = knob(*bar);
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const QRect t = track(*bar);
    QRect result;
    switch (subControl) {
    case SC_ScrollBarAddLine:
    case SC_ScrollBarSubLine:
        return {};  // no arrow buttons
    case SC_ScrollBarGroove:
        result = t;
        break;
    case SC_ScrollBarSlider:
        result = slider;
        break;
    case SC_ScrollBarSubPage:
        result = horizontal ? QRect(t.left(), t.top(), slider.left() - t.left(), t.height())
                            : QRect(t.left(), t.top(), t.width(), slider.top() - t.top());
        break;
    case SC_ScrollBarAddPage:
        // QRect::right() is the last pixel inside, hence the + 1. On a track from 0 to 199 with
        // the knob at 75 to 124, this part starts at 125 and is 199 - 124 = 75 wide.
        result = horizontal ? QRect(slider.right() + 1, t.top(), t.right() - slider.right(), t.height())
                            : QRect(t.left(), slider.bottom() + 1, t.width(), t.bottom() - slider.bottom());
        break;
    default:
        return {};
    }
    // Mirrors the part for right-to-left layouts; painting and hit testing both get it through
    // this method.
    return visualRect(bar->direction, bar->rect, result);
}

QStyle::SubControl AppStyle::hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                                   const QPoint &point, const QWidget *widget) const
{
    if (control != CC_ScrollBar)
        return QProxyStyle::hitTestComplexControl(control, option, point, widget);
    // The end insets belong to no part, so a point there gives SC_None.
    for (const SubControl part : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage}) {
        if (subControlRect(control, option, part, widget).contains(point))
            return part;
    }
    return SC_None;
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                  const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // Shown while scrolling (the area flashes the bar), under the pointer and while dragged.
    const bool hovered = bar->state & State_MouseOver;
    const bool dragged = (bar->state & State_Sunken) && bar->activeSubControls == SC_ScrollBarSlider;
    const qint64 now = m_clock.elapsed();
    if (bar->state & State_On) {
        // Each paint in the flashed state renews the time, so the linger counts from the last one.
        m_scrolledAt.insert(widget, now);
        if (widget) {
            // Without this repaint the knob would stay on screen after its time. The extra 20 ms
            // make sure the linger is over when it runs, and the widget as context cancels the
            // timer if it is destroyed first.
            QTimer::singleShot(kLingerMs + 20, widget, [bar = QPointer<QWidget>(const_cast<QWidget *>(widget))] {
                if (bar)
                    bar->update();
            });
        }
    }
    const auto scrolled = m_scrolledAt.constFind(widget);
    const bool lingering = scrolled != m_scrolledAt.constEnd() && now - *scrolled < kLingerMs;
    // A bar with nothing to scroll stays hidden even under the pointer.
    if (!(hovered || dragged || lingering) || bar->maximum <= bar->minimum)
        return;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    QRectF k = subControlRect(control, option, SC_ScrollBarSlider, widget);
    // Thin at rest, a little wider under the pointer.
    const double width = hovered || dragged ? 7 : 5;
    // The strip is thinner than the area that reacts to the pointer and sits at its outer side:
    // with an edge at 12 and a width of 5 it covers 6 to 11, leaving one pixel free.
    if (horizontal)
        k = QRectF(k.left(), k.bottom() + 1 - 2 - width, k.width(), width);
    else
        k = QRectF(k.right() + 1 - 2 - width, k.top(), width, k.height());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(GlassPainter::capsule(k), GlassPainter::primary(bar->palette, dragged ? 0.55 : hovered ? 0.45 : 0.35));
    painter->restore();
}

void installStyle()
{
    // Calling this again keeps the installed style along with its scroll times; QApplication owns
    // the new one.
    if (qobject_cast<AppStyle *>(QApplication::style()))
        return;
    QApplication::setStyle(new AppStyle);
}

}  // namespace Inkbay::AppDesign
