#include "Inkbay/Design/Popover.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>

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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner, 20000));
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner, 20000));

    Popover popover(anchor, Scheduler::system());
    int insideClicks = 0;
    popover.setContentFactory([&insideClicks](double) {
        auto *button = new QPushButton(QStringLiteral("Create group"));
        button->setFixedSize(228, 120);
        QObject::connect(button, &QPushButton::clicked, [&insideClicks] { ++insideClicks; });
        return button;
    });
    popover.setPresentationID(QStringLiteral("note"));
    popover.setPresented(true);
    PopoverWindow *window = popover.popoverWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 20000));

    // Outside on the bare desktop: a click on another window of ours would also activate that window,
    // and the window manager's answer to that, arriving late on a busy machine, reads to Qt as the
    // application losing the focus, which closes every popup.
    const QPoint outside = owner.screen()->geometry().bottomRight() - QPoint(40, 40);
    ASSERT_FALSE(window->frameGeometry().contains(outside));
    ASSERT_FALSE(owner.frameGeometry().contains(outside));
    X11TestDisplay::run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(outside.x()),
                                    QString::number(outside.y()), QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popover.isPresented(); }, 5000));
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::mouseButtons() == Qt::NoButton; }, 5000));

    // It opens again afterwards, and a click inside leaves it open. Qt closes every popup when the
    // application loses the focus; on a busy machine the window manager can take it for a moment, so
    // a round in which that happened is tried again.
    int deactivations = 0;
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &owner, [&deactivations](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            ++deactivations;
    });
    for (int round = 0; round < 3; ++round) {
        deactivations = 0;
        const int clicksBefore = insideClicks;
        popover.setPresented(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 5000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 20000));
        const QPoint inside = window->mapToGlobal(window->rect().center());
        X11TestDisplay::run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(inside.x()),
                                        QString::number(inside.y()), QStringLiteral("click"), QStringLiteral("1")});
        const bool arrived = QTest::qWaitFor([&] { return insideClicks == clicksBefore + 1 || deactivations > 0; }, 20000);
        if (deactivations > 0 && !popover.isPresented()) {
            std::fprintf(stderr, "The application lost the focus in round %d; trying again.\n", round + 1);
            popover.setPresented(false);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
            ASSERT_TRUE(QTest::qWaitForWindowActive(&owner, 20000));
            continue;
        }
        ASSERT_TRUE(arrived);  // the click has arrived
        EXPECT_TRUE(popover.isPresented());
        EXPECT_TRUE(window->isVisible());
        return;
    }
    FAIL() << "the application lost the focus in every round";
}

}  // namespace
