/*
 * Stores a window frame as one string setting and reads it back, leaving the format and the
 * fitting to PanelRules and supplying the screens' available areas as they are at that moment.
 */
#include "Inkbay/App/FrameAutosave.h"

#include "Inkbay/App/Core/PanelRules.h"

#include <QGuiApplication>
#include <QScreen>

namespace Inkbay::FrameAutosave {

std::optional<QRect> restore(const UserDefaults &defaults, const QString &key)
{
    const auto saved = defaults.stringValue(key);
    if (!saved)
        return std::nullopt;
    QList<QRect> screens;
    for (QScreen *screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    return PanelRules::decodeFrame(*saved, screens);
}

void save(UserDefaults &defaults, const QString &key, const QRect &frame)
{
    QScreen *screen = QGuiApplication::screenAt(frame.center());
    // The frame's centre can lie outside every screen. The primary screen then stands in, and an
    // empty rectangle if there is none.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QString encoded = PanelRules::encodeFrame(frame, screen ? screen->availableGeometry() : QRect());
    if (defaults.stringValue(key) != encoded)
        defaults.setString(key, encoded);
}

}  // namespace Inkbay::FrameAutosave
