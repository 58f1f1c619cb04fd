#include "Inkbay/App/Core/NotificationCenter.h"
#include "Inkbay/App/Core/SingleInstance.h"

#include "InstanceFlood.h"
#include "WaitFor.h"
#include "TableRows.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <atomic>
#include <future>
#include <latch>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Inkbay;

// Every call of this process that writes a file through to the disk passes here first, the toolkit's
// included: the instance lock's are counted.
namespace {
std::atomic<int> lockFileSyncs{0};

void countIfLockFile(int descriptor)
{
    char target[4096];
    const ssize_t length = readlink(QByteArray("/proc/self/fd/" + QByteArray::number(descriptor)).constData(), target, sizeof target - 1);
    if (length > 0 && QByteArray(target, length).endsWith("/instance.lock"))
        ++lockFileSyncs;
}
}  // namespace

extern "C" int fdatasync(int descriptor)
{
    countIfLockFile(descriptor);
    return reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"))(descriptor);
}

extern "C" int fsync(int descriptor)
{
    countIfLockFile(descriptor);
    return reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"))(descriptor);
}

namespace {

TEST(Notifications, TheElevenNames)
{
    const QStringList expected{
        "Inkbay.new",      "Inkbay.search",         "Inkbay.step",          "Inkbay.escape",
        "Inkbay.settings", "Inkbay.account",        "Inkbay.tourRequested", "Inkbay.imageInserted",
        "Inkbay.slashMenuShown", "Inkbay.zenMode",  "Inkbay.zenModeDidExit"};
    EXPECT_EQ(AppNotification::all(), expected);
}

TEST(Notifications, ObjectDefaults)
{
    EXPECT_EQ(AppNotification::accountPage({}), AccountPage::profile);
    EXPECT_EQ(AppNotification::accountPage(QStringLiteral("cloud")), AccountPage::profile) << "not a page";
    EXPECT_EQ(AppNotification::accountPage(QVariant::fromValue(AccountPage::cloud)), AccountPage::cloud);
    EXPECT_EQ(AppNotification::step({}), 1);
    EXPECT_EQ(AppNotification::step(QStringLiteral("-1")), 1) << "text is not a number";
    EXPECT_EQ(AppNotification::step(-1), -1);
    EXPECT_EQ(AppNotification::step(1), 1);
    EXPECT_EQ(AppNotification::step(qint64(-1)), -1);
}

TEST(Notifications, ObserversRunOnALaterTurnWhileTheirOwnerLives)
{
    auto scheduler = std::make_shared<FakeScheduler>();
    NotificationCenter center(scheduler);
    auto owner = std::make_unique<QObject>();
    QList<int> steps;
    center.observe(AppNotification::inkbayStep, owner.get(), [&](const QVariant &object) { steps.append(AppNotification::step(object)); });
    center.post(AppNotification::inkbayStep, -1);
    center.post(AppNotification::inkbayStep, 1);
    EXPECT_TRUE(steps.isEmpty()) << "nothing runs inside post()";
    scheduler->runPending();
    EXPECT_EQ(steps, (QList<int>{-1, 1}));

    // Posted, then the owner goes before the turn comes: nothing runs.
    center.post(AppNotification::inkbayStep, 1);
    owner.reset();
    scheduler->runPending();
    EXPECT_EQ(steps.size(), 2);
    EXPECT_EQ(center.observerCount(AppNotification::inkbayStep), 0);

    // Names nobody observes are posted without effect.
    center.post(AppNotification::notesImageInserted, QStringLiteral("id"));
    center.post(AppNotification::notesSlashMenuShown);
    scheduler->runPending();
    EXPECT_EQ(scheduler->pendingCount(), 0);
}

// --- Single instance -----------------------------------------------------------------------------

TEST(SingleInstance, MessagesRoundTripAndAreCapped)
{
    const QStringList arguments{QStringLiteral("--background"), QStringLiteral("quillnest://auth/callback?code=x"),
                                QString::fromUtf8("ünïcode")};
    EXPECT_EQ(SingleInstance::decode(SingleInstance::encode(arguments)), arguments);
    EXPECT_EQ(SingleInstance::decode(SingleInstance::encode({})), QStringList());
    // What a running program of an earlier version reads: the bytes Qt's JSON writer makes.
    const QStringList hostile{QStringLiteral("say \"hi\""), QStringLiteral("C:\\path\\"), QStringLiteral("line\nbreak\ttab\r\b\f"),
                              QString(QChar(1)) + QChar(0x1f) + QChar(0x7f) + QChar(0), QString::fromUtf8("emoji \xF0\x9F\x98\x80 ü"),
                              QString(QChar(0xd800)) + QStringLiteral("lone") + QChar(0xdc00), QString()};
    for (const QString &argument : hostile) {
        const QByteArray message = SingleInstance::encode({argument, argument});
        EXPECT_EQ(message.mid(4), QJsonDocument(QJsonArray{argument, argument}).toJson(QJsonDocument::Compact)) << argument.toStdString();
        EXPECT_EQ(SingleInstance::decode(message), (QStringList{argument, argument})) << argument.toStdString();
    }

    const QString big(SingleInstance::maximumMessageBytes * 5 / 8, QLatin1Char('a'));
    const QByteArray capped = SingleInstance::encode({QStringLiteral("first"), big, big});
    EXPECT_LE(capped.size(), SingleInstance::maximumMessageBytes);
    EXPECT_EQ(SingleInstance::decode(capped), (QStringList{QStringLiteral("first"), big}));

    const char *malformed[] = {"", "\0\0\0", "\0\0\0\x05[1,2]", "\0\0\0\x03[1]", "\0\0\0\x02{}"};
    const int lengths[] = {0, 3, 9, 7, 6};
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(SingleInstance::decode(QByteArray(malformed[i], lengths[i]))) << i;
    QByteArray oversized = SingleInstance::encode({big});
    oversized.append(QByteArray(SingleInstance::maximumMessageBytes, ' '));
    EXPECT_FALSE(SingleInstance::decode(oversized));
}

TEST(SingleInstance, TheFolderMustBePrivate)
{
    QTemporaryDir dir;
    const QString fresh = dir.filePath(QStringLiteral("fresh"));
    EXPECT_EQ(SingleInstance::prepareFolder(fresh), SingleInstance::FolderCheck::ok);
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(fresh).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const QString open = dir.filePath(QStringLiteral("open"));
    QDir().mkpath(open);
    chmod(QFile::encodeName(open).constData(), 0755);
    EXPECT_EQ(SingleInstance::prepareFolder(open), SingleInstance::FolderCheck::wrongMode);
    SingleInstance instance(open);
    EXPECT_EQ(instance.start({}), SingleInstance::Role::failed);
    EXPECT_FALSE(QFile::exists(QDir(open).filePath(QStringLiteral("instance.lock")))) << "nothing written into it";

    const QString file = dir.filePath(QStringLiteral("file"));
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_EQ(SingleInstance::prepareFolder(file), SingleInstance::FolderCheck::notADirectory);

    const QString link = dir.filePath(QStringLiteral("link"));
    QFile::link(fresh, link);
    EXPECT_EQ(SingleInstance::prepareFolder(link), SingleInstance::FolderCheck::notADirectory) << "a link could point anywhere";
}

TEST(SingleInstance, MissingParentsAreMadePrivateAndForeignFoldersRefused)
{
    QTemporaryDir dir;
    // As without a runtime folder, under a temporary folder that does not exist yet.
    const QString deep = dir.filePath(QStringLiteral("a/b/quillnest-0"));
    ASSERT_EQ(SingleInstance::prepareFolder(deep), SingleInstance::FolderCheck::ok);
    for (const QString &made : {dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("a/b")), deep}) {
        struct stat info {};
        ASSERT_EQ(lstat(QFile::encodeName(made).constData(), &info), 0) << made.toStdString();
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made.toStdString();
    }
    SingleInstance first(deep);
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary) << first.error().toStdString();

    struct Case {
        const char *name;
        mode_t mode;
        bool foreign;
        SingleInstance::FolderCheck check;
        QString reason;
    } cases[] = {
        {"group-writable", 0770, false, SingleInstance::FolderCheck::wrongMode, QStringLiteral("is open to other users")},
        {"readable by others", 0704, false, SingleInstance::FolderCheck::wrongMode, QStringLiteral("is open to other users")},
        {"another user's", 0700, true, SingleInstance::FolderCheck::wrongOwner, QStringLiteral("belongs to another user")},
    };
    forEachRow(cases, [&](const Case &c) {
        const QString planted = dir.filePath(QString::fromUtf8(c.name));
        ASSERT_TRUE(QDir().mkpath(planted));
        chmod(QFile::encodeName(planted).constData(), c.mode);
        if (c.foreign) {
            if (getuid() != 0)
                return;  // only the superuser can hand a folder to someone else
            ASSERT_EQ(chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
        }
        EXPECT_EQ(SingleInstance::prepareFolder(planted), c.check) << c.name;
        SingleInstance instance(planted);
        EXPECT_EQ(instance.start({}), SingleInstance::Role::failed) << c.name;
        EXPECT_TRUE(instance.error().contains(c.reason)) << c.name << ": " << instance.error().toStdString();
        EXPECT_TRUE(instance.error().contains(planted)) << c.name;
    });
}

// The session's runtime folder serves only when it is this user's and nobody else may write to it.
// Otherwise a folder of an unpredictable name in the temporary folder serves, found again by later
// starts through this user's cache; something planted under any name there never keeps a start out.
TEST(SingleInstance, OnlyAnOwnRuntimeFolderServesElseAnUnpredictableOneIsFoundAgain)
{
    QTemporaryDir dir;
    const auto made = [&](const QString &name, mode_t mode, bool foreign) {
        const QString path = dir.filePath(name);
        QDir().mkpath(path);
        chmod(QFile::encodeName(path).constData(), mode);
        if (foreign) {
            EXPECT_EQ(chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        }
        return path;
    };
    SingleInstance::Places places{made(QStringLiteral("run"), 0700, false), dir.filePath(QStringLiteral("tmp/missing")),
                                  dir.filePath(QStringLiteral("cache"))};
    EXPECT_EQ(SingleInstance::standardFolder(places), dir.filePath(QStringLiteral("run/quillnest")));

    struct Case {
        const char *name;
        QString runtime;
    };
    QList<Case> cases{{"no runtime folder", QString()},
                      {"a runtime folder that does not exist", dir.filePath(QStringLiteral("gone"))},
                      {"a group-writable runtime folder", made(QStringLiteral("open"), 0770, false)},
                      {"a relative runtime folder", QStringLiteral("run")}};
    if (getuid() == 0)
        cases.append({"another user's runtime folder", made(QStringLiteral("theirs"), 0700, true)});
    // Planted where the folder's name used to be predictable.
    const QString predictable = made(QStringLiteral("tmp/missing/quillnest-%1").arg(getuid()), 0755, getuid() == 0);
    QString first;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        places.runtime = c.runtime;
        const QString folder = SingleInstance::standardFolder(places);
        EXPECT_TRUE(folder.startsWith(dir.filePath(QStringLiteral("tmp/missing/quillnest-%1-").arg(getuid())))) << folder.toStdString();
        EXPECT_NE(folder, predictable);
        EXPECT_EQ(SingleInstance::prepareFolder(folder), SingleInstance::FolderCheck::ok);
        if (first.isEmpty())
            first = folder;
        EXPECT_EQ(folder, first) << "every start finds the same folder";
        if (!c.runtime.isEmpty() && QDir::isAbsolutePath(c.runtime)) {
            EXPECT_FALSE(QFile::exists(QDir(c.runtime).filePath(QStringLiteral("quillnest")))) << "nothing written into it";
        }
    }
    {
        SingleInstance instance(first);
        ASSERT_EQ(instance.start({}), SingleInstance::Role::primary) << instance.error().toStdString();
    }

    // The folder taken by someone else once the temporary folder was cleaned: another one serves.
    places.runtime.clear();
    ASSERT_TRUE(QDir(first).removeRecursively());
    made(QFileInfo(first).fileName().prepend(QStringLiteral("tmp/missing/")), 0777, false);
    const QString another = SingleInstance::standardFolder(places);
    EXPECT_NE(another, first);
    EXPECT_EQ(SingleInstance::prepareFolder(another), SingleInstance::FolderCheck::ok);
    EXPECT_EQ(SingleInstance::standardFolder(places), another);
}

// A later start on another thread, as another process would be: it waits for the running program's
// acknowledgement, which this thread's event loop gives.
std::future<SingleInstance::Role> startLater(const QString &folder, const QStringList &arguments, QString &error,
                                             int handOverWaitMs = SingleInstance::defaultHandOverWaitMs)
{
    return std::async(std::launch::async, [folder, arguments, &error, handOverWaitMs] {
        SingleInstance instance(folder);
        instance.setHandOverWait(handOverWaitMs);
        const SingleInstance::Role role = instance.start(arguments);
        error = instance.error();
        return role;
    });
}

// Its role, once it ended; this thread's event loop runs meanwhile.
SingleInstance::Role roleOf(std::future<SingleInstance::Role> &later)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000));
    return later.get();
}

SingleInstance::Role startBeside(const QString &folder, const QStringList &arguments, QString &error)
{
    auto later = startLater(folder, arguments, error);
    return roleOf(later);
}

TEST(SingleInstance, ALaterStartHandsItsArgumentsOver)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("instance"));
    SingleInstance first(folder);
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary) << first.error().toStdString();
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);

    QString error;
    EXPECT_EQ(startBeside(folder, {QStringLiteral("quillnest://auth/callback")}, error), SingleInstance::Role::secondary)
        << error.toStdString();
    ASSERT_TRUE(!received.isEmpty() || received.wait(3000));
    EXPECT_EQ(received.first().first().toStringList(), QStringList{QStringLiteral("quillnest://auth/callback")});

    // A plain start hands over an empty list.
    EXPECT_EQ(startBeside(folder, {}, error), SingleInstance::Role::secondary) << error.toStdString();
    ASSERT_TRUE(received.size() == 2 || received.wait(3000));
    EXPECT_EQ(received.last().first().toStringList(), QStringList());
}

// The lock tried ahead of a start (while the display connection is made) decides as the start's own try
// would: it elects the first process, a later one that tried too hands its arguments over, a folder the
// start refuses gets no lock file, and a try that no start takes, or one for another folder, lets go.
TEST(SingleInstance, ALockTriedAheadDecidesAsTheStartsOwnTry)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("instance"));
    SingleInstance first(folder);
    first.takeFirstTry(SingleInstance::tryAhead(folder));
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary) << first.error().toStdString();
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);

    QString error;
    auto later = std::async(std::launch::async, [&] {
        SingleInstance second(folder);
        second.takeFirstTry(SingleInstance::tryAhead(folder));
        const SingleInstance::Role role = second.start({QStringLiteral("--toggle")});
        error = second.error();
        return role;
    });
    EXPECT_EQ(roleOf(later), SingleInstance::Role::secondary) << error.toStdString();
    ASSERT_TRUE(!received.isEmpty() || received.wait(3000));
    EXPECT_EQ(received.first().first().toStringList(), QStringList{QStringLiteral("--toggle")});

    const QString open = dir.filePath(QStringLiteral("open"));
    QDir().mkpath(open);
    chmod(QFile::encodeName(open).constData(), 0755);
    SingleInstance refused(open);
    refused.takeFirstTry(SingleInstance::tryAhead(open));
    EXPECT_EQ(refused.start({}), SingleInstance::Role::failed);
    EXPECT_FALSE(QFile::exists(QDir(open).filePath(QStringLiteral("instance.lock")))) << "nothing written into it";

    const QString unused = dir.filePath(QStringLiteral("unused"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    {
        SingleInstance::FirstTry neverTaken = SingleInstance::tryAhead(unused);
        SingleInstance mismatched(dir.filePath(QStringLiteral("own")));
        mismatched.takeFirstTry(SingleInstance::tryAhead(elsewhere));
        EXPECT_EQ(mismatched.start({}), SingleInstance::Role::primary) << mismatched.error().toStdString();
        EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("own/instance.lock"))));
    }
    for (const QString &path : {unused, elsewhere}) {
        SingleInstance after(path);
        EXPECT_EQ(after.start({}), SingleInstance::Role::primary) << qPrintable(path) << ": " << after.error().toStdString();
    }
}

// The start waits for the lock, not for the disk: neither the try ahead nor the start's own try writes
// the lock file through, whichever of them takes it.
TEST(SingleInstance, TakingTheLockWritesNothingThroughToTheDisk)
{
    QTemporaryDir dir;
    const struct {
        const char *name;
        bool ahead;
    } rows[] = {{"tried ahead", true}, {"tried by the start", false}};
    for (const auto &row : rows) {
        const QString folder = dir.filePath(QString::fromLatin1(row.name));
        lockFileSyncs = 0;
        SingleInstance instance(folder);
        if (row.ahead)
            instance.takeFirstTry(SingleInstance::tryAhead(folder));
        ASSERT_EQ(instance.start({}), SingleInstance::Role::primary) << row.name << ": " << instance.error().toStdString();
        EXPECT_EQ(lockFileSyncs.load(), 0) << row.name;
    }
}

// Tries that come at once elect one holder, and it holds until it lets go, against tries of its own kind
// and against the lock file of an older program (which locks the same file), both ways.
TEST(SingleInstance, OneOfManyTriesAtOnceHoldsTheLock)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("instance.lock"));
    constexpr int tries = 12;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<InstanceLock>> locks;
        for (int i = 0; i < tries; ++i)
            locks.push_back(std::make_unique<InstanceLock>(path));
        std::latch ready(tries);
        std::atomic<int> held{0};
        {
            std::vector<std::jthread> threads;
            for (int i = 0; i < tries; ++i)
                threads.emplace_back([&, i] {
                    ready.arrive_and_wait();
                    if (locks[size_t(i)]->tryLock())
                        ++held;
                });
        }
        EXPECT_EQ(held.load(), 1) << "round " << round;
        EXPECT_EQ(std::count_if(locks.begin(), locks.end(), [](const auto &lock) { return lock->isLocked(); }), 1) << "round " << round;
    }
    InstanceLock ours(path);
    ASSERT_TRUE(ours.tryLock()) << "free once every holder let go";
    QLockFile older(path);
    EXPECT_FALSE(older.tryLock(0)) << "an older program's try while we hold it";
    ours.unlock();
    ASSERT_TRUE(older.tryLock(0)) << "an older program's try once we let go";
    InstanceLock later(path);
    EXPECT_FALSE(later.tryLock()) << "our try while an older program holds it";
    older.unlock();
    EXPECT_TRUE(later.tryLock()) << "our try once the older program let go";
}

// A running program that does not read (busy, or stopped) is waited for, and a message larger than the
// socket holds at once arrives whole once it reads again; one that never reads is said to have not
// taken the message, and the later start fails instead of passing for delivered.
TEST(SingleInstance, ALaterStartDeliversItsWholeMessageOrSaysItCouldNot)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("instance"));
    SingleInstance first(folder);
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary) << first.error().toStdString();
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);
    QStringList many;
    for (int i = 0; i < 100000; ++i)
        many.append(QStringLiteral("argument-%1").arg(i));

    // This thread does not run its event loop for 1.5 s: the running program reads nothing meanwhile.
    QString error;
    auto later = startLater(folder, many, error);
    EXPECT_EQ(later.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout) << "gave up while nobody read";
    EXPECT_EQ(roleOf(later), SingleInstance::Role::secondary) << error.toStdString();
    ASSERT_TRUE(!received.isEmpty() || received.wait(3000));
    EXPECT_EQ(received.last().first().toStringList(), many);

    // Nobody reads at all: the start fails and says why.
    const QString silentFolder = dir.filePath(QStringLiteral("silent"));
    SingleInstance silent(silentFolder);
    ASSERT_EQ(silent.start({}), SingleInstance::Role::primary);
    EXPECT_EQ(startLater(silentFolder, many, error, 500).get(), SingleInstance::Role::undelivered);
    EXPECT_TRUE(error.contains(QStringLiteral("did not take the hand-over"))) << error.toStdString();
}

// Without a runtime folder and with a cache folder that cannot be made (a read-only home), the
// temporary folder serves under a name every start finds again, passing over one taken by another
// user. A runtime folder too deep for a socket's address is passed over the same way, and a folder
// whose socket path would be too long is refused with a sentence naming it.
TEST(SingleInstance, AReadOnlyHomeOrADeepRuntimeFolderFallsBackToTheTemporaryFolder)
{
    QTemporaryDir dir;
    // A file where the cache's parent should be: nothing can be made below it, even by root.
    const QString blocker = dir.filePath(QStringLiteral("home-file"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString temporary = dir.filePath(QStringLiteral("tmp"));
    const QString predictable = QDir(temporary).filePath(QStringLiteral("quillnest-%1").arg(getuid()));
    SingleInstance::Places places{QString(), temporary, QDir(blocker).filePath(QStringLiteral(".cache"))};
    const QString folder = SingleInstance::standardFolder(places);
    EXPECT_EQ(folder, predictable);
    EXPECT_EQ(SingleInstance::prepareFolder(folder), SingleInstance::FolderCheck::ok);
    EXPECT_EQ(SingleInstance::standardFolder(places), folder) << "found again";
    {
        SingleInstance instance(folder);
        EXPECT_EQ(instance.start({}), SingleInstance::Role::primary) << instance.error().toStdString();
    }
    if (getuid() == 0) {
        ASSERT_EQ(chown(QFile::encodeName(predictable).constData(), 65534, 65534), 0);
        EXPECT_EQ(SingleInstance::standardFolder(places), predictable + QStringLiteral("-1")) << "another user's is passed over";
    }

    const QString deep = dir.filePath(QString(120, QLatin1Char('r')));
    ASSERT_TRUE(QDir().mkpath(deep));
    ASSERT_TRUE(QFile::setPermissions(deep, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    places.runtime = deep;
    EXPECT_FALSE(SingleInstance::standardFolder(places).startsWith(deep));

    SingleInstance tooLong(QDir(deep).filePath(QStringLiteral("quillnest")));
    EXPECT_EQ(tooLong.start({}), SingleInstance::Role::failed);
    EXPECT_TRUE(tooLong.error().contains(tooLong.socketPath())) << tooLong.error().toStdString();
    EXPECT_TRUE(tooLong.error().contains(QStringLiteral("longer than"))) << tooLong.error().toStdString();
}

TEST(SingleInstance, EachProcessHoldsOnlyAFewConnectionsAndIdleOnesAreClosed)
{
    QTemporaryDir dir;
    SingleInstance first(dir.filePath(QStringLiteral("instance")));
    first.setServerLimits({3, 8, 1500, 100});
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary) << first.error().toStdString();
    InstanceFlood::Held held;
    ASSERT_EQ(held.open(first.socketPath(), 10), 10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return held.closedByPeerCount() == 7; }, 1000)) << held.closedByPeerCount();
    EXPECT_EQ(first.openConnectionCount(), 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return held.closedByPeerCount() == 10; }, faultDeadlineMs)) << "the idle ones after their deadline";
    EXPECT_EQ(first.openConnectionCount(), 0);
}

// Another process opens far more connections than this one may hold descriptors and keeps them open; a
// later start still reaches the running program, whose server is full and makes room for it.
TEST(SingleInstance, ALaterStartGetsThroughAFloodFromAnotherProcess)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("instance"));
    SingleInstance first(folder);
    first.setServerLimits({4, 4, 10000, 100});
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary) << first.error().toStdString();
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);

    // The server's process runs on a small descriptor limit, as a program started with one would, and
    // the flood is larger than what is left of it.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const rlim_t inUse = rlim_t(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, inUse + 48);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const int floodSize = 150;

    // Everything the child needs is made before the fork: after it, only system calls.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(first.socketPath());
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        rlimit mine = saved;
        mine.rlim_cur = std::min<rlim_t>(saved.rlim_max, floodSize + 64);
        setrlimit(RLIMIT_NOFILE, &mine);
        char made = 0;
        for (int i = 0; i < floodSize; ++i) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
                break;
            made = 1;
        }
        [[maybe_unused]] const auto written = write(ready[1], &made, 1);
        pause();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    close(ready[1]);
    fcntl(ready[0], F_SETFL, O_NONBLOCK);
    char made = 0;
    // The server accepts (and sheds) while the child connects.
    const bool flooded = QTest::qWaitFor([&] { return read(ready[0], &made, 1) == 1; }, faultDeadlineMs);
    close(ready[0]);

    // The later start runs beside this thread's event loop, as another process would.
    QString error;
    auto later = std::async(std::launch::async, [&] {
        SingleInstance second(folder);
        const SingleInstance::Role role = second.start({QStringLiteral("after the flood")});
        error = second.error();
        return role;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, faultDeadlineMs));
    const SingleInstance::Role role = later.get();
    const bool handedOver = role == SingleInstance::Role::secondary && (!received.isEmpty() || received.wait(3000));
    const int held = first.openConnectionCount();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    setrlimit(RLIMIT_NOFILE, &saved);

    ASSERT_TRUE(flooded && made == 1);
    EXPECT_EQ(role, SingleInstance::Role::secondary) << error.toStdString();
    ASSERT_TRUE(handedOver);
    EXPECT_EQ(received.last().first().toStringList(), QStringList{QStringLiteral("after the flood")});
    EXPECT_LE(held, 4);
}

// How far a later start goes with its message before it stops, by choice or because it was ended.
enum class SenderStops { beforeTheReceipt, afterTheReceipt, afterItsWord, afterTheProgramGaveUp };

// A later start of its own making, on another thread as another process would be: sends a whole
// message and stops where told. Returns whether the word to act could be written.
bool sendAndStop(const QString &socketPath, const QStringList &arguments, SenderStops stop)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    const QByteArray message = SingleInstance::encode(arguments);
    EXPECT_EQ(send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL), message.size());
    bool wordWritten = false;
    if (stop != SenderStops::beforeTheReceipt) {
        char answer = 0;
        EXPECT_EQ(recv(fd, &answer, 1, 0), 1);
        EXPECT_EQ(answer, SingleInstance::receiptByte);
        if (stop == SenderStops::afterTheProgramGaveUp) {
            // The running program gives up on the connection at its deadline: reading it ends.
            EXPECT_EQ(recv(fd, &answer, 1, 0), 0);
        }
        if (stop != SenderStops::afterTheReceipt)
            wordWritten = send(fd, &SingleInstance::goAheadByte, 1, MSG_NOSIGNAL) == 1;
    }
    close(fd);
    return wordWritten;
}

// The running program acts on a later start's message if and only if that start gave its word, which
// it does once it has the receipt: a start that gave up or was ended before, however late the running
// program reads its message, and a word that comes after the running program gave up on the
// connection (the word then fails on the sender's side, which says so), are never acted on.
TEST(SingleInstance, AMessageIsActedOnIfAndOnlyIfItsSenderGaveItsWord)
{
    struct Case {
        const char *name;
        SenderStops stop;
        bool acted;
    };
    forEachRow({Case{"gave up before the receipt", SenderStops::beforeTheReceipt, false},
                          Case{"gave up after the receipt", SenderStops::afterTheReceipt, false},
                          Case{"gave its word", SenderStops::afterItsWord, true},
                          Case{"gave its word after the program gave up", SenderStops::afterTheProgramGaveUp, false}}, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        SingleInstance first(dir.filePath(QStringLiteral("instance")));
        first.setServerLimits({4, 32, 300, 100});
        ASSERT_EQ(first.start({}), SingleInstance::Role::primary) << first.error().toStdString();
        QSignalSpy received(&first, &SingleInstance::argumentsReceived);
        const QStringList arguments{QStringLiteral("--toggle"), QString::fromLatin1(c.name)};
        auto sender = std::async(std::launch::async, [&] { return sendAndStop(first.socketPath(), arguments, c.stop); });
        // The sender has stopped and the running program is done with the connection.
        ASSERT_TRUE(waitFor([&] { return sender.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        const bool wordWritten = sender.get();
        ASSERT_TRUE(waitFor([&] { return first.openConnectionCount() == 0; }));
        EXPECT_EQ(wordWritten, c.acted) << "the sender knows whether it was delivered";
        ASSERT_EQ(received.size(), c.acted ? 1 : 0);
        if (c.acted) {
            EXPECT_EQ(received.first().first().toStringList(), arguments);
        }
    });
}

TEST(SingleInstance, TheServerListensAgainWhenItsSocketIsRemoved)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("instance"));
    SingleInstance first(folder);
    first.setServerLimits({4, 32, 2000, 100});
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);
    ASSERT_TRUE(QFile::remove(first.socketPath()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(first.socketPath()); }, faultDeadlineMs));
    QString error;
    EXPECT_EQ(startBeside(folder, {QStringLiteral("again")}, error), SingleInstance::Role::secondary) << error.toStdString();
    ASSERT_TRUE(!received.isEmpty() || received.wait(3000));
    EXPECT_EQ(received.last().first().toStringList(), QStringList{QStringLiteral("again")});
}

}  // namespace
