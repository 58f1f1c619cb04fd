// Our windows among themselves, in the real program on a small laptop's screen (1366×768) with openbox
// and trayer: whatever brings one of them up (the show/hide key, the double press of Ctrl, a second
// start, a click elsewhere), no note has two editors on screen, the window that holds the keyboard is not
// under another of ours, and what is typed is stored.
#include "Inkbay/Library/SettingKeys.h"
#include "LibraryReadBack.h"
#include "RunningApp.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using RunningAppSupport::session;

QString activeWindowName()
{
    return session->run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
}

// The program with its tour done and the double press of Ctrl on, its panel where a user left it.
class WindowsUser {
public:
    static inline const QRect frame{400, 100, 360, 520};

    explicit WindowsUser(bool pinned = false)
        : app([pinned](Inkbay::UserDefaults &defaults) {
              defaults.setBool(Inkbay::SettingKeys::tourFinished, true);
              defaults.setBool(Inkbay::SettingKeys::pinned, pinned);
              defaults.setBool(Inkbay::SettingKeys::doubleCommand, true);
              defaults.setString(Inkbay::SettingKeys::panelFrame, QStringLiteral("%1 %2 %3 %4 0 0 1366 768")
                                                                      .arg(frame.x())
                                                                      .arg(frame.y())
                                                                      .arg(frame.width())
                                                                      .arg(frame.height()));
          })
    {
    }

    ::testing::AssertionResult open()
    {
        if (const auto shown = app.startAndShowPanel(panel); !shown)
            return shown;
        if (!waitFor([&] { return app.panelHasKeyboard(); }))
            return ::testing::AssertionFailure() << "the panel never had the keyboard";
        return ::testing::AssertionSuccess();
    }
    // A window of the program on screen by its title.
    std::optional<X11Session::Window> window(const QString &title) const
    {
        for (const auto &window : session->windowsOfProcess(app.pid()))
            if (window.viewable && window.name == title)
                return window;
        return std::nullopt;
    }
    bool holdsKeyboard(const QString &title) const
    {
        const auto found = window(title);
        return found && session->activeWindow() == found->id;
    }
    // The one note whose text starts with `prefix`, as stored.
    QString stored(const QString &prefix) const
    {
        for (const QString &text : LibraryReadBack::column(app.libraryFile(),
                                                           QStringLiteral("SELECT json_extract(CAST(details AS TEXT), '$.text') FROM notes;")))
            if (text.startsWith(prefix))
                return text;
        return {};
    }
    ::testing::AssertionResult storedAs(const QString &text) const
    {
        const QString prefix = text.section(u' ', 0, 0);
        if (waitFor([&] { return stored(prefix) == text; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "stored: \"" << stored(prefix).toStdString() << "\", expected \"" << text.toStdString() << "\"";
    }
    void type(const QString &text) const
    {
        session->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
    }

    RunningApp app;
    QRect panel;
};

// Zen mode open on a new note, typed in; then each way of asking for the panel: the show/hide key, the
// double press of Ctrl, a second start. Each brings Zen mode forward with the keyboard, the panel stays
// hidden (one editor of the note on screen), and every word typed after it is stored; once Zen mode
// ends, the panel shows the note and typing goes on there. Pinned or not.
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

}  // namespace
