// The very first start of the real program, on a private X display (Xvfb, openbox, trayer) and a
// session bus of its own (as a desktop has one; no settings portal answers on it) with a fresh home
// folder and no library yet, against the bare toolkit program of the cold-start benchmark
// (tray icon and a window of the panel's size) given an empty database. Each process is watched from
// outside: the time from its start until its tray icon shows (trayer has taken it in and it is
// viewable) and until its panel shows. Rounds alternate between the two programs; medians are printed:
//   first start, tray icon shows    target <= 1.3x
//   first start, panel shows        target <= 1.3x
// and, as information, the processor time of the process until each is shown.
// Needs Xvfb, openbox and trayer; starts its own display. The argument is the number of rounds (5).

#include "AlternatingRounds.h"
#include "BenchDesktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

using AlternatingRounds::median;

namespace {

SessionBus bus;

struct Shown {
    double iconMs = -1;
    double panelMs = -1;
    // Processor time of all the process's threads until then: steadier than the clock on a machine
    // that other work keeps busy.
    double iconCpuMs = -1;
    double panelCpuMs = -1;
};

// The time every thread of the process has run so far, in milliseconds, from the scheduler's own
// accounts (nanoseconds); -1 when the process is gone.
double processorMs(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    double ns = 0;
    bool any = false;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (!schedstat.open(QIODevice::ReadOnly))
            continue;
        ns += schedstat.readAll().split(' ').value(0).toDouble();
        any = true;
    }
    return any ? ns / 1e6 : -1;
}

// Starts `program` with a home folder of its own and watches its windows until both its icon and its
// panel are on screen; {-1, -1} when they were not within 30 s.
Shown firstStart(const QString &program, bool bare)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/first-start-bench-XXXXXX"));
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot make a home folder: %s\n", qPrintable(home.errorString()));
        return {};
    }
    const QDir folder(home.path());
    folder.mkpath(QStringLiteral("run"));
    QFile::setPermissions(folder.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), X11Session::current().display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.filePath(QStringLiteral("run")));
    // A bus without a tray watcher: the icon takes the XEmbed path into trayer, for both programs alike.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    environment.remove(QStringLiteral("QUILLNEST_X11_CHILD"));
    QStringList arguments;
    if (bare) {
        // The bare program reads every row of a database: an empty one, as a first start has.
        const QByteArray path = folder.filePath(QStringLiteral("empty.sqlite")).toLocal8Bit();
        sqlite3 *db = nullptr;
        const bool made = sqlite3_open(path.constData(), &db) == SQLITE_OK &&
                          sqlite3_exec(db, "CREATE TABLE notes (id TEXT PRIMARY KEY, text TEXT)", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        if (!made) {
            std::fprintf(stderr, "cannot make the empty database\n");
            return {};
        }
        arguments = {QString::fromLocal8Bit(path), QStringLiteral("--stay")};
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        std::fprintf(stderr, "%s did not start\n", qPrintable(program));
        return {};
    }
    Shown shown;
    // Asked every 2 ms: each asking walks the display's window tree, and asking without a pause would
    // keep the display server too busy to serve the program being watched.
    for (bool first = true; (shown.iconMs < 0 || shown.panelMs < 0) && clock.elapsed() < 30000 && process.state() == QProcess::Running;
         first = false) {
        if (!first)
            QThread::msleep(2);
        for (const X11Session::Window &window : X11Session::current().windowsOfProcess(process.processId())) {
            if (!window.viewable)
                continue;
            const double now = double(clock.nsecsElapsed()) / 1e6;
            if (shown.iconMs < 0 && window.geometry.width() <= 64 && window.geometry.height() <= 64) {
                shown.iconMs = now;
                shown.iconCpuMs = processorMs(process.processId());
            }
            if (shown.panelMs < 0 && window.geometry.width() >= 300 && window.geometry.height() >= 300) {
                shown.panelMs = now;
                shown.panelCpuMs = processorMs(process.processId());
            }
        }
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    if (shown.iconMs < 0 || shown.panelMs < 0) {
        std::fprintf(stderr, "%s: icon %s, panel %s\n", qPrintable(program), shown.iconMs < 0 ? "never shown" : "shown",
                     shown.panelMs < 0 ? "never shown" : "shown");
        return {};
    }
    return shown;
}

}  // namespace

int main(int argc, char **argv)
{
    if (!startBenchDesktop(&bus))
        return 1;
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString ours = QStringLiteral(INKBAY_EXECUTABLE);
    const QString bare = QStringLiteral(BARE_EXECUTABLE);
    // One start of each first, untimed: both programs' libraries are then read from the page cache.
    firstStart(bare, true);
    firstStart(ours, false);
    std::vector<double> oursIcon, oursPanel, bareIcon, barePanel, oursIconCpu, oursPanelCpu, bareIconCpu, barePanelCpu;
    const bool measured = AlternatingRounds::run(
        rounds, [&](bool isBare, int) { return firstStart(isBare ? bare : ours, isBare); },
        [](const Shown &shown) { return shown.iconMs >= 0; },
        [&](int round, const Shown &o, const Shown &b) {
            std::printf("round %d: program icon %.0f ms, panel %.0f ms; bare icon %.0f ms, panel %.0f ms\n", round + 1, o.iconMs, o.panelMs,
                        b.iconMs, b.panelMs);
            std::fflush(stdout);
            oursIcon.push_back(o.iconMs);
            oursPanel.push_back(o.panelMs);
            bareIcon.push_back(b.iconMs);
            barePanel.push_back(b.panelMs);
            oursIconCpu.push_back(o.iconCpuMs);
            oursPanelCpu.push_back(o.panelCpuMs);
            bareIconCpu.push_back(b.iconCpuMs);
            barePanelCpu.push_back(b.panelCpuMs);
        });
    if (!measured)
        return 1;
    const auto row = [](const char *label, double a, double b) {
        std::printf("  %-28s %6.0f ms against %4.0f ms  %5.2fx  (target <= 1.3x) %s\n", label, a, b, a / b, a / b <= 1.3 ? "ok" : "OVER");
    };
    std::printf("\nFirst start with an empty library, from exec until shown, against the bare program (median of %d):\n", rounds);
    row("first start, tray icon", median(oursIcon), median(bareIcon));
    row("first start, panel", median(oursPanel), median(barePanel));
    std::printf("  processor time until shown (all threads; information only): icon %.0f ms against %.0f ms %.2fx, panel %.0f ms "
                "against %.0f ms %.2fx\n",
                median(oursIconCpu), median(bareIconCpu), median(oursIconCpu) / median(bareIconCpu), median(oursPanelCpu),
                median(barePanelCpu), median(oursPanelCpu) / median(barePanelCpu));
    return 0;
}
