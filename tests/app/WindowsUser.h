#pragma once

// A user of the real program on the window-order tests' screen: the program with its tour done, and the
// ways of reaching its windows (the tray menu, the card's and the note's actions, the export formats,
// the delete question, the save dialog) with what is on screen and stored read back.
#include "Inkbay/Library/SettingKeys.h"
#include "LibraryReadBack.h"
#include "RunningApp.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>

namespace WindowsUserSupport {

using RunningAppSupport::session;

inline QString activeWindowName()
{
    return session->run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
}

// The program with its tour done and the double press of Ctrl on, its panel where a user left it.
class WindowsUser {
public:
    static inline const QRect frame{400, 100, 360, 520};

    explicit WindowsUser(bool pinned = false, const QRect &frame = WindowsUser::frame)
        : app([pinned, frame](Inkbay::UserDefaults &defaults) {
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
    // Whether a window of the program on screen by that title holds the keyboard (a popover bears the
    // panel's title).
    bool holdsKeyboard(const QString &title) const
    {
        const unsigned active = session->activeWindow();
        for (const auto &window : session->windowsOfProcess(app.pid()))
            if (window.viewable && window.name == title && window.id == active)
                return true;
        return false;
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
    // The tray icon's menu, and its `row`th item by the keyboard (1: "Open Quillnest", 2: "Settings…").
    void trayMenu(int row) const
    {
        const int before = app.viewableWindowCount();
        const auto icon = app.icon();
        ASSERT_TRUE(icon.has_value());
        app.click(icon->geometry.center(), 3);
        ASSERT_TRUE(waitFor([&] { return app.viewableWindowCount() > before; })) << "the tray menu opens";
        // The menu takes the keyboard once it is up, on the program's next turns.
        ASSERT_TRUE(app.answered());
        QStringList keys{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")};
        for (int i = 0; i < row; ++i)
            keys << QStringLiteral("Down");
        session->xdotool(keys << QStringLiteral("Return"));
    }
    // No window of ours lies above the one that holds the keyboard and over any of it, by the window
    // manager's stacking.
    ::testing::AssertionResult keyboardWindowUncovered() const
    {
        const unsigned active = session->activeWindow();
        QList<unsigned> order;
        const QString list = session->run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
        for (const QString &id : list.section(u'#', 1).split(u',', Qt::SkipEmptyParts))
            order.append(id.trimmed().toUInt(nullptr, 16));
        const auto windows = session->windowsOfProcess(app.pid());
        const auto holder = std::find_if(windows.begin(), windows.end(), [&](const X11Session::Window &w) { return w.id == active; });
        if (holder == windows.end())
            return ::testing::AssertionFailure() << "no window of ours has the keyboard";
        for (const auto &window : windows) {
            if (window.id == active || !window.viewable || !order.contains(window.id))
                continue;
            if (order.indexOf(window.id) > order.indexOf(active) && window.geometry.intersects(holder->geometry))
                return ::testing::AssertionFailure() << "\"" << window.name.toStdString() << "\" lies over \"" << holder->name.toStdString()
                                                     << "\", which has the keyboard";
        }
        return ::testing::AssertionSuccess();
    }
    // The first card's actions, then "Delete note…" (their last row, above the surface's shadow): the
    // question has the keyboard.
    ::testing::AssertionResult askToDeleteTheFirstCard() const
    {
        QRect actions;
        if (const auto opened = openTheCardActions(actions); !opened)
            return opened;
        session->xdotool({QStringLiteral("mousemove"), QString::number(actions.center().x()), QString::number(actions.bottom() - 46),
                          QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("click"), QStringLiteral("1")});
        if (!waitFor([&] { return holdsKeyboard(QStringLiteral("Delete this note?")); }))
            return ::testing::AssertionFailure() << "the question has no keyboard; the active window is " << activeWindowName().toStdString();
        return ::testing::AssertionSuccess();
    }
    // The first card's actions (a right click on it), settled where they opened.
    ::testing::AssertionResult openTheCardActions(QRect &actions) const
    {
        const QRect p = app.settledPanel();
        const QPoint card(p.center().x(), p.top() + 100);
        session->xdotool({QStringLiteral("mousemove"), QString::number(card.x()), QString::number(card.y()), QStringLiteral("sleep"),
                          QStringLiteral("0.3"), QStringLiteral("click"), QStringLiteral("3")});
        actions = QRect();
        int stable = 0;
        if (!waitFor([&] {
                QRect now;
                for (const auto &window : session->windowsOfProcess(app.pid()))
                    if (window.viewable && window.geometry.width() > 64 && window.geometry != p && window.name != QStringLiteral("Quillnest Settings"))
                        now = window.geometry;
                stable = !now.isEmpty() && now == actions ? stable + 1 : 0;
                actions = now;
                return stable >= 10;
            }))
            return ::testing::AssertionFailure() << "the card's actions did not open";
        return ::testing::AssertionSuccess();
    }
    // The program's windows on screen other than the panel and the icon (popovers, dialogs).
    QList<QRect> otherWindows(const QRect &panel) const
    {
        QList<QRect> found;
        for (const auto &window : session->windowsOfProcess(app.pid()))
            if (window.viewable && window.geometry.width() > 64 && window.geometry != panel && !found.contains(window.geometry))
                found.append(window.geometry);
        return found;
    }
    // The open note's actions: they hang from the header's last button, which shows while the pointer is
    // near.
    ::testing::AssertionResult openTheNoteActions(QRect &actions) const
    {
        const QRect p = app.settledPanel();
        const QPoint more(p.right() - 33, p.top() + 35);
        const auto at = [](int v) { return QString::number(v); };
        session->xdotool({QStringLiteral("mousemove"), at(more.x() - 40), at(more.y() + 40), QStringLiteral("sleep"), QStringLiteral("0.3"),
                          QStringLiteral("mousemove"), at(more.x()), at(more.y()), QStringLiteral("sleep"), QStringLiteral("0.6"),
                          QStringLiteral("click"), QStringLiteral("1")});
        QList<QRect> popovers;
        if (!waitFor([&] { return (popovers = otherWindows(p)).size() == 1; }))
            return ::testing::AssertionFailure() << "the note's actions did not open";
        actions = popovers.first();
        session->settledGrab(actions);
        return ::testing::AssertionSuccess();
    }
    // The open note's actions, then "Export note…", their fourth row: the export formats' popover, settled
    // where it opened.
    ::testing::AssertionResult openTheExportFormats(QRect &formats) const
    {
        const QRect p = app.settledPanel();
        const auto at = [](int v) { return QString::number(v); };
        QRect actions;
        if (const auto opened = openTheNoteActions(actions); !opened)
            return opened;
        QList<QRect> popovers;
        session->xdotool({QStringLiteral("mousemove"), at(actions.center().x()), at(actions.top() + 150), QStringLiteral("click"), QStringLiteral("1")});
        if (!waitFor([&] {
                popovers = otherWindows(p);
                return popovers.size() == 1 && popovers.first().height() > actions.height() + 40;
            }))
            return ::testing::AssertionFailure() << "the export formats did not open";
        formats = popovers.first();
        session->settledGrab(formats);
        return ::testing::AssertionSuccess();
    }
    // The export formats, then "Plain Text", the second: the save dialog has the keyboard.
    ::testing::AssertionResult openTheExportDialog() const
    {
        QRect formats;
        if (const auto opened = openTheExportFormats(formats); !opened)
            return opened;
        session->xdotool({QStringLiteral("mousemove"), QString::number(formats.center().x()), QString::number(formats.top() + 166),
                          QStringLiteral("click"), QStringLiteral("1")});
        if (!waitFor([&] { return activeWindowName().startsWith(QStringLiteral("Export ")); }))
            return ::testing::AssertionFailure() << "the save dialog has no keyboard; the active window is " << activeWindowName().toStdString();
        return ::testing::AssertionSuccess();
    }
    void type(const QString &text) const
    {
        session->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
    }

    RunningApp app;
    QRect panel;
};

}  // namespace WindowsUserSupport
