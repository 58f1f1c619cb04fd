#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/Popover.h"
#include "Inkbay/Design/PopupGlassSurface.h"
#include "Inkbay/Design/WindowTranslucency.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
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

// A window with an "Actions" button that popovers hang off.
struct Owner {
    QWidget window;
    QPushButton *anchor;
    Owner(const QRect &frame, const QRect &button) : anchor(new QPushButton(QStringLiteral("Actions"), &window))
    {
        window.setWindowTitle(QStringLiteral("Owner"));
        window.resize(frame.size());
        window.move(frame.topLeft());
        anchor->setGeometry(button);
    }
    bool shown()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window, 20000);  // generous: a loaded machine maps windows slowly
    }
};

TEST_F(PopoverOnX11, AClickOutsideClosesItAndClearsTheOwnersFlag)
{
    Owner owned(QRect(60, 60, 480, 360), QRect(20, 20, 90, 30));
    QWidget &owner = owned.window;
    QPushButton *anchor = owned.anchor;
    ASSERT_TRUE(owned.shown());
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
    ASSERT_TRUE(X11Session::current().xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(outside.x()),
                                               QString::number(outside.y()), QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popover.isPresented(); }, 5000));
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::mouseButtons() == Qt::NoButton; }, 5000));

    // It opens again afterwards, and a click inside leaves it open: the click on our own window takes
    // the focus from no window of ours, so nothing closes the popup.
    int deactivations = 0;
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &owner, [&deactivations](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            ++deactivations;
    });
    const int clicksBefore = insideClicks;
    popover.setPresented(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 20000));
    const QPoint inside = window->mapToGlobal(window->rect().center());
    ASSERT_TRUE(X11Session::current().xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(inside.x()),
                                               QString::number(inside.y()), QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return insideClicks == clicksBefore + 1; }, 20000)) << "the click inside did not arrive";
    EXPECT_EQ(deactivations, 0) << "the application lost the focus on a click inside its popover";
    EXPECT_TRUE(popover.isPresented());
    EXPECT_TRUE(window->isVisible());
}

// Xvfb with openbox runs no compositor: transparent pixels of a window would show black. The popover is
// cut to its rounded surface and arrow there, so around it the screen shows the owner's window, and
// its surface is solid in the light and the dark appearance.
TEST_F(PopoverOnX11, WithoutACompositorNoBlackShowsAroundIt)
{
    ASSERT_FALSE(WindowTranslucency::available()) << "a compositor runs on the test display";
    for (const bool dark : {false, true}) {
        const QPalette palette = AppDesign::Colours::windowPalette(dark);
        // The owner in a colour of its own, wide enough that the whole popover lies over it.
        const QColor behind(120, 150, 180);
        Owner owner(QRect(300, 100, 520, 400), QRect(215, 20, 90, 30));
        QPalette ownerPalette = palette;
        ownerPalette.setColor(QPalette::Window, behind);
        owner.window.setPalette(ownerPalette);
        owner.window.setAutoFillBackground(true);
        ASSERT_TRUE(owner.shown());

        Popover popover(owner.anchor, Scheduler::system());
        popover.setContentFactory([](double) {
            auto *label = new QLabel(QStringLiteral("Create group"));
            label->setFixedSize(228, 120);
            return label;
        });
        popover.setPresentationID(QStringLiteral("note"));
        popover.setPresented(true);
        PopoverWindow *window = popover.popoverWindow();
        window->setPalette(palette);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 5000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 20000));
        EXPECT_FALSE(window->isTranslucent());
        const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
        const QColor surface = palette.color(QPalette::Window);
        // What the X server shows, once the popover is drawn: read the screen until its middle is the
        // surface's colour.
        QImage shown;
        const QPoint middle = frame.center() - frame.topLeft();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            shown = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
            return !shown.isNull() && AppDesign::Colours::contrastRatio(shown.pixelColor(middle), surface) < 1.1;
        }, 5000)) << (dark ? "dark" : "light");
        if (const QString folder = qEnvironmentVariable("QUILLNEST_SNAPSHOT_DIR"); !folder.isEmpty())
            shown.save(QDir(folder).filePath(QStringLiteral("popover-no-compositor-%1.png").arg(dark ? "dark" : "light")));
        // The corners of the window and of its rounded surface show what lies behind, never black.
        const QRect surfaceRect = frame.marginsRemoved(PopupGlassSurfaceLook::shadowMargins()).translated(-frame.topLeft());
        const QPoint probes[] = {{1, 1}, {frame.width() - 2, 1}, {1, frame.height() - 2}, {frame.width() - 2, frame.height() - 2},
                                 surfaceRect.topLeft() + QPoint(2, 2), surfaceRect.bottomRight() - QPoint(2, 2),
                                 QPoint(surfaceRect.left() + 2, surfaceRect.bottom() - 2)};
        for (const QPoint &probe : probes) {
            const QColor pixel = shown.pixelColor(probe);
            EXPECT_LT(AppDesign::Colours::contrastRatio(pixel, behind), 1.1)
                << (dark ? "dark " : "light ") << probe.x() << "," << probe.y() << " is " << pixel.name().toStdString();
        }
        popover.setPresented(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
    }
}

}  // namespace
