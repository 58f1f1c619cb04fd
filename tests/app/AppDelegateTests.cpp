/*
 * Drives the application shell from launch to exit: settings and migration at start, the tray icon
 * and its menu, showing, placing, resizing and hiding the panel, and the ways of quitting. Most
 * tests launch an AppDelegate through a ShellFixture, replace hooks in its environment where they
 * need to, and then check what the fixture recorded, such as alerts, terminations and the stored
 * library. Delayed work moves on when a test advances the fixture's scheduler, while painting and
 * real focus changes need Qt's event loop, so the order of those steps matters. A relaunch on the
 * same fixture shows what was kept on disk.
 */
#include "ShellTestSupport.h"

#include "Inkbay/App/QuitSignals.h"
#include "Inkbay/App/X11Support.h"

#include "../common/HostileFiles.h"
#include "../common/WaitFor.h"

#include "Inkbay/MainWindow/Views/ContentView.h"
#include "Inkbay/MainWindow/List/NoteListView.h"
#include "Inkbay/Editor/Core/EditorRegistry.h"
#include "Inkbay/Library/NoteTitles.h"
#include "Inkbay/Library/SettingKeys.h"
#include "WaitFor.h"
#include "TableRows.h"

#include <QApplication>
#include <QDialog>
#include <QDirIterator>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <csignal>

using namespace ShellTest;

namespace {

// The restoring test writes this key before launch and the resizing test reads it after a drag.
// The value is a line of numbers separated by spaces, starting with x, y, width and height.
const QString frameKey = Inkbay::SettingKeys::panelFrame;

// Returns the raw lines of the .jsonl files directly in the folder, without parsing them, so
// callers search for pieces of text. A missing folder gives an empty list. The files come in no
// fixed order, so a caller must not rely on the sequence across files.
QStringList breadcrumbActions(const QString &folder)
{
    QStringList actions;
    QDirIterator it(folder, {QStringLiteral("*.jsonl")}, QDir::Files);
    while (it.hasNext()) {
        QFile file(it.next());
        file.open(QIODevice::ReadOnly);
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.isEmpty())
                actions.append(QString::fromUtf8(line));
    }
    return actions;
}

// --- Launch ---------------------------------------------------------------------------------------

TEST(ShellLaunch, AFailedMigrationShowsOneAlertAndQuitsWithoutAStore)
{
    ShellFixture f;
    int migrations = 0;
    // The hook is replaced before launch runs. Throwing stands for a migration that failed, and
    // the exception's text must turn up at the end of the alert's second string.
    f.launch({}, [&](AppEnvironment &env) {
        env.migration = [&](UserDefaults &) -> QStringList {
            ++migrations;
            throw std::runtime_error("The disk is full.");
        };
    });
    EXPECT_FALSE(f.launched);
    EXPECT_EQ(migrations, 1);
    ASSERT_EQ(f.alerts->informed.size(), 1);
    EXPECT_EQ(f.alerts->informed[0], (QStringList{QStringLiteral("Quillnest couldn't copy your existing notes"),
                                                  QStringLiteral("Your original notes are untouched. The disk is full.")}));
    EXPECT_EQ(f.terminations, 1);
    EXPECT_EQ(f.app->store(), nullptr);
    EXPECT_EQ(f.app->trayIcon(), nullptr);
    EXPECT_EQ(f.app->panel(), nullptr);
    EXPECT_EQ(f.cloudStarts, 0);
    EXPECT_FALSE(QDir(f.libraryFolder()).exists()) << "no library was created";
    // The quit path with no store ends at once.
    f.app->requestQuit();
    // The count is cumulative: one termination from the failed launch and one from this request.
    EXPECT_EQ(f.terminations, 2);
    EXPECT_TRUE(f.alerts->asked.isEmpty());
}

// The same throwing migration as in the test above, with only the application ID changed. If it
// were called, the launch would fail, so a successful launch and a count of zero both show that it
// was skipped.
TEST(ShellLaunch, OtherApplicationIDsSkipTheMigration)
{
    ShellFixture f;
    int migrations = 0;
    f.launch({}, [&](AppEnvironment &env) {
        env.appID = QStringLiteral("com.orvane.quillnest.debug");
        env.migration = [&](UserDefaults &) -> QStringList {
            ++migrations;
            throw std::runtime_error("unreachable");
        };
    });
    EXPECT_TRUE(f.launched);
    EXPECT_EQ(migrations, 0);
    EXPECT_TRUE(f.alerts->informed.isEmpty());
    ASSERT_NE(f.app->store(), nullptr);
    EXPECT_EQ(f.cloudStarts, 1);
}

TEST(ShellLaunch, BuildsEverythingAndShowsThePanelUnlessInTheBackground)
{
    ShellFixture shown;
    shown.launch();
    ASSERT_TRUE(shown.launched);
    EXPECT_TRUE(shown.app->isPanelVisible());
    EXPECT_EQ(shown.app->trayIcon()->toolTip(), QStringLiteral("Quillnest"));
    EXPECT_FALSE(shown.app->trayIcon()->icon().isNull()) << "the note symbol is in the resources";

    ShellFixture background;
    background.launch({QStringLiteral("--background")});
    ASSERT_TRUE(background.launched);
    AppDelegate &app = *background.app;
    EXPECT_FALSE(app.isPanelVisible());
    EXPECT_NE(app.trayIcon(), nullptr);
    EXPECT_FALSE(app.panelActions().isEmpty());
    // Nothing has placed the panel yet, which is why the first toggle is free to put it under the
    // icon.
    EXPECT_FALSE(app.hasPositionedPanel());
    // The first toggle shows it below the icon.
    app.setIconGeometryForTesting(QRect(600, 0, 24, 24));
    app.togglePanel();
    EXPECT_TRUE(app.isPanelVisible());
    // The icon spans 600 to 624, so its middle is 612, and taking 170 away gives x = 442. The top,
    // 32, lies 8 below the icon's lower edge at 24.
    EXPECT_EQ(app.panel()->pos(), QPoint(612 - 170, 32));
    EXPECT_EQ(background.cloudStarts, 1);
    EXPECT_TRUE(breadcrumbActions(background.dir.filePath(QStringLiteral("Diagnostics"))).join('\n').contains(QStringLiteral("launch-completed")));
}

// The tray icon goes to the display before the library, the menus, the key's grab and the panel; what
// it does not need (the window icon's pictures) is taken right after it, before any of them.
TEST(ShellLaunch, TheTrayIconDoesNotWaitForWhatItDoesNotNeed)
{
    ShellFixture f;
    // Each field starts with the opposite of the value expected below, so a hook that is never
    // called fails the checks instead of passing them by accident.
    struct Seen {
        bool called = false;
        bool iconShown = false;
        bool libraryOpen = true;
        bool menuBuilt = true;
        bool panelBuilt = true;
    } seen;
    f.launch({}, [&](AppEnvironment &env) {
        // Runs in the middle of launch(), when the delegate exists but is only partly built. The
        // state has to be copied here, since by the time launch returns the library, menu and
        // panel would all be there.
        env.trayIconShown = [&] {
            seen.called = true;
            seen.iconShown = f.app->trayIcon() && f.app->trayIcon()->isVisible();
            seen.libraryOpen = f.app->store() != nullptr;
            seen.menuBuilt = f.app->trayIcon() && f.app->trayIcon()->contextMenu();
            seen.panelBuilt = f.app->panel() != nullptr;
        };
    });
    ASSERT_TRUE(f.launched);
    EXPECT_TRUE(seen.called) << "told when the icon was shown";
    EXPECT_TRUE(seen.iconShown);
    EXPECT_FALSE(seen.libraryOpen);
    EXPECT_FALSE(seen.menuBuilt);
    EXPECT_FALSE(seen.panelBuilt);
}

// The settings a first start puts in place reach the disk once the panel has been painted, not while it
// waits to be shown; a start in the background, a quit before the paint, and a choice made meanwhile
// lose none of them.
TEST(ShellLaunch, AFirstStartWritesItsSettingsOnceThePanelIsPainted)
{
    // Looks for one key that a first start stores. A file that is missing or cannot be opened
    // counts as not holding the defaults.
    const auto holdsDefaults = [](const QString &file) {
        QFile settings(file);
        return settings.open(QIODevice::ReadOnly) && settings.readAll().contains("InkbayEditorTypographyVersion");
    };
    {
        ShellFixture f;
        f.launch();
        ASSERT_TRUE(f.launched);
        // The event loop has not run since launch, so no paint can have happened yet.
        EXPECT_FALSE(QFile::exists(f.defaultsFile())) << "written before the panel was painted";
        // A choice made between launch and the first paint. It has to end up in the same file as
        // the defaults and must not be overwritten by them.
        f.app->store()->setAppearance(AppAppearance::light);
        // The spy must be connected before the event loop runs, otherwise the one signal could
        // pass unseen and the wait below would time out.
        QSignalSpy painted(f.app->panel(), &NotesPanel::firstPainted);
        ASSERT_TRUE(waitFor([&] { return !painted.isEmpty(); }));
        ASSERT_TRUE(waitFor([&] { return QFile::exists(f.defaultsFile()); }));
        EXPECT_TRUE(holdsDefaults(f.defaultsFile()));
        // Opens the file through a second, read-only object, so the value is known to come from
        // the disk and not from the running program's memory.
        EXPECT_EQ(UserDefaults(f.defaultsFile(), UserDefaults::Access::readOnly).stringValue(SettingKeys::appearance), QStringLiteral("light"));
    }
    {
        ShellFixture background;
        background.launch({QStringLiteral("--background")});
        EXPECT_TRUE(holdsDefaults(background.defaultsFile())) << "no panel to wait for";
    }
    {
        ShellFixture quitting;
        quitting.launch();
        // Destroys the delegate before the event loop has had a turn, so the write cannot come
        // from the paint and has to happen on the way out.
        quitting.app.reset();
        EXPECT_TRUE(holdsDefaults(quitting.defaultsFile())) << "ended before the first paint";
    }
}

// Folding every note for search takes memory the size of the texts: it is put off until a search
// opens, whether the program was launched with its panel or in the background.
TEST(ShellLaunch, SearchFoldingWaitsForTheSearchToOpen)
{
    for (const bool background : {false, true}) {
        ShellFixture f;
        f.launch(background ? QStringList{QStringLiteral("--background")} : QStringList{});
        ASSERT_TRUE(f.launched);
        AppDelegate &app = *f.app;
        int paints = 0;
        // Connecting after launch is early enough, because the panel is painted only when the
        // event loop runs.
        QObject::connect(&app, &AppDelegate::panelFirstPainted, [&paints] { ++paints; });
        EXPECT_FALSE(app.store()->searchFoldsStarted()) << background;
        if (!background) {
            // The panel shown at launch is drawn once the event loop runs.
            ASSERT_TRUE(QTest::qWaitFor([&] { return paints > 0; }, faultDeadlineMs));
            // Forces a second paint, so that the count of 1 shows the signal is tied to the first
            // paint alone.
            app.panel()->surface()->repaint();
            QCoreApplication::processEvents();
            EXPECT_EQ(paints, 1) << "once";
        }
        // Runs whatever the launch left queued. Folding that had merely been postponed, and not
        // tied to the search, would start here and fail the next check.
        f.scheduler->runPending();
        EXPECT_FALSE(app.store()->searchFoldsStarted()) << "not after the launch, background " << background;
        app.searchNotes();
        // Opening the search may leave work both in the fixture's scheduler and in Qt's event
        // queue, so both are run before looking.
        f.scheduler->runPending();
        QCoreApplication::processEvents();
        EXPECT_TRUE(app.store()->searchFoldsStarted()) << background;
        EXPECT_FALSE(app.store()->searchResults(QString(), SearchFilter::all).isEmpty()) << "the starter notes";
    }
}

TEST(ShellLaunch, DefaultEditorTypographyArgumentPersists)
{
    ShellFixture f;
    f.launch({QStringLiteral("--background")});
    NoteAppearance changed = f.app->store()->noteAppearance();
    changed.fontSize = 21;
    changed.lineHeight = 1.9;
    f.app->store()->setNoteAppearance(changed);
    // Makes sure the edit really differs from the defaults. Without this the test could pass even
    // if the argument did nothing.
    ASSERT_NE(f.app->store()->noteAppearance(), FirstInstallDefaults::noteAppearance());

    f.relaunch({QStringLiteral("--background"), QStringLiteral("--apply-default-editor-typography")});
    EXPECT_EQ(f.app->store()->noteAppearance(), FirstInstallDefaults::noteAppearance());
    // The second restart leaves the argument out, so the defaults can be there only if the
    // previous run stored them.
    f.relaunch({QStringLiteral("--background")});
    EXPECT_EQ(f.app->store()->noteAppearance(), FirstInstallDefaults::noteAppearance()) << "kept after a restart without it";
}

TEST(ShellLaunch, ObserversOpenSettingsTourAndZenOnALaterTurn)
{
    ShellFixture f;
    QList<QPair<std::optional<QString>, AccountPage>> settings;
    int zen = 0;
    // Launches by hand instead of through f.launch(), so that the signals can be connected between
    // building the delegate and launching it.
    AppEnvironment env = f.environment({QStringLiteral("--background")});
    f.app = std::make_unique<AppDelegate>(std::move(env));
    QObject::connect(f.app.get(), &AppDelegate::settingsRequested,
                     [&](std::optional<QString> section, AccountPage page) { settings.append({section, page}); });
    QObject::connect(f.app.get(), &AppDelegate::zenModeRequested, [&] { ++zen; });
    ASSERT_TRUE(f.app->launch());

    f.center.post(AppNotification::notesSettings);
    f.center.post(AppNotification::notesAccount, QVariant::fromValue(AccountPage::cloud));
    // A payload that is not an AccountPage still opens the settings, and falls back to the profile
    // page as checked in settings[2].
    f.center.post(AppNotification::notesAccount, QStringLiteral("not a page"));
    f.center.post(AppNotification::notesZenMode);
    // Posting alone must not emit anything: the requests are queued and come out, in the order
    // posted, when the scheduler runs.
    EXPECT_TRUE(settings.isEmpty());
    f.scheduler->runPending();
    // Four notifications give three settings requests, because the zen one has a signal of its
    // own.
    ASSERT_EQ(settings.size(), 3);
    EXPECT_EQ(settings[0].first, std::nullopt);
    EXPECT_EQ(settings[0].second, AccountPage::profile);
    EXPECT_EQ(settings[1].first, QStringLiteral("account"));
    EXPECT_EQ(settings[1].second, AccountPage::cloud);
    EXPECT_EQ(settings[2].second, AccountPage::profile);
    EXPECT_EQ(zen, 1);

    f.center.post(AppNotification::notesTourRequested);
    f.scheduler->runPending();
    // The program was started in the background, so the tour request itself must have brought the
    // panel up.
    EXPECT_TRUE(f.app->isPanelVisible());
    EXPECT_EQ(f.app->store()->tourStep(), FirstRunTourStep::newNote);
}

// --- Hourly purge ---------------------------------------------------------------------------------

TEST(ShellLaunch, TheHourlyTickSavesOnlyWhenSomethingExpired)
{
    ShellFixture f;
    f.launch({QStringLiteral("--background")});
    NoteStore &store = *f.app->store();
    store.setTrashRetention(TrashRetention::oneWeek);
    const QUuid trashed = store.currentSpace().notes.first().id;
    store.deleteNote(trashed);
    // Saves the deletion now and only then attaches the spy, so the counts below hold nothing but
    // saves made by the hourly tick.
    store.saveNow();
    QSignalSpy saves(&store, &NoteStore::saved);

    f.scheduler->advanceSeconds(3600);
    EXPECT_EQ(saves.count(), 0) << "nothing had expired";
    // Moves the clock eight days on, past the one week of retention. The clock and the scheduler
    // are separate: the note is now expired, but nothing looks at it until the next tick, which
    // comes after 3599 + 1 seconds.
    f.now = Timestamp{f.now.seconds + 8 * 24 * 3600};
    f.scheduler->advanceSeconds(3599);
    EXPECT_EQ(saves.count(), 0) << "not an hour yet";
    f.scheduler->advanceSeconds(1);
    EXPECT_EQ(saves.count(), 1);
    EXPECT_TRUE(f.stored().trashedNotes.isEmpty());
    f.scheduler->advanceSeconds(3600);
    EXPECT_EQ(saves.count(), 1) << "the next tick had nothing left to remove";
}

// --- Panel ----------------------------------------------------------------------------------------

TEST(ShellPanel, TogglesWithinTwoTenthsOfASecondAreIgnored)
{
    ShellFixture f;
    // Where the display server has the keyboard: the panel, once shown.
    QWindow *keyboard = nullptr;
    // The hook captures the variable by reference, so assigning to keyboard later changes what the
    // program is told from then on.
    AppDelegate &app = f.launch({QStringLiteral("--background")}, [&](AppEnvironment &env) { env.keyboardWindow = [&] { return keyboard; }; });
    app.setIconGeometryForTesting(QRect(600, 0, 24, 24));
    // Moves well away from launch, so that the first toggle cannot fall within the ignored
    // interval of anything earlier.
    f.scheduler->advanceSeconds(10);
    app.togglePanel();
    ASSERT_TRUE(app.isPanelVisible());
    QApplication::setActiveWindow(app.panel());
    ASSERT_TRUE(app.panel()->isActiveWindow());
    // Now both Qt and the hook say that the panel has the keyboard, which is the state in which a
    // toggle hides it. Only the time limit can hold the next toggle back.
    keyboard = app.panel()->windowHandle();
    f.scheduler->advanceSeconds(0.15);
    app.togglePanel();
    EXPECT_TRUE(app.isPanelVisible()) << "0.15 s later: ignored";
    // The interval counts from the last toggle that took effect. The ignored one at 0.15 s does
    // not restart it; if it did, only 0.10 s would have passed here and this toggle would be
    // ignored as well.
    f.scheduler->advanceSeconds(0.10);
    app.togglePanel();
    EXPECT_FALSE(app.isPanelVisible()) << "0.25 s after the first: hides";
}

// The toggle asks the display server whether the panel has the keyboard, not Qt's idea of the active
// window, which keeps the panel active for a while after the keyboard went elsewhere.
TEST(ShellPanel, TheToggleHidesThePanelOnlyWhereTheDisplayServerGivesItTheKeyboard)
{
    ShellFixture f;
    QWindow *keyboard = nullptr;
    AppDelegate &app = f.launch({}, [&](AppEnvironment &env) { env.keyboardWindow = [&] { return keyboard; }; });
    ASSERT_TRUE(app.isPanelVisible());
    // Sets up the disagreement the test is about: Qt reports the panel as active while the hook
    // still answers with no window.
    QApplication::setActiveWindow(app.panel());
    ASSERT_TRUE(app.panel()->isActiveWindow()) << "Qt takes the panel as active";
    f.scheduler->advanceSeconds(10);
    app.togglePanel();
    EXPECT_TRUE(app.isPanelVisible()) << "another program has the keyboard: the toggle brings the panel back";
    keyboard = app.panel()->windowHandle();
    // One second is beyond the interval in which repeated toggles are ignored, so the hook's
    // answer alone decides the result.
    f.scheduler->advanceSeconds(1);
    app.togglePanel();
    EXPECT_FALSE(app.isPanelVisible()) << "the panel has the keyboard: the toggle hides it";
}

TEST(ShellPanel, PinningFlipsTheMenuItem)
{
    ShellFixture f;
    AppDelegate &app = f.launch();
    EXPECT_EQ(app.pinAction()->text(), QStringLiteral("Pin Window"));
    EXPECT_FALSE(app.pinAction()->isChecked());
    // Goes from the menu to the store. The step further down goes the other way, from the store to
    // the menu, so the item's text and check mark have to follow the store and not the click.
    app.pinAction()->trigger();
    EXPECT_TRUE(app.store()->isPinned());
    EXPECT_EQ(app.pinAction()->text(), QStringLiteral("Unpin Window"));
    EXPECT_TRUE(app.pinAction()->isChecked());
    // From elsewhere (the settings) as well.
    app.store()->setIsPinned(false);
    EXPECT_EQ(app.pinAction()->text(), QStringLiteral("Pin Window"));
    EXPECT_FALSE(app.pinAction()->isChecked());
}

TEST(ShellPanel, ResigningKeyHidesUnlessPinnedOrShowingASheet)
{
    ShellFixture f;
    // Where the keyboard went, as the display server would answer: another program.
    QWindow *keyboard = nullptr;
    AppDelegate &app = f.launch({}, [&](AppEnvironment &env) { env.keyboardWindow = [&] { return keyboard; }; });
    ASSERT_TRUE(app.isPanelVisible());
    // Advances by exactly one check of the watch that starts when the panel loses the keyboard.
    // Calling it again without a new panelResignedKey() continues the same watch.
    const auto settle = [&] { f.scheduler->advance(PanelRules::ResignWatch::settleMs); };

    auto *sheet = new QDialog(app.panel());
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    app.panelResignedKey();
    settle();
    EXPECT_TRUE(app.isPanelVisible()) << "a sheet keeps it";
    // Removed so that it cannot protect the panel in the steps that follow.
    delete sheet;

    // The window manager holds the keyboard for a resize: the focus stays on the panel until it ends.
    keyboard = app.panel()->windowHandle();
    app.panelResignedKey();
    settle();
    // A second check with the keyboard still on the panel: the watch must go on waiting and not
    // take the first answer as final.
    settle();
    EXPECT_TRUE(app.isPanelVisible()) << "a resize run by the window manager";
    // A dialog of the panel has it (the export dialog).
    QDialog dialog(app.panel());
    dialog.show();
    keyboard = dialog.windowHandle();
    settle();
    EXPECT_TRUE(app.isPanelVisible()) << "a dialog of the panel";
    // The dialog closed and the window manager gave the keyboard to another window of the program
    // (the settings window, which had it before the panel): the panel asks for it back.
    QWidget settings;
    settings.show();
    dialog.hide();
    // No new panelResignedKey() comes before this check. The keyboard goes from the panel's dialog
    // to the settings window within the same watch, which counts as the dialog's keyboard being
    // handed on, so the panel stays and asks for it.
    keyboard = settings.windowHandle();
    settle();
    EXPECT_TRUE(app.isPanelVisible()) << "the keyboard of the panel's closed dialog";
    // This looks at Qt's real focus window and not at the hook, and the request takes effect
    // through the event loop, so it needs a wait.
    EXPECT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == app.panel()->windowHandle(); }, faultDeadlineMs))
        << "the panel asked for the keyboard back";
    keyboard = app.panel()->windowHandle();
    settle();
    EXPECT_TRUE(app.isPanelVisible());
    // The settings window taking the keyboard from the panel hides it, as any other window does.
    keyboard = settings.windowHandle();
    app.panelResignedKey();
    settle();
    EXPECT_FALSE(app.isPanelVisible()) << "another window of the program took the keyboard";
    settings.hide();
    // The step above hid the panel, so it is shown again for the remaining cases, and the work
    // queued by showing it is run first.
    app.showPanel();
    f.scheduler->runPending();

    QMenu menu;
    menu.addAction(QStringLiteral("Item"));
    menu.popup(QPoint(10, 10));
    // An open popup is what excuses the loss of the keyboard here, so the test first makes sure
    // that Qt counts this menu as one.
    ASSERT_EQ(QApplication::activePopupWidget(), &menu);
    app.panelResignedKey();
    EXPECT_TRUE(app.isPanelVisible()) << "a menu of ours took the keyboard";
    menu.close();

    // The hook still names the settings window from here to the end. Pinning is therefore the only
    // thing that keeps the panel, and once it is unpinned the same answer hides it.
    app.store()->setIsPinned(true);
    app.panelResignedKey();
    settle();
    EXPECT_TRUE(app.isPanelVisible()) << "pinned";

    app.store()->setIsPinned(false);
    app.panelResignedKey();
    // Losing the keyboard only starts the watch. Hiding at once would also hide the panel in the
    // resize and dialog cases above.
    EXPECT_TRUE(app.isPanelVisible()) << "not before the focus settled";
    settle();
    EXPECT_FALSE(app.isPanelVisible());
}

TEST(ShellPanel, BackdropFollowsTheGlassStyleAndAppearance)
{
    ShellFixture f;
    AppDelegate &app = f.launch();
    app.store()->setGlassStyle(GlassStyle::clear);
    // The two styles must give different opacities: 0.18 lets most of what lies behind show
    // through, and 1.0 is fully opaque.
    EXPECT_DOUBLE_EQ(app.panel()->surface()->backdropAlpha(), 0.18);
    app.store()->setGlassStyle(GlassStyle::frosted);
    EXPECT_DOUBLE_EQ(app.panel()->surface()->backdropAlpha(), 1.0);
    app.store()->setAppearance(AppAppearance::light);
    const int lightText = app.panel()->palette().color(QPalette::WindowText).lightness();
    app.store()->setAppearance(AppAppearance::dark);
    const int darkText = app.panel()->palette().color(QPalette::WindowText).lightness();
    // Lightness runs from 0 to 255, so 128 is the middle: the light appearance needs dark text and
    // the dark one needs light text.
    EXPECT_LT(lightText, 128);
    EXPECT_GT(darkText, 128);
}

TEST(ShellPanel, ShowsTheCurrentSpacesTitles)
{
    ShellFixture f;
    AppDelegate &app = f.launch();
    auto *view = app.panel()->findChild<MainWindow::ContentView *>(QStringLiteral("contentView"));
    ASSERT_NE(view, nullptr) << "the panel hosts the main window";
    const auto titles = [&] {
        // Views replaced by a change of space may be waiting for a deferred delete, which is
        // carried out first so that the page is read in its final state.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto *list = qobject_cast<MainWindow::NoteListView *>(view->currentPage());
        // A page that is not a note list gives a marker text instead of an empty list, so it
        // cannot pass for the empty space checked at the end.
        return list ? list->titles() : QStringList{QStringLiteral("no list")};
    };
    QStringList expected;
    for (const Note &note : app.store()->currentSpace().notes)
        expected.append(NoteTitles::title(note));
    ASSERT_FALSE(expected.isEmpty()) << "starter notes were seeded";
    EXPECT_EQ(titles(), expected);
    // Creating a space also makes it the current one, and the visible list has to follow without
    // being told.
    app.store()->createSpace(QStringLiteral("Empty"), false);
    EXPECT_EQ(app.store()->currentSpace().name, QStringLiteral("Empty"));
    EXPECT_TRUE(titles().isEmpty());
}

TEST(ShellPanel, TheTrayMenuHasItsItems)
{
    ShellFixture f;
    AppDelegate &app = f.launch({QStringLiteral("--background")});
    QMenu menu;
    app.fillTrayMenu(menu);
    app.fillTrayMenu(menu);  // rebuilt at each opening, never doubled
    QStringList items;
    // Each entry becomes its text, a bar and its shortcut, so one comparison covers the order, the
    // wording and the keys. An item without a shortcut ends in the bar.
    for (QAction *action : menu.actions())
        items.append(action->isSeparator() ? QStringLiteral("-") : action->text() + QLatin1Char('|') + action->shortcut().toString());
    EXPECT_EQ(items, (QStringList{QStringLiteral("Open Quillnest|"), QStringLiteral("Settings…|"), QStringLiteral("-"),
                                  QStringLiteral("Close Window|Ctrl+W"), QStringLiteral("Quit Quillnest|Ctrl+Q")}));
    menu.actions()[0]->trigger();
    EXPECT_TRUE(app.isPanelVisible());
    // Separators count as actions, so index 3 is Close Window: Open, Settings and the separator
    // come before it.
    menu.actions()[3]->trigger();
    EXPECT_FALSE(app.isPanelVisible());
}

// Without X11 the program sees only its own windows, as Qt tells them. When the keyboard leaves them
// for no window (an on-screen keyboard that had it went away), the panel gives the focus time to
// settle, as it does on X11: given back to the panel, it stays; with no window for good, it hides.
TEST(ShellPanel, WithoutX11NoWindowOfOursIsGivenTimeToSettle)
{
    ShellFixture f;
    AppDelegate &app = f.launch();  // where the keyboard is, by Qt's answer: no X11 here
    ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(app.isPanelVisible());
    const auto settle = [&] { f.scheduler->advance(PanelRules::ResignWatch::settleMs); };
    // The case that hides the panel is listed last, because nothing in the body shows the panel
    // again.
    forEachRow({true, false}, [&](const bool givenBack) {
        SCOPED_TRACE(givenBack ? "given back to the panel" : "no window for good");
        auto keyboard = std::make_unique<QWidget>();
        keyboard->show();
        keyboard->activateWindow();
        ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == keyboard->windowHandle(); }, faultDeadlineMs));
        app.panelResignedKey();
        // Destroying the focused widget leaves the program with no focus window at all, which the
        // next line confirms. The resign was reported just before, while the widget still had the
        // focus.
        keyboard.reset();
        ASSERT_EQ(QGuiApplication::focusWindow(), nullptr);
        // Runs one check fewer than the limit. If the limit were 3, two checks would pass here
        // with the panel still shown, and the third, below, would decide.
        for (int i = 1; i < PanelRules::ResignWatch::checksWithNoWindow; ++i)
            settle();
        EXPECT_TRUE(app.isPanelVisible()) << "hidden before the focus settled";
        if (givenBack) {
            app.panel()->activateWindow();
            ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == app.panel()->windowHandle(); }, faultDeadlineMs));
            // This is the check that would have hidden the panel. With the focus back on it, the
            // same check has to keep it.
            settle();
            EXPECT_TRUE(app.isPanelVisible());
        } else {
            settle();
            EXPECT_FALSE(app.isPanelVisible());
        }
    });
}

TEST(ShellPanel, ASavedFrameIsRestoredAndNeverMovedBelowTheIcon)
{
    ShellFixture f;
    {
        // Written in a scope of its own, so this object is gone before the program opens the same
        // file.
        UserDefaults defaults(f.defaultsFile());
        defaults.setString(frameKey, QStringLiteral("300 200 400 520 0 0 800 600"));
    }
    AppDelegate &app = f.launch({QStringLiteral("--background")});
    // True already before the first showing, because a saved frame counts as a position. That is
    // what keeps showPanel() from placing the panel under the icon.
    EXPECT_TRUE(app.hasPositionedPanel());
    app.setIconGeometryForTesting(QRect(600, 0, 24, 24));
    app.showPanel();
    EXPECT_EQ(app.panel()->geometry(), QRect(300, 200, 400, 520));
}

TEST(ShellPanel, ResizeDragsKeepTheFrameAndSaveIt)
{
    ShellFixture f;
    AppDelegate &app = f.launch();
    WindowSurface *surface = app.panel()->surface();
    // With the system's resize switched off, the surface works out the geometry itself, so the
    // drags below give exact numbers without a window manager.
    surface->setUsesSystemResize(false);
    app.panel()->setGeometry(100, 100, 400, 500);
    const QRect before = app.panel()->geometry();

    // The bottom-left corner widget takes the press.
    QWidget *corner = surface->findChild<QWidget *>(QStringLiteral("resizeZone%1").arg(int(ResizeEdge::left | ResizeEdge::bottom)));
    ASSERT_NE(corner, nullptr);
    // In a panel 500 high the bottom corner zone starts at y = 480 and is 20 wide and 20 high.
    EXPECT_EQ(corner->geometry(), QRect(0, 500 - 20, 20, 20));
    // Along the top edge, between the corners, presses reach the content.
    QWidget *top = surface->childAt(200, 3);
    EXPECT_TRUE(!top || !top->objectName().startsWith(QStringLiteral("resizeZone")));
    // With a width of 400, x = 390 falls in the last 20 pixels, so the top right corner still
    // takes the press.
    EXPECT_TRUE(surface->childAt(390, 3)->objectName().startsWith(QStringLiteral("resizeZone")));

    const QPoint start = corner->mapToGlobal(QPoint(5, 5));
    surface->beginPress(ResizeEdge::left | ResizeEdge::bottom, start);
    surface->dragTo(start + QPoint(-30, 40));
    // The left edge moves 30 to the left, so x drops from 100 to 70 and the width grows to 430.
    // The lower edge moves down 40, giving a height of 540, and the top stays put.
    EXPECT_EQ(app.panel()->geometry(), QRect(before.x() - 30, before.y(), 430, 540));
    // From the press, not from the last drag: going back restores the size.
    surface->dragTo(start + QPoint(300, -300));
    // The pointer asks for a width of 100 and a height of 200, and both stop at 320. The right
    // edge stays at 500, so x becomes 180, which is 80 more than at the start, and the panel does
    // not slide along with the pointer.
    EXPECT_EQ(app.panel()->geometry(), QRect(before.x() + 80, before.y(), 320, 320)) << "never below the minimum";
    surface->endPress();
    // Only the first four numbers are compared, which are the position and the size; the stored
    // line may hold more after them.
    EXPECT_EQ(app.defaults()->stringValue(frameKey)->section(QLatin1Char(' '), 0, 3),
              QStringLiteral("%1 %2 320 320").arg(before.x() + 80).arg(before.y()));

    // A simple click saves the frame unchanged.
    app.defaults()->remove(frameKey);
    QTest::mouseClick(corner, Qt::LeftButton);
    EXPECT_TRUE(app.defaults()->stringValue(frameKey).has_value());
    EXPECT_EQ(app.panel()->size(), QSize(320, 320));
}

// --- Outside clicks and quitting -----------------------------------------------------------------

// An editor that still holds a change the store has not seen.
struct HeldBackEditor final : FlushableEditor {
    // Held by reference, so the store has to outlive the editor. The test that uses it declares
    // the editor after the fixture, and it is therefore destroyed first.
    NoteStore &store;
    QUuid note;
    QString text;
    int flushes = 0;
    HeldBackEditor(NoteStore &s, QUuid id, QString t) : store(s), note(id), text(std::move(t))
    {
        // Registering is what lets a quit find the editor; nothing in the test passes it to the
        // delegate.
        EditorRegistry::shared().add(note, this);
    }
    // The registry is shared by the whole process, so leaving the entry behind would let a later
    // test reach a destroyed object.
    ~HeldBackEditor() override { EditorRegistry::shared().remove(this); }
    // Hands the text to the store the way a real editor would. The counter lets the test tell a
    // single flush from none or several.
    void flushPendingChange() override
    {
        ++flushes;
        store.updateNote(note, RichText::AttributedString(text), {});
    }
};

TEST(ShellQuit, QuitSavesAnEditorsPendingChange)
{
    ShellFixture f;
    AppDelegate &app = f.launch();
    const QUuid id = app.store()->currentSpace().notes.first().id;
    HeldBackEditor editor(*app.store(), id, QStringLiteral("Typed just before quitting"));
    // The flush has to come before the save. In the other order the store would write the old
    // text, and the stored note checked below would lack the last words.
    app.requestQuit();
    EXPECT_EQ(editor.flushes, 1);
    EXPECT_EQ(f.terminations, 1);
    EXPECT_TRUE(f.alerts->asked.isEmpty());
    EXPECT_EQ(storedText(f.stored(), id), QStringLiteral("Typed just before quitting")) << "read from the database again";
}

TEST(ShellQuit, ASaveErrorAsksAndBothAnswersDoWhatTheySay)
{
    // The answer is the position of the button: 0 is Keep Open and 1 is Quit Anyway. Each pass
    // gets a fixture of its own, so the counts start from zero.
    for (const int answer : {0, 1}) {
        ShellFixture f;
        QDir().mkpath(f.libraryFolder());
        QFile broken(QDir(f.libraryFolder()).filePath(QStringLiteral("library.sqlite")));
        broken.open(QIODevice::WriteOnly);
        // Plain text where a SQLite database is expected. The store still exists after launch but
        // carries a save error, and that error is what makes quitting ask.
        broken.write("not a database");
        broken.close();
        AppDelegate &app = f.launch({QStringLiteral("--background")});
        ASSERT_TRUE(app.store()->saveError().has_value());
        f.alerts->answer = answer;
        app.requestQuit();
        ASSERT_EQ(f.alerts->asked.size(), 1);
        EXPECT_EQ(f.alerts->asked[0], (QStringList{QStringLiteral("Some changes haven’t been saved"), *app.store()->saveError(),
                                                   QStringLiteral("Keep Open"), QStringLiteral("Quit Anyway")}));
        EXPECT_EQ(f.terminations, answer == 1 ? 1 : 0) << "answer " << answer;
    }
}

// SIGTERM, SIGINT and logout have nobody to answer a question: the program saves what it can, records
// what it could not, and ends, while the menu's Quit still asks.
TEST(ShellQuit, TheSystemsWayOutNeverAsksAndRecordsWhatCouldNotBeSaved)
{
    ShellFixture f;
    QDir().mkpath(f.libraryFolder());
    ASSERT_TRUE(HostileFiles::write(QDir(f.libraryFolder()).filePath(QStringLiteral("library.sqlite")), "not a database"));
    AppDelegate &app = f.launch({QStringLiteral("--background")});
    ASSERT_TRUE(app.store()->saveError().has_value());

    app.saveForSessionEnd(QStringLiteral("logout"));
    EXPECT_EQ(f.terminations, 0) << "logout may still be cancelled; the session ends the program";
    // Unlike the logout call before it, this one ends the program itself. Both record the unsaved
    // state, which gives the two entries counted below.
    app.endSession(QStringLiteral("SIGTERM"));
    EXPECT_EQ(f.terminations, 1);
    EXPECT_TRUE(f.alerts->asked.isEmpty());
    // The records have to be fully written before the files are read, otherwise the count could
    // come out too low.
    f.diagnostics.waitUntilIdle();
    const QString records = breadcrumbActions(f.dir.filePath(QStringLiteral("Diagnostics"))).join(u'\n');
    EXPECT_EQ(records.count(QStringLiteral("\"ended-unsaved\"")), 2) << records.toStdString();

    app.requestQuit();
    EXPECT_EQ(f.alerts->asked.size(), 1) << "an explicit quit still asks";
}

// The session manager's request to quit comes as the application's Quit event; Qt would first ask each
// window to close, and a dialog waiting for an answer refuses. It becomes the same request as a signal.
TEST(ShellQuit, SignalsAndTheSessionsQuitRequestBecomeOneRequest)
{
    QuitSignals quitSignals;
    QSignalSpy requests(&quitSignals, &QuitSignals::quitRequested);
    QEvent quit(QEvent::Quit);
    // sendEvent delivers at once, so the request is already there on the next line. A result of
    // true means the event was taken care of.
    EXPECT_TRUE(QCoreApplication::sendEvent(qApp, &quit));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0][0].toString(), QStringLiteral("session"));
    ::raise(SIGINT);
    // The signal is reported from the event loop and not from within raise(), so the spy has to
    // wait for it.
    ASSERT_TRUE(requests.wait(3000));
    EXPECT_EQ(requests[1][0].toString(), QStringLiteral("SIGINT"));
}

TEST(ShellLaunch, AnUnusableSettingsFileIsSetAsideAndTheUserIsToldOnce)
{
    ShellFixture f;
    // JSON that stops in the middle of a value, as an interrupted write would leave it. No part of
    // it may be used, so the pinned setting falls back to its default.
    ASSERT_TRUE(HostileFiles::write(f.defaultsFile(), "{\"InkbayPinned\": {\"type\": \"bool\", "));
    AppDelegate &app = f.launch({QStringLiteral("--background")});
    ASSERT_TRUE(f.launched);
    EXPECT_FALSE(app.store()->isPinned()) << "the default";
    ASSERT_EQ(f.alerts->notified.size(), 1);
    EXPECT_EQ(f.alerts->notified[0][0], QStringLiteral("Quillnest’s settings were reset"));
    const QStringList asides = QDir(f.dir.path()).entryList({QStringLiteral("defaults.json.bad-*")});
    ASSERT_EQ(asides.size(), 1);
    // The notice has to name the file that was set aside, so that the user can find it.
    EXPECT_TRUE(f.alerts->notified[0][1].contains(asides[0])) << f.alerts->notified[0][1].toStdString();
    EXPECT_TRUE(f.alerts->informed.isEmpty() && f.alerts->asked.isEmpty()) << "nothing waits for an answer";
    EXPECT_EQ(f.alerts->notifiedOver.value(0), nullptr) << "no panel shows: the notice stands by itself";

    // Changes a setting so that the next start has a valid file to read. That start must keep the
    // value and, since nothing is broken any more, add no second notice.
    app.store()->setIsPinned(true);
    f.relaunch({QStringLiteral("--background")});
    EXPECT_EQ(f.alerts->notified.size(), 1) << "said once";
    EXPECT_TRUE(f.app->store()->isPinned());
}

// A start that shows the panel tells over it: the notice is the panel's own window, kept above it.
TEST(ShellLaunch, TheResetNoticeOfAStartWithThePanelBelongsToThePanel)
{
    ShellFixture f;
    ASSERT_TRUE(HostileFiles::write(f.defaultsFile(), "{\"InkbayPinned\": {\"type\": \"bool\", "));
    // The same broken file as in the test above, but with the panel shown, so the notice now has a
    // window to belong to.
    AppDelegate &app = f.launch({});
    ASSERT_TRUE(f.launched);
    ASSERT_EQ(f.alerts->notified.size(), 1);
    ASSERT_NE(app.panel(), nullptr);
    EXPECT_EQ(f.alerts->notifiedOver.value(0), app.panel());
}

TEST(ShellLaunch, WhatTheMigrationLeftBehindIsRecordedAndLaunchGoesOn)
{
    ShellFixture f;
    f.launch({}, [&](AppEnvironment &env) {
        // Returning a list reports settings that were not copied, and launch goes on. Throwing, as
        // in the first test, stops it.
        env.migration = [](UserDefaults &) { return QStringList{QStringLiteral("The older setting “InkbayPinned” was not copied.")}; };
    });
    EXPECT_TRUE(f.launched);
    EXPECT_TRUE(f.alerts->informed.isEmpty());
    f.diagnostics.waitUntilIdle();
    // The search includes the quotation marks, so it matches the whole value and not a longer word
    // that contains it.
    EXPECT_TRUE(breadcrumbActions(f.dir.filePath(QStringLiteral("Diagnostics"))).join(u'\n').contains(QStringLiteral("\"migration-skipped\"")));
}

TEST(ShellOutsideClick, HidesAndSavesAnUnpinnedPanelOnly)
{
    ShellFixture f;
    AppDelegate &app = f.launch();
    app.setIconGeometryForTesting(QRect(600, 0, 24, 24));
    const QUuid id = app.store()->currentSpace().notes.first().id;
    // Leaves an edit waiting to be saved. As long as it is still pending, no click has been
    // treated as an outside one.
    app.store()->updateNote(id, RichText::AttributedString(QStringLiteral("Edited, save pending")), {});
    ASSERT_TRUE(app.store()->hasPendingSave());

    // On the icon (grown by 4) or on any window of ours, wherever Qt thinks it is: not outside.
    const quint32 elsewhere = 0x7ffffff0;
    // The icon covers 600 to 623 across and 0 to 23 down. Grown by 4 it reaches from 596 and down
    // to 27, so (598, 26) is inside, although the window under the pointer is not ours.
    app.handleOutsideClick(QPoint(598, 26), X11Support::isOurWindow({elsewhere}));
    // The point is far from the icon, so only the window list can excuse this click. One match
    // anywhere in the list is enough, here in second place.
    app.handleOutsideClick(QPoint(5, 700), X11Support::isOurWindow({elsewhere, quint32(app.panel()->winId())}));
    QDialog dialog(app.panel());
    dialog.show();
    app.handleOutsideClick(QPoint(5, 700), X11Support::isOurWindow({quint32(dialog.winId())}));
    dialog.hide();
    EXPECT_TRUE(app.isPanelVisible());
    EXPECT_TRUE(app.store()->hasPendingSave());

    app.store()->setIsPinned(true);
    app.handleOutsideClick(QPoint(5, 700), X11Support::isOurWindow({elsewhere}));
    EXPECT_TRUE(app.isPanelVisible()) << "pinned";

    app.store()->setIsPinned(false);
    app.store()->updateNote(id, RichText::AttributedString(QStringLiteral("Edited again")), {});
    // The same click as the pinned one above, now on an unpinned panel: it hides the panel and
    // also writes the pending edit to the database at once.
    app.handleOutsideClick(QPoint(5, 700), X11Support::isOurWindow({elsewhere}));
    EXPECT_FALSE(app.isPanelVisible());
    EXPECT_FALSE(app.store()->hasPendingSave());
    EXPECT_EQ(storedText(f.stored(), id), QStringLiteral("Edited again"));

    // Zen mode open: nothing.
    app.showPanel();
    QWidget zenWindow;
    // An open zen window switches the outside click off, even though the panel is not pinned and
    // the point and window are the same as before.
    app.setZenWindow(&zenWindow);
    app.handleOutsideClick(QPoint(5, 700), X11Support::isOurWindow({elsewhere}));
    EXPECT_TRUE(app.isPanelVisible());
}

// Snapshots of the panel for looking at (not compared): QUILLNEST_SNAPSHOTS=<folder>.
TEST(ShellPanel, Snapshots)
{
    const QString folder = qEnvironmentVariable("QUILLNEST_SNAPSHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "QUILLNEST_SNAPSHOTS not set";
    for (const AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        ShellFixture f;
        AppDelegate &app = f.launch();
        app.store()->setAppearance(appearance);
        const QImage image = app.panel()->grab().toImage();
        image.save(QDir(folder).filePath(appearance == AppAppearance::dark ? QStringLiteral("panel-dark.png")
                                                                           : QStringLiteral("panel-light.png")));
        QMenu menu;
        app.fillTrayMenu(menu);
        // The menu is never opened here, so it has to be given its proper size before its picture
        // is taken.
        menu.adjustSize();
        menu.grab().save(QDir(folder).filePath(QStringLiteral("tray-menu.png")));
    }
}

}  // namespace

namespace {

TEST(ShellPanel, FollowsTheIconWhileTheTraySettlesUnlessMoved)
{
    ShellFixture f;
    AppDelegate &app = f.launch({QStringLiteral("--background")});
    app.setIconGeometryForTesting(QRect(0, 0, 24, 24));
    app.showPanel();
    // The icon's middle is at 12, and 12 - 170 would put the panel at -158, off the screen, so it
    // is held at x = 10.
    EXPECT_EQ(app.panel()->pos(), QPoint(10, 32));
    // The tray lays the icon out a moment later.
    app.setIconGeometryForTesting(QRect(300, 0, 24, 24));
    // The panel follows the icon only when the scheduler runs, so time has to pass before the new
    // position, 312 - 170 = 142, can be seen.
    f.scheduler->advance(100);
    EXPECT_EQ(app.panel()->pos(), QPoint(312 - 170, 32));
    // Moved by the user: left alone from then on.
    app.panel()->move(200, 100);
    app.setIconGeometryForTesting(QRect(400, 0, 24, 24));
    // Long enough for several more looks at the icon. A panel still following it would have gone
    // to 412 - 170 = 242.
    f.scheduler->advance(3000);
    EXPECT_EQ(app.panel()->pos(), QPoint(200, 100));
}

}  // namespace

namespace {

// A panel that holds its own size (a Wayland compositor then floats it) asks for exactly its size while it
// shows; a drag of its corner still resizes it, and it then holds the new size.
TEST(NotesPanelSize, HeldAtItsOwnSizeAndResizedByItsCorner)
{
    NotesPanel panel(new QWidget);
    panel.resize(360, 500);
    panel.setHoldsOwnSize(true);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Holding the size means that the minimum and the maximum are equal, which leaves a compositor
    // no other size to choose.
    EXPECT_EQ(panel.minimumSize(), QSize(360, 500));
    EXPECT_EQ(panel.maximumSize(), QSize(360, 500));
    WindowSurface *surface = panel.surface();
    const QPoint corner = panel.geometry().bottomRight();
    surface->beginPress(ResizeEdge::right | ResizeEdge::bottom, corner);
    // Qt keeps a widget within its limits, so the drag has to loosen them before the panel can
    // grow. From 360 by 500, moving 40 across and 30 down gives 400 by 530, and the limits must
    // then close around that.
    surface->dragTo(corner + QPoint(40, 30));
    surface->endPress();
    EXPECT_EQ(panel.size(), QSize(400, 530));
    EXPECT_EQ(panel.minimumSize(), QSize(400, 530));
    EXPECT_EQ(panel.maximumSize(), QSize(400, 530));
    // Letting go of the size must bring back the panel's ordinary minimum and Qt's own largest
    // size, or the panel would stay fixed.
    panel.setHoldsOwnSize(false);
    EXPECT_EQ(panel.minimumSize(), QSize(PanelRules::minimumWidth, PanelRules::minimumHeight));
    EXPECT_EQ(panel.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

}  // namespace
