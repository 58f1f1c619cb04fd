#include "Inkbay/App/SettingsHost.h"

#include "tests/app/ShellTestSupport.h"

#include <QPushButton>
#include <QTest>

using namespace Inkbay;
using namespace ShellTest;

// A shell started in the background with its settings window open.
struct SettingsShown {
    ShellFixture f;
    AppDelegate &app = f.launch({QStringLiteral("--background")});
    SettingsHost host{app};
    SettingsShown()
    {
        host.install();
        app.openSettings(std::nullopt, AccountPage::profile);
    }
};

TEST(SettingsHost, OneWindowKeepsItsPageAndFollowsTheAccountLink)
{
    SettingsShown s;
    AppDelegate &app = s.app;
    SettingsHost &host = s.host;
    SettingsWindow *window = host.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Quillnest Settings");
    EXPECT_EQ(window->model()->state().page, SettingsPage::general);  // the first open shows General
    window->model()->selectPage(SettingsPage::keyboard);
    window->close();  // closing only hides
    app.openSettings(std::nullopt, AccountPage::profile);
    EXPECT_EQ(host.window(), window);
    EXPECT_EQ(window->model()->state().page, SettingsPage::keyboard);

    app.openSettings(QStringLiteral("account"), AccountPage::cloud);
    EXPECT_EQ(window->model()->state().page, SettingsPage::account);
    EXPECT_EQ(window->model()->state().accountPage, AccountPage::cloud);

    // Quick start from the general page: the window steps aside and the tour starts in the panel.
    window->model()->selectPage(SettingsPage::general);
    window->model()->requestTour();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(app.store()->tourStep().has_value());
}

// The tour asked for by its notification (not only by the settings' own button) also moves the
// settings window aside, and runs in the panel.
TEST(SettingsHost, ATourRequestHidesTheWindowAndShowsThePanel)
{
    SettingsShown s;
    ASSERT_TRUE(s.host.window()->isVisible());
    ASSERT_FALSE(s.app.isPanelVisible());
    s.f.center.post(AppNotification::notesTourRequested);
    s.f.scheduler->runPending();
    EXPECT_FALSE(s.host.window()->isVisible());
    EXPECT_TRUE(s.app.isPanelVisible());
    EXPECT_EQ(s.app.store()->tourStep(), FirstRunTourStep::newNote);
}

// A note moved to the trash from the settings (its toast says "Undo Ctrl+Z"): Ctrl+Z in the settings
// window brings it back and Ctrl+Shift+Z sends it again, with a note open in the panel or not.
TEST(SettingsHost, CtrlZInTheSettingsTakesTheirLibraryActionBack)
{
    for (const bool noteOpen : {false, true}) {
        SCOPED_TRACE(noteOpen ? "a note open in the panel" : "the list in the panel");
        SettingsShown s;
        NoteStore &store = *s.app.store();
        const QList<Note> notes = store.currentSpace().notes;
        ASSERT_GE(notes.size(), 2);
        if (noteOpen)
            store.setSelectedNote(notes.first().id);
        else
            store.back();
        const QUuid trashed = notes.last().id;
        const auto listed = [&] {
            const QList<Note> now = store.currentSpace().notes;
            return std::any_of(now.begin(), now.end(), [&](const Note &note) { return note.id == trashed; });
        };
        store.deleteNote(trashed);
        ASSERT_TRUE(store.canUndoLibraryFeedback());
        ASSERT_FALSE(listed());
        SettingsWindow *window = s.host.window();
        QApplication::setActiveWindow(window);
        ASSERT_EQ(QApplication::activeWindow(), window);
        window->setFocus();
        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(listed()) << "Ctrl+Z in the settings";
        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_FALSE(listed()) << "Ctrl+Shift+Z in the settings";
        EXPECT_EQ(store.note().has_value(), noteOpen) << "the panel's note stays as it was";
    }
}
