// The panel's popovers and our keys, in the real program with openbox and trayer: a popover holds the
// keyboard and the pointer while it is open, yet every key of ours pressed then reaches its window,
// Escape and a click beside close it, and the panel takes the keyboard back; nothing is left stuck.
#include "LibraryReadBack.h"
#include "TableRows.h"
#include "WindowsUser.h"

#include <gtest/gtest.h>

namespace {

using RunningAppSupport::session;
using WindowsUserSupport::activeWindowName;
using WindowsUserSupport::WindowsUser;

enum class PopoverKind { noteActions, exportFormats, cardActions };

QString popoverName(PopoverKind kind)
{
    switch (kind) {
    case PopoverKind::noteActions:
        return QStringLiteral("the note's actions");
    case PopoverKind::exportFormats:
        return QStringLiteral("the export formats");
    case PopoverKind::cardActions:
        break;
    }
    return QStringLiteral("a card's actions");
}

// Whatever of ours is on screen besides the panel, the settings and the icon: a popover left open.
QList<QRect> leftOpen(const WindowsUser &user, const QRect &panel)
{
    QList<QRect> found;
    for (const auto &window : session->windowsOfProcess(user.app.pid()))
        if (window.viewable && window.geometry.width() > 64 && window.geometry != panel && window.name != QStringLiteral("Quillnest Settings"))
            found.append(window.geometry);
    return found;
}

// A popover of the panel open, then one of our keys or a click beside it. The key's window comes up
// with the keyboard and nothing of ours over it; the popover is gone; and the panel is not stuck: it
// takes the keyboard back (at once, or from the show/hide key once it hid), and a new note typed in it
// is stored. The note under the popover is kept. A key the popover keeps for itself leaves it open, and
// Escape or a click beside still closes it.
void pressEveryKeyOver(PopoverKind popoverKind)
{
    const QString settings = QStringLiteral("Quillnest Settings");
    const QString typed = QStringLiteral("Popover words");
    enum class ComesUp { panel, settings, nothing };
    using Way = std::function<void(WindowsUser &, const QRect &popover)>;
    const auto key = [](const char *keys) -> Way {
        return [keys](WindowsUser &, const QRect &) {
            session->xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), QString::fromUtf8(keys)});
        };
    };
    const Way doubleCtrl = [](WindowsUser &, const QRect &) { tapCtrlTwice(QStringLiteral("0.1")); };
    // Into the panel, clear of the popover: its lower left corner.
    const Way clickBeside = [](WindowsUser &u, const QRect &) {
        const QRect p = u.app.settledPanel();
        u.app.click(QPoint(p.left() + 40, p.bottom() - 40));
    };
    const struct Row {
        const char *name;
        bool pinned;
        Way way;
        ComesUp comesUp;
        // The key opened a new note in the panel: typing goes there.
        bool newNoteOpen;
        // The key may take back what was typed in the note under the popover.
        bool undoes = false;
        // The popover keeps the key and stays open; this closes it.
        Way then = nullptr;
    } rows[] = {
        {"Ctrl+, (the settings)", false, key("ctrl+comma"), ComesUp::settings, false},
        {"Ctrl+N (a new note)", false, key("ctrl+n"), ComesUp::panel, true},
        {"Ctrl+F (search)", false, key("ctrl+f"), ComesUp::panel, false},
        {"Ctrl+Z (undo)", false, key("ctrl+z"), ComesUp::panel, false, true},
        {"Ctrl+Shift+Z (redo)", false, key("ctrl+shift+z"), ComesUp::panel, false},
        {"Escape", false, key("Escape"), ComesUp::panel, false},
        {"a click beside", false, clickBeside, ComesUp::panel, false},
        {"the show/hide key", false, key("alt+s"), ComesUp::nothing, false},
        {"the double press of Ctrl", false, doubleCtrl, ComesUp::nothing, false},
        {"Ctrl+, beside a pinned panel", true, key("ctrl+comma"), ComesUp::settings, false},
        {"Ctrl+C, which the popover keeps, then Escape", false, key("ctrl+c"), ComesUp::panel, false, false,
         key("Escape")},
        {"a letter, which the popover keeps, then a click beside", false, key("k"), ComesUp::panel, false,
         false, clickBeside},
    };
    // A pinned panel at the top right, where the settings open beside it.
    const QRect aside(996, 30, 360, 520);
    forEachRow(rows, [&](const Row &row) {
        SCOPED_TRACE(row.name);
        WindowsUser user(row.pinned, row.pinned ? aside : WindowsUser::frame);
        ASSERT_TRUE(user.open());
        const bool noteUnder = popoverKind != PopoverKind::cardActions;
        if (noteUnder) {
            ASSERT_TRUE(user.app.newNoteInPanel());
            user.type(typed);
            ASSERT_TRUE(user.storedAs(typed));
        }
        QRect popover;
        switch (popoverKind) {
        case PopoverKind::noteActions:
            ASSERT_TRUE(user.openTheNoteActions(popover));
            break;
        case PopoverKind::exportFormats:
            ASSERT_TRUE(user.openTheExportFormats(popover));
            break;
        case PopoverKind::cardActions:
            ASSERT_TRUE(user.openTheCardActions(popover));
            break;
        }
        pauseBetweenToggles();
        row.way(user, popover);
        ASSERT_TRUE(user.app.settled());
        if (row.then) {
            EXPECT_FALSE(leftOpen(user, user.app.settledPanel()).isEmpty()) << "the popover closes at a key of its own";
            row.then(user, popover);
            ASSERT_TRUE(user.app.settled());
        }
        switch (row.comesUp) {
        case ComesUp::settings:
            EXPECT_TRUE(waitFor([&] { return user.holdsKeyboard(settings); }))
                << "the settings do not have the keyboard; the active window is " << activeWindowName().toStdString();
            break;
        case ComesUp::panel:
            EXPECT_TRUE(waitFor([&] { return user.app.panelHasKeyboard(); }))
                << "the panel does not have the keyboard; the active window is " << activeWindowName().toStdString();
            break;
        case ComesUp::nothing:
            EXPECT_TRUE(waitFor([&] { return !user.app.panelVisible(); })) << "the panel stays";
            break;
        }
        ASSERT_TRUE(user.app.settled());
        EXPECT_TRUE(waitFor([&] { return leftOpen(user, user.app.panelVisible() ? user.app.settledPanel() : QRect()).isEmpty(); }))
            << "the popover stays open";
        if (row.comesUp != ComesUp::nothing) {
            EXPECT_TRUE(waitFor([&] { return bool(user.keyboardWindowUncovered()); })) << user.keyboardWindowUncovered();
        }
        const QString picture = popoverName(popoverKind) + QStringLiteral(" and ") + QString::fromUtf8(row.name);
        session->keepGrab("WINDOW_ORDER_PICTURES", QString(picture).replace(u' ', u'-').replace(u'/', u'-'));

        // Not stuck: the panel has the keyboard (brought back by the show/hide key where it went), and
        // what is typed in it is stored.
        if (!user.app.panelHasKeyboard()) {
            pauseBetweenToggles();
            session->xdotool({QStringLiteral("key"), QStringLiteral("alt+s")});
            ASSERT_TRUE(waitFor([&] { return user.app.panelHasKeyboard(); })) << "Alt+S brings the panel back with the keyboard";
        }
        ASSERT_TRUE(user.app.answered());
        if (!row.newNoteOpen) {
            ASSERT_TRUE(user.app.newNoteInPanel());
        }
        user.type(QStringLiteral("Afterwards typed"));
        EXPECT_TRUE(user.storedAs(QStringLiteral("Afterwards typed")));
        if (noteUnder && !row.undoes) {
            EXPECT_TRUE(user.storedAs(typed)) << "the note under the popover is kept";
        }
    });
}

TEST(X11PopoverKeys, EveryKeyOfOursOverTheExportFormats)
{
    pressEveryKeyOver(PopoverKind::exportFormats);
}

TEST(X11PopoverKeys, EveryKeyOfOursOverTheNotesActions)
{
    pressEveryKeyOver(PopoverKind::noteActions);
}

TEST(X11PopoverKeys, EveryKeyOfOursOverACardsActions)
{
    pressEveryKeyOver(PopoverKind::cardActions);
}

}  // namespace
