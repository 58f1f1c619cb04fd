// The application's side of the helper: the private verified copy, one helper run per operation, and
// the session storage on top of it, through the real helper and a real gnome-keyring.
#include "HelperTestSupport.h"
#include "PrivateKeyring.h"

#include "Inkbay/Cloud/Keychain/KeychainBrokerStorage.h"
#include "Inkbay/Cloud/Keychain/LegacySessionKeychainStorage.h"
#include "Inkbay/Cloud/Keychain/QuietKeychainStorage.h"
#include "Inkbay/Platform/Bytes.h"
#include "Inkbay/Platform/Json.h"
#include "TableRows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Inkbay;

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A file that can't be opened reads as empty, the same as an empty file, so a test that needs
    // the difference has to check existence itself.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t modeOf(const QString &path)
{
    struct stat info {};
    // lstat describes a link itself, not its target. The mask 07777 keeps the setuid, setgid and
    // sticky bits along with the permissions, and a failed call gives mode_t(-1), which no masked
    // mode can equal.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : mode_t(-1);
}

// The error code of whatever `operation` throws; none when it succeeds.
std::optional<Error> thrownError(const std::function<void()> &operation)
{
    // Other exception types pass straight through to the caller, so an unexpected one is not
    // mistaken for success.
    try {
        operation();
    } catch (const Error &error) {
        return error;
    }
    return std::nullopt;
}

// Gives each test an empty library folder of its own, so the first operation has to install the
// helper copy anew. The keyring, in contrast, is shared by the whole process, and its contents
// outlive a test.
class KeychainBroker : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(QStringLiteral(TEST_KEYCHAIN_HELPER))) << "build the target QuillnestKeychainHelperForTests";
        ASSERT_TRUE(library.isValid());
        // shared() also puts the bus address into this process's environment, so it has to come
        // before the broker call below.
        PrivateKeyring &keyring = PrivateKeyring::shared();
        ASSERT_TRUE(keyring.isRunning()) << keyring.failure().toStdString();
        // An item left by an earlier test would break those that expect an empty start. Removing
        // an item that isn't there does not throw, so this also works in the first test.
        broker().remove(sessionAccount);
    }

    KeychainHelperLocations locations(const QString &shipped = QStringLiteral(TEST_KEYCHAIN_HELPER)) const
    {
        return {shipped, library.path()};
    }
    // Successive calls build separate storage objects over the same library folder, much like
    // application restarts that find the copy made earlier.
    KeychainBrokerStorage broker(const QString &shipped = QStringLiteral(TEST_KEYCHAIN_HELPER)) const
    {
        return KeychainBrokerStorage(sessionService, locations(shipped));
    }
    QString copyFolder(const QString &shipped = QStringLiteral(TEST_KEYCHAIN_HELPER)) const
    {
        // The folder is named after the SHA-256 of the shipped helper's bytes, so a helper that
        // differs in one byte gets a different folder.
        return library.filePath(QStringLiteral("KeychainBroker/") + sha256Hex(fileBytes(shipped)));
    }

    QTemporaryDir library;
};

TEST_F(KeychainBroker, FirstOperationInstallsAPrivateCopyAndRoundTripsThroughTheKeyring)
{
    QTemporaryDir fresh;
    // The folder "Quillnest" does not exist yet inside the temporary one, so the storage has to
    // create the whole path.
    KeychainBrokerStorage storage(sessionService, {QStringLiteral(TEST_KEYCHAIN_HELPER), fresh.filePath(QStringLiteral("Quillnest"))});
    EXPECT_EQ(storage.retrieve(sessionAccount), std::nullopt);

    const QString folder = fresh.filePath(QStringLiteral("Quillnest/KeychainBroker/")) + sha256Hex(fileBytes(QStringLiteral(TEST_KEYCHAIN_HELPER)));
    const QString copy = folder + QStringLiteral("/QuillnestKeychainHelper");
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    EXPECT_EQ(modeOf(copy), mode_t(0700));
    EXPECT_EQ(fileBytes(copy), fileBytes(QStringLiteral(TEST_KEYCHAIN_HELPER)));
    // Hidden files are listed too, so a temporary file left over from the copying would make this
    // fail.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("QuillnestKeychainHelper")});

    // The literal holds ten bytes, and the length 11 adds its terminating zero. The value
    // therefore starts and ends with a zero byte and contains 0xff, which is never valid UTF-8:
    // treating it as text on the way would cut or change it.
    const QByteArray session("\x00\x01session\xff", 11);
    storage.store(sessionAccount, session);
    EXPECT_EQ(storage.retrieve(sessionAccount), session);
    // Reading with a separate tool shows that the item really is in the keyring under these two
    // attributes, which a round trip through the broker alone could not prove.
    const auto lookup = PrivateKeyring::shared().secretTool(
        {QStringLiteral("lookup"), QStringLiteral("service"), sessionService, QStringLiteral("account"), sessionAccount});
    EXPECT_EQ(lookup.output, session);

    storage.remove(sessionAccount);
    EXPECT_EQ(storage.retrieve(sessionAccount), std::nullopt);
    // Removing an item that is already gone counts as success.
    EXPECT_NO_THROW(storage.remove(sessionAccount));
}

TEST_F(KeychainBroker, CopyIsReusedAndANewHelperGetsAFolderOfItsOwn)
{
    broker().retrieve(sessionAccount);
    const QString firstCopy = copyFolder() + QStringLiteral("/QuillnestKeychainHelper");
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(firstCopy).constData(), &before), 0);
    broker().retrieve(sessionAccount);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(firstCopy).constData(), &after), 0);
    // An equal inode number shows that the second operation did not put a new file in place of the
    // first copy.
    EXPECT_EQ(before.st_ino, after.st_ino);

    // A newer helper: the same program with different bytes, hence a different digest.
    QTemporaryDir shipped;
    const QString newer = shipped.filePath(QStringLiteral("QuillnestKeychainHelper"));
    QFile file(newer);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Bytes after the end of an ELF program do not affect how it runs, so this helper still works
    // while its digest differs.
    file.write(fileBytes(QStringLiteral(TEST_KEYCHAIN_HELPER)) + QByteArray("newer build"));
    // Closing flushes the buffered bytes. The digest and the copy are both made from the file on
    // disk, so it has to be complete first.
    file.close();
    // Stored through the newer copy and read through the older one: both reach the same keyring
    // item, so a saved session survives a change of helper.
    broker(newer).store(sessionAccount, QByteArray("through the newer copy"));
    EXPECT_EQ(broker().retrieve(sessionAccount), QByteArray("through the newer copy"));
    EXPECT_TRUE(QFile::exists(copyFolder(newer) + QStringLiteral("/QuillnestKeychainHelper")));
    EXPECT_TRUE(QFile::exists(firstCopy));
}

// A copy that is not exactly the shipped helper, private to this user, is never run, and is left as
// it was found.
TEST_F(KeychainBroker, TamperedCopyIsRefusedAndLeftInPlace)
{
    struct Tampering {
        const char *name;
        std::function<void(const QString &folder, const QString &copy)> apply;
    };
    // Each row spoils one property of a good copy: its content, its mode, its file type or the
    // mode of its folder.
    const std::vector<Tampering> tamperings = {
        {"replaced by another program",
         [](const QString &, const QString &copy) {
             // QFile::copy does not overwrite, so the old copy has to go first. The mode is then
             // set to 0700, which leaves the content as the reason for refusal.
             QFile::remove(copy);
             QFile::copy(QStringLiteral(FAKE_KEYCHAIN_HELPER), copy);
             ::chmod(QFile::encodeName(copy).constData(), 0700);
         }},
        {"readable by others", [](const QString &, const QString &copy) { ::chmod(QFile::encodeName(copy).constData(), 0755); }},
        {"a link to the shipped helper",
         [](const QString &, const QString &copy) {
             // QFile::link makes a symbolic link. Reading through it gives exactly the shipped
             // bytes, so comparing digests alone would accept it.
             QFile::remove(copy);
             QFile::link(QStringLiteral(TEST_KEYCHAIN_HELPER), copy);
         }},
        {"folder writable by others", [](const QString &folder, const QString &) { ::chmod(QFile::encodeName(folder).constData(), 0757); }},
    };
    forEachRow(tamperings, [&](const Tampering &tampering) {
        SCOPED_TRACE(tampering.name);
        QTemporaryDir fresh;
        KeychainBrokerStorage storage(sessionService, {QStringLiteral(TEST_KEYCHAIN_HELPER), fresh.path()});
        // This installs the copy and shows that it works, so the later failure comes from the
        // tampering.
        storage.store(sessionAccount, QByteArray("stored"));
        const QString folder = fresh.filePath(QStringLiteral("KeychainBroker/")) + sha256Hex(fileBytes(QStringLiteral(TEST_KEYCHAIN_HELPER)));
        const QString copy = folder + QStringLiteral("/QuillnestKeychainHelper");
        tampering.apply(folder, copy);
        // Read after the tampering, so the comparison at the end shows that the refusal neither
        // repaired nor replaced the file.
        const QByteArray tampered = fileBytes(copy);

        const auto error = thrownError([&] { storage.retrieve(sessionAccount); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), QStringLiteral("OSStatus"));
        EXPECT_EQ(error->code(), -25293);
        EXPECT_EQ(fileBytes(copy), tampered);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    });
}

// Runs the same storage with a scripted program as the shipped helper. The tests choose its
// behaviour through the account key, such as "status:0", "value" or "hang", and count its starts
// through a log file named in the environment.
class FakeHelper : public KeychainBroker {
protected:
    void SetUp() override
    {
        KeychainBroker::SetUp();
        // The log lies in the test's own library folder, so the count begins at zero in every
        // test.
        log = library.filePath(QStringLiteral("starts.log"));
        qputenv("FAKE_KEYCHAIN_HELPER_LOG", QFile::encodeName(log));
    }
    // The variable belongs to the whole process and would otherwise still be set for the tests
    // that follow.
    void TearDown() override { qunsetenv("FAKE_KEYCHAIN_HELPER_LOG"); }

    // One line in the log stands for one start. A log that was never created reads as empty and
    // counts as 0.
    int starts() const { return int(fileBytes(log).count('\n')); }

    QString log;
};

TEST_F(FakeHelper, OversizeRequestIsRefusedBeforeAnyProcessStarts)
{
    KeychainBrokerStorage storage = broker(QStringLiteral(FAKE_KEYCHAIN_HELPER));
    // The value alone is 786432 bytes, which is 768 KiB. A helper can answer with -50 as well, as
    // the next test shows, so it is the empty log that proves the refusal came before any start.
    const auto error = thrownError([&] { storage.store(QStringLiteral("status:0"), QByteArray(786432, 'x')); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -50);
    EXPECT_EQ(starts(), 0);

    // The same storage with a small value does start the helper once, so the zero above was not
    // caused by a log that doesn't work.
    EXPECT_NO_THROW(storage.store(QStringLiteral("status:0"), QByteArray(1000, 'x')));
    EXPECT_EQ(starts(), 1);
}

TEST_F(FakeHelper, ResponsesBecomeResultsOrErrors)
{
    KeychainBrokerStorage storage = broker(QStringLiteral(FAKE_KEYCHAIN_HELPER));
    // The status -25300 means that there is no such item: retrieve turns it into an empty result,
    // and remove treats it as done.
    EXPECT_EQ(storage.retrieve(QStringLiteral("status:-25300")), std::nullopt);
    EXPECT_NO_THROW(storage.remove(QStringLiteral("status:-25300")));
    EXPECT_EQ(storage.retrieve(QStringLiteral("value")), QByteArray("fake"));

    // Other failure statuses keep their number as the error code while the text stays the same:
    // the key "status:-25308" gives an error with code -25308 and the common sentence.
    forEachRow({-25308, -25293, -50, -25291}, [&](const qint32 status) {
        SCOPED_TRACE(status);
        const auto error = thrownError([&] { storage.store(QStringLiteral("status:%1").arg(status), QByteArray("x")); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), QStringLiteral("OSStatus"));
        EXPECT_EQ(error->code(), status);
        EXPECT_EQ(error->description(), QStringLiteral("Quillnest couldn’t access your saved account. Your notes remain safe on this computer."));
    });
    // Output that is not a response must not pass for a missing item, so it surfaces as a decoding
    // error.
    for (const char *key : {"silent", "garbage"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(storage.retrieve(QString::fromLatin1(key)), JsonDecodeError);
    }
}

TEST_F(FakeHelper, HelperThatDoesNotAnswerIsStopped)
{
    // Built directly because broker() takes no time limit. With 300 ms the test need not wait for
    // the default one.
    KeychainBrokerStorage storage(sessionService, locations(QStringLiteral(FAKE_KEYCHAIN_HELPER)), std::chrono::milliseconds(300));
    QElapsedTimer timer;
    timer.start();
    const auto error = thrownError([&] { storage.retrieve(QStringLiteral("hang")); });
    ASSERT_TRUE(error);
    // The user sees the one sentence of every keychain failure, not a system error text.
    EXPECT_EQ(error->domain(), QStringLiteral("OSStatus"));
    EXPECT_EQ(error->code(), -25291);
    EXPECT_EQ(error->description(), QStringLiteral("Quillnest couldn’t access your saved account. Your notes remain safe on this computer."));
    // The bound is generous for slow machines: it leaves 4.7 seconds beyond the limit of 300 ms.
    EXPECT_LT(timer.elapsed(), 5000);
}

// An existing copy folder that is ours and that nobody else can write to is taken back to 0700 and
// used; one that others can write to, or that belongs to someone else, is refused and left as it is.
TEST_F(KeychainBroker, CopyFolderModesAreRepairedOrRefused)
{
    struct Case {
        mode_t mode;
        bool accepted;
    };
    // The write bits for group and others decide: 0755 & 022 is 0 and accepted, while 0720 & 022
    // is 020 and 0702 & 022 is 002, both refused. The row 0500 covers a folder its owner can't
    // write to, and 02755 one with an extra setgid bit.
    const Case cases[] = {
        {0755, true}, {0750, true}, {0711, true}, {0500, true}, {02755, true},
        {0775, false}, {0757, false}, {0777, false}, {0720, false}, {0702, false},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(QString::number(c.mode, 8).toStdString());
        QTemporaryDir fresh;
        KeychainBrokerStorage storage(sessionService, {QStringLiteral(TEST_KEYCHAIN_HELPER), fresh.path()});
        storage.store(sessionAccount, QByteArray("stored"));
        const QString folder = fresh.filePath(QStringLiteral("KeychainBroker/")) + sha256Hex(fileBytes(QStringLiteral(TEST_KEYCHAIN_HELPER)));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.mode), 0);
        // Read back from the disk, so the refused case compares with the mode the folder really
        // had.
        const mode_t set = modeOf(folder);
        if (c.accepted) {
            // The repair happens during this operation, so the mode is checked after it.
            EXPECT_EQ(storage.retrieve(sessionAccount), QByteArray("stored"));
            EXPECT_EQ(modeOf(folder), mode_t(0700));
        } else {
            const auto error = thrownError([&] { storage.retrieve(sessionAccount); });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), -25293);
            EXPECT_EQ(modeOf(folder), set);
        }
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    });
    // Without root the rows above have already run, and a failure there still counts, but the test
    // as a whole is reported as skipped.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder of another owner needs root to make";
    QTemporaryDir fresh;
    KeychainBrokerStorage storage(sessionService, {QStringLiteral(TEST_KEYCHAIN_HELPER), fresh.path()});
    storage.store(sessionAccount, QByteArray("stored"));
    const QString folder = fresh.filePath(QStringLiteral("KeychainBroker/")) + sha256Hex(fileBytes(QStringLiteral(TEST_KEYCHAIN_HELPER)));
    // The mode is still 0700 here, so ownership is the one thing that can cause the refusal.
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    const auto error = thrownError([&] { storage.retrieve(sessionAccount); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -25293);
    ::chown(QFile::encodeName(folder).constData(), 0, 0);
}

// The same through the application's side: the sentence of every keychain failure, within seconds.
TEST_F(KeychainBroker, KeyringThatNeverAnswersFailsWithTheKeychainSentence)
{
    // Set from inside the body, because the helper function returns just the time. It stays empty
    // if the stalled service can't start, since the body is then never run.
    std::optional<Error> error;
    const qint64 elapsed = millisecondsWithStalledKeyring([&] { error = thrownError([&] { broker().retrieve(sessionAccount); }); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), QStringLiteral("OSStatus"));
    EXPECT_EQ(error->code(), -25291);
    EXPECT_EQ(error->description(), QStringLiteral("Quillnest couldn’t access your saved account. Your notes remain safe on this computer."));
    // A quick error would come from something other than the stall, so a lower bound is needed as
    // well as an upper one.
    EXPECT_GE(elapsed, 5000) << "the service did not stall: the test proves nothing";
    EXPECT_LT(elapsed, 12000);
}

// Through the broker the shipped helper refuses this test program, even when it quits before the
// request is fully written.
TEST_F(KeychainBroker, ShippedHelperRefusesTheTestProgram)
{
    KeychainBrokerStorage storage = broker(QStringLiteral(SHIPPED_KEYCHAIN_HELPER));
    // The larger size stays below the 786432 bytes that are refused before any start, so the
    // helper does run. Both sizes must end in the same refusal, not in a write error for the
    // larger one.
    forEachRow({qsizetype(10), qsizetype(700000)}, [&](const qsizetype size) {
        SCOPED_TRACE(size);
        const auto error = thrownError([&] { storage.store(sessionAccount, QByteArray(size, 'v')); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), -25293);
    });
}

TEST_F(KeychainBroker, SessionStorageKeepsTheSessionInTheKeyring)
{
    // The older storage gets a service name of its own, different from the one the broker uses.
    QuietKeychainStorage storage(std::make_shared<KeychainBrokerStorage>(broker()),
                                 std::make_shared<LegacySessionKeychainStorage>(QStringLiteral("com.orvane.quillnest.auth")));
    const QString key = QStringLiteral("sb-project-auth-token");
    const QByteArray session(R"({"access_token":"secret","refresh_token":"also secret"})");

    EXPECT_EQ(storage.retrieve(key), std::nullopt);
    storage.store(key, session);
    EXPECT_EQ(storage.retrieve(key), session);
    // New objects hold nothing in memory, so the session they return has to come from the keyring.
    EXPECT_EQ(QuietKeychainStorage(std::make_shared<KeychainBrokerStorage>(broker()),
                                   std::make_shared<LegacySessionKeychainStorage>(QStringLiteral("com.orvane.quillnest.auth")))
                  .retrieve(key),
              session);

    // Reads the raw item below the session storage. All keys share this single item, a JSON object
    // with a version and a "values" object that maps each key to its bytes.
    const auto item = broker().retrieve(sessionAccount);
    ASSERT_TRUE(item);
    const Json::Reader state(Json::parseObject(*item));
    EXPECT_EQ(state.integer(QStringLiteral("version")), 1);
    EXPECT_EQ(Json::Reader(state.childObject(QStringLiteral("values"))).bytes(key), session);

    storage.remove(key);
    EXPECT_EQ(storage.retrieve(key), std::nullopt);
    // Removing a key rewrites the item instead of deleting it, which is why the result can be
    // dereferenced: "values" becomes empty and "removed" lists the key.
    const Json::Reader removed(Json::parseObject(*broker().retrieve(sessionAccount)));
    EXPECT_TRUE(removed.childObject(QStringLiteral("values")).isEmpty());
    EXPECT_EQ(removed.array(QStringLiteral("removed")), QJsonArray{key});
}

}  // namespace
