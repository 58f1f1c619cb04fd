/*
 * Draws the application's menus through one shared proxy style and derives their colours from the
 * palette. apply() sets the style on a menu; Qt then asks it for row sizes, margins and the window
 * mask, and calls it to draw the panel, the frame and the rows. Sizing and drawing must agree: the
 * room added in sizeFromContents() is what drawItem() spends on the mark, icon, title and chevron.
 * Colours are worked out from the palette on each drawing call, so there is no cache to renew when
 * it changes.
 */
#include "Inkbay/Design/MenuLook.h"

#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/SymbolCatalog.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

namespace Inkbay::AppDesign::MenuLook {

namespace {

// Key of a dynamic property on the action. setDestructive() and isDestructive() share it, so the
// mark lives and dies with the action and needs no table here.
const char *const destructiveProperty = "destructive";

using AppDesign::Colours::over;

// Draws every part of a menu itself; the style underneath only answers what a menu does not draw.
class PopupMenuStyle final : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const override
    {
        if (element == PE_PanelMenu) {
            // The window is cut to the rounded shape (SH_Menu_Mask); the surface fills it whole.
            painter->fillRect(option->rect, colours(option->palette).surface);
            return;
        }
        if (element == PE_FrameMenu) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(colours(option->palette).outline, 1.0));
            painter->setBrush(Qt::NoBrush);
            // Half a unit in from each side puts the 1-wide pen on pixel centres: a 200-wide menu
            // is outlined from 0.5 to 199.5, inside its mask.
            painter->drawPath(surfaceShape(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5)));
            painter->restore();
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const override
    {
        switch (element) {
        case CE_MenuItem:
            // The cast gives null for an option of another type, which then goes to the base
            // style. The menu pointer may be null too; destructiveRowAt() allows for that.
            if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
                drawItem(*item, painter, qobject_cast<const QMenu *>(widget));
                return;
            }
            break;
        case CE_MenuEmptyArea:
        case CE_MenuHMargin:
        case CE_MenuVMargin:
            return;  // the surface shows
        default:
            break;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size, const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (type != CT_MenuItem || !item)
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        // Separators keep the width they came with and take a fixed height, so the minimum row
        // height below does not apply to them.
        if (item->menuItemType == QStyleOptionMenuItem::Separator)
            return {size.width(), kSeparatorHeight};
        // A text width of 100 without marks or icons gives 100 + 12 + 14 = 126, and 144 with a
        // submenu. drawItem() spends 10 at the right edge and 17 on the chevron, so lowering 14 or
        // 18 much would squeeze the title.
        int width = size.width() + leading(*item) + 14;
        if (item->menuItemType == QStyleOptionMenuItem::SubMenu)
            width += 18;
        // A text height of 17 gives 25 and is raised to 28; a height of 24 gives 32, so large
        // fonts make the row grow.
        return {width, std::max(kRowHeight, size.height() + 8)};
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        switch (metric) {
        case PM_MenuPanelWidth:
            return 1;
        case PM_MenuHMargin:
        case PM_MenuVMargin:
            // Qt adds the panel's frame of 1 to this margin, so 4 here puts the rows kMargin, 5,
            // from the edge.
            return kMargin - 1;
        case PM_SubMenuOverlap:
            return -kMargin;
        case PM_SmallIconSize:
            // Limited to menus, because a proxy style can be asked about other widgets, which keep
            // the base style's size.
            if (qobject_cast<const QMenu *>(widget))
                return 16;
            break;
        default:
            break;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returnData) const override
    {
        // A region is made of whole pixels, so the rounded path is flattened to a polygon. The
        // answer is 1 even without a mask object to fill.
        if (hint == SH_Menu_Mask && option) {
            if (auto *mask = qstyleoption_cast<QStyleHintReturnMask *>(returnData))
                mask->region = QRegion(surfaceShape(QRectF(option->rect)).toFillPolygon().toPolygon());
            return 1;
        }
        // A menu taller than the screen scrolls instead of breaking into columns.
        if (hint == SH_Menu_Scrollable)
            return 1;
        // The desktop's menus show no underlined letters; Alt still picks an item by its letter.
        if (hint == SH_UnderlineShortcut && qobject_cast<const QMenu *>(widget))
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    // The room before an item's title: its check mark, its icon.
    static int leading(const QStyleOptionMenuItem &item)
    {
        // Both tests concern the whole menu, not this row, so titles line up even where a row has
        // no mark or icon. With marks and icons 16 wide the room is 26 + 16 + 8 = 50.
        int room = item.menuHasCheckableItems ? kCheckColumn : 12;
        if (item.maxIconWidth > 0)
            room += item.maxIconWidth + 8;
        return room;
    }

    static bool destructiveRowAt(const QMenu *menu, const QRect &rect)
    {
        if (!menu)
            return false;
        // The style option carries no action, so the row is matched by its rectangle. This relies
        // on the option's rectangle being the one the menu reports for the action.
        for (QAction *action : menu->actions())
            if (isDestructive(action) && menu->actionGeometry(action) == rect)
                return true;
        return false;
    }

    void drawItem(const QStyleOptionMenuItem &item, QPainter *painter, const QMenu *menu) const
    {
        const MenuColours c = colours(item.palette);
        const QRect r = item.rect;
        // Pixmaps are requested at the device's pixel ratio so that they stay sharp on scaled
        // screens.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (item.menuItemType == QStyleOptionMenuItem::Separator) {
            // In the 9-high row the centre is 4 below the top, which leaves 4 clear on each side
            // of the line.
            painter->fillRect(QRectF(r.left() + 8, r.center().y(), r.width() - 16, 1), c.outline);
            painter->restore();
            return;
        }
        const bool enabled = item.state & State_Enabled;
        // A disabled row gets no highlight even when the keyboard selects it.
        if ((item.state & State_Selected) && enabled) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(c.highlight);
            painter->drawRoundedRect(QRectF(r).adjusted(0, 1, 0, -1), kRowRadius, kRowRadius);
        }
        if (item.checkType != QStyleOptionMenuItem::NotCheckable && item.checked) {
            const QPixmap check = SymbolCatalog::pixmap(QStringLiteral("checkmark"), kCheckSize, enabled ? c.check : c.secondaryText, ratio);
            // Centres the mark in its column and row: (26 - 11) / 2 = 7.5 from the left and, in a
            // 28-high row, 8.5 from the top.
            painter->drawPixmap(QPointF(r.left() + (kCheckColumn - kCheckSize) / 2.0, r.top() + (r.height() - kCheckSize) / 2.0), check);
        }
        // Must start and advance as leading() does, or the title would no longer fit the width
        // that was reserved.
        int x = r.left() + (item.menuHasCheckableItems ? kCheckColumn : 12);
        if (item.maxIconWidth > 0) {
            if (!item.icon.isNull()) {
                const int side = std::min(16, item.maxIconWidth);
                const QPixmap icon = item.icon.pixmap(QSize(side, side), ratio, enabled ? QIcon::Normal : QIcon::Disabled);
                painter->drawPixmap(QPointF(x, r.top() + (r.height() - side) / 2.0), icon);
            }
            // Outside the icon test, so a row without an icon still leaves the gap. The widest
            // icon counts here, although drawing stops at 16.
            x += item.maxIconWidth + 8;
        }
        QColor ink = enabled ? c.text : c.secondaryText;
        // Asked just for enabled rows, so a disabled deletion keeps the dimmed colour.
        if (enabled && destructiveRowAt(menu, r))
            ink = c.destructive;
        int right = r.right() - 10;
        if (item.menuItemType == QStyleOptionMenuItem::SubMenu) {
            const QPixmap chevron = SymbolCatalog::pixmap(QStringLiteral("chevron.right"), 9, c.secondaryText, ratio);
            painter->drawPixmap(QPointF(right - 9, r.top() + (r.height() - 9) / 2.0), chevron);
            right -= 9 + 8;
        }
        // Qt passes the shortcut in the same string after a tab: "Save", a tab and "Ctrl+S" give
        // tab = 4, a title of 4 letters and the shortcut from position 5.
        const int tab = int(item.text.indexOf(QLatin1Char('\t')));
        const QString title = tab >= 0 ? item.text.left(tab) : item.text;
        // The hiding flag still removes the ampersand, so "&Open" reads "Open" without an
        // underline.
        const int mnemonic = proxy()->styleHint(SH_UnderlineShortcut, &item, menu) ? Qt::TextShowMnemonic : Qt::TextHideMnemonic;
        painter->setFont(item.font);
        if (tab >= 0) {
            painter->setPen(c.secondaryText);
            painter->drawText(QRect(x, r.top(), right - x, r.height()), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                              item.text.mid(tab + 1));
            // Moved in after the shortcut is drawn, so the title ends before the shortcut column.
            right -= item.reservedShortcutWidth;
        }
        painter->setPen(ink);
        painter->drawText(QRect(x, r.top(), std::max(0, right - x), r.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | mnemonic, title);
        painter->restore();
    }
};

QStyle *sharedStyle()
{
    // setStyle() takes no ownership, so the application object owns the style. The QPointer turns
    // null when that object is destroyed, and the next call then creates a new style.
    static QPointer<QStyle> style;
    if (!style) {
        style = new PopupMenuStyle;
        style->setParent(qApp);
    }
    return style;
}

}  // namespace

MenuColours colours(const QPalette &palette)
{
    // The order matters: the surface is made opaque first, the highlight is mixed over it, and the
    // text colours are then adjusted against the highlight.
    MenuColours c;
    c.surface = palette.color(QPalette::Window);
    c.surface.setAlpha(255);
    c.outline = over(palette.color(QPalette::WindowText), 0.15, c.surface);
    c.highlight = over(AppDesign::Colours::accentOn(c.surface), kHighlightAccent, c.surface);
    c.text = AppDesign::Colours::withContrast(palette.color(QPalette::WindowText), c.highlight);
    c.secondaryText = AppDesign::Colours::withContrast(AppDesign::Colours::subduedText(palette.color(QPalette::WindowText), 0.55, c.surface),
                                                      c.highlight);
    // Read over the highlight, which lies nearer the mark than the surface does.
    c.check = AppDesign::Colours::accentOn(c.highlight);
    c.destructive = AppDesign::Colours::withContrast(AppDesign::Colours::destructiveOn(c.surface), c.highlight);
    return c;
}

QPainterPath surfaceShape(const QRectF &rect)
{
    // The mask and the hairline both use this path, so the corner drawn matches the corner cut.
    return GlassPainter::roundedRect(rect, kCornerRadius);
}

// A fixed colour that does not follow the palette; menu rows use the destructive entry of
// colours() instead.
QColor destructiveColour() { return QColor(0xff, 0x3b, 0x30); }

void setDestructive(QAction *action, bool destructive)
{
    if (action)
        action->setProperty(destructiveProperty, destructive);
}

// An action that was not marked has no such property, and the invalid variant reads as false, as
// does a null action.
bool isDestructive(const QAction *action) { return action && action->property(destructiveProperty).toBool(); }

void apply(QMenu *menu)
{
    if (menu)
        menu->setStyle(sharedStyle());
}

}  // namespace Inkbay::AppDesign::MenuLook
