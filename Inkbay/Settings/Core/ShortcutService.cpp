/*
 * Keeps the shared record of how the desktop serves the show/hide key and turns such a record into
 * the texts that describe it. Storing a different state signals the change, which tells readers to
 * fetch it again. The text functions are static and work only from the state passed in, so they
 * neither read nor alter the shared one.
 */
#include "Inkbay/Settings/Core/ShortcutService.h"

namespace Inkbay {

ShortcutService &ShortcutService::shared()
{
    static ShortcutService service;
    return service;
}

void ShortcutService::setState(const ShortcutServiceState &state)
{
    // An equal state ends here, so listeners are not signalled for nothing. A new one is stored
    // before the signal, so a slot that calls state() already reads the new value.
    if (state == m_state)
        return;
    m_state = state;
    emit changed();
}

std::optional<QString> ShortcutService::notice(const ShortcutServiceState &state)
{
    if (state.showHide != ShortcutServiceState::ShowHide::desktopCommand)
        return std::nullopt;
    return QStringLiteral("This desktop does not let apps listen for keys of their own. To show or hide Quillnest "
                          "from anywhere, add a shortcut in your desktop's keyboard settings that runs “Inkbay --toggle”.");
}

std::optional<QString> ShortcutService::showHideDetail(const ShortcutServiceState &state)
{
    if (state.showHide != ShortcutServiceState::ShowHide::portal)
        return std::nullopt;
    if (!state.acceptedTrigger)
        return QStringLiteral("Waiting for your desktop to accept the shortcut.");
    return QStringLiteral("Your desktop uses %1.").arg(*state.acceptedTrigger);
}

QString ShortcutService::doublePressDetail(const ShortcutServiceState &state)
{
    if (!state.doublePressAvailable)
        return QStringLiteral("Off on Wayland: the desktop does not show other apps' key presses to Quillnest.");
    return QStringLiteral("Show or hide Quillnest from anywhere.");
}

// A portal that has not yet reported its trigger gets the same text as the desktop command, so the
// recorded keys are returned only for a key grab.
QString ShortcutService::showHideKeys(const ShortcutServiceState &state, const QString &recorded)
{
    switch (state.showHide) {
    case ShortcutServiceState::ShowHide::keyGrab:
        return recorded;
    case ShortcutServiceState::ShowHide::portal:
        if (state.acceptedTrigger)
            return *state.acceptedTrigger;
        break;
    case ShortcutServiceState::ShowHide::desktopCommand:
        break;
    }
    return desktopCommandKeys;
}

}  // namespace Inkbay
