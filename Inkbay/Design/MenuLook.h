#pragma once

#include <QColor>
#include <QPalette>

class QAction;
class QMenu;
class QPainterPath;
class QRectF;

// Menus of the application's own, drawn as its popups are: an opaque rounded surface with a hairline,
// rows with a rounded highlight, a check mark (no box) beside the chosen row, a chevron for a submenu.
// An action that destroys something (a deletion) reads in the destructive red, as the matching buttons
// and rows elsewhere do.
namespace Inkbay::AppDesign::MenuLook {

constexpr double kCornerRadius = 10;
constexpr int kMargin = 5;        // between the surface's edge and the rows
constexpr int kRowHeight = 28;
constexpr double kRowRadius = 6;
constexpr int kCheckColumn = 26;  // room for the check mark before the titles
constexpr int kSeparatorHeight = 9;
constexpr int kCheckSize = 11;
// How much of the accent the highlighted row takes over the surface.
constexpr double kHighlightAccent = 0.20;

// The colours of a menu in a palette, opaque: what a picture of the open menu shows.
struct MenuColours {
    QColor surface;
    QColor outline;    // the hairline around the surface
    QColor highlight;  // the row under the pointer or the keyboard
    QColor text;
    QColor secondaryText;  // shortcuts and disabled rows
    QColor check;          // the check mark of the chosen row, the submenu chevron
    QColor destructive;
};
MenuColours colours(const QPalette &palette);
// The surface's outline, for the menu's mask and its hairline.
QPainterPath surfaceShape(const QRectF &rect);

QColor destructiveColour();
void setDestructive(QAction *action, bool destructive = true);
bool isDestructive(const QAction *action);
// Gives `menu` this look (its submenus ask for it themselves).
void apply(QMenu *menu);

}  // namespace Inkbay::AppDesign::MenuLook
