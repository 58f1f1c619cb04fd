#include "Inkbay/Design/Popover.h"
#include "Inkbay/MainWindow/Spaces/SpaceHeader.h"
#include "Inkbay/MainWindow/Spaces/SpacesViewFactory.h"
#include "Inkbay/MainWindow/Spaces/WindowChrome.h"
#include "MainWindowTestSupport.h"

#include <QGuiApplication>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include "X11TestDisplay.h"

using MainWindowTest::Window;
using namespace Inkbay;
using namespace Inkbay::MainWindow;

namespace {

void xdotool(const QStringList &arguments) { X11TestDisplay::run(QStringLiteral("xdotool"), arguments); }

void pointerTo(const QPoint &global)
{
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()), QString::number(global.y())});
}

// The header in a frameless panel on a real display with openbox managing it.
class SpaceHeaderOnX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb (scripts/with-services.sh)";
        for (const char *tool : {"openbox", "xdotool", "xprop"})
            ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) << tool << " is missing";
        ASSERT_TRUE(X11TestDisplay::windowManagerRunning());
        window = std::make_unique<Window>();
        factory = std::make_unique<SpacesViewFactory>(*window->controller);
        panel = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        panel->resize(420, 120);
        panel->move(200, 200);
        header = factory->spaceHeader(nullptr, panel.get());
        header->setGeometry(12, 12, 396, 38);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        ASSERT_TRUE(QTest::qWaitFor([this] { return panel->pos() != QPoint() && panel->isVisible(); }, 5000));
        QTest::qWaitFor([this] { return panel->pos() == QPoint(200, 200); }, 2000);
    }
    void TearDown() override
    {
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        panel.reset();
        factory.reset();
        window.reset();
    }

    // Presses on `widget` at `local`, drags by (dx, dy) in small steps and releases; true when the panel
    // followed.
    bool drag(QWidget *widget, QPoint local, QPoint by)
    {
        const QPoint start = panel->pos();
        const QPoint from = widget->mapToGlobal(local);
        pointerTo(from);
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        QTest::qWaitFor([] { return false; }, 100);  // let the press arrive before the pointer moves
        for (int step = 1; step <= 6; ++step) {
            pointerTo(from + by * step / 6);
            QTest::qWaitFor([] { return false; }, 30);
        }
        const bool moved = QTest::qWaitFor([&] { return panel->pos() != start; }, 5000);
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        return moved;
    }

    std::unique_ptr<Window> window;
    std::unique_ptr<SpacesViewFactory> factory;
    std::unique_ptr<QWidget> panel;
    SpaceHeader *header = nullptr;
};

TEST_F(SpaceHeaderOnX11, DraggingTheTitleOrTheEmptyStripMovesThePanel)
{
    const QPoint start = panel->pos();
    ASSERT_TRUE(drag(header->title(), header->title()->labelFrame().center().toPoint(), QPoint(60, 40)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->pos().x() > start.x() + 20 && panel->pos().y() > start.y() + 10; }, 5000))
        << panel->pos().x() << "," << panel->pos().y();
    EXPECT_FALSE(window->state().showingSpacePicker);

    const QPoint second = panel->pos();
    ASSERT_TRUE(drag(header->dragArea(), QPoint(40, 19), QPoint(-50, 30)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->pos().x() < second.x() - 20; }, 5000)) << panel->pos().x();
}

TEST_F(SpaceHeaderOnX11, AClickOnTheTitleOpensTheSwitcher)
{
    const QPoint at = header->title()->mapToGlobal(header->title()->labelFrame().center().toPoint());
    pointerTo(at);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->state().showingSpacePicker; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return header->switcher()->popover()->surface().isShown(); }, 5000));
    EXPECT_EQ(panel->pos(), QPoint(200, 200));
}

}  // namespace
