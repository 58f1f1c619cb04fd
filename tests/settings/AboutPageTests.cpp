/*
 * Tests export, import, the diagnostics folder and the alerts of the about page by clicking its
 * controls in a shown settings window. About opens a store with one space and two notes and hands
 * the window a FakeDesktop, which answers in place of the file dialogs and records what would be
 * revealed or opened. After a click the tests compare the model state with the widgets, the files
 * on disk and the store. A path has to be set on the fake before the click that asks for it.
 */
#include "Inkbay/Settings/Core/LibraryTransferFlow.h"
#include "Inkbay/Settings/Pages/AboutPage.h"
#include "Inkbay/Settings/Pages/PreferencePages.h"
#include "Inkbay/Settings/Widgets/SettingsControls.h"
#include "Inkbay/Settings/Widgets/SettingsView.h"

#include "tests/library/StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Inkbay;
using namespace StoreTest;

namespace {

// Answers at once from its fields, so no dialog blocks a test. The lists keep paths in the order
// of the calls and nothing is really opened, which lets a test check both the path and the number
// of calls.
struct FakeDesktop : SettingsDesktopPort {
    // Empty stands for a dialog the user cancelled, and it is the state a test starts in.
    std::optional<QString> savePath;
    std::optional<QString> openPath;
    QString suggested;
    QStringList revealed;
    QStringList opened;
    std::optional<QString> chooseSaveFile(const QString &name) override
    {
        // Noted before the answer is given, so the proposed name can be checked even when the
        // dialog is cancelled.
        suggested = name;
        return savePath;
    }
    std::optional<QString> chooseOpenFile() override { return openPath; }
    void revealFile(const QString &path) override { revealed << path; }
    void openFolder(const QString &path) override { opened << path; }
};

// The order of the members matters. They are destroyed in reverse, so the window goes before the
// store it points to, and the store before the fixture that opened it.
struct About {
    StoreFixture f;
    std::unique_ptr<NoteStore> store;
    // Shared with the pages, so a test can still change the answers after the window is built.
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    std::unique_ptr<SettingsWindow> window;

    explicit About(std::optional<QString> diagnosticsFolder = std::nullopt)
    {
        // The import test counts on these numbers: its backup has to read as 1 space and 2 notes.
        store = f.open(f.library({f.space("Work", {f.note("alpha"), f.note("beta")})}));
        window = std::make_unique<SettingsWindow>(store.get(), QStringLiteral("about"), AccountPage::profile,
                                                  makeSettingsPagesFactory(desktop, diagnosticsFolder.value_or(f.dir.filePath("Diagnostics"))));
        window->resize(900, 800);
        // The window has to be shown, because isVisible() on an alert inside it is true only when
        // its ancestors are visible as well.
        window->show();
        QApplication::processEvents();
    }
    // Returns the first widget of that name that is not hidden within the window, or null. A null
    // result therefore means missing or hidden, and the tests use it for both.
    template <typename T> T *find(const QString &name) const
    {
        for (T *w : window->findChildren<T *>(name))
            if (w->isVisibleTo(window.get()))
                return w;
        return nullptr;
    }
    // Returns void because ASSERT_NE needs that. A failed assertion leaves only this function, and
    // the calling test goes on.
    void click(const QString &name)
    {
        auto *button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        button->click();
        // Lets events queued by the click run, so the caller sees their effects.
        QApplication::processEvents();
    }
    SettingsWindowModel &model() const { return *window->model(); }
};

}  // namespace

TEST(LibraryTransferTextsTest, NamesCountsAndNotices)
{
    // The date and locale are given, so the expected name does not depend on the machine or the
    // day.
    EXPECT_EQ(LibraryTransferFlow::suggestedExportName(QDate(2026, 12, 14), QLocale(QLocale::English, QLocale::UnitedStates)),
              "Quillnest Backup Dec 14, 2026.json");
    LibraryImportPreview preview;
    StoreFixture f;
    preview.library = f.library({f.space("A", {f.note("1")}), f.space("B", {f.note("2"), f.note("3")}, true)});
    // Reads the id of the first space, so the library has to be filled in before this line.
    preview.library.trashedNotes = {TrashedNote{f.note("t"), preview.library.spaces[0].id, "A", 0, f.now}};
    // The notes add up over the spaces, 1 + 2 = 3, and the trashed one is counted apart. The nouns
    // stay plural for a count of one.
    EXPECT_EQ(LibraryTransferFlow::countsLine(preview), QString::fromUtf8("2 spaces  ·  3 notes  ·  1 items in Trash"));
    EXPECT_EQ(LibraryTransferFlow::importNotice(LibraryImportMode::merge, {0, 0, "x"}),
              "Imported 0 notes and 0 spaces. Your previous library was backed up in your data folder.");
}

TEST(AboutPageTest, ExportWritesTheFileAndShowsTheNotice)
{
    About a;
    EXPECT_EQ(a.find<QLabel>("versionLabel")->text(), AboutPage::versionText());
    EXPECT_EQ(a.find<QLabel>("libraryPath")->text(), a.store->databaseFilePath());
    a.click("exportLibrary");  // cancelled: nothing happens
    EXPECT_FALSE(a.model().state().importNotice.has_value());
    // The name was recorded although the dialog gave no path.
    EXPECT_TRUE(a.desktop->suggested.startsWith("Quillnest Backup "));

    a.desktop->savePath = a.f.dir.filePath("backup.json");
    a.click("exportLibrary");
    // The file is read straight after the click, so the export has to be finished by the time
    // click() returns.
    QFile file(*a.desktop->savePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(file.readAll()).object().contains("spaces"));
    // The notice gives the file name alone, without its folder.
    EXPECT_EQ(a.model().state().importNotice, "Library exported to backup.json.");
    EXPECT_NE(a.find<QWidget>("transferNotice"), nullptr);
    // An export replaces nothing, so its notice has no button for a backup.
    EXPECT_EQ(a.find<QPushButton>("showBackup"), nullptr);

    a.click("showDiagnostics");
    EXPECT_TRUE(QFileInfo(a.f.dir.filePath("Diagnostics")).isDir());  // made before it is opened
    EXPECT_EQ(a.desktop->opened, QStringList{a.f.dir.filePath("Diagnostics")});
}

// "Show Diagnostics" makes and opens the folder only where the start would: through a ".." after a
// folder that does not exist, another user's link to their open folder is still seen, and nothing is
// made in that folder or opened.
TEST(AboutPageTest, ShowDiagnosticsMakesNoFolderThroughAnotherUsersLink)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of another user's can only be made by root";
    QTemporaryDir other;
    const QString theirs = QDir(other.path()).filePath(QStringLiteral("their-open-folder"));
    ASSERT_TRUE(QDir().mkpath(theirs));
    // The owner only has to differ from the user running the test, who is root at this point.
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    // Set explicitly because the mode given at creation is cut down by the umask. Open to
    // everyone, the folder would accept anything made in it, so finding it empty means nothing was
    // tried there.
    ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0777), 0);
    const QString link = QDir(other.path()).filePath(QStringLiteral("shared"));
    ASSERT_EQ(::symlink(QFile::encodeName(theirs).constData(), QFile::encodeName(link).constData()), 0);
    // lchown changes the link itself, where chown would follow it and change the folder behind it.
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);

    // Read as text, "nothere/.." cancels out and the path leads through the link. Walked on disk
    // it stops at "nothere", which does not exist, so a check that only walks the path would never
    // reach the link.
    About a(other.path() + QStringLiteral("/nothere/../shared/Quillnest/Diagnostics"));
    a.click("showDiagnostics");
    EXPECT_TRUE(QDir(theirs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        << "made inside another user's folder";
    // Making the path piece by piece would have left this folder behind.
    EXPECT_FALSE(QFileInfo::exists(QDir(other.path()).filePath(QStringLiteral("nothere"))));
    EXPECT_TRUE(a.desktop->opened.isEmpty()) << a.desktop->opened.join(QLatin1Char(' ')).toStdString();
    // The window says why nothing opened, naming the link, and the alert goes with its answer.
    auto *alert = a.window->findChild<AlertSheet *>("diagnosticsAlert");
    ASSERT_NE(alert, nullptr) << "nothing on screen";
    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(alert->informativeText().contains(link)) << alert->informativeText().toStdString();
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("belongs to another user"))) << alert->informativeText().toStdString();
    // Answering the alert has to clear the error in the model too, which the last check confirms.
    alert->findChild<QPushButton *>("okButton")->click();
    QApplication::processEvents();
    EXPECT_FALSE(a.model().state().diagnosticsError.has_value());
}

// "Show Diagnostics" where the folder cannot be there (a file of the user's in its way, or one in
// place of the folder) opens nothing and says why on screen, naming the path.
TEST(AboutPageTest, ShowDiagnosticsThatCannotOpenItsFolderSaysWhy)
{
    // The two cases differ in where the file blocks the path: at a parent, so the folder cannot be
    // made, or at the folder's own place, where something exists but is not a folder.
    struct Case {
        const char *name;
        QString inTheWay;  // a file made here
        QString folder;
    };
    QTemporaryDir dir;
    const QList<Case> cases{
        {"a file where a folder above it belongs", dir.filePath("data"), dir.filePath("data/Quillnest/Diagnostics")},
        {"a file where the folder belongs", dir.filePath("Diagnostics"), dir.filePath("Diagnostics")},
    };
    for (const Case &c : cases) {
        QFile file(c.inTheWay);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.name;
        file.close();
        About a(c.folder);
        a.click("showDiagnostics");
        EXPECT_TRUE(a.desktop->opened.isEmpty()) << c.name << ": " << a.desktop->opened.join(QLatin1Char(' ')).toStdString();
        auto *alert = a.window->findChild<AlertSheet *>("diagnosticsAlert");
        ASSERT_NE(alert, nullptr) << c.name << ": nothing on screen";
        EXPECT_TRUE(alert->isVisible()) << c.name;
        // The fallback to an empty text lets a missing error fail the comparison instead of
        // reading an empty optional.
        EXPECT_EQ(alert->informativeText(), a.model().state().diagnosticsError.value_or(QString())) << c.name;
        EXPECT_TRUE(alert->informativeText().contains(c.inTheWay)) << c.name << ": " << alert->informativeText().toStdString();
        alert->findChild<QPushButton *>("okButton")->click();
        QApplication::processEvents();
        EXPECT_FALSE(a.model().state().diagnosticsError.has_value()) << c.name;
        QFile::remove(c.inTheWay);
    }
}

TEST(AboutPageTest, ReplaceImportAsksFirstThenRestoresWithABackup)
{
    About a;
    a.desktop->savePath = a.f.dir.filePath("backup.json");
    a.click("exportLibrary");
    // Added after the export, so the store holds two spaces and the backup one. A later count of
    // one shows that the content was replaced and not merged.
    a.store->createSpace("Later", false);
    ASSERT_EQ(a.store->library().spaces.size(), 2);

    a.desktop->openPath = a.desktop->savePath;
    a.click("importLibrary");
    ASSERT_TRUE(a.model().state().importPreview.has_value());
    auto *counts = a.find<QLabel>("importCounts");
    ASSERT_NE(counts, nullptr);
    // The counts come from the chosen file, as the store has two spaces by now.
    EXPECT_EQ(counts->text(), QString::fromUtf8("1 spaces  ·  2 notes  ·  0 items in Trash"));
    // Both choices have the same object name, so find() would give only the first.
    auto choices = a.window->findChildren<QAbstractButton *>("importChoice");
    ASSERT_EQ(choices.size(), 2);
    // The second choice is taken to be replace, and the check of the mode below fails if the order
    // changes.
    choices[1]->click();
    QApplication::processEvents();
    EXPECT_EQ(a.model().state().importMode, LibraryImportMode::replace);
    a.click("importConfirm");  // only asks
    EXPECT_TRUE(a.model().state().showReplaceConfirmation);
    auto *confirm = a.window->findChild<AlertSheet *>("replaceConfirmation");
    ASSERT_NE(confirm, nullptr);
    // Only this button carries out the replacement; until then the store is untouched.
    confirm->findChild<QPushButton *>("destructiveButton")->click();
    QApplication::processEvents();
    EXPECT_EQ(a.store->library().spaces.size(), 1);
    EXPECT_FALSE(a.model().state().importPreview.has_value());
    EXPECT_EQ(a.model().state().importNotice,
              "Library restored. Your previous library was backed up in your data folder.");
    ASSERT_NE(a.find<QPushButton>("showBackup"), nullptr);
    a.click("showBackup");
    ASSERT_EQ(a.desktop->revealed.size(), 1);
    // The revealed path has to be a real file, so the backup was written and not just announced.
    EXPECT_TRUE(QFileInfo::exists(a.desktop->revealed[0]));

    // The next file starts with merge selected again.
    a.click("importLibrary");
    // The fake still has its open path, so the same file is offered again, and the replace mode
    // chosen before must not have carried over.
    EXPECT_EQ(a.model().state().importMode, LibraryImportMode::merge);
    a.click("importCancel");
    EXPECT_FALSE(a.model().state().importPreview.has_value());
}

TEST(AboutPageTest, AnUnusableFileShowsTheTransferAlert)
{
    About a;
    const QString path = a.f.dir.filePath("future.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // This is well-formed JSON, so the refusal has to come from what it says and not from parsing.
    file.write(R"({"version": 4, "spaces": []})");
    // Closing writes out the buffered bytes before the page reads the file.
    file.close();
    a.desktop->openPath = path;
    a.click("importLibrary");
    EXPECT_FALSE(a.model().state().importPreview.has_value());
    ASSERT_TRUE(a.model().state().backupError.has_value());
    // Only the opening is fixed here; the alert is then compared with the whole text, including
    // the reason that follows.
    EXPECT_TRUE(a.model().state().backupError->startsWith("This is not a usable Quillnest library. "));
    auto *alert = a.window->findChild<AlertSheet *>("transferAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText(), *a.model().state().backupError);
    alert->findChild<QPushButton *>("okButton")->click();
    QApplication::processEvents();
    EXPECT_FALSE(a.model().state().backupError.has_value());
}

TEST(AboutPageTest, RendersThePageAndTheImportSheet)
{
    About a;
    a.desktop->savePath = a.f.dir.filePath("backup.json");
    a.click("exportLibrary");
    // Taken after an export, so the picture includes the notice.
    QImage page = a.window->grab().toImage();
    a.desktop->openPath = a.desktop->savePath;
    a.click("importLibrary");
    QImage sheet = a.window->grab().toImage();
    EXPECT_FALSE(page.isNull());
    EXPECT_NE(page, sheet);  // the sheet lies over the page
    // Images are kept only when the variable names a folder, which has to exist because save()
    // does not make one.
    if (const QByteArray out = qgetenv("QUILLNEST_SCREENSHOTS"); !out.isEmpty()) {
        page.save(QString::fromLocal8Bit(out) + "/settings-about.png");
        sheet.save(QString::fromLocal8Bit(out) + "/settings-import.png");
    }
}
