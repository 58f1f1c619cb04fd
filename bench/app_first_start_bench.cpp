// The very first start of the real program, on a private X display (Xvfb, openbox, trayer) and a
// session bus of its own (as a desktop has one; no settings portal answers on it) with a fresh home
// folder and no library yet, against the bare toolkit program of the cold-start benchmark
// (tray icon and a window of the panel's size) given an empty database. Each process is watched from
// outside: the time from its start until its tray icon shows (trayer has taken it in and it is
// viewable) and until its panel shows. Rounds alternate between the two programs; medians are printed:
//   first start, tray icon shows    target <= 1.3x
//   first start, panel shows        target <= 1.3x
// Then the same for a returning user whose library exists and is empty (one space, no notes; its
// settings written by an earlier start), in a home folder kept from round to round:
//   empty library, tray icon shows  target <= 1.3x
//   empty library, panel shows      target <= 1.3x
// and, as information, the processor time of the process until each is shown.
// Needs Xvfb, openbox and trayer; starts its own display. The argument is the number of rounds (5).

#include "Inkbay/Library/LibraryDatabase.h"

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

// A home folder as a user's desktop gives the program: its own runtime folder, data and settings in the
// usual places under it.
QProcessEnvironment homeEnvironment(const QString &home)
{
    const QDir folder(home);
    folder.mkpath(QStringLiteral("run"));
    QFile::setPermissions(folder.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), X11Session::current().display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.filePath(QStringLiteral("run")));
    // A bus without a tray watcher: the icon takes the XEmbed path into trayer, for both programs alike.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    environment.remove(QStringLiteral("QUILLNEST_X11_CHILD"));
    return environment;
}

// Starts `program` in `home` (a new home folder of its own when empty) and watches its windows until
// both its icon and its panel are on screen; {-1, -1} when they were not within 30 s.
Shown firstStart(const QString &program, bool bare, const QString &kept = {})
{
    QTemporaryDir fresh(QDir::tempPath() + QStringLiteral("/first-start-bench-XXXXXX"));
    if (kept.isEmpty() && !fresh.isValid()) {
        std::fprintf(stderr, "cannot make a home folder: %s\n", qPrintable(fresh.errorString()));
        return {};
    }
    const QString home = kept.isEmpty() ? fresh.path() : kept;
    const QDir folder(home);
    const QProcessEnvironment environment = homeEnvironment(home);
    QStringList arguments;
    if (bare) {
        // The bare program reads every row of a database: the returning user's library, or an empty
        // one, as a first start has.
        const QString library =
            Inkbay::LibraryDatabase::filePathIn(QDir(folder.filePath(QStringLiteral("data"))).filePath(QStringLiteral("Quillnest")));
        if (!kept.isEmpty())
            arguments = {library, QStringLiteral("--stay")};
        const QByteArray path = folder.filePath(QStringLiteral("empty.sqlite")).toLocal8Bit();
        QFile::remove(QString::fromLocal8Bit(path));
        sqlite3 *db = nullptr;
        const bool made = sqlite3_open(path.constData(), &db) == SQLITE_OK &&
                          sqlite3_exec(db, "CREATE TABLE notes (id TEXT PRIMARY KEY, text TEXT)", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        if (!made) {
            std::fprintf(stderr, "cannot make the empty database\n");
            return {};
        }
        if (arguments.isEmpty())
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

// A home folder whose library exists and holds one empty space, its settings written by one start of
// the program before; empty when it could not be made.
QString returningHome(QTemporaryDir &home)
{
    if (!home.isValid())
        return {};
    const QString data = QDir(home.path()).filePath(QStringLiteral("data"));
    try {
        Inkbay::LibraryDatabase(Inkbay::LibraryDatabase::filePathIn(QDir(data).filePath(QStringLiteral("Quillnest"))))
            .save(Inkbay::Library::makeDefault(), true);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "cannot write the empty library: %s\n", error.what());
        return {};
    }
    QProcess process;
    process.setProcessEnvironment(homeEnvironment(home.path()));
    process.start(QStringLiteral(INKBAY_EXECUTABLE), {QStringLiteral("--quit-after-first-paint")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        std::fprintf(stderr, "the program's start on the empty library failed\n");
        return {};
    }
    return home.path();
}

// Rounds of the program and the bare one in turn; false when too many could not be measured.
struct Figures {
    std::vector<double> oursIcon, oursPanel, bareIcon, barePanel, oursIconCpu, oursPanelCpu, bareIconCpu, barePanelCpu;
};

bool measureRounds(int rounds, const QString &ours, const QString &bare, const QString &home, Figures &f)
{
    return AlternatingRounds::run(
        rounds, [&](bool isBare, int) { return firstStart(isBare ? bare : ours, isBare, home); },
        [](const Shown &shown) { return shown.iconMs >= 0; },
        [&](int round, const Shown &o, const Shown &b) {
            std::printf("round %d: program icon %.0f ms, panel %.0f ms; bare icon %.0f ms, panel %.0f ms\n", round + 1, o.iconMs, o.panelMs,
                        b.iconMs, b.panelMs);
            std::fflush(stdout);
            f.oursIcon.push_back(o.iconMs);
            f.oursPanel.push_back(o.panelMs);
            f.bareIcon.push_back(b.iconMs);
            f.barePanel.push_back(b.panelMs);
            f.oursIconCpu.push_back(o.iconCpuMs);
            f.oursPanelCpu.push_back(o.panelCpuMs);
            f.bareIconCpu.push_back(b.iconCpuMs);
            f.barePanelCpu.push_back(b.panelCpuMs);
        });
}

void print(const char *title, const char *icon, const char *panel, int rounds, const Figures &f)
{
    const auto row = [](const char *label, double a, double b) {
        std::printf("  %-28s %6.0f ms against %4.0f ms  %5.2fx  (target <= 1.3x) %s\n", label, a, b, a / b, a / b <= 1.3 ? "ok" : "OVER");
    };
    std::printf("\n%s, from exec until shown, against the bare program (median of %d):\n", title, rounds);
    row(icon, median(f.oursIcon), median(f.bareIcon));
    row(panel, median(f.oursPanel), median(f.barePanel));
    std::printf("  processor time until shown (all threads; information only): icon %.0f ms against %.0f ms %.2fx, panel %.0f ms "
                "against %.0f ms %.2fx\n",
                median(f.oursIconCpu), median(f.bareIconCpu), median(f.oursIconCpu) / median(f.bareIconCpu), median(f.oursPanelCpu),
                median(f.barePanelCpu), median(f.oursPanelCpu) / median(f.barePanelCpu));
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
    Figures first;
    if (!measureRounds(rounds, ours, bare, {}, first))
        return 1;
    QTemporaryDir kept(QDir::tempPath() + QStringLiteral("/first-start-bench-XXXXXX"));
    // QUILLNEST_BENCH_KEEP leaves the returning user's home folder behind, to start the program on it by hand.
    kept.setAutoRemove(!qEnvironmentVariableIsSet("QUILLNEST_BENCH_KEEP"));
    const QString home = returningHome(kept);
    if (!kept.autoRemove())
        std::printf("home folder with an empty library: %s\n", qPrintable(home));
    Figures returning;
    if (home.isEmpty() || !measureRounds(rounds, ours, bare, home, returning))
        return 1;
    print("First start with no library", "first start, tray icon", "first start, panel", rounds, first);
    print("Start with an existing empty library", "empty library, tray icon", "empty library, panel", rounds, returning);
    return 0;
}
