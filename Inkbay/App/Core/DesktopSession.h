#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>
#include <optional>

namespace Inkbay {

// What kind of desktop session the program runs in, from its environment.
namespace DesktopSession {

// A Wayland session: there an X11 key grab sees keys only while one of our windows has the focus,
// and raw key events of other programs never reach us.
bool isWayland(const QProcessEnvironment &environment);

// The platform to ask Qt for before the application object exists: on a Wayland session that also
// offers XWayland, the X11 platform, since only there can the panel place itself and watch clicks.
// Nothing when the user chose a platform ("QT_QPA_PLATFORM" or "-platform"), or without XWayland.
std::optional<QByteArray> platformOverride(const QProcessEnvironment &environment, const QStringList &arguments);

// The argument a second start passes to show or hide the panel of the running program.
inline const QString toggleArgument = QStringLiteral("--toggle");

}  // namespace DesktopSession

}  // namespace Inkbay
