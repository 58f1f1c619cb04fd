/*
 * Checks a settings store kept as a JSON file, mostly by writing through one store and reading the
 * path again through a second, so that the answers come from disk and not from memory. The first
 * tests cover typed values, batches and files that cannot be loaded: a writable store moves them
 * aside and starts empty, a read-only one reports them and touches nothing. The rest cover values
 * that do not fit their declared type, and settings folders reached through a link. Each test
 * works in a temporary folder, and failures are read from loadProblem and lastWriteError.
 */
#include "Inkbay/Platform/BoundedFile.h"
#include "Inkbay/Platform/UserDefaults.h"

#include "../common/HostileFiles.h"
#include "../common/TestFiles.h"
#include "TableRows.h"
#include "LinkedFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace Inkbay;

TEST(UserDefaults, ValuesPersistWithTheirTypes)
{
    QTemporaryDir dir;
    // The folder sub does not exist yet, so the first write has to create it for lastWriteError to
    // stay empty.
    const QString path = dir.filePath(QStringLiteral("sub/Inkbay.json"));
    {
        UserDefaults d(path);
        d.setBool(QStringLiteral("b"), true);
        d.setInteger(QStringLiteral("i"), -42);
        d.setDouble(QStringLiteral("d"), 0.1);
        d.setString(QStringLiteral("s"), QStringLiteral("héllo"));
        // The length is given because the first byte is zero: taken as a C string the data would
        // be empty.
        d.setData(QStringLiteral("x"), QByteArray("\0\1\2", 3));
        d.setDate(QStringLiteral("t"), Timestamp{12.5});
        EXPECT_TRUE(d.lastWriteError().isEmpty());
    }
    UserDefaults d(path);
    EXPECT_EQ(d.boolValue(QStringLiteral("b")), true);
    EXPECT_EQ(d.integerValue(QStringLiteral("i")), -42);
    EXPECT_EQ(d.doubleValue(QStringLiteral("d")), 0.1);
    EXPECT_EQ(d.stringValue(QStringLiteral("s")), QStringLiteral("héllo"));
    EXPECT_EQ(d.dataValue(QStringLiteral("x")), QByteArray("\0\1\2", 3));
    EXPECT_EQ(d.dateValue(QStringLiteral("t")), Timestamp{12.5});

    // A value of another type reads as absent.
    EXPECT_FALSE(d.integerValue(QStringLiteral("b")).has_value());
    EXPECT_FALSE(d.stringValue(QStringLiteral("i")).has_value());
    // Even -42, which a double could hold exactly, is not converted; the type it was stored with
    // decides.
    EXPECT_FALSE(d.doubleValue(QStringLiteral("i")).has_value());

    d.remove(QStringLiteral("b"));
    EXPECT_FALSE(UserDefaults(path).contains(QStringLiteral("b")));
}

// Changes made in a batch reach the file together when the outermost batch ends; until then the store
// answers with them and the file holds what it held.
TEST(UserDefaults, ABatchWritesItsChangesOnceWhenItEnds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Inkbay.json"));
    UserDefaults d(path);
    d.setBool(QStringLiteral("before"), true);
    // Opens a new store for each question, so the answer comes from the file and not from what d
    // holds in memory.
    const auto onDisk = [&](const char *key) { return UserDefaults(path).contains(QString::fromLatin1(key)); };
    {
        UserDefaults::Batch outer(d);
        d.setInteger(QStringLiteral("first"), 1);
        {
            UserDefaults::Batch inner(d);
            d.setString(QStringLiteral("second"), QStringLiteral("two"));
        }
        // The inner batch has ended but the outer one is open, so this removal is held back too
        // and the file still has the key.
        d.remove(QStringLiteral("before"));
        EXPECT_EQ(d.integerValue(QStringLiteral("first")), 1);
        EXPECT_EQ(d.stringValue(QStringLiteral("second")), QStringLiteral("two"));
        EXPECT_FALSE(onDisk("first")) << "written before the batch ended";
        EXPECT_FALSE(onDisk("second")) << "written when the inner batch ended";
        EXPECT_TRUE(onDisk("before"));
    }
    EXPECT_TRUE(onDisk("first"));
    EXPECT_TRUE(onDisk("second"));
    EXPECT_FALSE(onDisk("before"));
    EXPECT_TRUE(d.lastWriteError().isEmpty());
    // After the batch, each change is written at once again.
    d.setBool(QStringLiteral("after"), true);
    EXPECT_TRUE(onDisk("after"));
}

TEST(UserDefaults, UnreadableFileIsKeptAside)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Inkbay.json"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{not json");
    }
    UserDefaults d(path);
    EXPECT_TRUE(d.keys().isEmpty());
    // A change is made before the checks below, so they also show that writing the new file
    // neither clears the load problem nor touches the bytes set aside.
    d.setBool(QStringLiteral("k"), false);
    ASSERT_TRUE(d.loadProblem());
    ASSERT_TRUE(d.loadProblem()->setAsidePath);
    QFile aside(*d.loadProblem()->setAsidePath);
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{not json"));
}

// A store over the thing `kind` puts at `path`, made within a few seconds or the test program fails.
static std::unique_ptr<UserDefaults> openPromptly(const HostileFiles::Kind &kind, const QString &path, UserDefaults::Access access)
{
    std::unique_ptr<UserDefaults> store;
    HostileFiles::mustEndWithin(20, kind.name, [&] { store = std::make_unique<UserDefaults>(path, access); });
    return store;
}

// Whatever stands where the settings file should be, the store starts at once and empty, moves the
// thing aside (never following a link into what it names) and writes a fresh file on the next change.
TEST(UserDefaults, AnUnusableFileIsMovedAsideAndTheStoreStartsEmpty)
{
    forEachRow(HostileFiles::kinds(BoundedFile::settingsCap + 1), [&](const HostileFiles::Kind &kind) {
        SCOPED_TRACE(kind.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("com.orvane.quillnest.json"));
        ASSERT_TRUE(kind.make(path));
        const QString before = HostileFiles::describe(path);
        const auto d = openPromptly(kind, path, UserDefaults::Access::readWrite);
        EXPECT_TRUE(d->keys().isEmpty());
        ASSERT_TRUE(d->loadProblem());
        EXPECT_TRUE(d->loadProblem()->description.contains(path)) << d->loadProblem()->description.toStdString();
        ASSERT_TRUE(d->loadProblem()->setAsidePath);
        const QString aside = *d->loadProblem()->setAsidePath;
        EXPECT_TRUE(aside.startsWith(path + QStringLiteral(".bad-"))) << aside.toStdString();
        EXPECT_EQ(HostileFiles::describe(aside), before) << "moved as it was";
        // Loading leaves nothing at the path; the new file appears only with the first change,
        // made below.
        EXPECT_EQ(HostileFiles::describe(path), QStringLiteral("absent"));

        d->setBool(QStringLiteral("InkbayPinned"), true);
        EXPECT_TRUE(d->lastWriteError().isEmpty()) << d->lastWriteError().toStdString();
        const UserDefaults again(path);
        EXPECT_EQ(again.boolValue(QStringLiteral("InkbayPinned")), true);
        EXPECT_FALSE(again.loadProblem());
    });
}

TEST(UserDefaults, ASecondBadFileNeverReplacesTheFirstOneSetAside)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    QStringList asides;
    // The path is free again in each round because the store before moved its file away. All three
    // rounds can fall in the same second, while the time in the name has no finer part, so the
    // stamp alone cannot keep the names apart.
    for (const char *bytes : {"first", "second", "third"}) {
        ASSERT_TRUE(HostileFiles::write(path, bytes));
        const UserDefaults d(path);
        ASSERT_TRUE(d.loadProblem() && d.loadProblem()->setAsidePath);
        asides.append(*d.loadProblem()->setAsidePath);
    }
    asides.removeDuplicates();
    ASSERT_EQ(asides.size(), 3);
    EXPECT_EQ(TestFiles::readFile(asides[0]), QByteArray("first"));
    EXPECT_EQ(TestFiles::readFile(asides[2]), QByteArray("third"));
    // The time is passed in here, so the expected name is fixed: 7:24:05 UTC becomes T072405Z,
    // with two digits for each part.
    EXPECT_EQ(UserDefaults::setAsidePathFor(path, QDateTime(QDate(2026, 12, 15), QTime(7, 24, 5), Qt::UTC)),
              path + QStringLiteral(".bad-20261215T072405Z"));
}

// Another installation's file is only read: whatever it is, it stays where and as it is.
TEST(UserDefaults, AReadOnlyStoreLeavesItsFileAlone)
{
    forEachRow(HostileFiles::kinds(BoundedFile::settingsCap + 1), [&](const HostileFiles::Kind &kind) {
        SCOPED_TRACE(kind.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("com.local.inkbay.json"));
        ASSERT_TRUE(kind.make(path));
        const QString before = HostileFiles::describe(path);
        const auto d = openPromptly(kind, path, UserDefaults::Access::readOnly);
        ASSERT_TRUE(d->loadProblem());
        // The problem is reported without a path set aside, and the change below fails with an
        // error instead of replacing the file.
        EXPECT_FALSE(d->loadProblem()->setAsidePath);
        d->setBool(QStringLiteral("k"), true);
        EXPECT_FALSE(d->lastWriteError().isEmpty());
        EXPECT_EQ(HostileFiles::describe(path), before);
        // QDir::System keeps entries such as pipes, sockets and dangling links in the listing,
        // which would otherwise be left out. A single name also shows that no .bad- copy was made
        // beside the file.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList{QStringLiteral("com.local.inkbay.json")});
    });
}

// Each declared type holding a value of another kind reads as absent through every reader: a reader
// never makes a value up (a fraction read as the integer 0, say).
TEST(UserDefaults, AValueThatDoesNotMatchItsDeclaredTypeReadsAsAbsent)
{
    // Each pair holds a raw JSON value and the declared types, separated by spaces, under which it
    // is readable. 5 serves as integer, double and date, while 1.5 is no integer and 1e300 lies
    // far outside the range of one.
    const QList<QPair<const char *, const char *>> values{
        {"true", "bool"}, {"5", "integer double date"}, {"1.5", "double date"}, {"1e300", "double date"},
        {"\"eWVz\"", "string data"}, {"\"yes\"", "string"}, {"\"%%\"", "string"}, {"[1]", ""}, {"{\"a\": 1}", ""}, {"null", ""},
    };
    const QStringList types{QStringLiteral("bool"), QStringLiteral("integer"), QStringLiteral("double"),
                            QStringLiteral("string"), QStringLiteral("data"), QStringLiteral("date")};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("typed.json"));
    // Every type is paired with every value, 6 x 10 = 60 entries, keyed by type and position:
    // integer-2 is declared integer and holds 1.5, so it must read as absent.
    QByteArray json = "{";
    for (const QString &type : types)
        for (int i = 0; i < values.size(); ++i)
            json += QStringLiteral("\"%1-%2\": {\"type\": \"%1\", \"value\": %3},").arg(type).arg(i).arg(QString::fromLatin1(values[i].first)).toUtf8();
    // Drops the comma after the last entry, which JSON does not allow.
    json.chop(1);
    json += "}";
    ASSERT_TRUE(HostileFiles::write(path, json));
    const UserDefaults d(path);
    // Values that do not fit their type are not a load problem: the file as a whole is still
    // accepted.
    ASSERT_FALSE(d.loadProblem());
    for (const QString &type : types)
        for (int i = 0; i < values.size(); ++i) {
            const QString key = QStringLiteral("%1-%2").arg(type).arg(i);
            SCOPED_TRACE(key.toStdString() + " holding " + values[i].first);
            const bool matches = QString::fromLatin1(values[i].second).split(u' ').contains(type);
            // All six readers are tried on each key. The conditions ask whether an optional holds
            // a value, not whether that value is true or nonzero, so a stored false or 0 would
            // count as readable too.
            const QStringList readable = [&] {
                QStringList found;
                if (d.boolValue(key)) found.append(QStringLiteral("bool"));
                if (d.integerValue(key)) found.append(QStringLiteral("integer"));
                if (d.doubleValue(key)) found.append(QStringLiteral("double"));
                if (d.stringValue(key)) found.append(QStringLiteral("string"));
                if (d.dataValue(key)) found.append(QStringLiteral("data"));
                if (d.dateValue(key)) found.append(QStringLiteral("date"));
                return found;
            }();
            EXPECT_EQ(readable, matches ? QStringList{type} : QStringList());
        }
}

// The settings file's folder is judged as every folder of the program's: behind a link of another
// user's (to their folder open to all) nothing is made and the write names the link, while the user's
// own link is followed and the settings are written where it leads.
TEST(UserDefaults, TheSettingsFolderBehindAnotherUsersLinkIsRefusedAndTheUsersOwnLinkFollowed)
{
    if (const auto why = whyNoOtherUsersLink())
        GTEST_SKIP() << *why;
    for (const bool theirs : {true, false}) {
        const char *name = theirs ? "another user's link" : "the user's own link";
        QTemporaryDir dir;
        const auto folder = linkedFolder(dir, QStringLiteral("config"), theirs);
        ASSERT_TRUE(folder) << name;
        const QString &target = folder->target, &link = folder->link;
        // The path runs through the link, and the last folder in it does not exist yet, so a write
        // that is let through has to create that folder in the target.
        UserDefaults defaults(QDir(link).filePath(QStringLiteral("Quillnest/settings.json")));
        defaults.setBool(QStringLiteral("Key"), true);
        // Hidden entries are listed as well, so a leftover temporary file with a leading dot would
        // count as something made.
        const QStringList made = QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (theirs) {
            EXPECT_TRUE(made.isEmpty()) << name << ": " << made.join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(defaults.lastWriteError().contains(link)) << name << ": " << defaults.lastWriteError().toStdString();
            EXPECT_TRUE(defaults.lastWriteError().contains(QStringLiteral("belongs to another user")))
                << name << ": " << defaults.lastWriteError().toStdString();
        } else {
            EXPECT_TRUE(defaults.lastWriteError().isEmpty()) << name << ": " << defaults.lastWriteError().toStdString();
            EXPECT_TRUE(QFile::exists(QDir(target).filePath(QStringLiteral("Quillnest/settings.json")))) << name;
        }
    }
}
