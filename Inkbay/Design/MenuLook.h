#pragma once

#include <QColor>

class QAction;
class QMenu;

// Menus of the application's own: an action that destroys something (a deletion) reads in the
// destructive red, as the matching buttons and rows elsewhere do; the highlighted row keeps the
// platform's selection colours so it stays readable.
namespace Inkbay::AppDesign::MenuLook {

QColor destructiveColour();
void setDestructive(QAction *action, bool destructive = true);
bool isDestructive(const QAction *action);
// Gives `menu` this look (its submenus ask for it themselves).
void apply(QMenu *menu);

}  // namespace Inkbay::AppDesign::MenuLook
