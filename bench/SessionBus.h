#pragma once

// A session bus of the bench's own (a dbus-daemon it starts and stops) for the programs it starts, as a
// desktop session has one: what a program asks of it at start (the settings portal, the tray's
// watcher) is then answered as on a desktop without those services, and nothing reaches the user's
// own session.

#include <QProcess>
#include <QString>

class SessionBus {
public:
    SessionBus() = default;
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;
    ~SessionBus()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(3000)) {
                m_daemon.kill();
                m_daemon.waitForFinished(3000);
            }
        }
    }

    // Empty on success, else what failed.
    QString start()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000))
            return QStringLiteral("dbus-daemon did not start");
        while (!m_daemon.canReadLine())
            if (!m_daemon.waitForReadyRead(5000))
                return QStringLiteral("dbus-daemon printed no address");
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return {};
    }
    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};
