#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/DisplayFocus.h"
#include "Inkbay/Design/PopupFocusRules.h"
#include "Inkbay/Design/PopupFocusSettle.h"
#include "Inkbay/Design/Popover.h"
#include "Inkbay/Design/PopupGlassSurface.h"
#include "Inkbay/Design/WindowTranslucency.h"

#include <QAbstractNativeEventFilter>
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

#include <xcb/xcb.h>

#include <cstdio>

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

// Keeps from Qt the focus-in a keyboard grab sends to the grabbing window, as if the display's answer
// had not been read yet, for as long as it lives.
struct LateFocusIn : QAbstractNativeEventFilter {
    int dropped = 0;
    LateFocusIn() { qApp->installNativeEventFilter(this); }
    ~LateFocusIn() override { qApp->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_FOCUS_IN)
            return false;
        const auto *focus = reinterpret_cast<const xcb_focus_in_event_t *>(event);
        if (focus->mode != XCB_NOTIFY_MODE_GRAB)
            return false;
        ++dropped;
        return true;
    }
};

// Popover content that takes clicks: one button, counting them in `clicks`.
Popover::ContentFactory countingButton(int &clicks)
{
    return [&clicks](double) {
        auto *button = new QPushButton(QStringLiteral("Create group"));
        button->setFixedSize(228, 120);
        QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
        return button;
    };
}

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
        return QTest::qWaitForWindowExposed(&window, faultDeadlineMs);  // generous: a loaded machine maps windows slowly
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
    popover.setContentFactory(countingButton(insideClicks));
    popover.setPresentationID(QStringLiteral("note"));
    popover.setPresented(true);
    PopoverWindow *window = popover.popoverWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, faultDeadlineMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, faultDeadlineMs));

    // Outside on the bare desktop: a click on another window of ours would also activate that window,
    // and the window manager's answer to that, arriving late on a busy machine, reads to Qt as the
    // application losing the focus, which closes every popup.
    const QPoint outside = owner.screen()->geometry().bottomRight() - QPoint(40, 40);
    ASSERT_FALSE(window->frameGeometry().contains(outside));
    ASSERT_FALSE(owner.frameGeometry().contains(outside));
    ASSERT_TRUE(X11Session::current().xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(outside.x()),
                                               QString::number(outside.y()), QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popover.isPresented(); }, faultDeadlineMs));
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::mouseButtons() == Qt::NoButton; }, faultDeadlineMs));

    // It opens again afterwards, and a click inside leaves it open. Opening it moves the keyboard from
    // the owner to the popover (its grab); on a busy machine Qt can read the two halves of that far
    // apart and take the application for inactive a moment, which must not close it.
    int deactivations = 0;
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &owner, [&deactivations](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            ++deactivations;
    });
    const int clicksBefore = insideClicks;
    popover.setPresented(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, faultDeadlineMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, faultDeadlineMs));
    const QPoint inside = window->mapToGlobal(window->rect().center());
    ASSERT_TRUE(X11Session::current().xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(inside.x()),
                                               QString::number(inside.y()), QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return insideClicks == clicksBefore + 1; }, faultDeadlineMs)) << "the click inside did not arrive";
    if (deactivations > 0)
        std::printf("Qt read the application as inactive %d times while the popover took the keyboard\n", deactivations);
    // The keyboard has settled in our windows, and whatever watched it is over.
    EXPECT_TRUE(QTest::qWaitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }, faultDeadlineMs));
    EXPECT_TRUE(QTest::qWaitFor([] { return !PopupFocusSettle::isSettling(); }, faultDeadlineMs));
    EXPECT_TRUE(popover.isPresented());
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(DisplayFocus::focusedWindow(), nullptr) << "the display gave the keyboard to no window of ours";

    // Another program taking the keyboard closes it.
    X11TestDisplay::OtherClientWindow foreign(QRect(900, 500, 200, 150));
    ASSERT_TRUE(X11Session::current().xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(foreign.window)}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popover.isPresented(); }, faultDeadlineMs));
    EXPECT_FALSE(window->isVisible());
}

// On a busy machine the display's answer to the popover's keyboard grab can reach Qt long after the
// owner's loss of the keyboard; here it never does. The popover stays while the keyboard is still in
// our windows, takes clicks, and closes once another program has the keyboard.
TEST_F(PopoverOnX11, AHandOverReadLateLeavesItOpenUntilAnotherProgramHasTheKeyboard)
{
    // Away from where the other tests leave the pointer, so that moving it there is a real move.
    Owner owned(QRect(160, 120, 480, 360), QRect(20, 20, 90, 30));
    ASSERT_TRUE(owned.shown());
    owned.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owned.window, faultDeadlineMs));

    // The watch over the loss of the keyboard checks in virtual time, when the test says.
    auto settle = std::make_shared<FakeScheduler>();
    PopupFocusSettle::install(settle);
    const auto checkAgain = [&] { settle->advance(PopupFocusRules::DeactivationWatch::settleMs); };
    Popover popover(owned.anchor, Scheduler::system());
    int insideClicks = 0;
    popover.setContentFactory(countingButton(insideClicks));
    popover.setPresentationID(QStringLiteral("note"));
    PopoverWindow *window = popover.popoverWindow();
    LateFocusIn late;
    popover.setPresented(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, faultDeadlineMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, faultDeadlineMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }, faultDeadlineMs))
        << "Qt did not read the application as inactive";
    // Check after check, the server says the keyboard is in our windows: the popover stays.
    for (int check = 0; check < 3; ++check) {
        checkAgain();
        EXPECT_TRUE(PopupFocusSettle::isSettling());
    }
    EXPECT_GT(late.dropped, 0);
    EXPECT_TRUE(popover.isPresented()) << "closed while the keyboard was still in our windows";
    EXPECT_TRUE(window->isVisible());

    const QPoint inside = window->mapToGlobal(window->rect().center());
    ASSERT_TRUE(X11Session::current().xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(inside.x()),
                                               QString::number(inside.y()), QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        checkAgain();
        return insideClicks == 1;
    }, faultDeadlineMs)) << "the click inside did not arrive";
    EXPECT_TRUE(popover.isPresented());

    X11TestDisplay::OtherClientWindow foreign(QRect(900, 500, 200, 150));
    ASSERT_TRUE(X11Session::current().xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(foreign.window)}));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        checkAgain();
        return !popover.isPresented();
    }, faultDeadlineMs)) << "still open with another program's window in front";
    EXPECT_FALSE(window->isVisible());
}

// Inside a Wayland compositor the X server may name no window for the keyboard while a menu of ours
// hands it to the popover it opened, and the popover's grab can be read late. The popover stays open
// while the keyboard has no window (and takes a click), and closes once another program has it.
TEST_F(PopoverOnX11, AKeyboardWithNoWindowLeavesItOpenUntilAnotherProgramHasIt)
{
    Owner owned(QRect(200, 160, 480, 360), QRect(20, 20, 90, 30));
    ASSERT_TRUE(owned.shown());
    owned.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owned.window, faultDeadlineMs));

    // The watch checks in virtual time, and reads where the keyboard is from the test.
    auto settle = std::make_shared<FakeScheduler>();
    DisplayFocus::Keyboard keyboard(nullptr, true);
    PopupFocusSettle::install(settle, [&keyboard] { return keyboard; });
    const auto checkAgain = [&] { settle->advance(PopupFocusRules::DeactivationWatch::settleMs); };
    Popover popover(owned.anchor, Scheduler::system());
    int insideClicks = 0;
    popover.setContentFactory(countingButton(insideClicks));
    popover.setPresentationID(QStringLiteral("export"));
    PopoverWindow *window = popover.popoverWindow();
    LateFocusIn late;
    popover.setPresented(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, faultDeadlineMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, faultDeadlineMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }, faultDeadlineMs))
        << "Qt did not read the application as inactive";
    for (int check = 0; check < 3; ++check) {
        checkAgain();
        EXPECT_TRUE(PopupFocusSettle::isSettling()) << "check " << check;
    }
    EXPECT_TRUE(popover.isPresented()) << "closed while the keyboard had no window";
    EXPECT_TRUE(window->isVisible());

    const QPoint inside = window->mapToGlobal(window->rect().center());
    ASSERT_TRUE(X11Session::current().xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(inside.x()),
                                               QString::number(inside.y()), QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return insideClicks == 1; }, faultDeadlineMs)) << "the click inside did not arrive";
    EXPECT_TRUE(popover.isPresented());

    // Another program's window has the keyboard: the next check closes it.
    keyboard = DisplayFocus::Keyboard(nullptr, false);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        checkAgain();
        return !popover.isPresented();
    }, faultDeadlineMs)) << "still open with the keyboard in another program";
    EXPECT_FALSE(window->isVisible());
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, faultDeadlineMs));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, faultDeadlineMs));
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
        }, faultDeadlineMs)) << (dark ? "dark" : "light");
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, faultDeadlineMs));
    }
}

}  // namespace
