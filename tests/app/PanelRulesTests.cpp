#include "Inkbay/App/Core/PanelRules.h"
#include "Inkbay/App/Core/ResizeEdges.h"

#include <gtest/gtest.h>

using namespace Inkbay;

namespace {

struct OriginCase {
    const char *name;
    QRect icon;
    QRect screen;
    QSize size;
    QPoint expected;
};

TEST(PanelOrigin, PlacesThePanelAtTheTrayIcon)
{
    const QRect screen(0, 0, 1920, 1080);
    const QSize panel(339, 469);
    const OriginCase cases[] = {
        // Centred under the icon, 8 below its bottom edge.
        {"below the icon", QRect(1000, 0, 24, 24), screen, panel, QPoint(1012 - 170, 32)},
        // Kept 10 inside the left and right edges of the screen.
        {"left margin", QRect(2, 0, 24, 24), screen, panel, QPoint(10, 32)},
        {"right margin", QRect(1890, 0, 24, 24), screen, panel, QPoint(1920 - 339 - 10, 32)},
        // On a screen narrower than the panel the right margin wins.
        {"narrow screen", QRect(100, 0, 24, 24), QRect(0, 0, 300, 800), panel, QPoint(300 - 339 - 10, 32)},
        // An icon low in the upper half still keeps the panel 10 above the screen's bottom.
        {"bottom clamp", QRect(900, 500, 24, 24), QRect(0, 0, 1920, 1080), QSize(339, 600), QPoint(912 - 170, 1080 - 10 - 600)},
        // A tray in the lower half of the screen: the panel opens above the icon.
        {"bottom tray", QRect(1000, 1056, 24, 24), screen, panel, QPoint(842, 1056 - 8 - 469)},
        {"bottom tray, short screen", QRect(1000, 400, 24, 24), QRect(0, 0, 1920, 720), panel, QPoint(842, 10)},
        // The available area of a second screen.
        {"offset screen", QRect(2500, 30, 24, 24), QRect(1920, 30, 1280, 994), panel, QPoint(2512 - 170, 62)},
        // A tray that does not tell where the icon is: a 1×1 rectangle at the cursor.
        {"cursor", PanelRules::iconRect(QRect(), QPoint(500, 3)), screen, panel, QPoint(500 - 170 + 1, 12)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PanelRules::panelOrigin(c.icon, c.screen, c.size), c.expected) << c.name;
}

TEST(PanelOrigin, WithoutAnIconTheTopRightCornerOfTheScreen)
{
    EXPECT_EQ(PanelRules::cornerOrigin(QRect(0, 24, 1920, 1056), QSize(339, 469)), QPoint(1920 - 339 - 10, 34));
    EXPECT_EQ(PanelRules::cornerOrigin(QRect(1920, 0, 1280, 1024), QSize(339, 469)), QPoint(1920 + 1280 - 339 - 10, 10));
}

TEST(PanelOrigin, IconRectFallsBackToTheCursor)
{
    EXPECT_EQ(PanelRules::iconRect(QRect(), QPoint(7, 9)), QRect(7, 9, 1, 1));
    EXPECT_EQ(PanelRules::iconRect(QRect(10, 0, 24, 24), QPoint(7, 9)), QRect(10, 0, 24, 24));
}

TEST(PanelRules, IconClicksIncludeAFourPixelMargin)
{
    const QRect icon(100, 0, 24, 24);
    const struct {
        QPoint point;
        bool expected;
    } cases[] = {
        {{96, 0}, true},  {{95, 0}, false}, {{127, 27}, true}, {{128, 10}, false},
        {{110, 28}, false}, {{110, 27}, true}, {{110, 12}, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PanelRules::isIconClick(icon, c.point), c.expected) << c.point.x() << "," << c.point.y();
    EXPECT_FALSE(PanelRules::isIconClick(QRect(), QPoint(0, 0)));
}

TEST(PanelRules, TogglesWithinTwoTenthsOfASecondAreIgnored)
{
    const double never = std::numeric_limits<double>::lowest();
    EXPECT_TRUE(PanelRules::acceptsToggle(0.0, never)) << "the first toggle always counts";
    EXPECT_FALSE(PanelRules::acceptsToggle(10.15, 10.0));
    EXPECT_FALSE(PanelRules::acceptsToggle(10.2, 10.0));
    EXPECT_TRUE(PanelRules::acceptsToggle(10.25, 10.0));
}

TEST(PanelRules, ToggleClosesOnlyAVisibleKeyPanelOfTheActiveApplication)
{
    using A = PanelRules::ToggleAction;
    const struct {
        bool visible, key, active;
        A expected;
    } cases[] = {
        {true, true, true, A::close}, {true, true, false, A::show}, {true, false, true, A::show},
        {false, false, true, A::show}, {false, false, false, A::show},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PanelRules::toggleAction(c.visible, c.key, c.active), c.expected) << c.visible << c.key << c.active;
}

TEST(PanelRules, WhileZenModeIsOpenShowingBringsZenForward)
{
    using Z = PanelRules::ZenState;
    using T = PanelRules::ShowTarget;
    EXPECT_EQ(PanelRules::showTarget(Z::closed), T::panel);
    EXPECT_EQ(PanelRules::showTarget(Z::open), T::zen);
    EXPECT_EQ(PanelRules::showTarget(Z::closing), T::nothing) << "the panel shows at the end of the closing";
}

TEST(PanelRules, AQuestionThatShowsWithThePanelTakesTheKeyboard)
{
    EXPECT_EQ(PanelRules::keyboardOnShow(true), PanelRules::KeyboardOnShow::attachment);
    EXPECT_EQ(PanelRules::keyboardOnShow(false), PanelRules::KeyboardOnShow::panel);
}

TEST(PanelRules, TextsAndOutcomes)
{
    EXPECT_EQ(PanelRules::pinMenuTitle(false), QStringLiteral("Pin Window"));
    EXPECT_EQ(PanelRules::pinMenuTitle(true), QStringLiteral("Unpin Window"));
    EXPECT_DOUBLE_EQ(PanelRules::backdropAlpha(GlassStyle::clear), 0.18);
    EXPECT_DOUBLE_EQ(PanelRules::backdropAlpha(GlassStyle::frosted), 1.0);
    using R = PanelRules::ResignOutcome;
    EXPECT_EQ(PanelRules::resignOutcome(true, true, false), R::stayInFront);
    EXPECT_EQ(PanelRules::resignOutcome(false, true, true), R::stay) << "a sheet keeps the panel";
    EXPECT_EQ(PanelRules::resignOutcome(false, true, false), R::hide);
    EXPECT_EQ(PanelRules::resignOutcome(true, false, false), R::hide);
}

// What the panel went through after it lost the keyboard, and what each check decided: the panel hides
// when the keyboard went to another window, ours or another program's, never for a change the program or
// the window manager made for the user's own gesture; a question of the panel gives the keyboard back.
TEST(PanelResign, DecidesFromWhereTheKeyboardSettled)
{
    using H = PanelRules::KeyboardHolder;
    using S = PanelRules::ResignStep;
    enum class Kind { lost, regained, hidden, check, questionTookIt };
    struct Event {
        Kind kind;
        H holder = H::elsewhere;
        bool sheet = false;  // a question of the panel is open at the check
    };
    const Event lost{Kind::lost}, regained{Kind::regained}, hidden{Kind::hidden}, questionTookIt{Kind::questionTookIt};
    const auto check = [](H holder) { return Event{Kind::check, holder}; };
    const auto checkAsking = [](H holder) { return Event{Kind::check, holder, true}; };
    // The panel asked for the keyboard back after its question closed, and the window manager never
    // gives it: another window of ours keeps it.
    QList<Event> neverGivenBack{lost, check(H::attachment), check(H::ours)};
    QList<S> neverGivenBackSteps{S::watch, S::takeBack};
    for (int i = 0; i < PanelRules::ResignWatch::checksWithNoWindow; ++i) {
        neverGivenBack.append(check(H::ours));
        neverGivenBackSteps.append(i + 1 < PanelRules::ResignWatch::checksWithNoWindow ? S::watch : S::hide);
    }
    // A window manager that never gives the keyboard to any window after the dialog went: the user went
    // nowhere; the panel asks for the keyboard back, and stays when it never comes.
    QList<Event> neverChosen{lost, check(H::attachment)};
    QList<S> neverChosenSteps{S::watch};
    for (int i = 0; i < 2 * PanelRules::ResignWatch::checksWithNoWindow; ++i) {
        neverChosen.append(check(H::nobody));
        neverChosenSteps.append(i + 1 == PanelRules::ResignWatch::checksWithNoWindow       ? S::takeBack
                                : i + 1 == 2 * PanelRules::ResignWatch::checksWithNoWindow ? S::stay
                                                                                            : S::watch);
    }
    // The same without a dialog of the panel first: the keyboard left the panel for no window of ours.
    QList<Event> lostForNoWindow{lost};
    QList<S> lostForNoWindowSteps;
    for (int i = 0; i < PanelRules::ResignWatch::checksWithNoWindow; ++i) {
        lostForNoWindow.append(check(H::nobody));
        lostForNoWindowSteps.append(i + 1 < PanelRules::ResignWatch::checksWithNoWindow ? S::watch : S::hide);
    }
    // Asked back after the dialog, the keyboard goes to another program at last: the user chose it.
    QList<Event> askedBackThenElsewhere = neverChosen.mid(0, 2 + PanelRules::ResignWatch::checksWithNoWindow);
    QList<S> askedBackThenElsewhereSteps = neverChosenSteps.mid(0, 1 + PanelRules::ResignWatch::checksWithNoWindow);
    askedBackThenElsewhere.append(check(H::elsewhere));
    askedBackThenElsewhereSteps.append(S::hide);
    // Nearly as long with no window, a dialog of the panel again, and as long once more: the count
    // starts again with the dialog.
    QList<Event> chosenBetween{lost};
    QList<S> chosenBetweenSteps;
    for (int i = 0; i < 2 * PanelRules::ResignWatch::checksWithNoWindow - 1; ++i) {
        chosenBetween.append(check(i == PanelRules::ResignWatch::checksWithNoWindow - 1 ? H::attachment : H::nobody));
        chosenBetweenSteps.append(S::watch);
    }
    const struct {
        const char *name;
        QList<Event> events;
        bool pinned;
        bool sheet;
        QList<S> steps;
        bool watching;
    } cases[] = {
        {"another program took the keyboard", {lost, check(H::elsewhere)}, false, false, {S::hide}, false},
        // Another window of the program (the settings, Zen mode, an alert of its own) takes the keyboard
        // as any other window does.
        {"the settings window took it", {lost, check(H::ours)}, false, false, {S::hide}, false},
        {"pinned: the settings window took it", {lost, check(H::ours)}, true, false, {S::stayInFront}, false},
        {"the settings window, with a sheet of the panel open", {lost, check(H::ours)}, false, true, {S::stay}, false},
        // The question of the panel closed and the window manager gave the keyboard to another window of
        // ours, at once or after a while with no window: the panel asks for it back and gets it.
        {"our question closed over the settings", {lost, check(H::attachment), check(H::ours), check(H::ours), regained}, false, false,
         {S::watch, S::takeBack, S::watch}, false},
        {"our question closed over the settings, the keyboard with no window first",
         {lost, check(H::attachment), check(H::nobody), check(H::ours), check(H::nobody), regained}, false, false,
         {S::watch, S::watch, S::takeBack, S::watch}, false},
        {"pinned: our question closed over the settings", {lost, check(H::attachment), check(H::ours), regained}, true, false,
         {S::watch, S::takeBack}, false},
        // The question came and went between two checks: seen as it took the keyboard.
        {"a question seen only as it took the keyboard", {lost, questionTookIt, check(H::ours), regained}, false, false, {S::takeBack}, false},
        {"a question of a panel that had stopped watching", {questionTookIt, check(H::attachment), check(H::ours), regained}, false, false,
         {S::watch, S::takeBack}, false},
        // The user went from the open question to the settings window: the question keeps the panel, and
        // the keyboard stays where the user put it.
        {"from the open question to the settings", {lost, check(H::attachment), checkAsking(H::ours)}, false, false, {S::watch, S::stay}, false},
        {"the keyboard never given back", neverGivenBack, false, false, neverGivenBackSteps, false},
        {"our question closed, then another program", {lost, check(H::attachment), check(H::ours), check(H::elsewhere)}, false, false,
         {S::watch, S::takeBack, S::hide}, false},
        {"pinned: stays in front", {lost, check(H::elsewhere)}, true, false, {S::stayInFront}, false},
        {"a sheet keeps it", {lost, check(H::elsewhere)}, false, true, {S::stay}, false},
        // The window manager runs a resize: it grabs the keyboard, the focus stays, and comes back.
        {"resize by the window manager",
         {lost, check(H::panel), check(H::panel), check(H::panel), regained},
         false, false, {S::watch, S::watch, S::watch}, false},
        {"a late check after the resize ended", {lost, regained, check(H::elsewhere)}, false, false, {S::stay}, false},
        // The window switcher grabs the keyboard first; the user then chose another window.
        {"switcher, then another window", {lost, check(H::panel), check(H::elsewhere)}, false, false, {S::watch, S::hide}, false},
        // The export dialog over the panel, then saved or cancelled: the panel has the keyboard again.
        {"our dialog, closed", {lost, check(H::attachment), check(H::attachment), regained}, false, false, {S::watch, S::watch}, false},
        {"our dialog, then the user left it", {lost, check(H::attachment), check(H::elsewhere)}, false, false, {S::watch, S::hide}, false},
        {"a menu of ours, then back", {lost, check(H::popup), regained}, false, false, {S::watch}, false},
        // A popover closed by a click on the settings window: the user chose that window.
        {"a popover of ours, then the settings", {lost, check(H::popup), check(H::ours)}, false, false, {S::watch, S::hide}, false},
        // The dialog closed and the window manager, on a busy machine, takes its time to give the
        // keyboard back: meanwhile no window has it.
        {"our dialog closed, the keyboard given back late",
         {lost, check(H::attachment), check(H::nobody), check(H::nobody), check(H::nobody), regained}, false, false,
         {S::watch, S::watch, S::watch, S::watch}, false},
        {"our dialog closed, the keyboard given to another program",
         {lost, check(H::attachment), check(H::nobody), check(H::elsewhere)}, false, false, {S::watch, S::watch, S::hide}, false},
        {"a dialog again after a while with no window", chosenBetween, false, false, chosenBetweenSteps, true},
        {"no window for good after our dialog", neverChosen, false, false, neverChosenSteps, false},
        {"no window for good", lostForNoWindow, false, false, lostForNoWindowSteps, false},
        {"no window after our dialog, then another program", askedBackThenElsewhere, false, false, askedBackThenElsewhereSteps, false},
        {"the panel closed meanwhile", {lost, hidden, check(H::elsewhere)}, false, false, {S::stay}, false},
        {"still watching", {lost, check(H::panel)}, false, false, {S::watch}, true},
    };
    for (const auto &c : cases) {
        PanelRules::ResignWatch watch;
        bool visible = true;
        QList<S> steps;
        for (const Event &event : c.events) {
            switch (event.kind) {
            case Kind::lost:
                watch.lost();
                break;
            case Kind::regained:
                watch.regained();
                break;
            case Kind::hidden:
                watch.hidden();
                visible = false;
                break;
            case Kind::check:
                steps.append(watch.check(event.holder, c.pinned, visible, c.sheet || event.sheet));
                break;
            case Kind::questionTookIt:
                watch.attachmentHasKeyboard();
                break;
            }
        }
        EXPECT_EQ(steps, c.steps) << c.name;
        EXPECT_EQ(watch.isWatching(), c.watching) << c.name;
    }
}

// Which frames are kept for the next start: the program's own (restored, placed at the icon) and the
// user's (made by a move or resize the user started), never one imposed from outside, also after a
// click that moves nothing.
TEST(PanelFrame, KeepsOnlyFramesTheProgramOrTheUserChose)
{
    const QRect restored(400, 100, 360, 520), tiled(2, 28, 1276, 741), resized(400, 100, 430, 560), moved(340, 140, 430, 560);
    enum class Kind { asked, began, click, changed, hidden };
    struct Step {
        Kind kind;
        QRect frame;
    };
    const Step click{Kind::click, {}}, hidden{Kind::hidden, {}};
    const struct {
        const char *name;
        QList<Step> steps;
        QRect now;
        bool kept;
    } cases[] = {
        {"the frame restored", {{Kind::asked, restored}}, restored, true},
        {"tiled by the compositor", {{Kind::asked, restored}, {Kind::changed, tiled}}, tiled, false},
        {"tiled, then a click in the panel", {{Kind::asked, restored}, {Kind::changed, tiled}, click}, tiled, false},
        {"a click in the list, then tiled", {{Kind::asked, restored}, click, {Kind::changed, tiled}}, tiled, false},
        {"a click in the list, then tiled, seen only at the save", {{Kind::asked, restored}, click}, tiled, false},
        {"resized by the user", {{Kind::asked, restored}, {Kind::began, restored}, {Kind::changed, resized}}, resized, true},
        {"resized by the user, seen only at the save", {{Kind::asked, restored}, {Kind::began, restored}}, resized, true},
        {"resized, then moved by the user", {{Kind::asked, restored}, {Kind::began, restored}, {Kind::changed, resized}, {Kind::changed, moved}},
         moved, true},
        {"resized by the user, then a click", {{Kind::asked, restored}, {Kind::began, restored}, {Kind::changed, resized}, click}, resized, true},
        {"resized by the user, a click, then tiled",
         {{Kind::asked, restored}, {Kind::began, restored}, {Kind::changed, resized}, click, {Kind::changed, tiled}}, tiled, false},
        {"a press on an edge that resized nothing, a click, then tiled",
         {{Kind::asked, restored}, {Kind::began, restored}, click, {Kind::changed, tiled}}, tiled, false},
        {"tiled, then resized by the user", {{Kind::asked, restored}, {Kind::changed, tiled}, {Kind::began, tiled}, {Kind::changed, resized}},
         resized, true},
        {"resized by the user, then hidden and tiled at the next showing",
         {{Kind::asked, restored}, {Kind::began, restored}, {Kind::changed, resized}, hidden, {Kind::changed, tiled}}, tiled, false},
        {"back to the user's frame after a tiling",
         {{Kind::asked, restored}, {Kind::began, restored}, {Kind::changed, resized}, hidden, {Kind::changed, tiled}, {Kind::changed, resized}},
         resized, true},
        {"nothing asked yet", {{Kind::changed, tiled}}, tiled, false},
    };
    for (const auto &c : cases) {
        PanelRules::FrameChoice choice;
        for (const Step &step : c.steps) {
            switch (step.kind) {
            case Kind::asked:
                choice.asked(step.frame);
                break;
            case Kind::began:
                choice.userBegan(step.frame);
                break;
            case Kind::click:
            case Kind::hidden:
                choice.userEnded();
                break;
            case Kind::changed:
                choice.changed(step.frame);
                break;
            }
        }
        EXPECT_EQ(choice.keeps(c.now), c.kept) << c.name;
    }
}

// A frame becomes the user's only when their press is followed by a move of the pointer or of the frame
// before its release: a click that moves nothing (on the window manager's title bar, on a resize edge)
// ends what it began, whichever of the press's release and the window's word of the press comes first.
TEST(PanelFrame, AClickThatMovesNothingEndsTheUsersGesture)
{
    const QRect restored(400, 100, 360, 520), tiled(2, 28, 1276, 741), resized(400, 100, 430, 560);
    enum class Kind { asked, began, changed, down, up };
    struct Step {
        Kind kind;
        QRect frame = {};
        bool moved = false;
    };
    const Step began{Kind::began, restored};
    const struct {
        const char *name;
        QList<Step> steps;
        QRect now;
        bool kept;
    } cases[] = {
        {"a click on an edge, then a frame from outside",
         {{Kind::asked, restored}, {Kind::down}, began, {Kind::up}, {Kind::changed, tiled}}, tiled, false},
        {"a click on an edge, seen only at the save", {{Kind::asked, restored}, {Kind::down}, began, {Kind::up}}, tiled, false},
        {"a click whose release came before the window heard of its press",
         {{Kind::asked, restored}, {Kind::down}, {Kind::up}, began, {Kind::changed, tiled}}, tiled, false},
        {"a drag that resized", {{Kind::asked, restored}, {Kind::down}, began, {Kind::changed, resized}, {Kind::up, {}, true}},
         resized, true},
        {"a drag whose frame the window manager tells after the release",
         {{Kind::asked, restored}, {Kind::down}, began, {Kind::up, {}, true}, {Kind::changed, resized}}, resized, true},
        {"a drag told only at the save", {{Kind::asked, restored}, {Kind::down}, began, {Kind::up, {}, true}}, resized, true},
        {"a drag whose pointer came back to where it began",
         {{Kind::asked, restored}, {Kind::down}, began, {Kind::changed, resized}, {Kind::up, {}, true}}, resized, true},
        {"a press and release read late, after the frames the drag made",
         {{Kind::asked, restored}, {Kind::down}, {Kind::up, {}, true}, began, {Kind::changed, resized}}, resized, true},
        {"a resize, then a click on the title bar, then a frame from outside",
         {{Kind::asked, restored}, {Kind::down}, began, {Kind::changed, resized}, {Kind::up, {}, true},
          {Kind::down}, {Kind::began, resized}, {Kind::up}, {Kind::changed, tiled}},
         tiled, false},
        {"a click, then a drag", {{Kind::asked, restored}, {Kind::down}, began, {Kind::up}, {Kind::down},
                                  began, {Kind::changed, resized}, {Kind::up, {}, true}}, resized, true},
        {"where the display tells nothing of the button, an edge press still counts",
         {{Kind::asked, restored}, began, {Kind::changed, resized}}, resized, true},
    };
    for (const auto &c : cases) {
        PanelRules::FrameChoice choice;
        for (const Step &step : c.steps) {
            switch (step.kind) {
            case Kind::asked:
                choice.asked(step.frame);
                break;
            case Kind::began:
                choice.userBegan(step.frame);
                break;
            case Kind::changed:
                choice.changed(step.frame);
                break;
            case Kind::down:
                choice.buttonPressed();
                break;
            case Kind::up:
                choice.buttonReleased(step.moved);
                break;
            }
        }
        EXPECT_EQ(choice.keeps(c.now), c.kept) << c.name;
    }
}

// Where the settings go beside a pinned panel: the nearest place on the screen clear of the panel, or
// where they were when the screen has no room for both.
TEST(PanelFrame, AWindowGoesWhereThePanelDoesNotCoverIt)
{
    const QRect screen(0, 0, 1366, 768);
    const QSize settings(775, 628);  // 767 × 592 in a window manager's frame
    const struct {
        const char *name;
        QRect window;
        QRect panel;
        std::optional<QPoint> expected;
    } cases[] = {
        {"clear of the panel already", QRect(QPoint(10, 60), settings), QRect(1000, 40, 339, 469), QPoint(10, 60)},
        {"centred under the panel at the icon", QRect(QPoint(295, 70), settings), QRect(1017, 40, 339, 469), QPoint(232, 70)},
        {"centred under the panel at the left", QRect(QPoint(295, 70), settings), QRect(10, 40, 339, 469), QPoint(359, 70)},
        // Just one gap to spare on the left.
        {"the panel where the window just fits left of it", QRect(QPoint(295, 70), settings), QRect(785, 40, 339, 469), QPoint(0, 70)},
        {"the panel in the middle of the screen", QRect(QPoint(295, 70), settings), QRect(500, 100, 360, 520), std::nullopt},
        {"a short window goes below a short panel", QRect(300, 300, 700, 300), QRect(400, 10, 500, 320), QPoint(300, 340)},
        {"clear of the panel, partly off screen: left as it is", QRect(QPoint(-40, 70), settings), QRect(1017, 40, 339, 469), QPoint(-40, 70)},
    };
    for (const auto &c : cases) {
        const auto at = PanelRules::clearOfPanel(c.window, c.panel, screen);
        EXPECT_EQ(at, c.expected) << c.name;
        if (at && c.expected && QRect(*at, c.window.size()) != c.window) {
            EXPECT_TRUE(screen.contains(QRect(*at, c.window.size()))) << c.name;
            EXPECT_FALSE(QRect(*at, c.window.size()).intersects(c.panel.adjusted(-10, -10, 10, 10))) << c.name;
        }
    }
}

TEST(PanelFrame, SavedFramesComeBackOnlyWhenUsable)
{
    const QList<QRect> screens{QRect(0, 0, 1920, 1080)};
    const QRect frame(300, 40, 360, 500);
    EXPECT_EQ(PanelRules::decodeFrame(PanelRules::encodeFrame(frame, screens[0]), screens), frame);
    EXPECT_EQ(PanelRules::encodeFrame(frame, screens[0]), QStringLiteral("300 40 360 500 0 0 1920 1080"));
    const char *refused[] = {
        "", "300 40 360 500", "a b c d 0 0 1920 1080", "300 40 200 500 0 0 1920 1080",
        "300 40 360 100 0 0 1920 1080",
        // Left behind on a screen that is gone.
        "5000 40 360 500 3840 0 1920 1080",
    };
    for (const char *text : refused)
        EXPECT_FALSE(PanelRules::decodeFrame(QString::fromLatin1(text), screens)) << text;
}

// --- Resize zones ------------------------------------------------------------------------------

using E = ResizeEdge;

// A window manager may keep a window we showed unmapped, or put it on another workspace; only one it
// mapped on the workspace in front (or on all of them) is shown.
TEST(PanelRules, ShownMeansOnTheWorkspaceInFront)
{
    using W = PanelRules::WindowOnScreen;
    const struct {
        const char *name;
        bool requested;
        std::optional<W> onScreen;
        bool shown;
    } cases[] = {
        {"hidden", false, W{true, 0u, 0u}, false},
        {"no word from the display", true, std::nullopt, true},
        {"mapped on the current workspace", true, W{true, 1u, 1u}, true},
        {"mapped on all workspaces", true, W{true, W::allDesktops, 2u}, true},
        {"mapped, workspaces unknown", true, W{true, std::nullopt, std::nullopt}, true},
        {"kept unmapped", true, W{false, std::nullopt, 0u}, false},
        {"put on the last workspace", true, W{false, 3u, 0u}, false},
        {"on another workspace yet viewable", true, W{true, 3u, 0u}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PanelRules::isShown(c.requested, c.onScreen), c.shown) << c.name;
}

TEST(ResizeZones, ClassifiesPressesByZone)
{
    const QSize size(339, 469);
    const int w = size.width(), h = size.height();
    const struct {
        QPoint point;
        ResizeEdges expected;
    } cases[] = {
        {{20, 200}, {}},
        {{6, 200}, {}},
        {{5, 200}, E::left},
        {{0, 200}, E::left},
        {{w - 6, 200}, E::right},
        {{w - 7, 200}, {}},
        {{200, h - 6}, E::bottom},
        {{200, h - 7}, {}},
        // Corner squares take 20 in both directions.
        {{19, h - 20}, E::left | E::bottom},
        {{20, h - 20}, {}},
        {{w - 20, h - 1}, E::right | E::bottom},
        // Along the top edge between the corners a press goes to the content.
        {{200, 3}, {}},
        {{200, 0}, {}},
        {{w - 10, 3}, E::right | E::top},
        {{10, 3}, E::left | E::top},
        {{w, 200}, {}},
        {{-1, 200}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ResizeZones::edgesAt(c.point, size), c.expected) << c.point.x() << "," << c.point.y();
}

TEST(ResizeZones, ZoneRectanglesAgreeWithTheClassification)
{
    const QSize size(339, 469);
    const auto zones = ResizeZones::zones(size);
    ASSERT_EQ(zones.size(), 7);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            ResizeEdges fromRects;
            int hits = 0;
            for (const auto &zone : zones)
                if (zone.rect.contains(x, y)) {
                    fromRects = zone.edges;
                    ++hits;
                }
            ASSERT_LE(hits, 1) << x << "," << y;
            ASSERT_EQ(fromRects, ResizeZones::edgesAt(QPoint(x, y), size)) << x << "," << y;
        }
    }
}

TEST(ResizeZones, ResizedKeepsTheOppositeEdgeAndTheMinimum)
{
    const QRect frame(100, 100, 400, 500);
    const QSize minimum(320, 320);
    const struct {
        const char *name;
        ResizeEdges edges;
        QPoint delta;
        QRect expected;
    } cases[] = {
        {"left out", E::left, {-30, 0}, QRect(70, 100, 430, 500)},
        {"left in beyond the minimum", E::left, {200, 0}, QRect(180, 100, 320, 500)},
        {"right", E::right, {25, 9}, QRect(100, 100, 425, 500)},
        {"right in beyond the minimum", E::right, {-300, 0}, QRect(100, 100, 320, 500)},
        {"bottom", E::bottom, {0, 40}, QRect(100, 100, 400, 540)},
        {"bottom up beyond the minimum", E::bottom, {0, -400}, QRect(100, 100, 400, 320)},
        {"top", E::top, {0, -50}, QRect(100, 50, 400, 550)},
        {"top down beyond the minimum", E::top, {0, 400}, QRect(100, 280, 400, 320)},
        {"top right corner", E::top | E::right, {10, -10}, QRect(100, 90, 410, 510)},
        {"bottom left corner", E::bottom | E::left, {-10, 10}, QRect(90, 100, 410, 510)},
        {"nothing", {}, {50, 50}, frame},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ResizeZones::resized(c.edges, frame, c.delta, minimum), c.expected) << c.name;
}

// A resize whose button came up before the window manager took it over: the drag's frame, except for
// a click's wobble, and nothing for a press outside the zones.
TEST(ResizeZones, AReleaseBeforeTheWindowManagerTookOverKeepsTheDrag)
{
    const QRect frame(400, 100, 360, 520);
    const QSize minimum(320, 320);
    constexpr int slop = 10;
    const struct {
        const char *name;
        ResizeEdges edges;
        QPoint delta;
        std::optional<QRect> expected;
    } cases[] = {
        {"bottom left corner out", E::bottom | E::left, {-30, 30}, QRect(370, 100, 390, 550)},
        {"top right corner out", E::top | E::right, {30, -30}, QRect(400, 70, 390, 550)},
        {"left side in", E::left, {40, 0}, QRect(440, 100, 320, 520)},
        {"bottom edge beyond the minimum", E::bottom, {0, -400}, QRect(400, 100, 360, 320)},
        {"just a drag", E::right, {slop, 0}, QRect(400, 100, 370, 520)},
        {"a click's wobble", E::right, {slop - 1, 0}, std::nullopt},
        {"a click's wobble on both axes", E::bottom | E::right, {4, 5}, std::nullopt},
        {"back where it went down", E::bottom, {0, 0}, std::nullopt},
        {"no zone", {}, {50, 50}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ResizeZones::releasedFrame(c.edges, frame, c.delta, minimum, slop), c.expected) << c.name;
}

TEST(ResizeZones, SystemEdges)
{
    EXPECT_EQ(ResizeZones::qtEdges(E::left | E::top), Qt::LeftEdge | Qt::TopEdge);
    EXPECT_EQ(ResizeZones::qtEdges(E::right | E::bottom), Qt::RightEdge | Qt::BottomEdge);
    EXPECT_EQ(ResizeZones::qtEdges({}), Qt::Edges());
}

}  // namespace

// Only Qt's own Wayland platform holds the panel at its size; through XWayland the window manager
// honours the panel's type.
TEST(PanelRules, HoldsItsOwnSizeOnlyOnWaylandItself)
{
    const struct {
        const char *platform;
        bool holds;
    } cases[] = {{"wayland", true}, {"wayland-egl", true}, {"xcb", false}, {"offscreen", false}, {"", false}, {"waylandish", false}};
    for (const auto &c : cases)
        EXPECT_EQ(PanelRules::holdsOwnSize(QString::fromLatin1(c.platform)), c.holds) << c.platform;
}
