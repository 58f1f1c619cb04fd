// An unpinned panel of the real program on a private display (a small laptop's 1366×768) with openbox
// and trayer stays on screen while the user works with it: resizing it by any edge, clicking inside it
// (also on a loaded machine), exporting a note through the save dialog. It hides when the user clicks
// another program's window or opens the settings window. Frames imposed from outside are not kept.
#include "Inkbay/Library/SettingKeys.h"
#include "LibraryReadBack.h"
#include "RunningApp.h"
#include "TableRows.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <vector>

namespace {

using RunningAppSupport::session;

unsigned activeWindow()
{
    return session->activeWindow();
}

QString number(int value)
{
    return QString::number(value);
}

// Where a window is on screen, by the window manager's answer.
QRect windowGeometry(const QString &id)
{
    QRect found;
    for (const QString &line : session->run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id})
                                   .split(QLatin1Char('\n'))) {
        const QString name = line.section(QLatin1Char('='), 0, 0), value = line.section(QLatin1Char('='), 1);
        if (name == QStringLiteral("X"))
            found.moveLeft(value.toInt());
        else if (name == QStringLiteral("Y"))
            found.moveTop(value.toInt());
        else if (name == QStringLiteral("WIDTH"))
            found.setWidth(value.toInt());
        else if (name == QStringLiteral("HEIGHT"))
            found.setHeight(value.toInt());
    }
    return found;
}

// Busy loops on every core for as long as it lives: the machine of a user who compiles while writing.
class LoadedMachine {
public:
    LoadedMachine()
    {
        for (int i = 0; i < QThread::idealThreadCount(); ++i) {
            auto process = std::make_unique<QProcess>();
            process->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            process->waitForStarted(5000);
            m_loops.push_back(std::move(process));
        }
    }
    ~LoadedMachine()
    {
        for (auto &process : m_loops) {
            process->kill();
            process->waitForFinished(3000);
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_loops;
};

// The program (unpinned unless asked), its panel at a known place, shown and holding the keyboard.
class PanelUser {
public:
    static inline const QRect frame{400, 100, 360, 520};

    explicit PanelUser(const QRect &frame = PanelUser::frame, bool pinned = false)
        : app([frame, pinned](Inkbay::UserDefaults &defaults) {
              defaults.setBool(Inkbay::SettingKeys::tourFinished, true);
              defaults.setBool(Inkbay::SettingKeys::pinned, pinned);
              defaults.setString(Inkbay::SettingKeys::panelFrame,
                                 QStringLiteral("%1 %2 %3 %4 0 0 1280 800").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
          })
    {
    }

    ::testing::AssertionResult open()
    {
        if (const auto shown = app.startAndShowPanel(panel); !shown)
            return shown;
        if (!waitFor([&] { return hasKeyboard(); }))
            return ::testing::AssertionFailure() << "the panel never had the keyboard";
        return ::testing::AssertionSuccess();
    }
    bool hasKeyboard() const { return app.panelVisible() && app.panel() && activeWindow() == app.panel()->id; }
    // The program has handled everything sent to it so far, and the window manager what came of it: a
    // click it would have hidden the panel for has had its answer, and the panel is on screen.
    ::testing::AssertionResult stillShown() const
    {
        if (!app.settled())
            return ::testing::AssertionFailure() << "the program stopped answering";
        if (!app.panelVisible())
            return ::testing::AssertionFailure() << "the panel hid";
        return ::testing::AssertionSuccess();
    }
    // The panel has the keyboard again and the program has handled all that led there: whatever took
    // the keyboard for a while (the window manager's resize, a dialog of the panel) gave it back, and
    // the panel's watch over the loss is over without hiding it.
    ::testing::AssertionResult hasKeyboardAgain() const
    {
        if (!waitFor([&] { return hasKeyboard(); })) {
            // What the program found each time it looked for the keyboard tells why it hid.
            return ::testing::AssertionFailure() << (app.panelVisible() ? "the panel never had the keyboard again" : "the panel hid")
                                                 << "; the active window is " << activeWindow() << "; the program's last checks: "
                                                 << keyboardChecks().mid(std::max<qsizetype>(0, keyboardChecks().size() - 4)).join(u' ').toStdString();
        }
        if (const auto shown = stillShown(); !shown)
            return shown;
        if (!hasKeyboard())
            return ::testing::AssertionFailure() << "the panel lost the keyboard again; the active window is " << activeWindow();
        return ::testing::AssertionSuccess();
    }
    // The checks the program made of where the keyboard went once the panel had lost it, oldest first.
    QStringList keyboardChecks() const { return ::keyboardChecks(app); }
    // Waits until a check after the first `before` has found the keyboard with `holder` (a window
    // of the panel, another of ours, another program's), then until the program has handled everything
    // sent before: the panel is then on screen unless the program hid it for where the keyboard went.
    ::testing::AssertionResult stillShownAfterFinding(qsizetype before, const QString &holder) const
    {
        QStringList checks;
        const QString found = QStringLiteral("\"holder\":\"%1\"").arg(holder);
        if (!waitFor([&] {
                checks = keyboardChecks();
                return std::any_of(checks.cbegin() + std::min(before, checks.size()), checks.cend(), [&](const QString &c) { return c.contains(found); });
            }))
            return ::testing::AssertionFailure() << "the program never found the keyboard with " << holder.toStdString() << "; its checks: "
                                                 << checks.mid(before).join(u' ').toStdString();
        return stillShown();
    }
    QRect geometry() const
    {
        const auto window = app.panel();
        return window ? window->geometry : QRect();
    }
    // The panel's frame once it has not changed for a while.
    QRect settledGeometry() const { return app.settledPanel(); }

    RunningApp app;
    QRect panel;
};

// A press at `from`, a drag in two steps as a hand makes it, a release at `to`.
void drag(const QPoint &from, const QPoint &to)
{
    session->drag(X11Session::Drag(from, to - from));
}

struct EdgeCase {
    const char *name;
    QPoint press;  // relative to the panel's top-left corner, for a panel of PanelUser::frame's size
    QPoint drag;
    QMargins grown;  // how far each side moves out
};

// A press and drag on every resize zone the panel has (its corners, the sides and the bottom edge)
// resizes it through the window manager, and the panel stays on screen with the keyboard; so does a
// move by the strip above the header.
// A drag out of every resize zone the panel has: its corners, the sides and the bottom edge.
std::vector<EdgeCase> edgeCases()
{
    const int w = PanelUser::frame.width(), h = PanelUser::frame.height();
    return {
        {"left side", {2, h / 2}, {-40, 0}, {40, 0, 0, 0}},
        {"right side", {w - 3, h / 2}, {40, 0}, {0, 0, 40, 0}},
        {"bottom edge", {w / 2, h - 3}, {0, 40}, {0, 0, 0, 40}},
        {"bottom left corner", {4, h - 4}, {-30, 30}, {30, 0, 0, 30}},
        {"bottom right corner", {w - 5, h - 5}, {30, 30}, {0, 0, 30, 30}},
        {"top left corner", {4, 4}, {-30, -30}, {30, 30, 0, 0}},
        {"top right corner", {w - 5, 4}, {30, -30}, {0, 30, 30, 0}},
    };
}

TEST(X11PanelStays, ResizingByEveryEdgeKeepsThePanel)
{
    PanelUser user;
    ASSERT_TRUE(user.open());
    forEachRow(edgeCases(), [&](const EdgeCase &c) {
        SCOPED_TRACE(c.name);
        const QRect before = user.settledGeometry();
        ASSERT_EQ(before.size(), PanelUser::frame.size()) << "each case starts from the same size";
        const QPoint start = before.topLeft() + c.press;
        const QPoint end = start + c.drag;
        drag(start, end);
        EXPECT_TRUE(user.hasKeyboardAgain()) << "during or after the resize";
        ASSERT_TRUE(user.app.panelVisible());
        const QRect after = user.settledGeometry();
        EXPECT_NEAR(after.left(), before.left() - c.grown.left(), 3) << "left edge";
        EXPECT_NEAR(after.top(), before.top() - c.grown.top(), 3) << "top edge";
        EXPECT_NEAR(after.right(), before.right() + c.grown.right(), 3) << "right edge";
        EXPECT_NEAR(after.bottom(), before.bottom() + c.grown.bottom(), 3) << "bottom edge";
        EXPECT_TRUE(waitFor([&] { return user.hasKeyboard(); })) << "the panel has the keyboard again";
        // Back to the first size for the next case: the moved edge is under the pointer now.
        drag(end, start);
        EXPECT_TRUE(user.hasKeyboardAgain()) << "during the resize back";
    });
    // A move from the strip above the header, which the window manager runs as well.
    const QRect before = user.settledGeometry();
    const QPoint strip(before.center().x(), before.top() + 8);
    drag(strip, strip + QPoint(-60, 40));
    EXPECT_TRUE(user.hasKeyboardAgain()) << "during or after a move";
    EXPECT_EQ(user.settledGeometry(), before.translated(-60, 40));
}

// A resize dragged while the program is too busy to hand it to the window manager (the whole drag,
// release included, waits in its queue) still takes the panel where the button came up, on every
// resize zone, and the panel stays on screen with the keyboard; a press whose button comes up within
// a click's wobble resizes nothing.
TEST(X11PanelStays, AResizeDraggedWhileTheProgramIsBusyEndsWhereTheButtonCameUp)
{
    PanelUser user;
    ASSERT_TRUE(user.open());
    std::vector<EdgeCase> cases = edgeCases();
    cases.push_back({"a click's wobble on the right side", {PanelUser::frame.width() - 3, PanelUser::frame.height() / 2}, {3, 2}, {}});
    const QString id = number(int(user.app.panel()->id));
    forEachRow(cases, [&](const EdgeCase &c) {
        SCOPED_TRACE(c.name);
        // Each row starts from the panel on screen with the keyboard, at the same frame.
        if (!user.app.panelVisible()) {
            session->xdotool({QStringLiteral("key"), QStringLiteral("alt+s")});
            ASSERT_TRUE(waitFor([&] { return user.hasKeyboard(); }));
        }
        ASSERT_TRUE(session->xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), id, number(PanelUser::frame.width()),
                                      number(PanelUser::frame.height()), QStringLiteral("windowmove"), QStringLiteral("--sync"), id,
                                      number(PanelUser::frame.x()), number(PanelUser::frame.y())}));
        const QRect before = user.settledGeometry();
        ASSERT_EQ(before, PanelUser::frame);
        const QPoint start = before.topLeft() + c.press;
        ASSERT_TRUE(session->xdotool({QStringLiteral("mousemove"), number(start.x()), number(start.y())}));
        ASSERT_TRUE(user.app.answered()) << "the program knows the pointer is over the zone";
        ASSERT_EQ(kill(user.app.pid(), SIGSTOP), 0);
        const bool dragged = session->drag(X11Session::Drag(start, c.drag));
        ASSERT_EQ(kill(user.app.pid(), SIGCONT), 0);
        ASSERT_TRUE(dragged);
        EXPECT_TRUE(user.hasKeyboardAgain()) << "after the program read the drag";
        if (session->pointerHeldByAnother()) {
            ADD_FAILURE() << "the window manager is left resizing the panel after the button came up";
            // Ended here, or the rows after this one would find the pointer held.
            session->xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            ASSERT_TRUE(waitFor([&] { return !session->pointerHeldByAnother(); }));
        }
        EXPECT_EQ(user.settledGeometry(), before.marginsAdded(c.grown)) << "the frame ends where the button came up";
    });
}

QString activeWindowName()
{
    return session->run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
}

// Another program's window on the display, for as long as it lives.
class OtherProgram {
public:
    OtherProgram()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), session->display());
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), QStringLiteral("300x120+40+560"),
                                                     QStringLiteral("Another program")});
        m_process.waitForStarted(5000);
    }
    ~OtherProgram()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    // Its window once it is on screen (an Xt program, which may not say its process id).
    QRect window() const
    {
        QRect found;
        waitFor([&] {
            for (const auto &window : session->windowsOfClass(QStringLiteral("Xmessage")))
                if (window.viewable && !window.geometry.isEmpty())
                    found = window.geometry;
            return !found.isEmpty();
        });
        return found;
    }

private:
    QProcess m_process;
};

// Fifty clicks on places inside the panel that do nothing but take the click (the strips around the
// header, empty space of the list) while every core is busy: the panel never hides. A click on another
// program's window then hides it.
TEST(X11PanelStays, ClicksInsideThePanelOnALoadedMachineNeverHideIt)
{
    // The other program's window is up before the panel opens: a window opening later takes the
    // keyboard from the panel, as new windows do.
    OtherProgram other;
    const QRect otherWindow = other.window();
    ASSERT_FALSE(otherWindow.isEmpty()) << "xmessage shows no window";
    PanelUser user;
    ASSERT_TRUE(user.open());
    const QRect p = user.settledGeometry();
    const QList<QPoint> places{
        QPoint(p.center().x(), p.top() + 8),       // the strip above the header
        QPoint(p.left() + 60, p.top() + 6),
        QPoint(p.left() + 8, p.top() + 30),        // the strip left of the header
        QPoint(p.center().x(), p.bottom() - 90),   // the list below its cards
        QPoint(p.left() + 40, p.bottom() - 110),
        QPoint(p.right() - 60, p.bottom() - 100),
    };
    int hidden = 0;
    {
        LoadedMachine load;
        for (int i = 0; i < 50; ++i) {
            const QPoint at = places[i % places.size()];
            // Every other click comes as soon as the panel is back on screen, as a user who opens it to
            // work in it clicks at once: the window manager may not have answered the new map yet.
            if (i % 2 == 1) {
                session->xdotool({QStringLiteral("mousemove"), number(at.x()), number(at.y()), QStringLiteral("key"), QStringLiteral("alt+s")});
                ASSERT_TRUE(waitFor([&] { return !user.app.panelVisible(); })) << "Alt+S hides the panel";
                pauseBetweenToggles();
                session->xdotool({QStringLiteral("key"), QStringLiteral("alt+s")});
                ASSERT_TRUE(waitFor([&] { return user.app.panelVisible(); })) << "Alt+S shows the panel";
            }
            session->xdotool({QStringLiteral("mousemove"), number(at.x()), number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
            if (!user.stillShown()) {
                ++hidden;
                std::fprintf(stderr, "click %d at (%d, %d) hid the panel\n", i + 1, at.x(), at.y());
                session->xdotool({QStringLiteral("key"), QStringLiteral("alt+s")});
                ASSERT_TRUE(waitFor([&] { return user.app.panelVisible(); }));
            }
        }
        EXPECT_TRUE(user.stillShown());
    }
    EXPECT_EQ(hidden, 0) << "clicks inside the panel hid it";

    // A click where the program's idea of its panel and the window on screen disagree: the window
    // manager grew the panel while the program was held up, and the click landed in the grown part
    // before the program heard of it.
    const QRect before = user.settledGeometry();
    const QPoint grown(before.right() + 40, before.center().y());
    ASSERT_EQ(kill(user.app.pid(), SIGSTOP), 0);
    const bool clicked = session->xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), number(int(user.app.panel()->id)),
                                           number(before.width() + 80), number(before.height()), QStringLiteral("mousemove"),
                                           number(grown.x()), number(grown.y()), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_EQ(kill(user.app.pid(), SIGCONT), 0);
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(user.stillShown()) << "a click in the part of the panel the program had not heard of yet";

    // The same while the window manager moves the panel by the strip above its header: it tells the
    // program where the panel is only once the move ends, so a press of the other button in the part
    // of the moved panel beyond where it stood lands outside the frame the program holds.
    const QRect still = user.settledGeometry();
    const QPoint strip(still.right() - 60, still.top() + 8), held(strip.x() + 70, strip.y());
    X11Session::Drag move(strip, held - strip, 3);
    move.release = false;
    session->drag(move);
    QRect moving;
    ASSERT_TRUE(waitFor([&] {
        moving = windowGeometry(QString::number(user.app.panel()->id));
        return moving.contains(held) && !still.contains(held);
    })) << "the move did not carry the panel under the pointer past where it stood";
    session->xdotool({QStringLiteral("click"), QStringLiteral("3")});
    ASSERT_TRUE(user.app.answered());
    EXPECT_TRUE(user.app.panelVisible()) << "a press in the moving panel beyond where it stood hid it";
    session->xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    EXPECT_TRUE(user.hasKeyboardAgain()) << "after the move";

    session->xdotool({QStringLiteral("mousemove"), number(otherWindow.center().x()), number(otherWindow.center().y()),
                      QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(waitFor([&] { return !user.app.panelVisible(); })) << "a click on another program's window hides the panel";
}

// Keeps a picture of the screen for a person to look at, in the folder PANEL_X11_PICTURES names.
void picture(const QString &name)
{
    session->keepGrab("PANEL_X11_PICTURES", name);
}

// The program's windows on screen other than the panel and the icon (popovers, dialogs), by where
// they are.
QList<QRect> otherWindows(const RunningApp &app, const QRect &panel)
{
    QList<QRect> found;
    for (const auto &window : session->windowsOfProcess(app.pid())) {
        if (window.viewable && window.geometry.width() > 64 && window.geometry != panel && !found.contains(window.geometry))
            found.append(window.geometry);
    }
    return found;
}

// The one note of the library whose text starts with `prefix`, as stored.
QString storedNoteStartingWith(const RunningApp &app, const QString &prefix)
{
    for (const QString &text : LibraryReadBack::column(app.libraryFile(), QStringLiteral("SELECT json_extract(CAST(details AS TEXT), '$.text') FROM notes;")))
        if (text.startsWith(prefix))
            return text;
    return {};
}

// Exporting the open note: the save dialog opens over the panel, which stays on screen while the
// dialog has the keyboard; saved or cancelled, the panel has the keyboard again with the note open.
TEST(X11PanelStays, TheExportSaveDialogOpensOverThePanelAndHandsItBack)
{
    PanelUser user;
    ASSERT_TRUE(user.open());
    const auto key = [&](const QString &keys) { EXPECT_TRUE(user.app.press(keys)); };
    key(QStringLiteral("ctrl+n"));
    session->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("Export me")});
    ASSERT_TRUE(waitFor([&] { return storedNoteStartingWith(user.app, QStringLiteral("Export me")) == QStringLiteral("Export me"); }))
        << "the note is stored before it is exported";
    const QRect p = user.settledGeometry();

    const QStringList ends{QStringLiteral("Return"), QStringLiteral("Escape")};
    QString expected = QStringLiteral("Export me");
    forEachRow(ends, [&](const QString &end) {
        SCOPED_TRACE(end.toStdString());
        // The note's actions hang from the header's last button, which shows while the pointer is near.
        const QPoint more(p.right() - 33, p.top() + 35);
        session->xdotool({QStringLiteral("mousemove"), number(more.x() - 40), number(more.y() + 40), QStringLiteral("sleep"), QStringLiteral("0.3"),
                          QStringLiteral("mousemove"), number(more.x()), number(more.y()), QStringLiteral("sleep"), QStringLiteral("0.6"),
                          QStringLiteral("click"), QStringLiteral("1")});
        QList<QRect> popovers;
        ASSERT_TRUE(waitFor([&] { return (popovers = otherWindows(user.app, p)).size() == 1; })) << "the note's actions open";
        // "Export note…", the fourth row.
        const QRect actions = popovers.first();
        // Its rows are where they stay once it has stopped opening.
        session->settledGrab(actions);
        picture(QStringLiteral("note-actions"));
        session->xdotool({QStringLiteral("mousemove"), number(actions.center().x()), number(actions.top() + 150), QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_TRUE(waitFor([&] {
            popovers = otherWindows(user.app, p);
            return popovers.size() == 1 && popovers.first().height() > actions.height() + 40;
        })) << "the export formats open";
        // "Plain Text", the second format.
        const QRect formats = popovers.first();
        session->settledGrab(formats);
        picture(QStringLiteral("export-formats"));
        const qsizetype checks = user.keyboardChecks().size();
        session->xdotool({QStringLiteral("mousemove"), number(formats.center().x()), number(formats.top() + 166), QStringLiteral("click"), QStringLiteral("1")});
        const bool dialogHasKeyboard = waitFor([&] { return activeWindowName().startsWith(QStringLiteral("Export ")); });
        picture(QStringLiteral("after-format"));
        ASSERT_TRUE(dialogHasKeyboard) << "the save dialog has the keyboard; the active window is " << activeWindowName().toStdString();
        EXPECT_TRUE(user.stillShownAfterFinding(checks, QStringLiteral("attachment"))) << "the save dialog took the keyboard";
        picture(QStringLiteral("export-dialog"));
        const QRect dialog = windowGeometry(session->run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}));
        EXPECT_TRUE(dialog.intersects(p)) << "the dialog opens over the panel";

        key(end);
        EXPECT_TRUE(user.hasKeyboardAgain()) << "the dialog closed";
        if (end == QStringLiteral("Return")) {
            EXPECT_TRUE(waitFor([&] { return QFile::exists(QDir(user.app.home()).filePath(QStringLiteral("Export me.txt"))); }))
                << "saved where the dialog proposed";
        }
        // The note is still open in the panel: typing goes on in it.
        const QString more_ = end == QStringLiteral("Return") ? QStringLiteral(" saved") : QStringLiteral(" cancelled");
        session->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), more_});
        expected += more_;
        EXPECT_TRUE(waitFor([&] { return storedNoteStartingWith(user.app, QStringLiteral("Export me")) == expected; }))
            << "typing after the dialog reaches the note; stored: " << storedNoteStartingWith(user.app, QStringLiteral("Export me")).toStdString();
    });
}

int storedNoteCount(const RunningApp &app)
{
    return LibraryReadBack::column(app.libraryFile(), QStringLiteral("SELECT count(*) FROM notes;")).value(0).toInt();
}

// The note card actions' "Delete note…" asks over the panel wherever the user has put it (where it first
// opens, and moved to the right edge of the screen, where the actions hang outside the panel): the
// question is attached to the panel, which stays on screen while the question has the keyboard;
// answered with Escape, the panel has the keyboard again and the note is kept. So it does when the
// window manager, held up as on a busy machine, gives the keyboard back only a while after the question
// went: meanwhile no window has the keyboard.
TEST(X11PanelStays, TheDeleteQuestionFromACardOpensOverThePanelWhereverItIs)
{
    const struct {
        const char *name;
        QRect frame;
        int windowManagerHeldMs;
        // While held, the keyboard sits on the window manager's own window, where openbox parks it
        // between taking it from the window that went away and giving it to the next.
        bool parkedWithTheWindowManager = false;
    } places[] = {{"where it first opens", PanelUser::frame, 0},
                  {"moved to the right edge", QRect(880, 80, 360, 520), 0},
                  {"where it first opens, the window manager held up", PanelUser::frame, 1500},
                  {"the window manager held up with the keyboard on its own window", PanelUser::frame, 1500, true}};
    forEachRow(places, [&](const auto &place) {
        SCOPED_TRACE(place.name);
        PanelUser user(place.frame);
        ASSERT_TRUE(user.open());
        int before = 0;
        ASSERT_TRUE(waitFor([&] { return (before = storedNoteCount(user.app)) > 0; })) << "the starter notes are stored";
        const QRect p = user.settledGeometry();
        ASSERT_EQ(p.topLeft(), place.frame.topLeft()) << "the panel opens where it was left";
        // The first card of the list.
        const QPoint card(p.center().x(), p.top() + 100);
        session->xdotool({QStringLiteral("mousemove"), number(card.x()), number(card.y()), QStringLiteral("sleep"), QStringLiteral("0.3"),
                          QStringLiteral("click"), QStringLiteral("3")});
        QList<QRect> popovers;
        const bool opened = waitFor([&] { return (popovers = otherWindows(user.app, p)).size() == 1; });
        if (opened)
            session->settledGrab(popovers.first());
        picture(QStringLiteral("card-actions"));
        ASSERT_TRUE(opened) << "the card's actions open; windows: " << popovers.size();
        const QRect actions = popovers.first();
        // "Delete note…", the last row (above the surface's shadow).
        const qsizetype checks = user.keyboardChecks().size();
        session->xdotool({QStringLiteral("mousemove"), number(actions.center().x()), number(actions.bottom() - 46), QStringLiteral("sleep"), QStringLiteral("0.3"),
                          QStringLiteral("click"), QStringLiteral("1")});
        const bool alertHasKeyboard = waitFor([&] { return activeWindowName() == QStringLiteral("Delete this note?"); });
        picture(QStringLiteral("delete-question"));
        ASSERT_TRUE(alertHasKeyboard) << "the question has the keyboard; the active window is " << activeWindowName().toStdString();
        EXPECT_TRUE(user.stillShownAfterFinding(checks, QStringLiteral("attachment"))) << "the question took the keyboard";
        const QRect alert = windowGeometry(session->run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}));
        EXPECT_TRUE(p.contains(alert.center())) << "the question opens over the panel";
        if (place.windowManagerHeldMs > 0) {
            // Stopped before the key and let go after the question is gone: the panel finds the keyboard
            // with no window for as long.
            const pid_t manager = session->windowManager();
            ASSERT_GT(manager, 0);
            ASSERT_EQ(kill(manager, SIGSTOP), 0);
            session->xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            const bool questionGone = waitFor([&] {
                const auto windows = session->windowsOfProcess(user.app.pid());
                return std::none_of(windows.begin(), windows.end(), [](const X11Session::Window &window) {
                    return window.viewable && window.name == QStringLiteral("Delete this note?");
                });
            });
            bool parked = true;
            if (place.parkedWithTheWindowManager) {
                const auto own = session->cardinal(0, "_NET_SUPPORTING_WM_CHECK");
                parked = own && session->xdotool({QStringLiteral("windowfocus"), number(int(*own))});
            }
            QThread::msleep(place.windowManagerHeldMs);
            const bool shownMeanwhile = user.app.panelVisible();
            kill(manager, SIGCONT);
            ASSERT_TRUE(questionGone) << "the question did not close";
            ASSERT_TRUE(parked) << "the keyboard went to the window manager's own window";
            EXPECT_TRUE(shownMeanwhile) << "the panel hid while the window manager had not given the keyboard to any window";
        } else {
            session->xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        }
        EXPECT_TRUE(user.hasKeyboardAgain()) << "the question closed";
        EXPECT_EQ(storedNoteCount(user.app), before) << "a question answered with Escape keeps the note";
    });
}

int trashedNoteCount(const RunningApp &app)
{
    return LibraryReadBack::column(app.libraryFile(), QStringLiteral("SELECT json_array_length(CAST(value AS TEXT), '$.trashedNotes') "
                                                                     "FROM metadata WHERE key = 'manifest';"))
        .value(0)
        .toInt();
}

std::optional<X11Session::Window> settingsWindow(const RunningApp &app)
{
    for (const auto &window : session->windowsOfProcess(app.pid()))
        if (window.viewable && window.name == QStringLiteral("Quillnest Settings"))
            return window;
    return std::nullopt;
}

// The frame of the settings window with the window manager's frame around it: its client area and the
// title bar above it.
QRect withTitleBar(const QRect &client)
{
    return client.adjusted(0, -20, 0, 0);
}

// The first card's actions, then "Delete note…" (the last row, above the surface's shadow): the question
// has the keyboard.
::testing::AssertionResult askToDeleteTheFirstCard(const PanelUser &user, const QRect &p)
{
    const QPoint card(p.center().x(), p.top() + 100);
    session->xdotool({QStringLiteral("mousemove"), number(card.x()), number(card.y()), QStringLiteral("sleep"), QStringLiteral("0.3"),
                      QStringLiteral("click"), QStringLiteral("3")});
    // Its place once the window manager has settled it.
    QRect actions;
    int stable = 0;
    if (!waitFor([&] {
            QList<QRect> popovers = otherWindows(user.app, p);
            popovers.removeIf([&](const QRect &r) { return settingsWindow(user.app) && r == settingsWindow(user.app)->geometry; });
            const QRect now = popovers.size() == 1 ? popovers.first() : QRect();
            stable = !now.isEmpty() && now == actions ? stable + 1 : 0;
            actions = now;
            return stable >= 10;
        }))
        return ::testing::AssertionFailure() << "the card's actions did not open";
    session->xdotool({QStringLiteral("mousemove"), number(actions.center().x()), number(actions.bottom() - 46), QStringLiteral("sleep"),
                      QStringLiteral("0.3"), QStringLiteral("click"), QStringLiteral("1")});
    if (!waitFor([&] { return activeWindowName() == QStringLiteral("Delete this note?"); }))
        return ::testing::AssertionFailure() << "the question has no keyboard; the active window is " << activeWindowName().toStdString();
    return ::testing::AssertionSuccess();
}

bool questionGone(const RunningApp &app)
{
    const auto windows = session->windowsOfProcess(app.pid());
    return std::none_of(windows.begin(), windows.end(),
                        [](const X11Session::Window &window) { return window.viewable && window.name == QStringLiteral("Delete this note?"); });
}

// The settings window taking the keyboard hides an unpinned panel. A pinned one stays above every window
// and the settings open where it does not cover them: beside the panel that the user keeps at the top
// right of a small screen (on the left when the screen has no room on the right).
TEST(X11PanelAndSettings, SettingsHideAnUnpinnedPanelAndOpenBesideAPinnedOne)
{
    const struct {
        const char *name;
        bool pinned;
        QRect panel;
    } cases[] = {{"unpinned", false, QRect(996, 30, 360, 520)},
                 {"pinned, at the top right", true, QRect(996, 30, 360, 520)},
                 {"pinned, at the left", true, QRect(10, 30, 360, 520)}};
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.name);
        PanelUser user(c.panel, c.pinned);
        ASSERT_TRUE(user.open());
        const QRect p = user.settledGeometry();
        const qsizetype checks = user.keyboardChecks().size();
        session->xdotool({QStringLiteral("key"), QStringLiteral("ctrl+comma")});
        ASSERT_TRUE(waitFor([&] { return settingsWindow(user.app).has_value(); })) << "Ctrl+, opens no settings window";
        ASSERT_TRUE(waitFor([&] { return activeWindow() == settingsWindow(user.app)->id; })) << "the settings window has the keyboard";
        if (!c.pinned) {
            EXPECT_TRUE(waitFor([&] { return !user.app.panelVisible(); })) << "the settings window took the keyboard from an unpinned panel";
            picture(QStringLiteral("settings-unpinned"));
            return;
        }
        EXPECT_TRUE(user.stillShownAfterFinding(checks, QStringLiteral("ours"))) << "a pinned panel stays";
        QRect settings;
        int stable = 0;
        ASSERT_TRUE(waitFor([&] {
            const auto window = settingsWindow(user.app);
            const QRect now = window ? window->geometry : QRect();
            stable = now == settings ? stable + 1 : 0;
            settings = now;
            return stable >= 5;
        }));
        picture(QStringLiteral("settings-beside-the-pinned-panel"));
        EXPECT_FALSE(withTitleBar(settings).intersects(p)) << "the panel covers the settings: settings " << settings.x() << "," << settings.y()
                                                            << " " << settings.width() << "x" << settings.height();
        EXPECT_TRUE(QRect(0, 0, 1366, 768).contains(withTitleBar(settings))) << "the settings are on screen";
        // A click on them reaches them, and the pinned panel stays.
        session->xdotool({QStringLiteral("mousemove"), number(settings.left() + 100), number(settings.top() + 200), QStringLiteral("click"),
                          QStringLiteral("1")});
        EXPECT_TRUE(user.stillShown());
        EXPECT_EQ(activeWindow(), settingsWindow(user.app)->id);
    });
}

// The delete question of a card answered while the settings window is open: the keyboard goes back to
// the panel the question was asked over (the window manager would give it to the settings window), and
// Ctrl+Z there brings the note back from the trash. The unpinned panel is shown again after the settings
// window hid it; the pinned one stayed.
TEST(X11PanelAndSettings, TheDeleteQuestionClosedWithTheSettingsOpenGivesThePanelTheKeyboardForCtrlZ)
{
    forEachRow({false, true}, [&](const bool pinned) {
        SCOPED_TRACE(pinned ? "pinned" : "unpinned");
        PanelUser user(PanelUser::frame, pinned);
        ASSERT_TRUE(user.open());
        int notes = 0;
        ASSERT_TRUE(waitFor([&] { return (notes = storedNoteCount(user.app)) > 0; })) << "the starter notes are stored";
        const int trashedBefore = trashedNoteCount(user.app);
        const QRect p = user.settledGeometry();
        session->xdotool({QStringLiteral("key"), QStringLiteral("ctrl+comma")});
        ASSERT_TRUE(waitFor([&] { return settingsWindow(user.app).has_value(); })) << "Ctrl+, opens no settings window";
        ASSERT_TRUE(waitFor([&] { return activeWindow() == settingsWindow(user.app)->id; })) << "the settings window has the keyboard";
        if (!pinned) {
            EXPECT_TRUE(waitFor([&] { return !user.app.panelVisible(); })) << "the settings window hides the unpinned panel";
            pauseBetweenToggles();
            if (!user.app.panelVisible())
                session->xdotool({QStringLiteral("key"), QStringLiteral("alt+s")});
            else
                user.app.click(QPoint(p.center().x(), p.bottom() - 90));
            ASSERT_TRUE(user.hasKeyboardAgain()) << "the panel has the keyboard again";
        }
        ASSERT_TRUE(askToDeleteTheFirstCard(user, p));
        picture(QStringLiteral("delete-question-with-settings-open"));
        session->xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("Tab"), QStringLiteral("space")});
        ASSERT_TRUE(waitFor([&] { return questionGone(user.app); })) << "the question did not close";
        ASSERT_TRUE(waitFor([&] { return trashedNoteCount(user.app) == trashedBefore + 1; })) << "Move to Trash";
        EXPECT_TRUE(user.hasKeyboardAgain()) << "the question closed; the active window is " << activeWindowName().toStdString();
        picture(QStringLiteral("after-delete-question-with-settings-open"));
        session->xdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")});
        EXPECT_TRUE(waitFor([&] { return trashedNoteCount(user.app) == trashedBefore && storedNoteCount(user.app) == notes; }))
            << "Ctrl+Z did not bring the note back: trashed " << trashedNoteCount(user.app) << ", notes " << storedNoteCount(user.app);
    });
}

// The settings window once the window manager has stopped placing it.
QRect settledSettingsWindow(const RunningApp &app)
{
    QRect settings;
    int stable = 0;
    waitFor([&] {
        const auto window = settingsWindow(app);
        const QRect now = window ? window->geometry : QRect();
        stable = !now.isEmpty() && now == settings ? stable + 1 : 0;
        settings = now;
        return stable >= 5;
    });
    return settings;
}

// A note moved to the trash from the settings' Spaces page (their toast says "Undo Ctrl+Z"): Ctrl+Z with
// the settings holding the keyboard brings it back into the library and Ctrl+Shift+Z sends it again,
// with the list in an unpinned panel (which the settings hid) or a note open in a pinned one beside
// them. Back in that note's editor, Ctrl+Z takes back its typing and leaves the library alone.
TEST(X11PanelAndSettings, CtrlZInTheSettingsTakesBackTheNoteTheyTrashed)
{
    const struct {
        const char *name;
        bool pinned;
        bool noteOpen;
        QRect panel;  // a pinned one where the settings open beside it
    } cases[] = {{"the list in an unpinned panel", false, false, PanelUser::frame},
                 {"a note open in a pinned panel", true, true, QRect(996, 30, 360, 520)}};
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.name);
        PanelUser user(c.panel, c.pinned);
        ASSERT_TRUE(user.open());
        ASSERT_TRUE(waitFor([&] { return storedNoteCount(user.app) > 0; })) << "the starter notes are stored";
        if (c.noteOpen) {
            ASSERT_TRUE(user.app.newNoteInPanel());
            session->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("Kept words")});
            ASSERT_TRUE(waitFor([&] { return storedNoteStartingWith(user.app, QStringLiteral("Kept")) == QStringLiteral("Kept words"); }));
        }
        const int notes = storedNoteCount(user.app), trashedBefore = trashedNoteCount(user.app);
        ASSERT_TRUE(user.app.press(QStringLiteral("ctrl+comma")));
        ASSERT_TRUE(waitFor([&] { return settingsWindow(user.app) && activeWindow() == settingsWindow(user.app)->id; }))
            << "Ctrl+, opens the settings with the keyboard";
        const QRect s = settledSettingsWindow(user.app);
        const auto at = [&](int x, int y) { user.app.click(s.topLeft() + QPoint(x, y)); };
        // "Spaces" in the sidebar, then the first space's notes unfolded.
        at(80, 482);
        ASSERT_TRUE(user.app.settled());
        session->settledGrab(s);
        at(400, 170);
        ASSERT_TRUE(user.app.settled());
        session->settledGrab(s);
        // The second note's trash button (in the pinned row, the first note is the one open in the panel).
        at(703, 273);
        ASSERT_TRUE(waitFor([&] { return trashedNoteCount(user.app) == trashedBefore + 1; }))
            << "the note's trash button on the Spaces page";
        session->settledGrab(s);
        picture(QStringLiteral("settings-undo-toast"));
        ASSERT_EQ(activeWindow(), settingsWindow(user.app)->id) << "the settings hold the keyboard";

        ASSERT_TRUE(user.app.press(QStringLiteral("ctrl+z")));
        EXPECT_TRUE(waitFor([&] { return trashedNoteCount(user.app) == trashedBefore && storedNoteCount(user.app) == notes; }))
            << "Ctrl+Z in the settings did not bring the note back: trashed " << trashedNoteCount(user.app) << ", notes "
            << storedNoteCount(user.app);
        ASSERT_TRUE(user.app.press(QStringLiteral("ctrl+shift+z")));
        EXPECT_TRUE(waitFor([&] { return trashedNoteCount(user.app) == trashedBefore + 1; }))
            << "Ctrl+Shift+Z in the settings did not trash the note again";
        if (!c.noteOpen)
            return;
        // The note's editor in the pinned panel: Ctrl+Z is its typing's.
        user.app.click(QPoint(c.panel.center().x(), c.panel.top() + 300));
        ASSERT_TRUE(user.hasKeyboardAgain()) << "a click into the pinned panel gives it the keyboard";
        ASSERT_TRUE(user.app.press(QStringLiteral("ctrl+End")));
        session->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral(" more")});
        ASSERT_TRUE(waitFor([&] { return storedNoteStartingWith(user.app, QStringLiteral("Kept")) == QStringLiteral("Kept words more"); }));
        ASSERT_TRUE(user.app.press(QStringLiteral("ctrl+z")));
        EXPECT_TRUE(waitFor([&] { return storedNoteStartingWith(user.app, QStringLiteral("Kept words more")).isEmpty(); }))
            << "Ctrl+Z in the editor takes back its typing";
        EXPECT_EQ(trashedNoteCount(user.app), trashedBefore + 1) << "Ctrl+Z in the editor left the library alone";
        EXPECT_EQ(storedNoteCount(user.app), notes - 1);
    });
}

// The frame kept under `key` in the program's settings file.
QRect storedFrame(const RunningApp &app, const QString &key)
{
    Inkbay::UserDefaults defaults(QDir(app.home()).filePath(QStringLiteral("config/Quillnest/com.orvane.quillnest.json")));
    const QStringList parts = defaults.stringValue(key).value_or(QString()).split(QLatin1Char(' '));
    return parts.size() >= 4 ? QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt()) : QRect();
}

// A frame imposed on the panel from outside (as a tiling window manager or a window tool does) after a
// click that moves nothing is not saved, and the next start opens the panel where the user left it:
// after a click in the list below its cards, on a card, on the strip the panel is moved by, and on the
// edge it is resized by. A click on that edge whose button comes up a pixel away, before the window
// manager has taken the pointer for the resize the move asked for, leaves no resize going.
TEST(X11PanelFrame, AFrameImposedAfterAClickInThePanelIsNotSaved)
{
    const QRect left = PanelUser::frame;
    const struct {
        const char *name;
        QPoint at;  // from the panel's top left corner
        bool nudged;  // the button comes up a pixel away at once
    } clicks[] = {{"the list below its cards", {180, 430}, false},
                  {"a card", {180, 100}, false},
                  {"the strip above the header", {180, 8}, false},
                  {"its resize edge", {2, 260}, false},
                  {"its resize edge, the button up a pixel away", {2, 260}, true}};
    forEachRow(clicks, [&](const auto &c) {
        SCOPED_TRACE(c.name);
        PanelUser user(left);
        ASSERT_TRUE(user.open());
        ASSERT_EQ(user.settledGeometry(), left) << "the panel opens where it was left";
        const QPoint at = left.topLeft() + c.at;
        QStringList hand{QStringLiteral("mousemove"), number(at.x()), number(at.y()), QStringLiteral("sleep"), QStringLiteral("0.3")};
        if (c.nudged)
            hand << QStringLiteral("mousedown") << QStringLiteral("1") << QStringLiteral("mousemove") << number(at.x() - 1) << number(at.y())
                 << QStringLiteral("mouseup") << QStringLiteral("1");
        else
            hand << QStringLiteral("click") << QStringLiteral("1");
        session->xdotool(hand);
        // The program has taken the release, and the window manager everything the program sent it.
        ASSERT_TRUE(user.app.settled());
        if (session->pointerHeldByAnother()) {
            ADD_FAILURE() << "the window manager is left resizing the panel after the button came up";
            // Ended here, or the rows and tests after this one would find the pointer held.
            session->xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            ASSERT_TRUE(waitFor([&] { return !session->pointerHeldByAnother(); }));
        }
        ASSERT_EQ(user.settledGeometry(), left) << "the click moved nothing";
        const QString id = number(int(user.app.panel()->id));
        ASSERT_TRUE(session->xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), id, QStringLiteral("700"), QStringLiteral("600"),
                                      QStringLiteral("windowmove"), QStringLiteral("--sync"), id, QStringLiteral("120"), QStringLiteral("60")}));
        ASSERT_EQ(user.settledGeometry(), QRect(120, 60, 700, 600)) << "the frame was imposed";
        ASSERT_TRUE(user.app.panelVisible());
        // The panel hides (and saves its frame), then the program quits.
        session->xdotool({QStringLiteral("key"), QStringLiteral("alt+s")});
        ASSERT_TRUE(waitFor([&] { return !user.app.panelVisible(); }));
        ASSERT_EQ(kill(pid_t(user.app.pid()), SIGTERM), 0);
        ASSERT_TRUE(user.app.process().waitForFinished(10000));
        EXPECT_EQ(storedFrame(user.app, Inkbay::SettingKeys::panelFrame), left) << "the imposed frame was saved";
        QRect shown;
        ASSERT_TRUE(user.app.startAndShowPanel(shown));
        EXPECT_EQ(user.app.settledPanel(), left) << "the next start opens the panel where the user left it";
    });
}

// The settings window keeps the frames the user gives it by its window manager's frame (a move by its
// title bar), never one imposed from outside, with or without a click inside it or on its title bar
// first.
TEST(X11PanelFrame, TheSettingsKeepOnlyAFrameTheUserGaveThem)
{
    enum class Click { none, inside, titleBar };
    const struct {
        const char *name;
        Click click;
    } cases[] = {{"imposed", Click::none}, {"imposed after a click inside", Click::inside}, {"imposed after a click on the title bar", Click::titleBar}};
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.name);
        PanelUser user;
        ASSERT_TRUE(user.open());
        // From the panel, shown again first when the settings window hid it.
        const auto openSettings = [&] {
            if (!user.app.panelVisible()) {
                pauseBetweenToggles();
                session->xdotool({QStringLiteral("key"), QStringLiteral("alt+s")});
            }
            if (!waitFor([&] { return user.hasKeyboard(); }))
                return false;
            session->xdotool({QStringLiteral("key"), QStringLiteral("ctrl+comma")});
            return waitFor([&] { return settingsWindow(user.app) && activeWindow() == settingsWindow(user.app)->id; });
        };
        const auto settledSettings = [&] {
            QRect settings;
            int stable = 0;
            waitFor([&] {
                const auto window = settingsWindow(user.app);
                const QRect now = window ? window->geometry : QRect();
                stable = !now.isEmpty() && now == settings ? stable + 1 : 0;
                settings = now;
                return stable >= 5;
            });
            return settings;
        };
        const auto closeSettings = [&] {
            session->xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
            return waitFor([&] { return !settingsWindow(user.app).has_value(); });
        };
        ASSERT_TRUE(openSettings()) << "Ctrl+, opens the settings";
        const QRect first = settledSettings();
        ASSERT_EQ(first.size(), QSize(767, 592));
        // The user moves it by its title bar: that frame is kept.
        const QPoint title(first.center().x(), first.top() - 10);
        drag(title, title + QPoint(-60, 40));
        const QRect moved = settledSettings();
        ASSERT_EQ(moved.topLeft(), first.topLeft() + QPoint(-60, 40)) << "the title bar moves the settings";
        ASSERT_TRUE(closeSettings()) << "Alt+F4 closes the settings";
        EXPECT_EQ(storedFrame(user.app, Inkbay::SettingKeys::settingsFrame), moved) << "the user's frame is kept";

        ASSERT_TRUE(openSettings());
        ASSERT_EQ(settledSettings(), moved) << "the settings open where the user moved them";
        if (c.click != Click::none) {
            const QPoint at = c.click == Click::inside ? QPoint(moved.left() + 100, moved.top() + 200) : QPoint(moved.center().x(), moved.top() - 10);
            session->xdotool({QStringLiteral("mousemove"), number(at.x()), number(at.y()), QStringLiteral("sleep"), QStringLiteral("0.3"),
                              QStringLiteral("click"), QStringLiteral("1")});
            ASSERT_TRUE(user.app.settled());
            ASSERT_EQ(settledSettings(), moved) << "the click moved nothing";
        }
        const QString id = number(int(settingsWindow(user.app)->id));
        ASSERT_TRUE(session->xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), id, QStringLiteral("1276"), QStringLiteral("741")}));
        ASSERT_EQ(settledSettings().size(), QSize(1276, 741)) << "the frame was imposed";
        ASSERT_TRUE(closeSettings());
        EXPECT_EQ(storedFrame(user.app, Inkbay::SettingKeys::settingsFrame), moved) << "the imposed frame was saved";
        ASSERT_EQ(kill(pid_t(user.app.pid()), SIGTERM), 0);
        ASSERT_TRUE(user.app.process().waitForFinished(10000));
        QRect shown;
        ASSERT_TRUE(user.app.startAndShowPanel(shown));
        ASSERT_TRUE(waitFor([&] { return user.hasKeyboard(); }));
        ASSERT_TRUE(openSettings());
        EXPECT_EQ(settledSettings(), moved) << "the next start opens the settings where the user left them";
    });
}

// Alt+S goes by where the keyboard is at the display server when the key comes, which the program's
// own idea of its active window follows only later. A busy program meets the user's last move and the
// key at once: after the keyboard went to another program (by the window manager, or a click beside a
// pinned panel), Alt+S brings the panel back with the keyboard; after a click into a pinned panel that
// did not have it, Alt+S hides the panel (the server's answer names the panel, not the window in it
// that was clicked).
TEST(X11PanelKeys, AltSGoesByWhereTheDisplayServerHasTheKeyboardNow)
{
    OtherProgram other;
    const QRect otherWindow = other.window();
    ASSERT_FALSE(otherWindow.isEmpty()) << "xmessage shows no window";
    unsigned otherId = 0;
    for (const auto &window : session->windowsOfClass(QStringLiteral("Xmessage")))
        if (window.viewable)
            otherId = window.id;
    ASSERT_NE(otherId, 0u);
    const auto clickAt = [](const QPoint &at) {
        session->xdotool({QStringLiteral("mousemove"), number(at.x()), number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    };
    enum class Move { activateOther, clickOther, clickPanel };
    const struct {
        const char *name;
        bool pinned;
        Move move;
        bool shownAfter;
    } cases[] = {
        {"the window manager gave another program the keyboard", false, Move::activateOther, true},
        {"pinned, a click on another program", true, Move::clickOther, true},
        {"pinned, a click into the panel", true, Move::clickPanel, false},
    };
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.name);
        PanelUser user(PanelUser::frame, c.pinned);
        ASSERT_TRUE(user.open());
        const QRect p = user.settledGeometry();
        if (c.move == Move::clickPanel) {
            const qsizetype checks = user.keyboardChecks().size();
            clickAt(otherWindow.center());
            ASSERT_TRUE(waitFor([&] { return activeWindow() == otherId; })) << "the other program has the keyboard";
            ASSERT_TRUE(user.stillShownAfterFinding(checks, QStringLiteral("elsewhere"))) << "a pinned panel stays";
        }
        pauseBetweenToggles();
        // Stopped while the keyboard moves and the key comes; let go once both are waiting for it.
        ASSERT_EQ(kill(user.app.pid(), SIGSTOP), 0);
        unsigned expectedHolder = otherId;
        switch (c.move) {
        case Move::activateOther:
            session->xdotool({QStringLiteral("windowactivate"), QString::number(otherId)});
            break;
        case Move::clickOther:
            clickAt(otherWindow.center());
            break;
        case Move::clickPanel:
            clickAt(QPoint(p.center().x(), p.bottom() - 90));
            expectedHolder = user.app.panel() ? user.app.panel()->id : 0;
            break;
        }
        const bool moved = waitFor([&] { return activeWindow() == expectedHolder; });
        session->xdotool({QStringLiteral("key"), QStringLiteral("alt+s")});
        // The server has taken the key (and queued it for the stopped program) before it goes on.
        ASSERT_TRUE(session->windowManagerAnswered());
        kill(user.app.pid(), SIGCONT);
        ASSERT_TRUE(moved) << "the window manager did not move the keyboard";
        if (c.shownAfter) {
            EXPECT_TRUE(user.hasKeyboardAgain()) << "Alt+S gives the panel the keyboard";
        } else {
            EXPECT_TRUE(waitFor([&] { return !user.app.panelVisible(); })) << "Alt+S hides the panel that has the keyboard";
        }
    });
}

// A mouse wheel turned notch by notch at the top of the list, as a hand does it, pulls a new note.
TEST(X11PanelList, SixWheelNotchesFourTenthsOfASecondApartCreateOneNote)
{
    PanelUser user;
    ASSERT_TRUE(user.open());
    int before = 0;
    ASSERT_TRUE(waitFor([&] { return (before = storedNoteCount(user.app)) > 0; })) << "the starter notes are stored";
    const QRect p = user.settledGeometry();
    const QPoint list(p.center().x(), p.top() + 160);
    session->xdotool({QStringLiteral("mousemove"), number(list.x()), number(list.y()), QStringLiteral("sleep"), QStringLiteral("0.3")});
    // One xdotool run for all six: the notches are 0.4 s apart by the server's clock, not 0.4 s plus
    // the start of another xdotool on a busy machine.
    QStringList notches;
    for (int notch = 0; notch < 6; ++notch)
        notches << QStringLiteral("click") << QStringLiteral("4") << QStringLiteral("sleep") << QStringLiteral("0.4");
    ASSERT_TRUE(session->xdotool(notches));
    // A new note is stored once it has text: what is typed once the program has handled the notches and
    // the panel has stopped changing goes into the pulled note, if any.
    ASSERT_TRUE(user.app.answered());
    session->settledGrab(p);
    session->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("Pulled")});
    EXPECT_TRUE(waitFor([&] { return storedNoteStartingWith(user.app, QStringLiteral("Pulled")) == QStringLiteral("Pulled"); }))
        << "no note was pulled";
    EXPECT_EQ(storedNoteCount(user.app), before + 1) << "one pull, one note";
    EXPECT_TRUE(user.app.panelVisible());
}

// The program's client windows from the bottom of the stack to its top, by the window manager's list.
QList<unsigned> stackingOrder()
{
    QList<unsigned> order;
    const QString list = session->run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    for (const QString &id : list.section(u'#', 1).split(u',', Qt::SkipEmptyParts))
        order.append(id.trimmed().toUInt(nullptr, 16));
    return order;
}

std::optional<X11Session::Window> namedWindow(const RunningApp &app, const std::function<bool(const QString &)> &name)
{
    for (const auto &window : session->windowsOfProcess(app.pid()))
        if (window.viewable && name(window.name))
            return window;
    return std::nullopt;
}

// "Export note…" in the open note's actions, then "Plain Text": the save dialog has the keyboard.
::testing::AssertionResult openTheExportDialog(const PanelUser &user, const QRect &p)
{
    const QPoint more(p.right() - 33, p.top() + 35);
    session->xdotool({QStringLiteral("mousemove"), number(more.x() - 40), number(more.y() + 40), QStringLiteral("sleep"), QStringLiteral("0.3"),
                      QStringLiteral("mousemove"), number(more.x()), number(more.y()), QStringLiteral("sleep"), QStringLiteral("0.6"),
                      QStringLiteral("click"), QStringLiteral("1")});
    QList<QRect> popovers;
    if (!waitFor([&] { return (popovers = otherWindows(user.app, p)).size() == 1; }))
        return ::testing::AssertionFailure() << "the note's actions did not open";
    const QRect actions = popovers.first();
    session->settledGrab(actions);
    session->xdotool({QStringLiteral("mousemove"), number(actions.center().x()), number(actions.top() + 150), QStringLiteral("click"), QStringLiteral("1")});
    if (!waitFor([&] {
            popovers = otherWindows(user.app, p);
            return popovers.size() == 1 && popovers.first().height() > actions.height() + 40;
        }))
        return ::testing::AssertionFailure() << "the export formats did not open";
    const QRect formats = popovers.first();
    session->settledGrab(formats);
    session->xdotool({QStringLiteral("mousemove"), number(formats.center().x()), number(formats.top() + 166), QStringLiteral("click"), QStringLiteral("1")});
    if (!waitFor([&] { return activeWindowName().startsWith(QStringLiteral("Export ")); }))
        return ::testing::AssertionFailure() << "the save dialog has no keyboard; the active window is " << activeWindowName().toStdString();
    return ::testing::AssertionSuccess();
}

// A question or the save dialog of an unpinned panel, then a click on another program's window: the
// panel hides and its question or dialog with it. The show/hide key brings both back, the question or
// dialog above the panel with the keyboard, still waiting for its answer; answered with Escape, the
// panel has the keyboard and nothing was lost.
TEST(X11PanelQuestions, AQuestionHidesAndShowsWithItsPanelAndKeepsTheKeyboard)
{
    OtherProgram other;
    const QRect otherWindow = other.window();
    ASSERT_FALSE(otherWindow.isEmpty()) << "xmessage shows no window";
    const struct {
        const char *name;
        bool exportDialog;
    } cases[] = {{"the delete question", false}, {"the export save dialog", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PanelUser user;
        ASSERT_TRUE(user.open());
        int notes = 0;
        ASSERT_TRUE(waitFor([&] { return (notes = storedNoteCount(user.app)) > 0; })) << "the starter notes are stored";
        const QRect p = user.settledGeometry();
        const auto isAsking = [&](const QString &name) {
            return c.exportDialog ? name.startsWith(QStringLiteral("Export ")) : name == QStringLiteral("Delete this note?");
        };
        if (c.exportDialog) {
            ASSERT_TRUE(user.app.press(QStringLiteral("ctrl+n")));
            session->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("Travelling note")});
            ASSERT_TRUE(waitFor([&] { return storedNoteStartingWith(user.app, QStringLiteral("Travelling")) == QStringLiteral("Travelling note"); }));
            ASSERT_TRUE(openTheExportDialog(user, p));
        } else {
            ASSERT_TRUE(askToDeleteTheFirstCard(user, p));
        }
        const auto asking = namedWindow(user.app, isAsking);
        ASSERT_TRUE(asking.has_value());

        session->xdotool({QStringLiteral("mousemove"), number(otherWindow.center().x()), number(otherWindow.center().y()), QStringLiteral("click"),
                          QStringLiteral("1")});
        ASSERT_TRUE(waitFor([&] { return !user.app.panelVisible(); })) << "a click on another program's window hides the panel";
        ASSERT_TRUE(user.app.settled());
        picture(QStringLiteral("question-after-an-outside-click"));
        EXPECT_FALSE(namedWindow(user.app, isAsking).has_value()) << "the question stays on screen without its panel";

        pauseBetweenToggles();
        session->xdotool({QStringLiteral("key"), QStringLiteral("alt+s")});
        ASSERT_TRUE(waitFor([&] { return user.app.panelVisible(); })) << "Alt+S shows the panel";
        std::optional<X11Session::Window> back;
        EXPECT_TRUE(waitFor([&] { return (back = namedWindow(user.app, isAsking)) && activeWindow() == back->id; }))
            << "the question is back with the keyboard; the active window is " << activeWindowName().toStdString();
        ASSERT_TRUE(user.app.settled());
        picture(QStringLiteral("question-back-with-its-panel"));
        if (back) {
            const QList<unsigned> order = stackingOrder();
            const auto panelAt = order.indexOf(user.app.panel()->id), questionAt = order.indexOf(back->id);
            EXPECT_TRUE(panelAt >= 0 && questionAt > panelAt) << "the question is under its panel: panel " << panelAt << ", question " << questionAt;
        }
        ASSERT_TRUE(user.app.press(QStringLiteral("Escape")));
        EXPECT_TRUE(waitFor([&] { return !namedWindow(user.app, isAsking).has_value(); })) << "Escape answers the question";
        EXPECT_TRUE(user.hasKeyboardAgain()) << "the panel has the keyboard once the question is answered";
        if (c.exportDialog) {
            session->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral(" kept")});
            EXPECT_TRUE(waitFor([&] { return storedNoteStartingWith(user.app, QStringLiteral("Travelling")) == QStringLiteral("Travelling note kept"); }))
                << "typing goes on in the note";
        } else {
            EXPECT_EQ(storedNoteCount(user.app), notes) << "a question answered with Escape keeps the note";
        }
    }
}

}  // namespace
