#include "Inkbay/Design/MenuLook.h"

#include "Inkbay/Design/AppColours.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

namespace Inkbay::AppDesign::MenuLook {

namespace {

const char *const destructiveProperty = "destructive";

// Draws a menu's destructive rows in red over whatever style the application runs. A style option
// names no action, so the row is found by its rectangle.
class DestructiveRowStyle final : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        const auto *menu = qobject_cast<const QMenu *>(widget);
        if (element != CE_MenuItem || !item || !menu || !(item->state & State_Enabled) || !destructiveRowAt(*menu, item->rect)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionMenuItem red = *item;
        // Readable over whichever of the palette's surfaces the style fills the menu with.
        const QColor colour = AppDesign::Colours::withContrast(AppDesign::Colours::destructiveOn(item->palette.color(QPalette::Window)),
                                                               item->palette.color(QPalette::Base), AppDesign::Colours::kTextContrast + 0.6);
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            for (const QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
                red.palette.setColor(group, role, colour);
        QProxyStyle::drawControl(element, &red, painter, widget);
    }

private:
    static bool destructiveRowAt(const QMenu &menu, const QRect &rect)
    {
        for (QAction *action : menu.actions())
            if (isDestructive(action) && menu.actionGeometry(action) == rect)
                return true;
        return false;
    }
};

QStyle *sharedStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = new DestructiveRowStyle;
        style->setParent(qApp);
    }
    return style;
}

}  // namespace

QColor destructiveColour() { return QColor(0xff, 0x3b, 0x30); }

void setDestructive(QAction *action, bool destructive)
{
    if (action)
        action->setProperty(destructiveProperty, destructive);
}

bool isDestructive(const QAction *action) { return action && action->property(destructiveProperty).toBool(); }

void apply(QMenu *menu)
{
    if (menu)
        menu->setStyle(sharedStyle());
}

}  // namespace Inkbay::AppDesign::MenuLook
