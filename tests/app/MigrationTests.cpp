/*
 * Runs the migration from an older installation in temporary folders and checks what reaches the
 * current one: library files, settings and the report of settings left out. The older side is laid
 * out first, as files and as a settings file, then the migration runs once or twice, and the
 * current folder and defaults are read back. Whether the current folder and its library.json
 * already exist decides how much is copied. Blocked folders, links and unusable settings files
 * cover the ways it can fail. The last test checks the notices about the start, which need no
 * files.
 */
#include "Inkbay/App/Core/InstallationMigration.h"
#include "Inkbay/App/Core/StartNotices.h"
#include "Inkbay/Platform/BoundedFile.h"
#include "Inkbay/Platform/Error.h"
#include "Inkbay/Library/SettingKeys.h"

#include "../common/HostileFiles.h"
#include "../common/TestFiles.h"
#include "TableRows.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Inkbay;
using namespace TestFiles;

namespace {

// Both installations share one temporary directory: data/Inkbay is the older folder,
// data/Quillnest the current one, and the two settings files lie beside data. Keep dir declared
// before defaults, which builds its path from it; members are destroyed in reverse, so the
// directory is removed last. Neither library folder exists until a test puts something there.
struct MigrationFixture {
    QTemporaryDir dir;
    QString data() const { return dir.filePath(QStringLiteral("data")); }
    QString older(const QString &name = {}) const { return QDir(data() + QStringLiteral("/Inkbay")).filePath(name); }
    // Without a name this is the path of the folder itself, which tests use to ask whether it was
    // made or to put a plain file in its place.
    QString current(const QString &name = {}) const { return QDir(data() + QStringLiteral("/Quillnest")).filePath(name); }
    QString olderDefaults() const { return dir.filePath(QStringLiteral("com.local.inkbay.json")); }
    UserDefaults defaults{dir.filePath(QStringLiteral("current.json"))};

    // Makes the missing parent folders but not the path itself, so put(current(), ...) leaves a
    // file where the migration wants a folder.
    void put(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        writeFile(path, bytes);
    }
    // Returns one line for each problem met in the older settings. A library folder that cannot be
    // made is not in that list but thrown as Error.
    QStringList migrate() { return InstallationMigration::migrateIfNeeded(defaults, data(), olderDefaults()); }
};

TEST(InstallationMigration, NoCurrentFolderCopiesTheWholeOlderFolder)
{
    MigrationFixture f;
    f.put(f.older(QStringLiteral("library.json")), "older library");
    f.put(f.older(QStringLiteral("Assets/a.png")), "image");
    // With no Quillnest folder yet, everything is brought over, files in subfolders included.
    f.migrate();
    EXPECT_EQ(readFile(f.current(QStringLiteral("library.json"))), QByteArray("older library"));
    EXPECT_EQ(readFile(f.current(QStringLiteral("Assets/a.png"))), QByteArray("image"));
    EXPECT_EQ(readFile(f.older(QStringLiteral("library.json"))), QByteArray("older library")) << "the older one stays";
}

TEST(InstallationMigration, AnExistingCurrentFolderGetsOnlyTheLibraryFile)
{
    MigrationFixture f;
    f.put(f.older(QStringLiteral("library.json")), "older library");
    f.put(f.older(QStringLiteral("Assets/a.png")), "image");
    // This file is what makes the current folder exist before the run. The migration then adds the
    // missing library.json only and leaves Assets behind.
    f.put(f.current(QStringLiteral("library.sqlite")), "database");
    f.migrate();
    EXPECT_EQ(readFile(f.current(QStringLiteral("library.json"))), QByteArray("older library"));
    EXPECT_FALSE(QFile::exists(f.current(QStringLiteral("Assets/a.png"))));
    EXPECT_EQ(readFile(f.current(QStringLiteral("library.sqlite"))), QByteArray("database"));
}

TEST(InstallationMigration, NothingIsCopiedOverACurrentLibraryOrWithoutAnOlderOne)
{
    MigrationFixture f;
    f.put(f.older(QStringLiteral("library.json")), "older, even if newer");
    // A library.json in the current folder is enough to stop the copy, whatever the older one
    // holds.
    f.put(f.current(QStringLiteral("library.json")), "current");
    f.migrate();
    EXPECT_EQ(readFile(f.current(QStringLiteral("library.json"))), QByteArray("current"));

    MigrationFixture g;
    // An older folder without library.json counts as no older library. Not even an empty current
    // folder may be left: a later run would take it for an existing one and bring only
    // library.json, not the whole folder.
    g.put(g.older(QStringLiteral("notes.txt")), "not a library");
    g.migrate();
    EXPECT_FALSE(QDir(g.current()).exists());
}

TEST(InstallationMigration, SettingsAreAddedWithTheirTypesNeverOverwritten)
{
    MigrationFixture f;
    {
        // The block closes this object before migrate() reads the same file, so two objects never
        // work on it at once.
        UserDefaults older(f.olderDefaults());
        older.setBool(SettingKeys::pinned, false);
        older.setBool(SettingKeys::soundEnabled, false);
        older.setDouble(SettingKeys::soundVolume, 0.25);
        older.setInteger(SettingKeys::noteListZoom, 130);
        older.setData(SettingKeys::globalShortcut, "{\"keyCode\":1}");
        older.setString(SettingKeys::panelFrame, QStringLiteral("1 2 340 470 0 0 800 600"));
        // Three entries that must stay behind although their values are ordinary ones. Of the nine
        // written here, five arrive, soundEnabled yields to the current value and these three are
        // dropped.
        older.setString(QStringLiteral("NSWindow Frame Other"), QStringLiteral("x"));
        older.setBool(QStringLiteral("AppleSomething"), true);
        older.setBool(QStringLiteral("inkbayLowerCase"), true);
    }
    // The opposite of the older value, so that overwriting it would show.
    f.defaults.setBool(SettingKeys::soundEnabled, true);
    f.migrate();
    EXPECT_EQ(f.defaults.boolValue(SettingKeys::pinned), false);
    EXPECT_EQ(f.defaults.boolValue(SettingKeys::soundEnabled), true) << "the current value stays";
    // 0.25 has an exact binary form, so comparing for equality is sound after the trip through the
    // file.
    EXPECT_EQ(f.defaults.doubleValue(SettingKeys::soundVolume), 0.25);
    EXPECT_EQ(f.defaults.integerValue(SettingKeys::noteListZoom), 130);
    EXPECT_EQ(f.defaults.dataValue(SettingKeys::globalShortcut), QByteArray("{\"keyCode\":1}"));
    EXPECT_EQ(f.defaults.stringValue(SettingKeys::panelFrame), QStringLiteral("1 2 340 470 0 0 800 600"));
    EXPECT_FALSE(f.defaults.contains(QStringLiteral("NSWindow Frame Other")));
    EXPECT_FALSE(f.defaults.contains(QStringLiteral("AppleSomething")));
    EXPECT_FALSE(f.defaults.contains(QStringLiteral("inkbayLowerCase")));
}

TEST(InstallationMigration, ASecondRunCopiesNothing)
{
    MigrationFixture f;
    f.put(f.older(QStringLiteral("library.json")), "older library");
    {
        UserDefaults older(f.olderDefaults());
        older.setBool(SettingKeys::pinned, true);
    }
    f.migrate();
    // The user works on: the library and the setting change.
    writeFile(f.current(QStringLiteral("library.json")), "edited");
    f.defaults.setBool(SettingKeys::pinned, false);
    // Library and setting now both differ from the older side, so a second copy would bring back
    // "older library" or true. What the user did since the first run has to win.
    f.migrate();
    EXPECT_EQ(readFile(f.current(QStringLiteral("library.json"))), QByteArray("edited"));
    EXPECT_EQ(f.defaults.boolValue(SettingKeys::pinned), false);
}

TEST(InstallationMigration, AFailedCopyThrowsAndCopiesNoSetting)
{
    MigrationFixture f;
    f.put(f.older(QStringLiteral("library.json")), "older library");
    // A file where the current folder should be: the folder cannot be made.
    f.put(f.current(), "in the way");
    {
        // A setting that could be copied without trouble. Its absence afterwards shows that the
        // library comes first and that its failure ends the run before any setting is taken over.
        UserDefaults older(f.olderDefaults());
        older.setBool(SettingKeys::pinned, true);
    }
    EXPECT_THROW(f.migrate(), Error);
    EXPECT_EQ(readFile(f.current()), QByteArray("in the way"));
    EXPECT_FALSE(f.defaults.contains(SettingKeys::pinned));
}

// The current folder is made as the program makes its folders: a data folder that is another user's
// link into their open folder, where an older library lies, is refused by name and nothing is made
// there, also when the link comes after a ".." below a folder that does not exist.
TEST(InstallationMigration, NoFolderIsMadeThroughAnotherUsersLink)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of another user's can only be made by root";
    // The second path names the same link, but only on paper: the system cannot walk through
    // "nothere" because it does not exist. Making the missing parts one by one would create that
    // folder, which the last check in this test rules out.
    forEachRow({QStringLiteral("shared"), QStringLiteral("nothere/../shared")}, [&](const QString &data) {
        SCOPED_TRACE(data.toStdString());
        MigrationFixture f;
        const QString theirs = f.dir.filePath(QStringLiteral("their-open-folder"));
        f.put(QDir(theirs).filePath(QStringLiteral("Inkbay/library.json")), "a library someone put there");
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        // Open to everyone, so plain permissions would not stop a folder from being made there.
        // The refusal has to come from who owns the link.
        ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0777), 0);
        const QString link = f.dir.filePath(QStringLiteral("shared"));
        ASSERT_EQ(::symlink(QFile::encodeName(theirs).constData(), QFile::encodeName(link).constData()), 0);
        // lchown changes the link itself, where chown would follow it to the folder. The link
        // needs the other owner too, as the expected message is about the link.
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);
        try {
            InstallationMigration::migrateIfNeeded(f.defaults, f.dir.filePath(data), f.olderDefaults());
        } catch (const Error &refused) {
            EXPECT_TRUE(refused.description().contains(QStringLiteral("is a link that belongs to another user")))
                << refused.description().toStdString();
        }
        // Hidden entries are listed as well, so a temporary folder left behind would also be
        // found. Only the Inkbay folder that the test put there may remain, however the run ended.
        EXPECT_EQ(QDir(theirs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Inkbay")})
            << "made in another user's folder";
        EXPECT_FALSE(QFileInfo::exists(f.dir.filePath(QStringLiteral("nothere"))));
    });
}

TEST(InstallationMigration, LinksInTheOlderFolderAreNotFollowed)
{
    MigrationFixture f;
    f.put(f.older(QStringLiteral("library.json")), "older library");
    f.put(f.dir.filePath(QStringLiteral("secret")), "elsewhere");
    QFile::link(f.dir.filePath(QStringLiteral("secret")), f.older(QStringLiteral("link")));
    f.migrate();
    EXPECT_TRUE(QFile::exists(f.current(QStringLiteral("library.json"))));
    // exists() follows links, and the target is still in place, so this would find a copied link
    // as well as a copy of what it points to.
    EXPECT_FALSE(QFileInfo::exists(f.current(QStringLiteral("link"))));
}

// An older entry whose value is not of its declared type is skipped and named, never copied with a
// made-up value; the entry beside them is copied as usual.
TEST(InstallationMigration, AnOlderSettingNotHoldingItsDeclaredTypeIsSkippedAndReported)
{
    MigrationFixture f;
    f.put(f.olderDefaults(), HostileFiles::wronglyTypedSettings());
    const QStringList report = f.migrate();
    const QStringList &skipped = HostileFiles::wronglyTypedKeys;
    // One line for each skipped key and no more: equal counts also mean that the sound entry is
    // not reported.
    EXPECT_EQ(report.size(), skipped.size()) << report.join(u'\n').toStdString();
    for (const QString &key : skipped) {
        EXPECT_FALSE(f.defaults.contains(key)) << key.toStdString();
        EXPECT_TRUE(report.join(u'\n').contains(key)) << key.toStdString();
    }
    // The sound entry from the same file arrives, so one bad value does not discard the rest.
    EXPECT_EQ(f.defaults.stringValue(SettingKeys::zenTheme), QStringLiteral("light"));
}

// Whatever stands where the older settings should be, the migration ends at once, copies none of it,
// says why and leaves it exactly as it was; the notes are still brought over.
TEST(InstallationMigration, AnUnusableOlderSettingsFileIsLeftAsItIsAndCopiesNothing)
{
    forEachRow(HostileFiles::kinds(BoundedFile::settingsCap + 1), [&](const HostileFiles::Kind &kind) {
        SCOPED_TRACE(kind.name);
        MigrationFixture f;
        f.put(f.older(QStringLiteral("library.json")), "older library");
        // Some kinds may not be possible to set up; the row stops here rather than test a file
        // that was never made.
        ASSERT_TRUE(kind.make(f.olderDefaults()));
        // Described before and after the run, so a change to the older file shows even where it is
        // not a regular file with contents to compare.
        const QString before = HostileFiles::describe(f.olderDefaults());
        QStringList report;
        // Opening some things blocks, such as a pipe that nobody writes to. The time limit turns a
        // hang into a failure of the kind named here.
        HostileFiles::mustEndWithin(20, kind.name, [&] { report = f.migrate(); });
        ASSERT_EQ(report.size(), 1);
        EXPECT_TRUE(report[0].contains(f.olderDefaults())) << report[0].toStdString();
        EXPECT_EQ(HostileFiles::describe(f.olderDefaults()), before);
        // The trailing star also matches longer names, such as a copy renamed with a suffix, and
        // QDir::System includes pipes and other special files. A count of 1 is therefore the
        // original entry alone.
        EXPECT_EQ(QDir(f.dir.path()).entryList({QStringLiteral("com.local.inkbay.json*")}, QDir::AllEntries | QDir::System).size(), 1) << "nothing set aside";
        EXPECT_TRUE(f.defaults.keys().isEmpty());
        EXPECT_EQ(readFile(f.current(QStringLiteral("library.json"))), QByteArray("older library"));
    });
}

// What the user is told about the start, and where: a dialog only where a screen can show it, so a
// program under the offscreen platform never waits on one nobody sees.
TEST(StartNotices, DialogsOnlyWhereAScreenShowsThemAndTextsThatSayWhatHappened)
{
    // The answer depends on the name of Qt's platform plugin alone, so it can be checked without
    // opening a window.
    for (const char *platform : {"xcb", "wayland"})
        EXPECT_TRUE(StartNotices::showsDialog(QString::fromLatin1(platform))) << platform;
    for (const char *platform : {"offscreen", "minimal", ""})
        EXPECT_FALSE(StartNotices::showsDialog(QString::fromLatin1(platform))) << platform;

    // The second value is where the unusable file was moved. With a path the notice names it; with
    // none, as in the next case, it says that settings are not saved.
    const auto moved = StartNotices::settingsReset({QStringLiteral("“/c/q.json” is not a regular file."), QStringLiteral("/c/q.json.bad-1")});
    EXPECT_EQ(moved.message, QStringLiteral("Quillnest’s settings were reset"));
    EXPECT_TRUE(moved.informative.startsWith(QStringLiteral("“/c/q.json” is not a regular file.")));
    EXPECT_TRUE(moved.informative.contains(QStringLiteral("“/c/q.json.bad-1”")));
    const auto kept = StartNotices::settingsReset({QStringLiteral("“/c/q.json” is not a regular file."), std::nullopt});
    EXPECT_TRUE(kept.informative.contains(QStringLiteral("not saved"))) << kept.informative.toStdString();
    // The reason goes into the notice word for word under a fixed title, so the caller's text must
    // already be fit for the user to read.
    EXPECT_EQ(StartNotices::refusal(QStringLiteral("The folder /run/q is open to other users.")),
              (StartNotices::Notice{QStringLiteral("Quillnest cannot start"), QStringLiteral("The folder /run/q is open to other users.")}));
}

}  // namespace
