#include "Inkbay/Platform/LibraryLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Inkbay;

namespace {

// One program holds a library; any other, in this process or another, is told which process that is
// and gets no lock; the holder's end, however abrupt, frees the library for the next. Taking the lock
// writes the lock file alone, and the folder is made for it when missing.
TEST(LibraryLock, OneHolderNamedToOthersAndFreedWhenItDies)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data/Quillnest"));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const LibraryLock::Outcome outcome = LibraryLock::take(folder);
        const char held = outcome.lock ? 'y' : 'n';
        [[maybe_unused]] const auto written = ::write(ready[1], &held, 1);
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(holder, 0);
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(held, 'y');

    const LibraryLock::Outcome refused = LibraryLock::take(folder);
    EXPECT_FALSE(refused.lock);
    ASSERT_TRUE(refused.holder);
    EXPECT_EQ(refused.holder->processID, holder);
    EXPECT_FALSE(refused.holder->host.isEmpty());
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{LibraryLock::fileName});

    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    LibraryLock::Outcome mine = LibraryLock::take(folder);
    ASSERT_TRUE(mine.lock) << mine.error.toStdString();
    EXPECT_FALSE(mine.holder);

    // Another opening in this very process is another program's as far as the lock goes.
    const LibraryLock::Outcome again = LibraryLock::take(folder);
    EXPECT_FALSE(again.lock);
    ASSERT_TRUE(again.holder);
    EXPECT_EQ(again.holder->processID, ::getpid());

    mine.lock.reset();
    EXPECT_TRUE(LibraryLock::take(folder).lock);
}

// A link where the lock file belongs is not followed, wherever it leads: nothing is made there.
TEST(LibraryLock, ALinkInPlaceOfTheLockFileIsNotFollowed)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Quillnest"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::link(target, QDir(folder).filePath(LibraryLock::fileName)));
    const LibraryLock::Outcome outcome = LibraryLock::take(folder);
    EXPECT_FALSE(outcome.lock);
    EXPECT_FALSE(outcome.holder);
    EXPECT_TRUE(outcome.error.contains(LibraryLock::fileName)) << outcome.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
}

// What lies in `folder` and under it, with types, sizes, owners and modes: what a refused take must
// leave as it found it.
QStringList contents(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        struct stat info {};
        ::lstat(QFile::encodeName(entry).constData(), &info);
        entries.append(QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(QDir(folder).relativeFilePath(entry))
                           .arg(info.st_mode, 0, 8)
                           .arg(info.st_uid)
                           .arg(S_ISREG(info.st_mode) ? qint64(info.st_size) : 0)
                           .arg(S_ISLNK(info.st_mode) ? QFile::symLinkTarget(entry) : QString()));
    }
    entries.sort();
    return entries;
}

// The system's calls with the lock call failing as a file system does that keeps no locks, or one
// that fails for another reason: each kind of lock fails with `error`.
LibraryLock::Calls lockFailingWith(int error)
{
    LibraryLock::Calls calls = LibraryLock::Calls::system();
    calls.lock = [error](int, int, struct flock *) {
        errno = error;
        return -1;
    };
    return calls;
}

LibraryLock::Calls openFailingWith(int error)
{
    LibraryLock::Calls calls = LibraryLock::Calls::system();
    calls.open = [error](const char *, int, unsigned) {
        errno = error;
        return -1;
    };
    return calls;
}

QJsonObject heldRecord(const QString &folder)
{
    QFile file(QDir(folder).filePath(LibraryLock::heldFileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Every way the system can refuse to open the lock file or to lock it refuses the library: no lock,
// no holder made up, an error that names the lock file and the system's reason, and the folder as it
// was (the lock file, made empty by the open, aside). A file system that keeps no locks of the
// system's gets the lock of files instead, which a second taker finds held by this process and which
// goes with the lock.
TEST(LibraryLock, EveryFailureOfTheSystemsCallsRefusesOrTakesALockThatWorks)
{
    struct Row {
        const char *name;
        LibraryLock::Calls calls;
        int error;
    };
    QList<Row> refusing;
    for (const int error : {EACCES, EPERM, EROFS, ENOSPC, EDQUOT, EIO, EMFILE, ENFILE, ENOMEM, ENAMETOOLONG, ELOOP, EISDIR, ENXIO,
                            ETXTBSY, EINTR, EOVERFLOW, EFBIG, EWOULDBLOCK, ENODEV, ENOENT, ENOTDIR, ESTALE})
        refusing.append({"open", openFailingWith(error), error});
    for (const int error : {EBADF, EINTR, EDEADLK, ENOMEM, EFAULT, EIO, ESTALE, EOVERFLOW, EPERM})
        refusing.append({"lock", lockFailingWith(error), error});
    for (const Row &row : refusing) {
        const std::string name = std::string(row.name) + " fails with " + std::strerror(row.error);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Quillnest"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const LibraryLock::Outcome outcome = LibraryLock::take(folder, row.calls);
        EXPECT_FALSE(outcome.lock) << name;
        EXPECT_FALSE(outcome.holder) << name;
        const QString path = QDir(folder).filePath(LibraryLock::fileName);
        EXPECT_TRUE(outcome.error.contains(QStringLiteral("“%1”").arg(path))) << name << ": " << outcome.error.toStdString();
        EXPECT_TRUE(outcome.error.contains(QString::fromLocal8Bit(std::strerror(row.error)))) << name << ": " << outcome.error.toStdString();
        const QStringList left = contents(folder);
        EXPECT_TRUE(left.isEmpty() || left == QStringList{QStringLiteral("library.lock 100600 %1 0 ").arg(::geteuid())})
            << name << ": " << left.join(QStringLiteral(" | ")).toStdString();
    }

    for (const int error : {ENOLCK, EOPNOTSUPP, ENOSYS, EINVAL}) {
        const std::string name = std::string("lock fails with ") + std::strerror(error);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Quillnest"));
        LibraryLock::Outcome mine = LibraryLock::take(folder, lockFailingWith(error));
        ASSERT_TRUE(mine.lock) << name << ": " << mine.error.toStdString();
        EXPECT_TRUE(mine.lock->isLockOfFiles()) << name;
        EXPECT_EQ(heldRecord(folder).value(QStringLiteral("pid")).toInteger(), ::getpid()) << name;
        EXPECT_EQ(heldRecord(folder).value(QStringLiteral("host")).toString(), QSysInfo::machineHostName()) << name;
        const LibraryLock::Outcome second = LibraryLock::take(folder, lockFailingWith(error));
        EXPECT_FALSE(second.lock) << name;
        ASSERT_TRUE(second.holder) << name << ": " << second.error.toStdString();
        EXPECT_EQ(second.holder->processID, ::getpid()) << name;
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  (QStringList{LibraryLock::fileName, LibraryLock::heldFileName}))
            << name;
        mine.lock.reset();
        EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(LibraryLock::heldFileName))) << name;
        EXPECT_TRUE(LibraryLock::take(folder, lockFailingWith(error)).lock) << name;
    }
}

// Whatever lies at the lock file's name that is not a regular file of this user's is refused by name
// with what it is, and left as it was, as is everything else in the folder; a folder that is a file
// gets no lock either. (The user's own file that the user cannot open is refused with the system's
// reason; root opens it, and it is root's own.)
TEST(LibraryLock, WhatLiesAtTheLockFilesNameIsJudgedAndLeftAsItWas)
{
    struct Row {
        const char *name;
        std::function<bool(const QString &path, const QString &elsewhere)> make;
        QString why;  // empty: the lock is taken
    };
    const bool root = ::geteuid() == 0;
    const QList<Row> rows{
        {"a folder", [](const QString &path, const QString &) { return QDir().mkpath(path); }, QStringLiteral("is a folder")},
        {"a link to a file of the user's",
         [](const QString &path, const QString &elsewhere) {
             return QFile(elsewhere).open(QIODevice::WriteOnly) && QFile::link(elsewhere, path);
         },
         QStringLiteral("is a link")},
        {"a link to nowhere", [](const QString &path, const QString &elsewhere) { return QFile::link(elsewhere, path); },
         QStringLiteral("is a link")},
        {"a link to a folder", [](const QString &path, const QString &elsewhere) { return QDir().mkpath(elsewhere) && QFile::link(elsewhere, path); },
         QStringLiteral("is a link")},
        {"a FIFO", [](const QString &path, const QString &) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
         QStringLiteral("is not a regular file")},
        {"a socket",
         [](const QString &path, const QString &) {
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path - 1);
             const bool bound = ::bind(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
             ::close(s);
             return bound;
         },
         QStringLiteral("is not a regular file")},
        {"the user's own file with mode 000",
         [](const QString &path, const QString &) {
             return QFile(path).open(QIODevice::WriteOnly) && ::chmod(QFile::encodeName(path).constData(), 0) == 0;
         },
         root ? QString() : QStringLiteral("could not be opened: %1").arg(QString::fromLocal8Bit(std::strerror(EACCES)))},
    };
    for (const Row &row : rows) {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Quillnest"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(LibraryLock::fileName);
        ASSERT_TRUE(row.make(path, dir.filePath(QStringLiteral("elsewhere")))) << row.name;
        const QStringList before = contents(dir.path());
        LibraryLock::Outcome outcome = LibraryLock::take(folder);
        if (row.why.isEmpty()) {
            EXPECT_TRUE(outcome.lock) << row.name << ": " << outcome.error.toStdString();
            continue;
        }
        EXPECT_FALSE(outcome.lock) << row.name;
        EXPECT_FALSE(outcome.holder) << row.name;
        EXPECT_TRUE(outcome.error.contains(QStringLiteral("“%1” %2.").arg(path, row.why))) << row.name << ": " << outcome.error.toStdString();
        EXPECT_EQ(contents(dir.path()), before) << row.name;
    }
}

// Another user's lock file, in each mode, is refused as theirs and left as it was; so is another user's
// file where the lock of files lies. Needs root, which CI has, to give files away.
TEST(LibraryLock, AnotherUsersLockFileIsRefusedInEveryMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root; this run is not root";
    const passwd *nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr) << "the test needs the system user nobody";
    for (const bool lockOfFiles : {false, true}) {
        for (const mode_t mode : {mode_t(0600), mode_t(0644), mode_t(0666), mode_t(0), mode_t(0400)}) {
            const std::string name = std::string(lockOfFiles ? "held file" : "lock file") + " of another user's, mode " + std::to_string(mode);
            QTemporaryDir dir;
            const QString folder = dir.filePath(QStringLiteral("Quillnest"));
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString path = QDir(folder).filePath(lockOfFiles ? LibraryLock::heldFileName : LibraryLock::fileName);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(R"({"pid":1,"host":"elsewhere"})");
            file.close();
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
            const QStringList before = contents(dir.path());
            const LibraryLock::Outcome outcome = LibraryLock::take(folder, lockOfFiles ? lockFailingWith(ENOLCK) : LibraryLock::Calls::system());
            EXPECT_FALSE(outcome.lock) << name;
            EXPECT_FALSE(outcome.holder) << name;
            EXPECT_TRUE(outcome.error.contains(QStringLiteral("“%1” belongs to another user.").arg(path))) << name << ": " << outcome.error.toStdString();
            QStringList after = contents(dir.path());
            // The lock file of the system's kind is made, empty, before the file system says it keeps no locks.
            if (lockOfFiles)
                after.removeAll(QStringLiteral("Quillnest/library.lock 100600 0 0 "));
            EXPECT_EQ(after, before) << name;
        }
    }
}

// A lock of files left by a program that was killed is taken over, once it provably ended; one of a
// program that runs, of another host, or of a process id now another process's that started when the
// holder did, is not. A held file that does not say who holds it, or is not a regular file, is refused
// by name; so is a take-over file left by a program that ended in the middle of a take-over.
TEST(LibraryLock, ALockOfFilesIsTakenOverOnlyFromAProgramThatProvablyEnded)
{
    const LibraryLock::Calls noLocks = lockFailingWith(ENOLCK);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Quillnest"));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t killed = ::fork();
    if (killed == 0) {
        const LibraryLock::Outcome outcome = LibraryLock::take(folder, noLocks);
        const char held = outcome.lock ? 'y' : 'n';
        [[maybe_unused]] const auto written = ::write(ready[1], &held, 1);
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(killed, 0);
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    if (held != 'y') {
        ::kill(killed, SIGKILL);
        ::waitpid(killed, nullptr, 0);
    }
    ASSERT_EQ(held, 'y');
    const LibraryLock::Outcome whileItRuns = LibraryLock::take(folder, noLocks);
    ASSERT_TRUE(whileItRuns.holder);
    EXPECT_EQ(whileItRuns.holder->processID, killed);
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    ASSERT_EQ(::waitpid(killed, nullptr, 0), killed);
    {
        const LibraryLock::Outcome takenOver = LibraryLock::take(folder, noLocks);
        ASSERT_TRUE(takenOver.lock) << takenOver.error.toStdString();
        EXPECT_EQ(heldRecord(folder).value(QStringLiteral("pid")).toInteger(), ::getpid());
    }

    const auto plantHeld = [&](const QJsonObject &record) {
        QFile file(QDir(folder).filePath(LibraryLock::heldFileName));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(record).toJson(QJsonDocument::Compact));
    };
    QFile boot(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    ASSERT_TRUE(boot.open(QIODevice::ReadOnly));
    const QString bootID = QString::fromLatin1(boot.readLine().trimmed());
    struct HolderRow {
        const char *name;
        QJsonObject record;
        bool takenOver;
    };
    const QString host = QSysInfo::machineHostName();
    const QList<HolderRow> holders{
        {"a process of this host that runs", {{"pid", qint64(::getppid())}, {"host", host}, {"boot", bootID}}, false},
        {"a process of another host", {{"pid", qint64(999999999)}, {"host", "elsewhere"}, {"boot", bootID}}, false},
        {"a process id that no process has", {{"pid", qint64(999999999)}, {"host", host}, {"boot", bootID}}, true},
        {"a process of this host before it was started again", {{"pid", qint64(::getppid())}, {"host", host}, {"boot", "an-earlier-start"}}, true},
        {"a process id now another process's", {{"pid", qint64(::getppid())}, {"host", host}, {"boot", bootID}, {"started", "1"}}, true},
    };
    for (const HolderRow &row : holders) {
        plantHeld(row.record);
        const LibraryLock::Outcome outcome = LibraryLock::take(folder, noLocks);
        EXPECT_EQ(bool(outcome.lock), row.takenOver) << row.name << ": " << outcome.error.toStdString();
        if (!row.takenOver) {
            ASSERT_TRUE(outcome.holder) << row.name;
            EXPECT_EQ(outcome.holder->processID, row.record.value(QStringLiteral("pid")).toInteger()) << row.name;
            EXPECT_EQ(outcome.holder->host, row.record.value(QStringLiteral("host")).toString()) << row.name;
        }
    }

    const QString heldPath = QDir(folder).filePath(LibraryLock::heldFileName);
    const QString takeOverPath = QDir(folder).filePath(LibraryLock::takeOverFileName);
    struct RefusedRow {
        const char *name;
        std::function<void()> plant;
        QString error;
    };
    const QJsonObject gone{{"pid", qint64(999999999)}, {"host", host}, {"boot", bootID}};
    const QList<RefusedRow> refused{
        {"a held file that says nothing", [&] { plantHeld({}); }, QStringLiteral("“%1” does not say which program holds the lock").arg(heldPath)},
        {"a held file that is a folder", [&] { QDir().mkpath(heldPath); }, QStringLiteral("“%1” is a folder").arg(heldPath)},
        {"a held file that is a link", [&] { QFile::link(dir.filePath(QStringLiteral("x")), heldPath); }, QStringLiteral("“%1” is a link").arg(heldPath)},
        {"a take-over left by a program that ended",
         [&] {
             plantHeld(gone);
             QFile file(takeOverPath);
             file.open(QIODevice::WriteOnly);
             file.write(QJsonDocument(gone).toJson());
         },
         QStringLiteral("“%1” was left by a program that ended while it took the lock over").arg(takeOverPath)},
    };
    for (const RefusedRow &row : refused) {
        QDir(heldPath).removeRecursively();
        QFile::remove(heldPath);
        QFile::remove(takeOverPath);
        row.plant();
        const QStringList before = contents(folder);
        const LibraryLock::Outcome outcome = LibraryLock::take(folder, noLocks);
        EXPECT_FALSE(outcome.lock) << row.name;
        EXPECT_FALSE(outcome.holder) << row.name;
        EXPECT_TRUE(outcome.error.contains(row.error)) << row.name << ": " << outcome.error.toStdString();
        EXPECT_EQ(contents(folder), before) << row.name;
    }
}

// Many programs at one instant, beside a lock of files left by a killed program: exactly one takes it.
TEST(LibraryLock, OfManyStartsAtOneInstantBesideAKilledHolderOneTakesTheLockOfFiles)
{
    const LibraryLock::Calls noLocks = lockFailingWith(EOPNOTSUPP);
    for (int round = 0; round < 20; ++round) {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Quillnest"));
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile stale(QDir(folder).filePath(LibraryLock::heldFileName));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write(QJsonDocument(QJsonObject{{"pid", qint64(999999999)}, {"host", QSysInfo::machineHostName()}}).toJson());
        stale.close();
        constexpr int starts = 8;
        int go[2], answers[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(answers), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < starts; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(go[1]);
                char byte = 0;
                // All wait for the pipe to close, and go at once.
                [[maybe_unused]] const auto read = ::read(go[0], &byte, 1);
                const LibraryLock::Outcome outcome = LibraryLock::take(folder, noLocks);
                const char held = outcome.lock ? 'y' : (outcome.holder ? 'n' : 'e');
                [[maybe_unused]] const auto written = ::write(answers[1], &held, 1);
                ::pause();
                ::_exit(0);
            }
            children.push_back(child);
        }
        ::close(go[0]);
        ::close(go[1]);
        ::close(answers[1]);
        QString said;
        for (int i = 0; i < starts; ++i) {
            char held = 0;
            ASSERT_EQ(::read(answers[0], &held, 1), 1);
            said += QLatin1Char(held);
        }
        ::close(answers[0]);
        for (const pid_t child : children) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        EXPECT_EQ(said.count(QLatin1Char('y')), 1) << "round " << round << ": " << said.toStdString();
        EXPECT_EQ(said.count(QLatin1Char('n')), starts - 1) << "round " << round << ": " << said.toStdString();
    }
}

}  // namespace
