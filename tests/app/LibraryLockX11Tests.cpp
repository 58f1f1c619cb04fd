// The real executable where its library's lock cannot be had: a lock file that cannot serve, a file
// system that keeps no record locks, a library held by a program of another session. A start that may
// not work on the library says so in an alert that answers Return, ends with 1 and writes nothing.
#include "RefusedStarts.h"
#include "RunningApp.h"
#include "TableRows.h"

#include "../common/HostileFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using RefusedStarts::answer;
using RefusedStarts::dialogOf;
using RefusedStarts::stacksOf;
using RefusedStarts::stamps;
using RunningAppSupport::session;

const QString cannotStart = QStringLiteral("Quillnest cannot start");
const QString alreadyRunning = QStringLiteral("Quillnest is already running");

QString lockFileOf(RunningApp &app)
{
    return QDir(app.libraryFolder()).filePath(QStringLiteral("library.lock"));
}

// What a start could have written in a home: everything but the session's runtime folders and the
// D-Bus library's record of the session bus it started for the display (with `data` false, but the
// data folder too, where a program that runs beside it writes).
QStringList writable(const RunningApp &app, bool data = true)
{
    const QDir home(app.home());
    QStringList entries = stamps(app.home());
    entries.removeIf([&](const QString &entry) {
        return entry.startsWith(home.filePath(QStringLiteral("run"))) || entry.startsWith(home.filePath(QStringLiteral(".dbus")))
               || (!data && entry.startsWith(home.filePath(QStringLiteral("data"))));
    });
    return entries;
}

// The entries without the library folder's own time of change: a lock of files is taken by making a
// file there and giving it the lock's name, and the file goes again when the lock is refused.
QStringList besideALockOfFiles(QStringList entries, RunningApp &app)
{
    const QString folder = app.libraryFolder() + QLatin1Char(' ');
    entries.removeIf([&](const QString &entry) { return entry.startsWith(folder); });
    return entries;
}

// A program of another session on `holder`'s library: a home, settings, cache and runtime folder of its
// own, the same data folder.
void shareLibraryOf(RunningApp &other, RunningApp &holder)
{
    holder.libraryFolder();
    other.setVariable(QStringLiteral("XDG_DATA_HOME"), QDir(holder.home()).filePath(QStringLiteral("data")));
}

// Stops a program and waits until the system has stopped it (a signal is delivered after kill returns).
::testing::AssertionResult standStill(qint64 pid)
{
    if (::kill(pid_t(pid), SIGSTOP) != 0)
        return ::testing::AssertionFailure() << "could not be stopped: " << std::strerror(errno);
    const bool stopped = waitFor([&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        return line.mid(line.lastIndexOf(')') + 2, 1) == "T";
    });
    return stopped ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "never stopped";
}

// A start whose dialog never came or never went is reported with its stacks, and then ended.
void reportHang(QProcess &start, const std::string &what)
{
    ADD_FAILURE() << what << "; its threads:\n" << stacksOf(start.processId()).toStdString();
    start.kill();
    start.waitForFinished();
}

// Every lock file that cannot serve refuses the start: an alert that names the file and why, which
// Return answers, the exit code 1, and nothing written in the home (library, pictures, settings,
// cache, diagnostics), nor through the thing at the lock file's name.
TEST(X11LibraryLock, ALockFileThatCannotServeRefusesTheStartOnScreenAndWritesNothing)
{
    const passwd *nobody = ::getpwnam("nobody");
    const bool root = ::geteuid() == 0;
    // Root opens any file: without its right to pass over a file's mode, it starts as a user would.
    const auto withoutOverride = [] {
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    };
    const auto giveToNobody = [nobody](const QString &path, mode_t mode) {
        return nobody && HostileFiles::write(path, "{\"pid\": 1}\n") && ::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) == 0
               && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    };
    struct Row {
        const char *name;
        std::function<bool(const QString &lockFile, const QString &home)> plant;
        QString why;  // what the refusal says after the file's name
        bool another;  // planted as another user, which only root can do
        bool asUser;   // root starts the program without its right to open any file
    };
    const QList<Row> rows{
        {"a folder", [](const QString &lock, const QString &) { return QDir().mkpath(lock); }, QStringLiteral("is a folder"), false, false},
        {"a link to a file of the user's",
         [](const QString &lock, const QString &home) {
             const QString mine = QDir(home).filePath(QStringLiteral("mine.txt"));
             return HostileFiles::write(mine, "the user's own words") && QFile::link(mine, lock);
         },
         QStringLiteral("is a link"), false, false},
        {"a link to nothing", [](const QString &lock, const QString &home) { return QFile::link(QDir(home).filePath(QStringLiteral("nothing")), lock); },
         QStringLiteral("is a link"), false, false},
        {"a FIFO", [](const QString &lock, const QString &) { return HostileFiles::fifo(lock); }, QStringLiteral("is not a regular file"), false,
         false},
        {"the user's own file with mode 000",
         [](const QString &lock, const QString &) { return HostileFiles::write(lock, "") && ::chmod(QFile::encodeName(lock).constData(), 0) == 0; },
         QStringLiteral("could not be opened: Permission denied"), false, true},
        {"another user's file", [&](const QString &lock, const QString &) { return giveToNobody(lock, 0644); },
         QStringLiteral("belongs to another user"), true, false},
        // Root's 0600 file, as a user meets it: another user's that this user may not even open.
        {"another user's 0600 file", [&](const QString &lock, const QString &) { return giveToNobody(lock, 0600); },
         QStringLiteral("belongs to another user"), true, true},
        {"another user's 0600 file, opened by root", [&](const QString &lock, const QString &) { return giveToNobody(lock, 0600); },
         QStringLiteral("belongs to another user"), true, false},
    };
    forEachRow(rows, [&](const Row &row) {
        SCOPED_TRACE(row.name);
        if (row.another && (!root || !nobody)) {
            std::printf("[ SKIPPED row ] %s: planting another user's file needs root and the user nobody\n", row.name);
            return;
        }
        RunningApp app;
        const QString lock = lockFileOf(app);
        ASSERT_TRUE(row.plant(lock, app.home())) << row.name;
        if (row.asUser && root)
            app.process().setChildProcessModifier(withoutOverride);
        const QStringList before = writable(app);
        const QString thing = HostileFiles::describe(lock);
        app.keepErrorOutput();
        app.start({QStringLiteral("--background")});
        const std::optional<X11Session::Window> dialog = dialogOf(app.process());
        ASSERT_TRUE(dialog.has_value()) << row.name << ": no alert; the start ended with " << app.process().exitCode() << ", saying "
                                        << app.errorOutput().toStdString();
        EXPECT_EQ(dialog->name, cannotStart) << row.name;
        const int status = answer(app.process(), *dialog, QStringLiteral("Return"));
        if (status == -1)
            return reportHang(app.process(), std::string(row.name) + ": Return did not end the refused start");
        EXPECT_EQ(status, 1) << row.name;
        const QString said = app.errorOutput();
        EXPECT_TRUE(said.contains(QStringLiteral("“%1” %2").arg(lock, row.why))) << row.name << ": " << said.toStdString();
        EXPECT_EQ(writable(app), before) << row.name;
        EXPECT_EQ(HostileFiles::describe(lock), thing) << row.name;
    });
}

// A file system that keeps no record locks (each error a lock asked of it can give) gets a lock of
// files: the program runs and holds it, a program of another session on the same library is refused
// in an alert naming the holder's process and writes nothing, and the lock goes when the holder ends.
TEST(X11LibraryLock, AFileSystemWithoutRecordLocksGetsALockOfFilesThatKeepsAnotherSessionOut)
{
    struct Row {
        const char *name;
        int error;
    };
    forEachRow({Row{"ENOLCK", ENOLCK}, Row{"EOPNOTSUPP", EOPNOTSUPP}, Row{"ENOSYS", ENOSYS}, Row{"EINVAL", EINVAL}}, [&](const Row &row) {
        SCOPED_TRACE(row.name);
        RunningApp holder;
        RunningApp other;
        shareLibraryOf(other, holder);
        for (RunningApp *app : {&holder, &other}) {
            app->setVariable(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUILLNEST_NO_RECORD_LOCKS));
            app->setVariable(QStringLiteral("QUILLNEST_TEST_RECORD_LOCK_ERROR"), QString::number(row.error));
        }
        holder.start({QStringLiteral("--background")});
        ASSERT_TRUE(waitFor([&] { return holder.icon().has_value() || holder.process().state() == QProcess::NotRunning; }));
        ASSERT_TRUE(holder.icon().has_value()) << row.name << ": the program did not come up; it ended with " << holder.process().exitCode();
        const QString held = QDir(holder.libraryFolder()).filePath(QStringLiteral("library.lock.held"));
        QFile heldFile(held);
        ASSERT_TRUE(heldFile.open(QIODevice::ReadOnly)) << row.name << ": no lock of files";
        EXPECT_TRUE(heldFile.readAll().contains(QStringLiteral("\"pid\":%1,").arg(holder.pid()).toUtf8())) << row.name;

        // The holder stands still: whatever changes now is the other start's doing.
        ASSERT_TRUE(standStill(holder.pid()));
        const QStringList before = writable(holder) + writable(other);
        other.keepErrorOutput();
        other.start({QStringLiteral("--background")});
        const std::optional<X11Session::Window> dialog = dialogOf(other.process());
        const int status = dialog ? answer(other.process(), *dialog, QStringLiteral("Return")) : -3;
        const QStringList after = writable(holder) + writable(other);
        ::kill(pid_t(holder.pid()), SIGCONT);
        ASSERT_TRUE(dialog.has_value()) << row.name << ": no alert; the other start ended with " << other.process().exitCode();
        EXPECT_EQ(dialog->name, alreadyRunning) << row.name;
        if (status == -1)
            return reportHang(other.process(), std::string(row.name) + ": Return did not end the refused start");
        EXPECT_EQ(status, 1) << row.name;
        EXPECT_TRUE(other.errorOutput().contains(QStringLiteral("in use by another Quillnest (process %1)").arg(holder.pid())))
            << row.name << ": " << other.errorOutput().toStdString();
        EXPECT_EQ(besideALockOfFiles(after, holder), besideALockOfFiles(before, holder)) << row.name;

        holder.process().terminate();
        ASSERT_TRUE(holder.process().waitForFinished(faultDeadlineMs)) << row.name;
        EXPECT_EQ(holder.process().exitCode(), 0) << row.name;
        EXPECT_FALSE(QFileInfo::exists(held)) << row.name << ": the lock outlived its holder";
    });
}

// A refused start (its alert mapped, Return sent to that window) that ends with 1; a start whose alert
// never comes or never goes is reported with its threads' stacks. `what` names the start in failures.
void expectRefusedOnReturn(RunningApp &start, const std::string &what)
{
    start.start({QStringLiteral("--background")});
    const std::optional<X11Session::Window> dialog = dialogOf(start.process());
    if (!dialog) {
        if (start.process().state() != QProcess::NotRunning)
            return reportHang(start.process(), what + ": the refused start shows no alert");
        ADD_FAILURE() << what << ": no alert; the start ended with " << start.process().exitCode();
        return;
    }
    EXPECT_EQ(dialog->name, alreadyRunning) << what;
    const int status = answer(start.process(), *dialog, QStringLiteral("Return"));
    if (status == -1)
        return reportHang(start.process(), what + ": Return did not end the refused start");
    EXPECT_EQ(status, 1) << what;
    start.errorOutput();
}

const QString notTheMainThread = QStringLiteral("not created in the main() thread");
constexpr int rounds = 50;

// Beside a lock left by SIGKILL: two sessions on one library take turns. Each round the program of one
// is killed with SIGKILL, leaving its session's lock and the library's lock file behind; the other's
// program takes the library, and stands still while a start in the killed one's session meets both
// left-over locks and is refused. Its alert answers Return, and nothing is written meanwhile. The
// program of the round's second session is the one killed in the next.
TEST(X11LibraryLock, EveryRefusedStartBesideALockLeftBySigkillAnswersReturnAndWritesNothing)
{
    QElapsedTimer clock;
    clock.start();
    RunningApp first;
    RunningApp second;
    shareLibraryOf(second, first);
    RunningApp *sessions[] = {&first, &second};
    for (RunningApp *app : sessions)
        app->keepErrorOutput();
    first.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return first.icon().has_value(); }));
    for (int round = 0; round < rounds && !::testing::Test::HasFailure(); ++round) {
        RunningApp &killed = *sessions[round % 2];
        RunningApp &holder = *sessions[1 - round % 2];
        ASSERT_EQ(::kill(pid_t(killed.pid()), SIGKILL), 0);
        ASSERT_TRUE(killed.process().waitForFinished(faultDeadlineMs));
        killed.errorOutput();
        holder.start({QStringLiteral("--background")});
        ASSERT_TRUE(waitFor([&] { return holder.icon().has_value() || holder.process().state() == QProcess::NotRunning; }));
        ASSERT_TRUE(holder.icon().has_value()) << "round " << round << ": the program did not take the library";
        ASSERT_TRUE(standStill(holder.pid()));
        const QStringList before = writable(first) + writable(second);
        expectRefusedOnReturn(killed, "round " + std::to_string(round));
        const QStringList after = writable(first) + writable(second);
        ::kill(pid_t(holder.pid()), SIGCONT);
        EXPECT_EQ(after, before) << "round " << round;
        // The holder is the program killed in the next round.
    }
    for (RunningApp *app : sessions)
        EXPECT_FALSE(app->errorOutput().contains(notTheMainThread)) << app->errorOutput().toStdString();
    std::printf("%d refused starts beside a lock left by SIGKILL took %lld ms\n", rounds, static_cast<long long>(clock.elapsed()));
}

// Beside a program that starts at the same instant: two sessions on one library start together, round
// after round. One takes the library and runs; the other is refused, its alert answers Return, and its
// own settings and cache folders are not made.
TEST(X11LibraryLock, OfTwoSessionsStartingAtOneInstantOneRunsAndTheOthersAlertAnswersReturn)
{
    QElapsedTimer clock;
    clock.start();
    RunningApp first;
    RunningApp second;
    shareLibraryOf(second, first);
    RunningApp *apps[] = {&first, &second};
    for (RunningApp *app : apps)
        app->keepErrorOutput();
    int firstRefused = 0;
    for (int round = 0; round < rounds && !::testing::Test::HasFailure(); ++round) {
        const QStringList before[] = {writable(first, false), writable(second, false)};
        first.start({QStringLiteral("--background")});
        second.start({QStringLiteral("--background")});
        std::optional<X11Session::Window> dialog;
        int refusedOne = -1;
        // One shows its alert, the other its icon (or ends, which the checks below report).
        const auto decided = [&] {
            for (int i = 0; i < 2 && !dialog; ++i) {
                for (const auto &window : session->windowsOfProcess(apps[i]->pid()))
                    if (window.viewable && window.geometry.width() > 100) {
                        dialog = window;
                        refusedOne = i;
                    }
            }
            if (!dialog)
                return first.process().state() == QProcess::NotRunning && second.process().state() == QProcess::NotRunning;
            RunningApp &runner = *apps[1 - refusedOne];
            return runner.icon().has_value() || runner.process().state() == QProcess::NotRunning;
        };
        if (!waitFor(decided)) {
            for (RunningApp *app : apps)
                if (app->process().state() != QProcess::NotRunning && !app->icon())
                    reportHang(app->process(), "round " + std::to_string(round) + ": neither alert nor icon");
            return;
        }
        ASSERT_TRUE(dialog.has_value()) << "round " << round << ": neither start was refused";
        RunningApp &refused = *apps[refusedOne];
        RunningApp &runner = *apps[1 - refusedOne];
        firstRefused += refusedOne == 0 ? 1 : 0;
        EXPECT_EQ(dialog->name, alreadyRunning) << "round " << round;
        const int status = answer(refused.process(), *dialog, QStringLiteral("Return"));
        if (status == -1)
            reportHang(refused.process(), "round " + std::to_string(round) + ": Return did not end the refused start");
        EXPECT_EQ(status, 1) << "round " << round;
        EXPECT_EQ(writable(refused, false), before[refusedOne]) << "round " << round;
        ASSERT_TRUE(runner.icon().has_value()) << "round " << round << ": the other start did not run";
        runner.process().terminate();
        ASSERT_TRUE(runner.process().waitForFinished(faultDeadlineMs)) << "round " << round;
        EXPECT_EQ(runner.process().exitCode(), 0) << "round " << round;
        for (RunningApp *app : apps)
            app->errorOutput();
    }
    for (RunningApp *app : apps)
        EXPECT_FALSE(app->errorOutput().contains(notTheMainThread)) << app->errorOutput().toStdString();
    std::printf("%d pairs of starts at one instant took %lld ms; the first of the pair was refused %d times\n", rounds,
                static_cast<long long>(clock.elapsed()), firstRefused);
}

// Two starts of one session at the same instant beside a program of another session that holds the
// library: the one that finds the other's session lock meets it on its first try, ahead of its
// application object. Both are refused, and each alert answers Return.
TEST(X11LibraryLock, TwoStartsOfOneSessionAtOneInstantBesideAHeldLibraryAreBothRefusedOnReturn)
{
    QElapsedTimer clock;
    clock.start();
    RunningApp holder;
    RunningApp pair[2];
    for (RunningApp &start : pair) {
        shareLibraryOf(start, holder);
        start.keepErrorOutput();
    }
    // The second of the pair in the first's session: its runtime folder and home.
    pair[1].setVariable(QStringLiteral("XDG_RUNTIME_DIR"), pair[0].runtimeFolder());
    pair[1].setVariable(QStringLiteral("HOME"), pair[0].home());
    pair[1].setVariable(QStringLiteral("XDG_CONFIG_HOME"), QDir(pair[0].home()).filePath(QStringLiteral("config")));
    pair[1].setVariable(QStringLiteral("XDG_CACHE_HOME"), QDir(pair[0].home()).filePath(QStringLiteral("cache")));
    holder.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return holder.icon().has_value(); }));
    ASSERT_TRUE(standStill(holder.pid()));
    const QStringList before = writable(holder) + writable(pair[0]);
    for (int round = 0; round < rounds && !::testing::Test::HasFailure(); ++round) {
        for (RunningApp &start : pair)
            start.start({QStringLiteral("--background")});
        // Both alerts are on screen and the window manager is done placing them before either is
        // answered: a key goes to the window that holds the keyboard, which a later alert would take.
        std::optional<X11Session::Window> dialogs[2] = {dialogOf(pair[0].process()), dialogOf(pair[1].process())};
        session->windowManagerAnswered();
        for (int i = 0; i < 2; ++i) {
            RunningApp &start = pair[i];
            const std::string what = "round " + std::to_string(round) + ", start " + std::to_string(i);
            if (!dialogs[i]) {
                if (start.process().state() != QProcess::NotRunning)
                    reportHang(start.process(), what + ": shows no alert");
                else
                    ADD_FAILURE() << what << ": no alert; the start ended with " << start.process().exitCode();
                continue;
            }
            EXPECT_EQ(dialogs[i]->name, alreadyRunning) << what;
            const int status = answer(start.process(), *dialogs[i], QStringLiteral("Return"));
            if (status == -1)
                reportHang(start.process(), what + ": Return did not end the refused start");
            EXPECT_EQ(status, 1) << what;
            start.errorOutput();
        }
    }
    const QStringList after = writable(holder) + writable(pair[0]);
    ::kill(pid_t(holder.pid()), SIGCONT);
    EXPECT_EQ(after, before);
    for (RunningApp &start : pair)
        EXPECT_FALSE(start.errorOutput().contains(notTheMainThread)) << start.errorOutput().toStdString();
    std::printf("%d pairs of one session's starts beside a held library took %lld ms\n", rounds, static_cast<long long>(clock.elapsed()));
}

}  // namespace
