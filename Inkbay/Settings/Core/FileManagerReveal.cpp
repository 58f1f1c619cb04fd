/*
 * Sends one asynchronous D-Bus call and ties the fallback to its outcome: it runs straight away
 * without a session bus, otherwise from the watcher once an error or timeout arrives.
 */
#include "Inkbay/Settings/Core/FileManagerReveal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QUrl>

namespace Inkbay::FileManagerReveal {

QDBusPendingCallWatcher *showItem(const QString &path, std::function<void()> fallback)
{
    const auto runFallback = [fallback] {
        if (fallback)
            fallback();
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        runFallback();
        return nullptr;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, service, QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, replyTimeoutMs), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, runFallback] {
        if (watcher->isError())
            runFallback();
        // Deleted later, not here, because the watcher is still emitting its signal.
        watcher->deleteLater();
    });
    return watcher;
}

}  // namespace Inkbay::FileManagerReveal
