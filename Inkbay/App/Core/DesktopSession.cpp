#include "Inkbay/App/Core/DesktopSession.h"

namespace Inkbay::DesktopSession {

bool isWayland(const QProcessEnvironment &environment)
{
    return !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ||
           environment.value(QStringLiteral("XDG_SESSION_TYPE")).compare(QStringLiteral("wayland"), Qt::CaseInsensitive) == 0;
}

std::optional<QByteArray> platformOverride(const QProcessEnvironment &environment, const QStringList &arguments)
{
    if (environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() || environment.value(QStringLiteral("DISPLAY")).isEmpty())
        return std::nullopt;
    if (environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        return std::nullopt;
    for (const QString &argument : arguments)
        if (argument == QStringLiteral("-platform") || argument == QStringLiteral("--platform") ||
            argument.startsWith(QStringLiteral("-platform=")) || argument.startsWith(QStringLiteral("--platform=")))
            return std::nullopt;
    return QByteArray("xcb");
}

}  // namespace Inkbay::DesktopSession
