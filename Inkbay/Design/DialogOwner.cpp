/*
 * Picks a dialog's window kind from its owner's: a tool window on XWayland gives Qt::Tool,
 * anything else, no owner included, Qt::Dialog.
 */
#include "Inkbay/Design/DialogOwner.h"

#include "Inkbay/Design/DrawAhead.h"

#include <QWidget>

namespace Inkbay::DialogOwner {

Qt::WindowType windowKind(Qt::WindowType ownerKind, bool onXWayland)
{
    return onXWayland && ownerKind == Qt::Tool ? Qt::Tool : Qt::Dialog;
}

Qt::WindowType windowKind(const QWidget *owner)
{
    if (!owner)
        return Qt::Dialog;
    return windowKind(owner->window()->windowType(), DrawAhead::onXWayland());
}

}  // namespace Inkbay::DialogOwner
