#include "Inkbay/Design/Popover.h"
#include "Inkbay/MainWindow/Spaces/SpaceHeader.h"
#include "Inkbay/MainWindow/Spaces/SpacesViewFactory.h"
#include "Inkbay/MainWindow/Spaces/WindowChrome.h"
#include "MainWindowTestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>

#include "X11TestDisplay.h"
#include "TableRows.h"

using MainWindowTest::Window;
using namespace Inkbay;
using namespace Inkbay::MainWindow;

namespace {

QString xdotool(const QStringList &arguments) { return X11TestDisplay::run(QStringLiteral("xdotool"), arguments); }

// Where the X server has the window, whatever Qt believes.
QPoint serverPosition(const QString &windowID)
{
    const QString shell = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), windowID});
    QPoint at;
    for (const QString &line : shell.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("X=")))
            at.setX(line.mid(2).toInt());
        else if (line.startsWith(QLatin1String("Y=")))
            at.setY(line.mid(2).toInt());
    }
    return at;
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
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get(), faultDeadlineMs));
        // openbox places and focuses the new window; the pointer goes to it only once it is settled there.
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
        ASSERT_TRUE(QTest::qWaitFor([this] { return header->title()->isVisible() && header->title()->width() > 40; }, faultDeadlineMs));
    }
    void TearDown() override
    {
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        panel.reset();
        factory.reset();
        window.reset();
    }

    QString panelID() const { return QString::number(panel->winId()); }
    std::unique_ptr<Window> window;
    std::unique_ptr<SpacesViewFactory> factory;
    std::unique_ptr<QWidget> panel;
    SpaceHeader *header = nullptr;
};

TEST_F(SpaceHeaderOnX11, AClickOnTheTitleOpensTheSwitcher)
{
    const QPoint before = panel->pos();
    // Right after start the window manager sometimes lets a click go by unseen: click again until the
    // window hears one (each attempt moves the pointer off and back on).
    bool opened = false;
    for (int attempt = 0; attempt < 20 && !opened; ++attempt) {
        // Aimed in the panel's own coordinates: the window manager may have placed it elsewhere than asked.
        const QPoint at = header->title()->mapTo(panel.get(), header->title()->labelFrame().center().toPoint());
        const QString id = QString::number(panel->winId());
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QString::number(at.x()), QString::number(at.y() + 60)});
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QString::number(at.x()), QString::number(at.y())});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        opened = QTest::qWaitFor([&] { return window->state().showingSpacePicker; }, 1500);
    }
    ASSERT_TRUE(opened);
    EXPECT_TRUE(QTest::qWaitFor([&] { return header->switcher()->popover()->surface().isShown(); }, faultDeadlineMs));
    EXPECT_EQ(panel->pos(), before);
}

TEST_F(SpaceHeaderOnX11, DraggingTheTitleOrAnEmptyStripMovesThePanel)
{
    const struct {
        const char *what;
        std::function<QPoint()> grabAt;  // in the panel's coordinates
    } cases[] = {
        {"the title", [this] { return header->title()->mapTo(panel.get(), header->title()->labelFrame().center().toPoint()); }},
        {"the empty strip", [this] { return header->dragArea()->mapTo(panel.get(), header->dragArea()->rect().center()); }},
    };
    const QPoint delta(90, 60);
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.what);
        const QString id = panelID();
        const QPoint before = serverPosition(id);
        const QPoint at = c.grabAt();
        QProcess driver;
        X11Session::Drag drag(at, delta, 30, 0.03);
        drag.window = id;
        X11Session::current().dragInBackground(driver, drag);
        ASSERT_TRUE(QTest::qWaitFor([&] { return driver.state() == QProcess::NotRunning; }, faultDeadlineMs));
        const bool moved = QTest::qWaitFor([&] { return (serverPosition(id) - before - delta).manhattanLength() <= 16; }, faultDeadlineMs);
        EXPECT_TRUE(moved) << "from " << before.x() << "," << before.y() << " to " << serverPosition(id).x() << ","
                           << serverPosition(id).y();
        EXPECT_FALSE(window->state().showingSpacePicker) << "a drag is no click";
        // The drag is over for this application too before the next begins.
        ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::mouseButtons() == Qt::NoButton; }, faultDeadlineMs));
    });
}

}  // namespace
