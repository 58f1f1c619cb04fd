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
// offers XWayland, the X11 platform, since only there can the panel place itself and watch clicks;
// without XWayland, Qt's Wayland platform (Qt would pick X11 and fail to start there). Nothing when the
// user chose a platform ("QT_QPA_PLATFORM" or "-platform"), or outside a Wayland session.
std::optional<QByteArray> platformOverride(const QProcessEnvironment &environment, const QStringList &arguments);

// The Wayland display's socket: "WAYLAND_DISPLAY" as a path, or that name in the runtime folder.
QString waylandSocket(const QProcessEnvironment &environment);

// Why the program cannot start on the Wayland platform it is about to ask for, as a sentence for the
// user; nothing when it can. Qt would end the program with an abort instead.
// `pluginFolder` is where Qt's platform plugins are installed.
std::optional<QString> waylandProblem(const QProcessEnvironment &environment, const QString &pluginFolder);

// The argument a second start passes to show or hide the panel of the running program.
inline const QString toggleArgument = QStringLiteral("--toggle");

}  // namespace DesktopSession

}  // namespace Inkbay
