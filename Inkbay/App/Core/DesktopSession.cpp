/*
 * Chooses Qt's platform from the environment and the arguments, and probes whether the Wayland
 * display answers. The functions keep no state and read the session variables only from the
 * environment passed in. waylandProblem also looks at the file system and opens a socket. It gets
 * its path from waylandSocket, so the display name is resolved in one place.
 */
#include "Inkbay/App/Core/DesktopSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Inkbay::DesktopSession {

// Broader than the test in platformOverride: a session type of "wayland" without WAYLAND_DISPLAY
// is true here but gives no override there.
bool isWayland(const QProcessEnvironment &environment)
{
    return !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ||
           environment.value(QStringLiteral("XDG_SESSION_TYPE")).compare(QStringLiteral("wayland"), Qt::CaseInsensitive) == 0;
}

std::optional<QByteArray> platformOverride(const QProcessEnvironment &environment, const QStringList &arguments)
{
    if (environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return std::nullopt;
    // Tests presence, not content: a variable set to an empty string still counts as the user's
    // choice.
    if (environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        return std::nullopt;
    for (const QString &argument : arguments)
        if (argument == QStringLiteral("-platform") || argument == QStringLiteral("--platform") ||
            argument.startsWith(QStringLiteral("-platform=")) || argument.startsWith(QStringLiteral("--platform=")))
            return std::nullopt;
    return environment.value(QStringLiteral("DISPLAY")).isEmpty() ? QByteArray("wayland") : QByteArray("xcb");
}

QString waylandSocket(const QProcessEnvironment &environment)
{
    const QString name = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
    // An empty name is returned as it is, and waylandProblem reports it. With the runtime folder
    // "/run/user/1000", "wayland-0" becomes "/run/user/1000/wayland-0".
    if (name.isEmpty() || QDir::isAbsolutePath(name))
        return name;
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    return runtime.isEmpty() ? QString() : QDir(runtime).filePath(name);
}

std::optional<QString> waylandProblem(const QProcessEnvironment &environment, const QString &pluginFolder)
{
    if (!QFileInfo::exists(QDir(pluginFolder).filePath(QStringLiteral("platforms/libqwayland-generic.so"))))
        return QStringLiteral("Quillnest needs Qt’s Wayland platform (the package qt6-wayland) to run on this desktop, or X11 (XWayland).");
    const QString path = waylandSocket(environment);
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address {};
    // ">=" keeps one byte for the terminating zero, which the zeroed address already holds. It
    // also bounds the memcpy below.
    if (native.isEmpty() || native.size() >= qsizetype(sizeof address.sun_path))
        return QStringLiteral("Quillnest cannot find the Wayland display “%1”.").arg(environment.value(QStringLiteral("WAYLAND_DISPLAY")));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A socket that could not be created counts as unreachable. The connection is only a probe and
    // is closed at once.
    const bool reached = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!reached)
        return QStringLiteral("Quillnest cannot reach the Wayland display at “%1”.").arg(path);
    return std::nullopt;
}

}  // namespace Inkbay::DesktopSession
