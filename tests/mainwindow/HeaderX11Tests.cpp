/*
 * Checks the list actions popover on a real X display, where window placement and outside clicks
 * go through a window manager. The test shows a small panel with the header's buttons, clicks with
 * xdotool, and waits for the state flag and the popover window to follow. Its asserts on platform,
 * tools and window manager come first, because nothing after them can work without all three.
 */
#include "Inkbay/MainWindow/Header/HeaderParts.h"
#include "MainWindowTestSupport.h"

#include <QGuiApplication>
#include <QStandardPaths>
#include <QTest>

#include "X11TestDisplay.h"

using namespace MainWindowTest;

namespace {

// Takes global coordinates. With --sync, xdotool waits for the pointer to arrive before it clicks.
void clickAt(const QPoint &global)
{
    X11TestDisplay::run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
                                                    QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")});
}

// The header's popover on a real X display with a window manager: it leaves the small panel, and a
// click elsewhere closes it and clears the window's flag.
TEST(HeaderOnX11, AHeaderPopoverReachesBeyondThePanelAndAClickOutsideClosesIt)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb (scripts/with-services.sh)";
    for (const char *tool : {"openbox", "xdotool", "xprop"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) << tool << " is missing";
    ASSERT_TRUE(X11TestDisplay::windowManagerRunning());

    Window w;
    w.store->setShowHeaderControlsOnHover(false);
    QWidget panel;
    panel.setWindowTitle(QStringLiteral("Panel"));
    panel.resize(200, 90);
    panel.move(80, 80);
    auto *bar = HeaderParts::makeHeaderActions(*w.controller, &panel);
    // Places three buttons of 38 with 14 left over at the right: 200 - 114 - 8 - 6 = 72.
    bar->move(200 - 3 * 38 - 8 - 6, 6);
    w.scheduler.runPending();
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, faultDeadlineMs));
    panel.activateWindow();
    ASSERT_TRUE(bar->button(2)->isVisible());

    const QPoint button = bar->button(2)->mapToGlobal(QPoint(19, 19));
    clickAt(button);
    // The flag changes first and the window is mapped later, so each is waited for by itself;
    // geometry read before exposure could be stale.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.state().showingListActions; }, faultDeadlineMs));
    PopoverWindow *popover = bar->listActionsPopover().popoverWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->isVisible(); }, faultDeadlineMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover, faultDeadlineMs));
    const QRect panelFrame = panel.frameGeometry();
    const QRect popoverFrame = popover->frameGeometry();
    EXPECT_GT(popoverFrame.bottom(), panelFrame.bottom()) << "the list actions reach below the panel";
    EXPECT_GT(popoverFrame.top(), bar->button(2)->mapToGlobal(QPoint(0, 0)).y()) << "it opens below its button";

    // A click on neither window closes it, and the window's flag follows.
    const QPoint outside(panelFrame.left() + 10, std::max(panelFrame.bottom(), popoverFrame.bottom()) + 40);
    // The point is 40 below whichever window ends lower: with bottoms at 170 and 400 it is at y
    // 440. A click inside the popover would prove nothing.
    ASSERT_FALSE(popoverFrame.contains(outside));
    clickAt(outside);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.state().showingListActions; }, faultDeadlineMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popover->isVisible(); }, faultDeadlineMs));
}

}  // namespace
