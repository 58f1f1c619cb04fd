#include "Inkbay/Design/Popover.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include "X11TestDisplay.h"

using namespace Inkbay;

namespace {

// A real X display with a real window manager: the popup rules of Qt, openbox and the X server decide
// what an outside click does.
class PopoverOnX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb (scripts/with-services.sh)";
        for (const char *tool : {"openbox", "xdotool", "xprop"})
            ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) << tool << " is missing";
        ASSERT_TRUE(X11TestDisplay::windowManagerRunning());
    }
};

TEST_F(PopoverOnX11, AClickOutsideClosesItAndClearsTheOwnersFlag)
{
    QWidget owner;
    owner.setWindowTitle(QStringLiteral("Owner"));
    owner.resize(480, 360);
    owner.move(60, 60);
    auto *anchor = new QPushButton(QStringLiteral("Actions"), &owner);
    anchor->setGeometry(20, 20, 90, 30);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    owner.activateWindow();

    Popover popover(anchor, Scheduler::system());
    popover.setContentFactory([](double) {
        auto *label = new QLabel(QStringLiteral("Create group"));
        label->setFixedSize(228, 120);
        return label;
    });
    popover.setPresentationID(QStringLiteral("note"));
    popover.setPresented(true);
    PopoverWindow *window = popover.popoverWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    const QPoint outside = owner.mapToGlobal(QPoint(440, 320));
    ASSERT_FALSE(window->frameGeometry().contains(outside));
    X11TestDisplay::run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(outside.x()),
                                    QString::number(outside.y()), QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popover.isPresented(); }, 5000));
    EXPECT_FALSE(window->isVisible());

    // It opens again afterwards, and a click inside leaves it open.
    popover.setPresented(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QPoint inside = window->mapToGlobal(window->rect().center());
    X11TestDisplay::run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(inside.x()),
                                    QString::number(inside.y()), QStringLiteral("click"), QStringLiteral("1")});
    QTest::qWait(300);  // the click has been delivered once the event loop has run
    EXPECT_TRUE(popover.isPresented());
    EXPECT_TRUE(window->isVisible());
}

}  // namespace
