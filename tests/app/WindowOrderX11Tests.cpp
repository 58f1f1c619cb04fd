// Our windows among themselves, in the real program on a small laptop's screen (1366×768) with openbox
// and trayer: whatever brings one of them up (the show/hide key, the double press of Ctrl, a second
// start, the tray menu, the panel's shortcut), no note has two editors on screen, the window that holds
// the keyboard is not under another of ours, and what is typed is stored.
#include "LibraryReadBack.h"
#include "TableRows.h"
#include "WindowsUser.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using RunningAppSupport::session;
using WindowsUserSupport::WindowsUser;
using WindowsUserSupport::activeWindowName;

// Zen mode open on a new note, typed in; then each way of asking for the panel: the show/hide key, the
// double press of Ctrl, a second start. Each brings Zen mode forward with the keyboard, uncovered, the
// panel stays hidden (one editor of the note on screen), and every word typed after it is stored. Once
// Zen mode ends, the panel shows the note and typing goes on there. Pinned or not.
TEST(X11ZenAndPanel, EveryWayOfAskingForThePanelBringsZenForwardAndKeepsEveryWord)
{
    for (const bool pinned : {false, true}) {
        SCOPED_TRACE(pinned ? "pinned" : "unpinned");
        WindowsUser user(pinned);
        ASSERT_TRUE(user.open());
        ASSERT_TRUE(user.app.newNoteInPanel());
        user.type(QStringLiteral("Zenith "));
        ASSERT_TRUE(user.storedAs(QStringLiteral("Zenith ")));
        user.type(QStringLiteral("/zen"));
        ASSERT_TRUE(user.app.press(QStringLiteral("Return")));
        ASSERT_TRUE(waitFor([&] { return user.holdsKeyboard(QStringLiteral("Zen mode")); })) << "Zen mode never had the keyboard";
        ASSERT_TRUE(user.app.answered());
        user.type(QStringLiteral("alpha"));
        QString expected = QStringLiteral("Zenith alpha");
        ASSERT_TRUE(user.storedAs(expected));

        // Zen mode covers the whole screen, the tray with it: the tray's menu is out of reach meanwhile.
        const struct {
            const char *name;
            std::function<void()> ask;
            const char *word;
        } ways[] = {
            {"the show/hide key", [] { session->xdotool({QStringLiteral("key"), QStringLiteral("alt+s")}); }, " bravo"},
            {"the double press of Ctrl", [] { tapCtrlTwice(QStringLiteral("0.1")); }, " charlie"},
            {"a second start", [&] { EXPECT_EQ(user.app.startAgain({}), 0); }, " delta"},
            {"a second start with the toggle", [&] { EXPECT_EQ(user.app.startAgain({QStringLiteral("--toggle")}), 0); }, " echo"},
        };
        for (const auto &way : ways) {
            SCOPED_TRACE(way.name);
            pauseBetweenToggles();
            way.ask();
            ASSERT_TRUE(user.app.settled());
            EXPECT_FALSE(user.app.panelVisible()) << "the panel shows over Zen mode with a second editor of the note";
            EXPECT_TRUE(waitFor([&] { return user.holdsKeyboard(QStringLiteral("Zen mode")); }))
                << "Zen mode does not have the keyboard; the active window is " << activeWindowName().toStdString();
            EXPECT_TRUE(waitFor([&] { return bool(user.keyboardWindowUncovered()); })) << user.keyboardWindowUncovered();
            user.type(QString::fromUtf8(way.word));
            expected += QString::fromUtf8(way.word);
            EXPECT_TRUE(user.storedAs(expected));
        }
        session->keepGrab("WINDOW_ORDER_PICTURES", pinned ? QStringLiteral("zen-pinned") : QStringLiteral("zen-unpinned"));

        ASSERT_TRUE(user.app.press(QStringLiteral("Escape")));
        ASSERT_TRUE(waitFor([&] { return !user.window(QStringLiteral("Zen mode")) && user.app.panelHasKeyboard(); }))
            << "Escape closes Zen mode and the panel comes back with the keyboard";
        ASSERT_TRUE(user.app.answered());
        user.type(QStringLiteral(" foxtrot"));
        expected += QStringLiteral(" foxtrot");
        EXPECT_TRUE(user.storedAs(expected)) << "the panel's editor goes on from what was typed in Zen mode";
    }
}

// Our windows other than Zen mode in pairs, each brought up over the other every way a user can: the
// settings over the panel by its shortcut and the tray menu; the panel over or beside the settings by
// the show/hide key, the double press of Ctrl, a second start and the tray menu; the panel's delete
// question while each of those asks for the panel. Each time the window that comes up has the
// keyboard and no window of ours lies over it; a panel that has it takes a new note whose text is
// stored, a question is still asking and answered with Escape keeps the note. The export formats'
// popover and the save dialog of an open note each way too: the dialog keeps the keyboard above its
// panel and Escape hands it back to the note; the formats hide with a panel the show/hide key or the
// double press hides (none is left on screen alone), close when a second start brings the panel
// forward, close at the right click that reaches past them to the tray and at the settings' shortcut,
// which opens the settings. Typing in the note afterwards is stored. The pairs with Zen mode are the table above; the question and the save dialog
// after a click elsewhere have tests of their own beside the panel's (PanelStaysX11Tests).
TEST(X11WindowPairs, WhateverBringsAWindowUpItHasTheKeyboardAndNothingOfOursCoversIt)
{
    enum class Start { panel, settings, question, popover, exportDialog };
    const QString panel = QStringLiteral("Quillnest"), settings = QStringLiteral("Quillnest Settings"),
                  question = QStringLiteral("Delete this note?");
    // The note open in the panel under the popover and the save dialog, and the dialog's title.
    const QString exported = QStringLiteral("Exported words"), dialog = QStringLiteral("Export Exported words");
    // Nothing comes up: the panel that had the keyboard hides.
    const QString nothing;
    // A pinned panel at the top right, where the settings open beside it.
    const QRect aside(996, 30, 360, 520);
    using Way = std::function<void(WindowsUser &)>;
    const Way showHideKey = [](WindowsUser &) { session->xdotool({QStringLiteral("key"), QStringLiteral("alt+s")}); };
    const Way doubleCtrl = [](WindowsUser &) { tapCtrlTwice(QStringLiteral("0.1")); };
    const Way secondStart = [](WindowsUser &u) { EXPECT_EQ(u.app.startAgain({}), 0); };
    const Way trayOpen = [](WindowsUser &u) { u.trayMenu(1); };
    const Way traySettings = [](WindowsUser &u) { u.trayMenu(2); };
    const Way settingsKey = [](WindowsUser &) { session->xdotool({QStringLiteral("key"), QStringLiteral("ctrl+comma")}); };
    // The right click that reaches past an open popover closes it, as a click outside one does; the
    // next opens the tray menu, whose "Settings…" is taken.
    const Way trayPastPopover = [](WindowsUser &u) {
        const auto icon = u.app.icon();
        ASSERT_TRUE(icon.has_value());
        u.app.click(icon->geometry.center(), 3);
        ASSERT_TRUE(waitFor([&] { return u.otherWindows(u.app.settledPanel()).isEmpty(); })) << "the click closes the formats";
        // The tray menu's own click comes as a person's next click, not the second half of a double click.
        pauseBetweenClicks();
        u.trayMenu(2);
    };
    const struct {
        const char *name;
        bool pinned;
        Start start;
        Way way;
        QString comesUp;
    } rows[] = {
        {"the settings by the panel's shortcut", false, Start::panel, settingsKey, settings},
        {"the settings by the tray menu beside a pinned panel", true, Start::panel, traySettings, settings},
        {"the panel by the show/hide key over the settings", false, Start::settings, showHideKey, panel},
        {"the panel by the double press of Ctrl over the settings", false, Start::settings, doubleCtrl, panel},
        {"the panel by a second start over the settings", false, Start::settings, secondStart, panel},
        {"the panel by the tray menu over the settings", false, Start::settings, trayOpen, panel},
        {"the pinned panel by the show/hide key beside the settings", true, Start::settings, showHideKey, panel},
        {"the pinned panel by the double press of Ctrl beside the settings", true, Start::settings, doubleCtrl, panel},
        {"the delete question by the show/hide key", false, Start::question, showHideKey, question},
        {"the delete question by the double press of Ctrl", true, Start::question, doubleCtrl, question},
        {"the delete question by the tray menu", true, Start::question, trayOpen, question},
        {"the delete question by a second start", false, Start::question, secondStart, question},
        {"the export formats by the show/hide key", false, Start::popover, showHideKey, nothing},
        {"the export formats by the double press of Ctrl", true, Start::popover, doubleCtrl, nothing},
        {"the export formats by a second start, which closes them", false, Start::popover, secondStart, panel},
        {"the export formats by the tray menu's settings", true, Start::popover, trayPastPopover, settings},
        {"the export formats by the panel's shortcut for the settings", false, Start::popover, settingsKey, settings},
        {"the save dialog by the show/hide key", false, Start::exportDialog, showHideKey, dialog},
        {"the save dialog by the double press of Ctrl", false, Start::exportDialog, doubleCtrl, dialog},
        {"the save dialog by a second start", true, Start::exportDialog, secondStart, dialog},
        {"the save dialog by the tray menu", false, Start::exportDialog, trayOpen, dialog},
        {"the save dialog by the panel's shortcut", true, Start::exportDialog, settingsKey, dialog},
    };
    forEachRow(rows, [&](const auto &row) {
        SCOPED_TRACE(row.name);
        WindowsUser user(row.pinned, row.pinned ? aside : WindowsUser::frame);
        ASSERT_TRUE(user.open());
        const auto noteCount = [&] {
            return LibraryReadBack::column(user.app.libraryFile(), QStringLiteral("SELECT count(*) FROM notes;")).value(0).toInt();
        };
        int notes = 0;
        ASSERT_TRUE(waitFor([&] { return (notes = noteCount()) > 0; })) << "the starter notes are stored";
        if (row.start == Start::settings) {
            ASSERT_TRUE(user.app.press(QStringLiteral("ctrl+comma")));
            ASSERT_TRUE(waitFor([&] { return user.holdsKeyboard(settings); })) << "Ctrl+, opens the settings with the keyboard";
            ASSERT_TRUE(row.pinned || waitFor([&] { return !user.app.panelVisible(); })) << "the settings hide an unpinned panel";
        } else if (row.start == Start::question) {
            ASSERT_TRUE(user.askToDeleteTheFirstCard());
        } else if (row.start == Start::popover || row.start == Start::exportDialog) {
            ASSERT_TRUE(user.app.newNoteInPanel());
            user.type(exported);
            ASSERT_TRUE(user.storedAs(exported));
            QRect formats;
            ASSERT_TRUE(row.start == Start::popover ? user.openTheExportFormats(formats) : user.openTheExportDialog());
        }
        pauseBetweenToggles();
        row.way(user);
        ASSERT_TRUE(user.app.settled());
        if (row.comesUp == nothing) {
            // The panel hides with its popover, at once: nothing of ours stays on screen but the icon.
            EXPECT_FALSE(user.app.panelVisible());
            EXPECT_TRUE(user.otherWindows(QRect()).isEmpty()) << "a window of ours stays on screen without its panel";
            session->keepGrab("WINDOW_ORDER_PICTURES", QString::fromUtf8(row.name).replace(u' ', u'-').replace(u'/', u'-'));
            pauseBetweenToggles();
            session->xdotool({QStringLiteral("key"), QStringLiteral("alt+s")});
            ASSERT_TRUE(waitFor([&] { return user.app.panelHasKeyboard(); })) << "Alt+S brings the panel back with the keyboard";
            ASSERT_TRUE(user.app.answered());
            user.type(QStringLiteral(" kept"));
            EXPECT_TRUE(user.storedAs(exported + QStringLiteral(" kept"))) << "typing goes on in the note";
            return;
        }
        EXPECT_TRUE(waitFor([&] { return user.holdsKeyboard(row.comesUp); }))
            << row.comesUp.toStdString() << " does not have the keyboard; the active window is " << activeWindowName().toStdString();
        ASSERT_TRUE(user.app.settled());
        // An unpinned panel hides on its own check of where the keyboard went, a moment later.
        EXPECT_TRUE(waitFor([&] { return bool(user.keyboardWindowUncovered()); })) << user.keyboardWindowUncovered();
        session->keepGrab("WINDOW_ORDER_PICTURES", QString::fromUtf8(row.name).replace(u' ', u'-').replace(u'/', u'-'));
        if (row.comesUp == panel && row.start == Start::popover) {
            // The formats closed as the panel came forward; typing goes on in the note.
            EXPECT_TRUE(user.otherWindows(user.app.settledPanel()).isEmpty()) << "the formats stay open over the panel";
            EXPECT_TRUE(waitFor([&] { return user.app.panelHasKeyboard(); })) << "the panel has the keyboard";
            ASSERT_TRUE(user.app.answered());
            user.type(QStringLiteral(" kept"));
            EXPECT_TRUE(user.storedAs(exported + QStringLiteral(" kept"))) << "typing goes on in the note";
        } else if (row.comesUp == panel) {
            ASSERT_TRUE(user.app.newNoteInPanel());
            user.type(QStringLiteral("Paired words"));
            EXPECT_TRUE(user.storedAs(QStringLiteral("Paired words")));
        } else if (row.comesUp == question) {
            ASSERT_TRUE(user.app.press(QStringLiteral("Escape")));
            EXPECT_TRUE(waitFor([&] { return !user.window(question) && user.app.panelHasKeyboard(); }))
                << "Escape answers the question and the panel has the keyboard";
            EXPECT_EQ(noteCount(), notes) << "a question answered with Escape keeps the note";
        } else if (row.comesUp == dialog) {
            ASSERT_TRUE(user.app.press(QStringLiteral("Escape")));
            EXPECT_TRUE(waitFor([&] { return !user.window(dialog) && user.app.panelHasKeyboard(); }))
                << "Escape closes the save dialog and the panel has the keyboard";
            ASSERT_TRUE(user.app.answered());
            user.type(QStringLiteral(" kept"));
            EXPECT_TRUE(user.storedAs(exported + QStringLiteral(" kept"))) << "typing goes on in the note under the dialog";
        }
        if (row.start == Start::popover || row.start == Start::exportDialog) {
            EXPECT_TRUE(waitFor([&] { return user.stored(exported).startsWith(exported); })) << "the exported note is kept";
        }
    });
}

}  // namespace
