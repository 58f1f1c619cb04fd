#pragma once

// A start of the real program that is refused: its alert on the display, answered by a key as a user
// would, and what lies on the disk before and after it.
#include "RunningApp.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/stat.h>

namespace RefusedStarts {

// The viewable dialog of a start, once it is on screen (none when the start ended first).
inline std::optional<X11Session::Window> dialogOf(QProcess &start)
{
    std::optional<X11Session::Window> dialog;
    waitFor([&] {
        for (const auto &window : RunningAppSupport::session->windowsOfProcess(start.processId()))
            if (window.viewable && window.geometry.width() > 100)
                dialog = window;
        return dialog.has_value() || start.state() == QProcess::NotRunning;
    });
    return dialog;
}

// Answers a start's dialog with `key` as a user would, once the dialog holds the keyboard (the key then
// reaches that window and no other), and waits for the start to end; its exit code (-1: still running,
// -2: ended by a signal). xdotool's keys sent to a named window are events of its own making, which
// it fails to deliver now and then (BadWindow for a window that is there): the key is pressed instead.
inline int answer(QProcess &start, const X11Session::Window &dialog, const QString &key)
{
    X11Session *const session = RunningAppSupport::session;
    session->xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(dialog.id)});
    if (!waitFor([&] { return session->activeWindow() == dialog.id || start.state() == QProcess::NotRunning; }))
        return -1;
    session->xdotool({QStringLiteral("key"), key});
    if (!start.waitForFinished(faultDeadlineMs))
        return -1;
    return start.exitStatus() == QProcess::NormalExit ? start.exitCode() : -2;
}

// Every entry under `path` with its size and last change to the nanosecond: a write of any kind shows.
inline QStringList stamps(const QString &path)
{
    QStringList entries;
    QDirIterator it(path, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        struct stat info {};
        ::lstat(QFile::encodeName(entry).constData(), &info);
        entries.append(QStringLiteral("%1 %2 bytes %3.%4").arg(entry).arg(info.st_size).arg(info.st_mtim.tv_sec).arg(info.st_mtim.tv_nsec));
    }
    entries.sort();
    return entries;
}

// The stacks of every thread of a process that does not end, for the report of a start that hangs.
inline QString stacksOf(qint64 pid)
{
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start(QStringLiteral("gdb"), {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-batch"), QStringLiteral("-ex"),
                                      QStringLiteral("thread apply all bt")});
    if (!gdb.waitForFinished(60000)) {
        gdb.kill();
        gdb.waitForFinished();
    }
    return QString::fromLocal8Bit(gdb.readAll());
}

}  // namespace RefusedStarts
