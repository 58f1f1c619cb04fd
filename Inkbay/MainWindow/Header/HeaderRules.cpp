/*
 * Works out from plain values when a temporary reveal begins, how many header buttons should show
 * and what each one says. Nothing here keeps state: HeaderController passes in current values and
 * acts on the target and the button contents.
 */
#include "Inkbay/MainWindow/Header/HeaderRules.h"

namespace Inkbay::MainWindow {

bool HeaderControlsNavigation::shouldBeginReveal(const std::optional<QUuid> &from, const std::optional<QUuid> &to)
{
    // None to A gives true; A to B, A to none and none to none give false.
    return !from && to;
}

int HeaderReveal::target(const Inputs &inputs)
{
    // With showOnHover off the buttons are permanent, whatever the other inputs say.
    if (inputs.tourActive || inputs.headerHovered || !inputs.showOnHover)
        return buttonCount;
    return inputs.revealingNoteActions ? buttonCount : 0;
}

QString HeaderKeys::commandWith(quint32 keyCode)
{
    return KeyboardShortcutBinding{keyCode, KeyboardShortcutBinding::commandMask}.display();
}

std::array<HeaderButtonContent, 3> headerButtons(bool noteOpen, bool pinned)
{
    using A = HeaderButtonContent::Action;
    HeaderButtonContent pin;
    pin.action = A::togglePin;
    pin.symbol = pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin");
    pin.glyphSize = 14;
    pin.help = (pinned ? QStringLiteral("Unpin window (%1)") : QStringLiteral("Keep window on top (%1)")).arg(HeaderKeys::pin());
    // The name tells what a click will do and the value tells the present state, so a pinned
    // window reads "Unpin window" with "Pinned".
    pin.accessibleName = pinned ? QStringLiteral("Unpin window") : QStringLiteral("Pin window on top");
    pin.accessibleValue = pinned ? QStringLiteral("Pinned") : QStringLiteral("Unpinned");
    pin.pinnedLook = pinned;
    if (noteOpen) {
        // The values follow the field order of HeaderButtonContent, so a field added in the middle
        // there shifts them here.
        const HeaderButtonContent zen{A::zenMode, QStringLiteral("moon"), 15, QStringLiteral("Enter Zen mode"),
                                   QStringLiteral("Enter Zen mode"), {}, false};
        const HeaderButtonContent more{A::noteActions, QStringLiteral("ellipsis"), 17, QStringLiteral("More note actions"),
                                    QStringLiteral("More note actions"), {}, false};
        // The actions button has to stay last in both rows, because HeaderActionsBar takes button
        // 2 as its popover anchor.
        return {pin, zen, more};
    }
    const HeaderButtonContent search{A::search, QStringLiteral("magnifyingglass"), 16,
                                  QStringLiteral("Search (%1)").arg(HeaderKeys::search()), QStringLiteral("Search notes"), {}, false};
    const HeaderButtonContent more{A::listActions, QStringLiteral("ellipsis"), 16, QStringLiteral("More actions"),
                                QStringLiteral("More actions"), {}, false};
    return {pin, search, more};
}

}  // namespace Inkbay::MainWindow
