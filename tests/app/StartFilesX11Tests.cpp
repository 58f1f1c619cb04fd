// The real executable against what a hostile local user or process can put in its way: settings files
// that are links to devices, FIFOs, huge or garbage, entries of the wrong type, a flood of connections
// to its socket, a library that cannot be opened when the session ends, a start that must be refused.
#include "Inkbay/Library/SettingKeys.h"
#include "InstanceFlood.h"
#include "RefusedStarts.h"
#include "RunningApp.h"
#include "LibraryReadBack.h"

#include "../common/HostileFiles.h"

#include "Inkbay/App/Core/StartNotices.h"
#include "Inkbay/Design/AlertSheet.h"
#include "Inkbay/Design/AppStyle.h"
#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/Platform/Bytes.h"
#include "TableRows.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using RunningAppSupport::session;
using RefusedStarts::answer;
using RefusedStarts::dialogOf;
using RefusedStarts::stamps;

const QString settingsName = QStringLiteral("com.orvane.quillnest.json");
const QString olderSettingsName = QStringLiteral("com.local.inkbay.json");
const QString resetNotice = QStringLiteral("Quillnest’s settings were reset");

// The texts of the stored notes, read by the sqlite3 program.
QStringList storedTexts(const QString &libraryFolder)
{
    return LibraryReadBack::column(QDir(libraryFolder).filePath(QStringLiteral("library.sqlite")),
                                   QStringLiteral("SELECT json_extract(CAST(details AS TEXT), '$.text') FROM notes ORDER BY 1;"));
}

// A library as a first start leaves it, made once and copied into each case's home.
const QString &templateLibrary()
{
    static QTemporaryDir folder;
    static bool made = false;
    if (!made) {
        made = true;
        RunningApp app;
        app.start({QStringLiteral("--background")});
        waitFor([&] { return app.icon().has_value(); });
        app.process().terminate();
        app.process().waitForFinished(10000);
        QFile::copy(QDir(app.libraryFolder()).filePath(QStringLiteral("library.sqlite")), folder.filePath(QStringLiteral("library.sqlite")));
    }
    static const QString path = folder.filePath(QStringLiteral("library.sqlite"));
    return path;
}

// What the program recorded in a diagnostics folder, all records together.
QString diagnosticsRecords(const QString &folder)
{
    QString records;
    QDirIterator it(folder, {QStringLiteral("*.jsonl")}, QDir::Files);
    while (it.hasNext()) {
        QFile file(it.next());
        file.open(QIODevice::ReadOnly);
        records += QString::fromUtf8(file.readAll());
    }
    return records;
}

QString diagnosticsRecords(const RunningApp &app)
{
    return diagnosticsRecords(QDir(app.libraryFolder()).filePath(QStringLiteral("Diagnostics")));
}

// The picture of the note that stays in the library made by makeLibraryWithPictures.
QByteArray keptPicture()
{
    return QByteArray("\x89PNG kept picture");
}

QString keptPictureName()
{
    return Inkbay::ImageAssetStore::nameOf(keptPicture());
}

// A library made in `folder` with a note holding a picture and, when `withTrashedPicture`, a note with
// another picture in the trash since 2001. Returns the name of the trashed picture's file.
QString makeLibraryWithPictures(const QString &folder, bool withTrashedPicture)
{
    using namespace Inkbay;
    Library library = Library::makeDefault();
    Note kept = Note::make();
    kept.text = QStringLiteral("a note with a picture");
    kept.imageOriginals.insert(QStringLiteral("kept"), keptPicture());
    library.spaces[0].notes.append(kept);
    const QByteArray trashedPicture("\x89PNG trashed picture");
    if (withTrashedPicture) {
        Note trashed = Note::make();
        trashed.text = QStringLiteral("a trashed note with a picture");
        trashed.imageOriginals.insert(QStringLiteral("gone"), trashedPicture);
        library.trashedNotes.append({trashed, library.spaces[0].id, library.spaces[0].name, 0, Timestamp{0}});
    }
    LibraryDatabase database(QDir(folder).filePath(QStringLiteral("library.sqlite")));
    database.save(library);
    database.markLegacyImagesNormalized();
    return ImageAssetStore::nameOf(trashedPicture);
}

bool hasWindowNamed(const RunningApp &app, const QString &name)
{
    for (const auto &window : session->windowsOfProcess(app.pid()))
        if (window.viewable && window.name == name)
            return true;
    return false;
}

QJsonObject settingsOf(const RunningApp &app)
{
    QFile file(QDir(app.configFolder()).filePath(settingsName));
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

struct StartCase {
    QString name;
    bool older;  // the older installation's settings file, else the program's own
    std::function<bool(const QString &path)> make;
    bool setAside;  // the program's own file cannot be used at all
};

QList<StartCase> startCases()
{
    QList<StartCase> cases;
    const QList<HostileFiles::Kind> kinds{
        {"a link to /dev/zero", HostileFiles::linkToDevZero},
        {"a FIFO", HostileFiles::fifo},
        {"a 200 MB sparse file", [](const QString &path) { return HostileFiles::sparse(path, qint64(200) << 20); }},
        {"garbage", [](const QString &path) { return HostileFiles::write(path, "{\"InkbayPinned\": {\"type\": \"bool\", "); }},
    };
    for (const bool older : {false, true}) {
        for (const HostileFiles::Kind &kind : kinds)
            cases.append({QString::fromLatin1(kind.name), older, kind.make, !older});
        cases.append({QStringLiteral("entries of the wrong type"), older,
                      [](const QString &path) { return HostileFiles::write(path, HostileFiles::wronglyTypedSettings()); }, false});
    }
    return cases;
}

// Each case starts the program over a library made before, with the thing in place of a settings file.
// The program is up within seconds, says so once when it had to set its own settings aside, leaves the
// older installation's file as it was, copies no made-up value, ends on SIGTERM with status 0, and the
// notes are as they were.
TEST(X11StartFiles, HostileSettingsFilesNeverStopTheStart)
{
    const QString library = templateLibrary();
    ASSERT_TRUE(QFile::exists(library));
    forEachRow(startCases(), [&](const StartCase &c) {
        SCOPED_TRACE((c.older ? "older settings: " : "settings: ") + c.name.toStdString());
        RunningApp app;
        const QString libraryFolder = app.libraryFolder();
        ASSERT_TRUE(QFile::copy(library, QDir(libraryFolder).filePath(QStringLiteral("library.sqlite"))));
        const QStringList notesBefore = storedTexts(libraryFolder);
        ASSERT_FALSE(notesBefore.isEmpty());
        const QString planted = QDir(app.configFolder()).filePath(c.older ? olderSettingsName : settingsName);
        ASSERT_TRUE(c.make(planted));
        const QString before = HostileFiles::describe(planted);

        QElapsedTimer clock;
        clock.start();
        app.start({QStringLiteral("--background")});
        waitFor([&] { return app.icon().has_value() || app.process().state() == QProcess::NotRunning; });
        if (!app.icon().has_value()) {
            ADD_FAILURE() << (app.process().state() == QProcess::Running ? "not up after " : "ended during its start after ")
                          << clock.elapsed() << " ms";
            return;  // the other cases still run
        }

        const QStringList asides = QDir(app.configFolder()).entryList({settingsName + QStringLiteral(".bad-*")}, QDir::AllEntries | QDir::System);
        if (c.setAside) {
            EXPECT_EQ(asides.size(), 1);
            EXPECT_EQ(HostileFiles::describe(QDir(app.configFolder()).filePath(asides.value(0))), before) << "moved aside as it was";
            EXPECT_TRUE(waitFor([&] { return hasWindowNamed(app, resetNotice); })) << "the user is told";
        } else {
            EXPECT_TRUE(asides.isEmpty());
            EXPECT_FALSE(hasWindowNamed(app, resetNotice));
        }
        if (c.older) {
            EXPECT_EQ(HostileFiles::describe(planted), before) << "the older installation is never changed";
        }
        const QJsonObject settings = settingsOf(app);
        for (const QString &key : HostileFiles::wronglyTypedKeys)
            EXPECT_FALSE(c.older && settings.contains(key)) << key.toStdString() << " was copied";
        if (c.older && c.name.startsWith(QStringLiteral("entries"))) {
            EXPECT_EQ(settings.value(Inkbay::SettingKeys::zenTheme).toObject().value(QStringLiteral("value")).toString(),
                      QStringLiteral("light"));
        }

        app.process().terminate();
        EXPECT_TRUE(app.process().waitForFinished(5000));
        EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.process().exitCode(), 0);
        EXPECT_EQ(storedTexts(libraryFolder), notesBefore);
    });
}

// A local process opens 2,000 connections to the program's socket and holds them, far more than the
// program may keep open. A second start still reaches the running program, which shows its panel.
TEST(X11StartFiles, AFloodOfHeldConnectionsNeverKeepsASecondStartOut)
{
    RunningApp app;
    app.limitOpenFiles(1024);
    app.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); }));
    const int flood = 2000;
    ASSERT_GE(InstanceFlood::raiseOpenFileLimit(flood + 200), rlim_t(flood + 100)) << "the test needs room for its own connections";
    InstanceFlood::Held held;
    const int made = held.open(app.socketPath(), flood);
    EXPECT_GT(made, 0);

    EXPECT_EQ(app.startAgain({}), 0) << "made " << made << " connections";
    EXPECT_TRUE(waitFor([&] { return app.panelVisible(); })) << "the hand-over reached the running program";
    EXPECT_EQ(app.process().state(), QProcess::Running);
}

// SIGTERM (logout, shutdown, kill) while the library cannot be opened: the program records that and ends
// with status 0, instead of waiting on a question nobody can answer (which would keep it running).
TEST(X11StartFiles, SigtermWithAnUnopenableLibraryEndsAtOnce)
{
    RunningApp app;
    ASSERT_TRUE(HostileFiles::write(QDir(app.libraryFolder()).filePath(QStringLiteral("library.sqlite")), QByteArray(4096, 'x')));
    app.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); }));
    app.process().terminate();
    ASSERT_TRUE(app.process().waitForFinished(faultDeadlineMs)) << "still running: it waits on the question";
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process().exitCode(), 0);
    EXPECT_EQ(HostileFiles::describe(QDir(app.libraryFolder()).filePath(QStringLiteral("library.sqlite"))), QStringLiteral("file of 4096 bytes"));

    const QString records = diagnosticsRecords(app);
    EXPECT_TRUE(records.contains(QStringLiteral("\"ended-unsaved\""))) << records.toStdString();
}

// Starts the program in the background; once its icon is up, SIGTERM ends it with status 0. False, with
// the failure recorded, when it never came up.
bool startsAndEndsOnSigterm(RunningApp &app)
{
    app.start({QStringLiteral("--background")});
    waitFor([&] { return app.icon().has_value() || app.process().state() == QProcess::NotRunning; });
    if (!app.icon().has_value()) {
        ADD_FAILURE() << (app.process().state() == QProcess::Running ? "not up" : "ended during its start");
        return false;
    }
    app.process().terminate();
    EXPECT_TRUE(app.process().waitForFinished(5000));
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process().exitCode(), 0);
    return true;
}

// Shows the panel of a program started in the background, opens a new note and types `words` into it.
void typeIntoANewNote(RunningApp &app, const QString &words)
{
    app.settledIcon();
    session->xdotool({QStringLiteral("key"), QStringLiteral("alt+s")});
    ASSERT_TRUE(waitFor([&] { return app.panelVisible(); }));
    ASSERT_TRUE(app.newNoteInPanel());
    ASSERT_TRUE(session->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), words}));
}

// Every signal whose default would end the program at once either ends it as SIGTERM does or is
// ignored (SIGPIPE, which a write to the error output raises once a pager reading it was closed): as
// soon as the program has read the last key, inside the wait before the editor hands its text over, the
// typed words still reach the library file and the program ends with status 0.
TEST(X11StartFiles, EverySignalThatEndsTheProgramSavesTheLastTyping)
{
    const QList<std::pair<QString, QList<int>>> endings{
        {QStringLiteral("SIGTERM"), {SIGTERM}},
        {QStringLiteral("SIGHUP"), {SIGHUP}},
        {QStringLiteral("SIGTERM then SIGHUP"), {SIGTERM, SIGHUP}},
        {QStringLiteral("SIGQUIT"), {SIGQUIT}},
        {QStringLiteral("SIGUSR1"), {SIGUSR1}},
        {QStringLiteral("SIGUSR2"), {SIGUSR2}},
        {QStringLiteral("SIGALRM"), {SIGALRM}},
        // Ignored: the program goes on, and ends on the SIGTERM after it.
        {QStringLiteral("SIGPIPE then SIGTERM"), {SIGPIPE, SIGTERM}},
    };
    forEachRow(endings, [&](const auto &row) {
        const auto &[name, sent] = row;
        SCOPED_TRACE(name.toStdString());
        const QString words = QStringLiteral("typed just before %1").arg(name).toLower().replace(u' ', u'-');
        RunningApp app;
        const QString libraryFolder = app.libraryFolder();
        app.start({QStringLiteral("--background")});
        ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); }));
        typeIntoANewNote(app, words);
        // The program has read the last key; its editor waits before it hands the text over.
        ASSERT_TRUE(app.answered());
        for (const int number : sent)
            ::kill(pid_t(app.pid()), number);
        ASSERT_TRUE(app.process().waitForFinished(10000)) << "still running";
        EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit) << "killed by the signal";
        EXPECT_EQ(app.process().exitCode(), 0);
        EXPECT_TRUE(storedTexts(libraryFolder).contains(words)) << storedTexts(libraryFolder).join(QStringLiteral(" | ")).toStdString();
    });
}

// A library database that is no regular file: a FIFO, on which SQLite would wait for ever, or a link to
// a device, into which it would write the library. The program is up within seconds, leaves the thing
// as it was, ends on SIGTERM with status 0, and the failure it records names the file.
TEST(X11StartFiles, ALibraryThatIsNoRegularFileNeverStopsTheStart)
{
    const QList<HostileFiles::Kind> kinds{{"a FIFO", HostileFiles::fifo}, {"a link to /dev/zero", HostileFiles::linkToDevZero}};
    forEachRow(kinds, [&](const HostileFiles::Kind &kind) {
        SCOPED_TRACE(kind.name);
        RunningApp app;
        const QString database = QDir(app.libraryFolder()).filePath(QStringLiteral("library.sqlite"));
        ASSERT_TRUE(kind.make(database));
        const QString before = HostileFiles::describe(database);
        if (!startsAndEndsOnSigterm(app))
            return;
        EXPECT_EQ(HostileFiles::describe(database), before);
        const QString records = diagnosticsRecords(app);
        EXPECT_TRUE(records.contains(QStringLiteral("library.sqlite” is not a regular file."))) << records.toStdString();
    });
}

// What lies at `path` and under it, with owners, to see that nothing was made or changed there.
QStringList treeAt(const QString &path)
{
    QStringList entries{HostileFiles::describe(path) + QStringLiteral(" of ") + QString::number(QFileInfo(path).ownerId())};
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) {
        QDirIterator it(path, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString entry = it.next();
            entries.append(entry + QStringLiteral(": ") + HostileFiles::describe(entry));
        }
        entries.sort();
    }
    return entries;
}

// The user's and root's links are followed wherever they sit on the library's path: the library is
// where they lead, typing reaches it and the next start opens it again.
TEST(X11StartFiles, TheLibraryIsUsedThroughTheUsersOwnLinks)
{
    struct Layout {
        const char *name;
        // Sets the layout up before the first start; returns the folder the library really is in.
        std::function<QString(RunningApp &app)> make;
    };
    // The library folder replaced by a link to `target` (as the link's text: absolute or relative).
    const auto linkLibraryFolder = [](RunningApp &app, const QString &target, const QString &real) {
        EXPECT_TRUE(QDir().mkpath(real));
        const QString folder = app.libraryFolder();  // made when asked for: asked once
        EXPECT_TRUE(QDir(folder).removeRecursively());
        EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(folder).constData()), 0);
        return real;
    };
    const QList<Layout> layouts{
        {"the Quillnest folder a link to a folder of the user's", [&](RunningApp &app) {
             const QString real = QDir(app.home()).filePath(QStringLiteral("disk/notes"));
             return linkLibraryFolder(app, real, real);
         }},
        {"the Quillnest folder a relative link", [&](RunningApp &app) {
             // Beside the data folder that holds the link.
            return linkLibraryFolder(app, QStringLiteral("../moved-notes"), QDir(app.home()).filePath(QStringLiteral("moved-notes")));
         }},
        {"library.sqlite a link to the user's file elsewhere", [](RunningApp &app) {
             const QString real = QDir(app.home()).filePath(QStringLiteral("disk/my-library.sqlite"));
             QDir().mkpath(QFileInfo(real).absolutePath());
             EXPECT_TRUE(QFile::copy(templateLibrary(), real));
             EXPECT_TRUE(QFile::link(real, app.libraryFile()));
             return app.libraryFolder();
         }},
        {"XDG_DATA_HOME reached through a link", [](RunningApp &app) {
             const QString real = QDir(app.home()).filePath(QStringLiteral("real-data"));
             QDir().mkpath(real);
             EXPECT_TRUE(QFile::link(real, QDir(app.home()).filePath(QStringLiteral("data-link"))));
             app.setVariable(QStringLiteral("XDG_DATA_HOME"), QDir(app.home()).filePath(QStringLiteral("data-link")));
             return QDir(real).filePath(QStringLiteral("Quillnest"));
         }},
        {"the home folder reached through a link", [](RunningApp &app) {
             app.useStandardDataFolder();
             const QString link = QDir(app.home()).filePath(QStringLiteral("home-link"));
             EXPECT_TRUE(QFile::link(app.home(), link));
             app.setVariable(QStringLiteral("HOME"), link);
             return QDir(app.home()).filePath(QStringLiteral(".local/share/Quillnest"));
         }},
        {"~/.local a relative link, as a dotfile manager makes it", [](RunningApp &app) {
             app.useStandardDataFolder();
             const QString real = QDir(app.home()).filePath(QStringLiteral("dotfiles/local"));
             QDir().mkpath(QDir(real).filePath(QStringLiteral("share")));
             EXPECT_EQ(::symlink("dotfiles/local", QFile::encodeName(QDir(app.home()).filePath(QStringLiteral(".local"))).constData()), 0);
             return QDir(real).filePath(QStringLiteral("share/Quillnest"));
         }},
        {"Assets a link to a folder of the user's", [](RunningApp &app) {
             makeLibraryWithPictures(app.libraryFolder(), false);
             const QString real = QDir(app.home()).filePath(QStringLiteral("pictures"));
             EXPECT_TRUE(QDir().rename(QDir(app.libraryFolder()).filePath(QStringLiteral("Assets")), real));
             EXPECT_TRUE(QFile::link(real, QDir(app.libraryFolder()).filePath(QStringLiteral("Assets"))));
             return app.libraryFolder();
         }},
    };
    forEachRow(layouts, [&](const Layout &layout) {
        SCOPED_TRACE(layout.name);
        RunningApp app;
        const QString real = layout.make(app);
        const QString words = QStringLiteral("typed-through-") + QString::number(qHash(QString::fromLatin1(layout.name)));
        app.start({QStringLiteral("--background")});
        ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); }));
        typeIntoANewNote(app, words);
        app.process().terminate();
        ASSERT_TRUE(app.process().waitForFinished(10000));
        EXPECT_EQ(app.process().exitCode(), 0);
        EXPECT_TRUE(storedTexts(real).contains(words)) << storedTexts(real).join(QStringLiteral(" | ")).toStdString();

        // Opened again: nothing was left unsaved at the end, which a library that cannot be opened is.
        if (!startsAndEndsOnSigterm(app))
            return;
        EXPECT_TRUE(storedTexts(real).contains(words));
        const QString records = diagnosticsRecords(QDir(real).filePath(QStringLiteral("Diagnostics")));
        EXPECT_TRUE(records.contains(QStringLiteral("launch-completed"))) << records.toStdString();
        EXPECT_FALSE(records.contains(QStringLiteral("ended-unsaved"))) << records.toStdString();
    });
}

// What another user could have planted on the library's path is refused: the program starts, records
// the refusal naming the thing and the reason, creates or deletes nothing through it, and ends on
// SIGTERM with 0.
TEST(X11StartFiles, ALibraryReachedThroughAnotherUsersThingIsRefused)
{
    const passwd *nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr) << "the test needs the system user nobody";
    ASSERT_EQ(::geteuid(), 0u) << "the test gives files to another user, which needs root";
    const uid_t other = nobody->pw_uid;
    const gid_t otherGroup = nobody->pw_gid;
    const QString library = templateLibrary();
    // A folder of another user's with a letter in it.
    const auto theirFolder = [&](const QString &path) {
        QDir().mkpath(path);
        HostileFiles::write(QDir(path).filePath(QStringLiteral("their-letter.txt")), "Dear …");
        EXPECT_EQ(::chown(QFile::encodeName(QDir(path).filePath(QStringLiteral("their-letter.txt"))).constData(), other, otherGroup), 0);
        EXPECT_EQ(::chown(QFile::encodeName(path).constData(), other, otherGroup), 0);
        return path;
    };
    struct RefusalCase {
        const char *name;
        // Plants the thing in the library folder of a private home; returns what to watch.
        std::function<QString(const QString &home, const QString &libraryFolder)> plant;
        QString refusal;  // the end of the recorded sentence
    };
    const QList<RefusalCase> cases{
        {"a dangling library.sqlite link", [](const QString &home, const QString &folder) {
             const QString target = QDir(home).filePath(QStringLiteral("elsewhere.sqlite"));
             QFile::link(target, QDir(folder).filePath(QStringLiteral("library.sqlite")));
             return target;
         }, QStringLiteral("/library.sqlite” is a link to “%1/elsewhere.sqlite”, which does not exist.")},
        {"a library.sqlite link to another user's file", [&](const QString &home, const QString &folder) {
             const QString target = QDir(home).filePath(QStringLiteral("theirs.sqlite"));
             QFile::copy(library, target);
             EXPECT_EQ(::chown(QFile::encodeName(target).constData(), other, otherGroup), 0);
             QFile::link(target, QDir(folder).filePath(QStringLiteral("library.sqlite")));
             return target;
         }, QStringLiteral("/library.sqlite” belongs to another user. It leads to “%1/theirs.sqlite”.")},
        {"a library.sqlite link to a folder", [](const QString &home, const QString &folder) {
             const QString target = QDir(home).filePath(QStringLiteral("a-folder"));
             QDir().mkpath(target);
             QFile::link(target, QDir(folder).filePath(QStringLiteral("library.sqlite")));
             return target;
         }, QStringLiteral("/library.sqlite” is not a regular file. It leads to “%1/a-folder”.")},
        {"another user's library file", [&](const QString &, const QString &folder) {
             const QString file = QDir(folder).filePath(QStringLiteral("library.sqlite"));
             QFile::copy(library, file);
             EXPECT_EQ(::chown(QFile::encodeName(file).constData(), other, otherGroup), 0);
             return file;
         }, QStringLiteral("/library.sqlite” belongs to another user.")},
        {"Assets a link to another user's folder", [&](const QString &home, const QString &folder) {
             QFile::copy(library, QDir(folder).filePath(QStringLiteral("library.sqlite")));
             const QString target = theirFolder(QDir(home).filePath(QStringLiteral("their-pictures")));
             QFile::link(target, QDir(folder).filePath(QStringLiteral("Assets")));
             return target;
         }, QStringLiteral("/Assets” belongs to another user. It leads to “%1/their-pictures”.")},
        {"Assets a link that belongs to another user", [&](const QString &home, const QString &folder) {
             QFile::copy(library, QDir(folder).filePath(QStringLiteral("library.sqlite")));
             const QString target = QDir(home).filePath(QStringLiteral("my-pictures"));
             QDir().mkpath(target);
             const QString link = QDir(folder).filePath(QStringLiteral("Assets"));
             QFile::link(target, link);
             EXPECT_EQ(::lchown(QFile::encodeName(link).constData(), other, otherGroup), 0);
             return target;
         }, QStringLiteral("/Assets” is a link that belongs to another user.")},
        {"an Assets folder every user may write to", [&](const QString &, const QString &folder) {
             QFile::copy(library, QDir(folder).filePath(QStringLiteral("library.sqlite")));
             const QString assets = QDir(folder).filePath(QStringLiteral("Assets"));
             QDir().mkpath(assets);
             HostileFiles::write(QDir(assets).filePath(QStringLiteral("planted")), "x");
             EXPECT_EQ(::chmod(QFile::encodeName(assets).constData(), 0777), 0);
             return assets;
         }, QStringLiteral("/Assets” is a folder every user may write to.")},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        RunningApp app;
        const QString watched = c.plant(app.home(), app.libraryFolder());
        const QStringList before = treeAt(watched);
        // The program's lock on its library folder (the user's own) is the one thing it may make there.
        const QRegularExpression libraryFiles(QStringLiteral("/library(?!\\.lock:)"));
        const QStringList libraryBefore = treeAt(app.libraryFolder()).filter(libraryFiles);
        if (!startsAndEndsOnSigterm(app))
            continue;
        EXPECT_EQ(treeAt(watched), before);
        EXPECT_EQ(treeAt(app.libraryFolder()).filter(libraryFiles), libraryBefore) << "no library made beside it";
        const QString records = diagnosticsRecords(app);
        EXPECT_TRUE(records.contains(app.libraryFolder() + c.refusal.arg(app.home()))) << records.toStdString();
    }
}

// A ".." after a folder that does not exist leads back to real folders, where another user's link is
// seen as on any other path: a data folder reached that way into their open folder is refused, the start
// says so and ends with 1 on Return, and neither the library's folder nor the diagnostics folder is
// made there.
TEST(X11StartFiles, ADataFolderBehindAMissingFolderAndDotDotIsJudgedWhole)
{
    const passwd *nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr) << "the test needs the system user nobody";
    ASSERT_EQ(::geteuid(), 0u) << "the test gives files to another user, which needs root";
    RunningApp app;
    const QString theirs = QDir(app.home()).filePath(QStringLiteral("their-open-folder"));
    ASSERT_TRUE(QDir().mkpath(theirs));
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0777), 0);
    const QString link = QDir(app.home()).filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QFile::link(theirs, link));
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    app.setVariable(QStringLiteral("XDG_DATA_HOME"), QDir(app.home()).filePath(QStringLiteral("nothere")) + QStringLiteral("/../shared"));
    const QStringList before = treeAt(theirs);
    app.start({QStringLiteral("--background")});
    const std::optional<X11Session::Window> dialog = dialogOf(app.process());
    ASSERT_TRUE(dialog.has_value()) << "no dialog; the start ended with " << app.process().exitCode();
    EXPECT_EQ(dialog->name, QStringLiteral("Quillnest cannot start"));
    EXPECT_EQ(answer(app.process(), *dialog, QStringLiteral("Return")), 1);
    EXPECT_EQ(treeAt(theirs), before) << "made in another user's folder";
    EXPECT_FALSE(QFileInfo::exists(QDir(app.home()).filePath(QStringLiteral("nothere"))));
}

// At launch the purge of a trashed note's picture removes the picture's file and nothing else of the
// asset folder, also when that folder is a link to a folder of the user's: a letter the user keeps
// there, a hidden file and a folder stay. The diagnostics trail says what was removed.
TEST(X11StartFiles, ThePurgeOfATrashedPictureKeepsEveryFileTheStoreDidNotWrite)
{
    forEachRow({false, true}, [&](const bool linked) {
        SCOPED_TRACE(linked ? "Assets a link to a folder of the user's" : "Assets a folder");
        RunningApp app([](Inkbay::UserDefaults &defaults) {
            defaults.setString(QStringLiteral("InkbayTrashRetention"), Inkbay::Enums::rawValue(Inkbay::TrashRetention::oneWeek));
        });
        const QString picture = makeLibraryWithPictures(app.libraryFolder(), true);
        QString assets = QDir(app.libraryFolder()).filePath(QStringLiteral("Assets"));
        if (linked) {
            const QString real = QDir(app.home()).filePath(QStringLiteral("pictures"));
            ASSERT_TRUE(QDir().rename(assets, real));
            ASSERT_TRUE(QFile::link(real, assets));
            assets = real;
        }
        ASSERT_TRUE(QFile::exists(QDir(assets).filePath(picture)));
        ASSERT_TRUE(HostileFiles::write(QDir(assets).filePath(QStringLiteral("my-letter.txt")), "Dear me"));
        ASSERT_TRUE(HostileFiles::write(QDir(assets).filePath(QStringLiteral(".my-hidden-note")), "mine"));
        ASSERT_TRUE(QDir(assets).mkdir(QStringLiteral("my-folder")));
        // Named like the store's files, not written by it: a file of the user's whose bytes are not its
        // name's address, and a second name of a picture the user keeps elsewhere.
        const QString lookAlike = QString(64, QLatin1Char('a'));
        ASSERT_TRUE(HostileFiles::write(QDir(assets).filePath(lookAlike), "my own words"));
        const QByteArray kept("\x89PNG a picture of mine");
        const QString usersPicture = QDir(app.home()).filePath(QStringLiteral("my-picture.png"));
        ASSERT_TRUE(HostileFiles::write(usersPicture, kept));
        const QString secondName = QDir(assets).filePath(Inkbay::sha256Hex(kept));
        ASSERT_EQ(::link(QFile::encodeName(usersPicture).constData(), QFile::encodeName(secondName).constData()), 0);

        app.start({QStringLiteral("--background")});
        ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); }));
        EXPECT_TRUE(waitFor([&] { return !QFile::exists(QDir(assets).filePath(picture)); })) << "the trashed picture goes";
        app.process().terminate();
        ASSERT_TRUE(app.process().waitForFinished(10000));
        EXPECT_EQ(app.process().exitCode(), 0);
        EXPECT_EQ(HostileFiles::describe(QDir(assets).filePath(QStringLiteral("my-letter.txt"))), QStringLiteral("file of 7 bytes"));
        EXPECT_TRUE(QFile::exists(QDir(assets).filePath(QStringLiteral(".my-hidden-note"))));
        EXPECT_TRUE(QFileInfo(QDir(assets).filePath(QStringLiteral("my-folder"))).isDir());
        EXPECT_TRUE(QFile::exists(QDir(assets).filePath(keptPictureName())));
        EXPECT_EQ(HostileFiles::describe(QDir(assets).filePath(lookAlike)), QStringLiteral("file of 12 bytes"));
        EXPECT_TRUE(QFile::exists(secondName)) << "a hard-linked name stays";
        const QString records = diagnosticsRecords(app);
        EXPECT_TRUE(records.contains(QStringLiteral("\"assets-removed\""))) << records.toStdString();
        EXPECT_TRUE(records.contains(picture)) << records.toStdString();
        EXPECT_TRUE(records.contains(QStringLiteral("\"assets-kept\""))) << records.toStdString();
        EXPECT_TRUE(records.contains(lookAlike) && records.contains(Inkbay::sha256Hex(kept))) << "named in the trail";
    });
}

// The runtime folder of another user (su without "-" keeps it) is left alone, and something planted in
// the temporary folder where the program's own folder used to be named never keeps it out: the program
// starts, a second start reaches it, and neither the folder nor the planted thing is touched.
TEST(X11StartFiles, AForeignRuntimeFolderOrAPlantedNameNeverStopsTheStart)
{
    const passwd *nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr) << "the test needs the system user nobody";
    ASSERT_EQ(::geteuid(), 0u) << "the test gives folders to another user, which needs root";
    struct FolderCase {
        const char *name;
        bool runtimeOfAnother;  // else no runtime folder, and the old name planted in the temporary folder
    };
    forEachRow({FolderCase{"another user's runtime folder", true}, FolderCase{"a planted folder name", false}}, [&](const FolderCase &c) {
        SCOPED_TRACE(c.name);
        RunningApp app;
        const QString temporary = QDir(app.home()).filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkpath(temporary));
        app.setVariable(QStringLiteral("TMPDIR"), temporary);
        const QString watched = c.runtimeOfAnother ? QDir(app.home()).filePath(QStringLiteral("their-run"))
                                                   : QDir(temporary).filePath(QStringLiteral("quillnest-%1").arg(::getuid()));
        ASSERT_TRUE(QDir().mkpath(watched));
        ASSERT_EQ(::chmod(QFile::encodeName(watched).constData(), 0700), 0);
        ASSERT_EQ(::chown(QFile::encodeName(watched).constData(), nobody->pw_uid, nobody->pw_gid), 0);
        app.setVariable(QStringLiteral("XDG_RUNTIME_DIR"), c.runtimeOfAnother ? std::optional(watched) : std::nullopt);
        const QStringList before = treeAt(watched);

        app.start({QStringLiteral("--background")});
        ASSERT_TRUE(waitFor([&] { return app.icon().has_value() || app.process().state() == QProcess::NotRunning; }));
        ASSERT_EQ(app.process().state(), QProcess::Running) << "ended with " << app.process().exitCode();
        EXPECT_FALSE(app.panelVisible());
        const RunningApp::Run second = app.runAgain({});
        EXPECT_EQ(second.exitCode, 0) << second.errorOutput.toStdString();
        EXPECT_TRUE(waitFor([&] { return app.panelVisible(); })) << "the second start reached the running program";
        EXPECT_EQ(treeAt(watched), before);
    });
}

// "0", "1", … and last "--toggle", which shows the panel once every argument before it arrived.
QStringList numbersThenToggle(int count)
{
    QStringList arguments;
    for (int i = 0; i < count; ++i)
        arguments.append(QString::number(i));
    arguments.append(QStringLiteral("--toggle"));
    return arguments;
}

// A second start with 100,000 arguments hands them all over within 2 s of work: the last one,
// "--toggle", hides the panel a plain second start showed. The 2 s are what the arguments add to a second
// start with none, measured beside it as processor time of both programs, the second start and the
// running one (a busy machine stretches the wall time of a start at will, not the work it does).
TEST(X11StartFiles, ASecondStartHandsOverAHundredThousandArguments)
{
    RunningApp app;
    app.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); }));
    const QStringList arguments = numbersThenToggle(100000);
    struct Work {
        qint64 second, running;
    };
    auto workNow = [&] { return Work{RunningApp::endedChildrenProcessorTimeMs(), app.processorTimeMs()}; };
    Work before = workNow();
    const RunningApp::Run plain = app.runAgain({QStringLiteral("--background")});
    // The plain second start shows the panel; once the panel has the keyboard, the toggle at the end of
    // the long list hides it, whenever it arrives.
    ASSERT_TRUE(waitFor([&] { return app.panelVisible(); })) << "a plain second start shows the panel";
    Work after = workNow();
    const qint64 plainWork = after.second - before.second + after.running - before.running;
    ASSERT_TRUE(waitFor([&] { return app.panelHasKeyboard(); })) << "the shown panel never had the keyboard";
    before = workNow();
    const RunningApp::Run second = app.runAgain(arguments);
    EXPECT_EQ(plain.exitCode, 0) << plain.errorOutput.toStdString();
    EXPECT_EQ(second.exitCode, 0) << second.errorOutput.toStdString();
    EXPECT_TRUE(waitFor([&] { return !app.panelVisible(); })) << "the last argument arrived: --toggle hid the panel";
    after = workNow();
    const qint64 work = after.second - before.second + after.running - before.running;
    std::printf("a second start took %lld ms of work with 100,000 arguments (%lld ms its own, %lld ms the running "
                "program's), %lld ms with one\n",
                static_cast<long long>(work), static_cast<long long>(after.second - before.second),
                static_cast<long long>(after.running - before.running), static_cast<long long>(plainWork));
    ASSERT_GE(before.running, 0) << "the running program's processor time could not be read";
    EXPECT_LE(work - plainWork, 2000);
}

// A second start with 40,000 arguments, far more than the socket holds at once, while the running
// program is stopped for 2 s: the second start waits, and once the program goes on it takes the whole
// message and its last argument, "--toggle", shows the panel. The second start ends with 0 only then.
TEST(X11StartFiles, ASecondStartWaitsUntilAStoppedProgramTookTheWholeHandOver)
{
    RunningApp app;
    app.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); }));
    const QStringList arguments = numbersThenToggle(40000);

    ASSERT_EQ(::kill(pid_t(app.pid()), SIGSTOP), 0);
    QProcess second;
    second.setProcessEnvironment(app.environment());
    second.start(RunningApp::executable(), arguments);
    ASSERT_TRUE(second.waitForStarted(5000));
    // The program stays stopped for 2 s, as a program busy with something else or stopped in a
    // debugger would: that stretch of time is what the test is about.
    QThread::msleep(2000);
    const bool ended = second.state() == QProcess::NotRunning;
    ::kill(pid_t(app.pid()), SIGCONT);
    EXPECT_FALSE(ended) << "the second start gave up while the program was stopped, with " << second.exitCode();
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(waitFor([&] { return app.panelVisible(); })) << "the whole hand-over arrived";
}

// Connections to the program's socket in `folder` that it has not closed yet, accepted or still waiting
// to be, by the system's table of local sockets. Both ends of a connection to a listener carry the
// address it was bound to (a name under `folder` that the socket file was moved from).
int openConnectionsTo(const QString &folder)
{
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Num RefCount Protocol Flags Type St Inode Path; St 01 is the listener itself, 02 a connection
        // not accepted yet, 03 an accepted one.
        if (fields.size() == 8 && fields[5] != "01" && fields[7].startsWith(QFile::encodeName(folder) + '/'))
            ++count;
    }
    return count;
}

// One program per library, whatever the session: a program that holds the library is not found by a
// start of another session (no runtime folder at all, as under su - or cron; another runtime folder;
// the library reached through a link of the user's from another data folder). That start says that the
// library is in use and by which process, and quits with 1 having written nothing in
// the library or the settings; the first program's notes and picture are all there when it quits.
TEST(X11StartFiles, AProgramOfAnotherSessionLeavesAHeldLibraryAlone)
{
    RunningApp app;
    makeLibraryWithPictures(app.libraryFolder(), false);
    app.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); }));
    const QString words = QStringLiteral("typed-in-the-first-session");
    typeIntoANewNote(app, words);
    ASSERT_TRUE(waitFor([&] { return storedTexts(app.libraryFolder()).contains(words); }));

    struct SessionCase {
        const char *name;
        std::function<void(QProcessEnvironment &)> change;
    };
    const QString home = app.home();
    const QList<SessionCase> cases{
        {"no runtime folder",
         [&](QProcessEnvironment &env) {
             env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
             QDir().mkpath(QDir(home).filePath(QStringLiteral("tmp")));
             env.insert(QStringLiteral("TMPDIR"), QDir(home).filePath(QStringLiteral("tmp")));
         }},
        {"another runtime folder",
         [&](QProcessEnvironment &env) {
             const QString other = QDir(home).filePath(QStringLiteral("other-run"));
             QDir().mkpath(other);
             QFile::setPermissions(other, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
             env.insert(QStringLiteral("XDG_RUNTIME_DIR"), other);
         }},
        {"the library through a link from another data folder",
         [&](QProcessEnvironment &env) {
             const QString other = QDir(home).filePath(QStringLiteral("other-data"));
             QDir().mkpath(other);
             QFile::link(app.libraryFolder(), QDir(other).filePath(QStringLiteral("Quillnest")));
             env.insert(QStringLiteral("XDG_DATA_HOME"), other);
             env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
         }},
    };
    for (const SessionCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The first program holds still meanwhile: whatever changes in its folders is the second's doing.
        if (::kill(pid_t(app.pid()), SIGSTOP) != 0) {
            ADD_FAILURE() << "the first program could not be stopped: " << std::strerror(errno);
            continue;
        }
        const QStringList libraryBefore = stamps(app.libraryFolder());
        const QStringList settingsBefore = stamps(app.configFolder());
        QProcessEnvironment env = app.environment();
        c.change(env);
        // The refusal on the error output alone (the dialog of a refused start has a test of its own).
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(RunningApp::executable(), {QStringLiteral("--background")});
        const bool started = second.waitForStarted(5000);
        const bool ended = started && second.waitForFinished(faultDeadlineMs);
        const QString said = QString::fromLocal8Bit(second.readAllStandardError());
        ::kill(pid_t(app.pid()), SIGCONT);
        EXPECT_TRUE(started);
        EXPECT_TRUE(ended) << "the second program ran on the library beside the first";
        if (!ended)
            continue;
        EXPECT_EQ(second.exitCode(), 1);
        EXPECT_TRUE(said.contains(QStringLiteral("Quillnest is already running: "))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("in use by another Quillnest (process %1)").arg(app.pid()))) << said.toStdString();
        EXPECT_EQ(stamps(app.libraryFolder()), libraryBefore);
        EXPECT_EQ(stamps(app.configFolder()), settingsBefore);
    }

    app.process().terminate();
    ASSERT_TRUE(app.process().waitForFinished(faultDeadlineMs));
    const QStringList texts = storedTexts(app.libraryFolder());
    EXPECT_TRUE(texts.contains(words)) << texts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("a note with a picture"))) << texts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(app.libraryFolder()).filePath(QStringLiteral("Assets/") + keptPictureName())));
}

// A second start that gave up on a stopped program never acts once the program goes on: neither one
// whose wait ran out (it says the arguments were not delivered, under a title that says the program
// runs) nor one ended by Ctrl+C or SIGTERM while it waited, which ends within a second of the signal,
// long before its wait would have run out. Its message lies whole in the stopped program's socket
// meanwhile; once the program has gone on and closed that connection, the panel is as it was.
TEST(X11StartFiles, ASecondStartThatGaveUpIsNeverActedOn)
{
    struct GiveUpCase {
        const char *name;
        int signal;  // 0: the wait runs out
    };
    forEachRow({GiveUpCase{"the wait ran out", 0}, GiveUpCase{"SIGINT", SIGINT}, GiveUpCase{"SIGTERM", SIGTERM}}, [&](const GiveUpCase &c) {
        SCOPED_TRACE(c.name);
        RunningApp app;
        app.start({QStringLiteral("--background")});
        ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); }));
        ASSERT_TRUE(app.settled());
        ASSERT_FALSE(app.panelVisible());

        ASSERT_EQ(::kill(pid_t(app.pid()), SIGSTOP), 0);
        QProcess second;
        QProcessEnvironment env = app.environment();
        // The refusal on the error output alone: no dialog waits for a key here.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(env);
        second.start(RunningApp::executable(), QStringList{});
        ASSERT_TRUE(second.waitForStarted(5000));
        QString said;
        QElapsedTimer sinceSignal;
        if (c.signal != 0) {
            // The second start says when it waits for the running program.
            const bool waiting = waitFor([&] {
                said += QString::fromLocal8Bit(second.readAllStandardError());
                return said.contains(QStringLiteral("Waiting for the running Quillnest")) || second.state() == QProcess::NotRunning;
            });
            const pid_t waitingStart = pid_t(second.processId());
            if (!waiting || second.state() != QProcess::Running || waitingStart <= 0) {
                ::kill(pid_t(app.pid()), SIGCONT);
                ADD_FAILURE() << "the second start never said it waits; it said: " << said.toStdString();
                return;
            }
            sinceSignal.start();
            ::kill(waitingStart, c.signal);
        }
        const bool ended = second.waitForFinished(faultDeadlineMs);
        const qint64 afterSignal = c.signal != 0 ? sinceSignal.elapsed() : 0;
        said += QString::fromLocal8Bit(second.readAllStandardError());
        const int connections = openConnectionsTo(QFileInfo(app.socketPath()).path());
        ::kill(pid_t(app.pid()), SIGCONT);
        ASSERT_TRUE(ended);
        if (c.signal != 0) {
            std::printf("%s ended the waiting second start %lld ms after it was sent\n", c.name, static_cast<long long>(afterSignal));
            EXPECT_EQ(second.exitStatus(), QProcess::CrashExit) << "ended by the signal";
            // The wait would run out after 8 s: ending far before that is ending on the signal, however
            // busy the machine.
            EXPECT_LT(afterSignal, 4000);
        } else {
            EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(second.exitCode(), 1);
            EXPECT_TRUE(said.contains(QStringLiteral("Quillnest is already running: "))) << said.toStdString();
        }
        EXPECT_TRUE(said.contains(QStringLiteral("not delivered"))) << said.toStdString();
        EXPECT_GE(connections, 1) << "the message waits in the stopped program's socket";

        // The program has gone on and is done with the connection; what it did about it is on screen.
        ASSERT_TRUE(waitFor([&] { return openConnectionsTo(QFileInfo(app.socketPath()).path()) == 0; }));
        ASSERT_TRUE(app.settled());
        EXPECT_FALSE(app.panelVisible()) << "the running program acted on a start that gave up";
    });
}

// A start that cannot go on (here: the instance folder is open to other users) says why on the screen,
// not only on standard error, which a program started from the desktop never shows.
TEST(X11StartFiles, ARefusedStartSaysWhyOnTheScreen)
{
    RunningApp app;
    const QString folder = QDir(app.runtimeFolder()).filePath(QStringLiteral("quillnest"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadOther | QFileDevice::ExeOther));
    app.start({});
    std::optional<X11Session::Window> dialog;
    EXPECT_TRUE(waitFor([&] {
        for (const auto &window : session->windowsOfProcess(app.pid()))
            if (window.viewable && window.geometry.width() > 100)
                dialog = window;
        return dialog.has_value() || app.process().state() == QProcess::NotRunning;
    }));
    ASSERT_TRUE(dialog.has_value()) << "no dialog; the program ended with " << app.process().exitCode();
    EXPECT_EQ(app.process().state(), QProcess::Running) << "it waits for the user";
    session->xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(dialog->id)});
    session->xdotool({QStringLiteral("key"), QStringLiteral("--window"), QString::number(dialog->id), QStringLiteral("Return")});
    ASSERT_TRUE(app.process().waitForFinished(10000));
    EXPECT_EQ(app.process().exitCode(), 1);
}

}  // namespace

namespace {

// The notice that the settings were reset shows every line of its message, the path where the old file
// was kept last: its window is as large as the alert that the same texts make here, which shows all of
// its title and message.
TEST(X11StartFiles, TheResetNoticeShowsItsLastLine)
{
    Inkbay::AppDesign::installStyle();
    RunningApp app;
    ASSERT_TRUE(HostileFiles::write(QDir(app.configFolder()).filePath(settingsName), "{\"InkbayPinned\": {\"type\": \"bool\", "));
    app.keepErrorOutput();
    app.start({QStringLiteral("--background")});
    std::optional<X11Session::Window> notice;
    ASSERT_TRUE(waitFor([&] {
        for (const auto &window : session->windowsOfProcess(app.pid()))
            if (window.viewable && window.name == resetNotice)
                notice = window;
        return notice.has_value();
    })) << "no notice";
    const QStringList asides = QDir(app.configFolder()).entryList({settingsName + QStringLiteral(".bad-*")}, QDir::Files);
    ASSERT_EQ(asides.size(), 1);
    // The program names the reason on its error output as it tells the user.
    QString reason;
    ASSERT_TRUE(waitFor([&] {
        for (const QString &line : app.errorOutput().split(u'\n'))
            if (line.contains(settingsName) && !line.contains(QStringLiteral(".bad-")))
                reason = line.trimmed();
        return !reason.isEmpty();
    })) << "the reason is not said: " << app.errorOutput().toStdString();
    const Inkbay::StartNotices::Notice told =
        Inkbay::StartNotices::settingsReset({reason, QDir(app.configFolder()).filePath(asides.first())});
    ASSERT_TRUE(told.informative.endsWith(asides.first() + QStringLiteral("”.")));
    Inkbay::AlertSheet expected({told.message, told.informative, {{QStringLiteral("OK"), Inkbay::AlertButton::Role::normal, {}}}, 0});
    const auto fits = [&](const char *name) {
        const auto *label = expected.findChild<QLabel *>(QLatin1String(name));
        const QRect needed =
            label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 100000), Qt::TextWordWrap | label->alignment(), label->text());
        return needed.width() <= label->width() && needed.height() <= label->height();
    };
    expected.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&expected, faultDeadlineMs));
    EXPECT_TRUE(fits("alertTitle") && fits("alertMessage")) << "the alert made here cuts its text";
    EXPECT_EQ(notice->geometry.size(), expected.size()) << "the notice is " << notice->geometry.width() << "x" << notice->geometry.height()
                                                        << ", its text needs " << expected.width() << "x" << expected.height();
    session->keepGrab("LOOK_X11_PICTURES", QStringLiteral("reset-notice"));
}

}  // namespace
