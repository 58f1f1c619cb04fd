#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

// openbox on the virtual display of scripts/with-services.sh, started before the application connects.
namespace X11TestDisplay {

inline QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(5000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

inline bool windowManagerRunning()
{
    // openbox sets its version on the root window once it manages the screen.
    return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_OB_VERSION")})
        .contains(QStringLiteral("_OB_VERSION(UTF8_STRING)"));
}

inline QProcess *&windowManager()
{
    static QProcess *process = nullptr;
    return process;
}

inline void startWindowManager()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty() ||
        windowManagerRunning())
        return;
    windowManager() = new QProcess;
    windowManager()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    windowManager()->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    QElapsedTimer clock;
    clock.start();
    // No event loop exists yet; this polls an outside program until it is ready.
    while (!windowManagerRunning() && clock.elapsed() < 10000)
        QThread::msleep(50);
}

inline void stopWindowManager()
{
    if (!windowManager())
        return;
    windowManager()->terminate();
    windowManager()->waitForFinished(5000);
    delete windowManager();
    windowManager() = nullptr;
}

}  // namespace X11TestDisplay
