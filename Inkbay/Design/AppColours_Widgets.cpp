// The colours of widgets: the surface a widget's texts lie on, and the program's palette.
#include "Inkbay/Design/AppColours.h"

#include <QApplication>
#include <QToolTip>
#include <QWidget>

namespace Inkbay::AppDesign::Colours {

namespace {
const char *const backdropProperty = "inkbayBackdrop";
}

void setBackdrop(QWidget *widget, const QColor &surface)
{
    if (!widget)
        return;
    const QVariant declared = widget->property(backdropProperty);
    if (surface.isValid() ? declared.isValid() && declared.value<QColor>() == surface : !declared.isValid())
        return;
    widget->setProperty(backdropProperty, surface.isValid() ? QVariant(surface) : QVariant());
    // Texts inside that worked out their colour over the old surface do it again.
    for (QWidget *child : widget->findChildren<QWidget *>()) {
        QEvent change(QEvent::PaletteChange);
        QCoreApplication::sendEvent(child, &change);
        child->update();
    }
}

QColor backdrop(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant declared = w->property(backdropProperty);
        if (declared.isValid())
            return declared.value<QColor>();
        if (w->isWindow())
            break;
    }
    return widget ? widget->palette().color(QPalette::Window) : QColor(Qt::white);
}

QColor subduedText(const QWidget *widget, double opacity)
{
    return subduedText(widget->palette().color(QPalette::WindowText), opacity, backdrop(widget));
}

QColor subduedMark(const QWidget *widget, double opacity)
{
    return subduedMark(widget->palette().color(QPalette::WindowText), opacity, backdrop(widget));
}

void applyAppearance(AppAppearance appearance)
{
    rememberStartPalette();
    const QPalette palette = windowPalette(usesDarkAppearance(appearance));
    if (QApplication::palette() != palette)
        QApplication::setPalette(palette);
    // Tool tips keep a palette of their own, taken from the desktop once at start.
    if (QToolTip::palette() != palette)
        QToolTip::setPalette(palette);
}

}  // namespace Inkbay::AppDesign::Colours
