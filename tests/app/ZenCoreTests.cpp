/*
 * Checks the rules behind Zen mode, the quick start card and the empty note's suggestions without
 * opening a window. Pure functions are compared with tables or literal results. The two stateful
 * classes, ZenControlsState and NoteSuggestionCycler, take a shared FakeScheduler, so time passes
 * when a test calls advance and a test of many seconds ends at once. Each of those tests makes its
 * own scheduler and state, so the tests don't depend on each other's order.
 */
#include "Inkbay/App/Core/NoteSuggestion.h"
#include "Inkbay/App/Core/QuickStartTexts.h"
#include "Inkbay/App/Core/ZenModeRules.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace Inkbay;

namespace {

TEST(ZenKeys, Table)
{
    using A = ZenPanelKeys::Action;
    // A row is a key press and the action it must give; nullopt means that Zen mode leaves the key
    // alone. Plus and Underscore come with Shift held, so Shift beside Ctrl must not block them,
    // while Alt or Meta beside Ctrl does block Equal. Escape leaves even with all four modifiers
    // down.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<A> action;
    } cases[] = {
        {Qt::Key_Equal, Qt::ControlModifier, A::increaseFont},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, A::increaseFont},
        {Qt::Key_Minus, Qt::ControlModifier, A::decreaseFont},
        {Qt::Key_Underscore, Qt::ControlModifier | Qt::ShiftModifier, A::decreaseFont},
        {Qt::Key_0, Qt::ControlModifier, A::resetFont},
        {Qt::Key_Escape, Qt::NoModifier, A::exit},
        {Qt::Key_Escape, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier, A::exit},
        // Ctrl+Alt+= and Meta+Ctrl+= reach the window's widgets unchanged.
        {Qt::Key_Equal, Qt::ControlModifier | Qt::AltModifier, std::nullopt},
        {Qt::Key_Equal, Qt::ControlModifier | Qt::MetaModifier, std::nullopt},
        {Qt::Key_Equal, Qt::NoModifier, std::nullopt},
        {Qt::Key_1, Qt::ControlModifier, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZenPanelKeys::action(c.key, c.modifiers), c.action) << c.key << " " << int(c.modifiers);
}

TEST(ZenRules, ThemeLimitsAndPopoverTexts)
{
    // "system" follows the desktop; the other two ignore it.
    const struct {
        AppAppearance theme;
        bool systemDark, dark;
    } themes[] = {{AppAppearance::system, false, false}, {AppAppearance::system, true, true},
                  {AppAppearance::light, false, false},  {AppAppearance::light, true, false},
                  {AppAppearance::dark, false, true},    {AppAppearance::dark, true, true}};
    for (const auto &t : themes)
        EXPECT_EQ(ZenRules::usesDarkAppearance(t.theme, t.systemDark), t.dark) << int(t.theme) << " " << t.systemDark;
    // The argument says whether Zen mode is dark now, and both title and target name the opposite:
    // true gives light twice. If one changed without the other, the button would announce one
    // theme and set another.
    EXPECT_EQ(ZenRules::themeButtonTitle(true), "Switch Zen mode to light");
    EXPECT_EQ(ZenRules::themeButtonTitle(false), "Switch Zen mode to dark");
    EXPECT_EQ(ZenRules::themeButtonTarget(true), AppAppearance::light);
    EXPECT_EQ(ZenRules::themeButtonTarget(false), AppAppearance::dark);

    // Sizes run from 10 to 24 with both ends allowed. At 10 a step down is refused, at 24 a step
    // up, and 11 and 23 are the nearest sizes where both work. The buttons and the stepper ask
    // different functions, so the table holds them to the same ends.
    const struct {
        qint64 size;
        bool smaller, larger, stepDown, stepUp;
    } limits[] = {
        {10, false, true, false, true},
        {11, true, true, true, true},
        {23, true, true, true, true},
        {24, true, false, true, false},
    };
    for (const auto &l : limits) {
        EXPECT_EQ(ZenRules::smallerEnabled(l.size), l.smaller) << l.size;
        EXPECT_EQ(ZenRules::largerEnabled(l.size), l.larger) << l.size;
        EXPECT_EQ(ZenRules::stepperCanDecrease(l.size), l.stepDown) << l.size;
        EXPECT_EQ(ZenRules::stepperCanIncrease(l.size), l.stepUp) << l.size;
    }

    EXPECT_EQ(ZenRules::fontSizeText(14), "14 pt");
    // Rounded to one decimal: -0.365 gives -0.4, where cutting off would give -0.3. The line
    // height below keeps two decimals, 1.3176 becoming 1.32.
    EXPECT_EQ(ZenRules::letterSpacingText(-0.3654697963169642), "-0.4 pt");
    EXPECT_EQ(ZenRules::lineHeightText(1.317646135602679), QStringLiteral("1.32×"));
    EXPECT_EQ(ZenRules::glassText(0.71082763671875), "71%");
    EXPECT_EQ(ZenRules::glassText(0.25), "25%");
    EXPECT_EQ(ZenRules::glassText(0.95), "95%");
    EXPECT_EQ(ZenRules::glassText(0.999), "99%");  // truncated, not rounded

    // The text column is 720 wide and centred, which leaves 600 on each side of a 1920 screen. For
    // a width of 600 the same sum gives -60, so the margin of 12 applies instead.
    EXPECT_EQ(ZenRules::horizontalInset(1920), (1920 - 720) / 2.0);
    EXPECT_EQ(ZenRules::horizontalInset(600), 12);
    // The start offset of 72 needs both flags to be false; either one alone puts the document in
    // its final place.
    EXPECT_EQ(ZenRules::documentOffset(false, false), 72);
    EXPECT_EQ(ZenRules::documentOffset(false, true), 0);
    EXPECT_EQ(ZenRules::documentOffset(true, false), 0);
}

TEST(ZenControls, HideAfterNineSecondsUnlessThePointerOrThePopoverHoldsThem)
{
    auto scheduler = std::make_shared<FakeScheduler>();
    ZenControlsState state(scheduler, false);
    // Keeps the second argument of each visibility change, which says whether to animate it; the
    // whole list is checked further down.
    QList<bool> animated;
    QObject::connect(&state, &ZenControlsState::controlsVisibleChanged, [&](bool, bool a) { animated.append(a); });
    state.appear();
    EXPECT_TRUE(state.controlsVisible());
    EXPECT_FALSE(state.documentVisible());
    // 319 and 1 make the 320 ms of the reveal. Adding 8679 gives 8999, and the last millisecond
    // reaches 9000, so the hiding is counted from appear() and not from the reveal.
    scheduler->advance(319);
    EXPECT_FALSE(state.documentVisible());
    scheduler->advance(1);
    EXPECT_TRUE(state.documentVisible());  // revealed 0.32 s after appearing
    scheduler->advance(8679);
    EXPECT_TRUE(state.controlsVisible());
    scheduler->advance(1);
    EXPECT_FALSE(state.controlsVisible());  // 9 s after opening

    // The pointer in the top strip: shown, and never hidden while it stays.
    state.pointerEntered();
    EXPECT_TRUE(state.controlsVisible());
    scheduler->advance(60000);
    EXPECT_TRUE(state.controlsVisible());
    // Leaving starts a full new 9 s. The 60 s spent in the strip don't count towards it, so the
    // controls are still there after 8999 ms.
    state.pointerLeft();
    scheduler->advance(8999);
    EXPECT_TRUE(state.controlsVisible());
    scheduler->advance(1);
    EXPECT_FALSE(state.controlsVisible());

    // The popover keeps them however long it is open, even after the pointer leaves.
    state.setShowingAppearance(true);
    EXPECT_TRUE(state.controlsVisible());
    // With the popover open, the pointer's leaving must not start a countdown: 120 s is far beyond
    // the 9 s delay. Closing the popover starts it.
    state.pointerLeft();
    scheduler->advance(120000);
    EXPECT_TRUE(state.controlsVisible());
    state.setShowingAppearance(false);
    scheduler->advance(8999);
    EXPECT_TRUE(state.controlsVisible());
    scheduler->advance(1);
    EXPECT_FALSE(state.controlsVisible());
    EXPECT_TRUE(std::all_of(animated.begin(), animated.end(), [](bool a) { return a; }));

    // Leaving the view cancels what is pending.
    state.pointerEntered();
    state.pointerLeft();
    // pointerLeft() has just started a countdown, and disappear() must drop it. Controls still
    // visible after 20 s show that no timer fired for a view that has gone.
    state.disappear();
    scheduler->advance(20000);
    EXPECT_TRUE(state.controlsVisible());
}

TEST(ZenControls, ReduceMotionShowsTheDocumentAtOnceAndChangesWithoutAnimation)
{
    auto scheduler = std::make_shared<FakeScheduler>();
    ZenControlsState state(scheduler, true);
    QList<bool> animated;
    QObject::connect(&state, &ZenControlsState::controlsVisibleChanged, [&](bool, bool a) { animated.append(a); });
    state.appear();
    EXPECT_TRUE(state.documentVisible());
    EXPECT_FALSE(state.revealPending());
    scheduler->advance(9000);
    EXPECT_FALSE(state.controlsVisible());
    // One entry means that appear() reported no change, as the controls were visible already; the
    // entry is the hiding at 9 s, marked as not animated.
    EXPECT_EQ(animated, QList<bool>{false});

    // Turned on while the reveal waits: the document shows at once.
    ZenControlsState later(scheduler, false);
    later.appear();
    EXPECT_FALSE(later.documentVisible());
    later.setReduceMotion(true);
    EXPECT_TRUE(later.documentVisible());
    EXPECT_FALSE(later.revealPending());
}

TEST(QuickStart, TextsPerStep)
{
    using QuickStartTexts::card;
    // The first flag says that a note is open for editing, the second that the window is pinned.
    // The last argument is the shortcut as it is to be read in the text.
    const auto first = card(FirstRunTourStep::newNote, false, false, "Alt+S");
    EXPECT_EQ(first.counter, QStringLiteral("Quick start · 1 of 3"));
    EXPECT_EQ(first.strongMarks, 1);
    EXPECT_FALSE(first.hasBack);
    EXPECT_EQ(first.nextTitle, "Next");
    EXPECT_EQ(first.title, "Make a note");
    EXPECT_EQ(first.detail, QStringLiteral("Choose New note from the ••• menu, then start typing."));
    const auto editing = card(FirstRunTourStep::newNote, true, false, "Alt+S");
    EXPECT_EQ(editing.title, "Write a thought");
    EXPECT_EQ(editing.detail, "Type or paste anything. Your changes save automatically.");

    const auto slash = card(FirstRunTourStep::slash, false, false, "Alt+S");
    EXPECT_EQ(slash.counter, QStringLiteral("Quick start · 2 of 3"));
    EXPECT_TRUE(slash.hasBack);
    EXPECT_EQ(slash.title, "A little structure");
    EXPECT_EQ(slash.detail, "Open a note, then type / on a new line to format it.");
    EXPECT_EQ(card(FirstRunTourStep::slash, true, false, "").detail, "Type / on a new line for headings, checklists and more.");

    const auto pin = card(FirstRunTourStep::pin, false, false, "Alt+S");
    EXPECT_EQ(pin.counter, QStringLiteral("Quick start · 3 of 3"));
    EXPECT_EQ(pin.strongMarks, 3);
    EXPECT_TRUE(pin.hasBack);
    EXPECT_EQ(pin.nextTitle, "Done");
    EXPECT_EQ(pin.title, "Always within reach");
    EXPECT_EQ(pin.detail, "Alt+S brings your notes back. Pin it to stay on top.");
    EXPECT_EQ(card(FirstRunTourStep::pin, false, true, "Ctrl+Shift+N").detail,
              "Ctrl+Shift+N brings your notes back. This window stays on top.");

    // The first argument is an optional override, the second the setting it replaces, and true
    // stands for no animation in both. Without an override the setting decides.
    EXPECT_TRUE(QuickStartTexts::animatesStepChange(std::nullopt, false));
    EXPECT_FALSE(QuickStartTexts::animatesStepChange(std::nullopt, true));
    EXPECT_FALSE(QuickStartTexts::animatesStepChange(true, false));
    EXPECT_TRUE(QuickStartTexts::animatesStepChange(false, true));  // the override wins
}

TEST(NoteSuggestions, TheListHoldsFortyEightPromptsInSevenGroups)
{
    const auto &all = NoteSuggestion::all();
    // An ASSERT, because the reads by position below need a list of the right length.
    ASSERT_EQ(all.size(), 48);
    QList<int> perGroup(7, 0);
    for (const auto &prompt : all) {
        // The group is used as an index into seven counters, so it has to lie between 0 and 6.
        ++perGroup[prompt.group];
        EXPECT_EQ(prompt.text.count(QLatin1Char('\n')), 1) << prompt.text.toStdString();
        EXPECT_FALSE(prompt.text.contains(QLatin1Char('|')));
    }
    // Six groups of 6 and a last one of 12 add up to 48.
    EXPECT_EQ(perGroup, (QList<int>{6, 6, 6, 6, 6, 6, 12}));
    EXPECT_EQ(all.at(9).text, QStringLiteral("Comparing a few sources?\nNote where they agree—and where they don’t."));
    EXPECT_EQ(all.first().text, QStringLiteral("A thought, a link, a rough draft…\nGive it a place to land."));
    EXPECT_EQ(all.last().text, QStringLiteral("Want to see what you can add?\nType / to explore."));
}

TEST(NoteSuggestions, CyclingChangesGroupEveryFourToFiveSeconds)
{
    auto scheduler = std::make_shared<FakeScheduler>();
    // The fixed seed gives the same prompts and pauses on each run, so a failing step can be
    // repeated.
    NoteSuggestionCycler cycler(scheduler, SuggestionRandom::seeded(7));
    cycler.update(true);
    QSet<int> seenGroups;
    long long lastChange = 0;
    for (int step = 0; step < 400; ++step) {
        const NoteSuggestion before = cycler.suggestion();
        scheduler->advance(int(scheduler->msUntilNext()));
        // Measured from change to change. The 450 ms advanced at the end of a round are part of
        // the next interval, so after them the timer has 3550 to 4550 ms left.
        const long long interval = scheduler->nowMs() - lastChange;
        lastChange = scheduler->nowMs();
        ASSERT_GE(interval, 4000);
        ASSERT_LE(interval, 5000);
        ASSERT_NE(cycler.suggestion().group, before.group) << step;
        ASSERT_EQ(cycler.outgoing(), before);  // the transition runs
        seenGroups.insert(cycler.suggestion().group);
        scheduler->advance(450);
        ASSERT_FALSE(cycler.outgoing().has_value());
        ASSERT_FALSE(cycler.isAnimating());
    }
    EXPECT_EQ(seenGroups.size(), 7);
}

TEST(NoteSuggestions, HiddenWindowReduceMotionAndTyping)
{
    auto scheduler = std::make_shared<FakeScheduler>();
    NoteSuggestionCycler cycler(scheduler, SuggestionRandom::seeded(11));
    bool visible = false;
    bool reduce = false;
    // Both callbacks read the local variables when they are called, so assigning to a variable
    // later is enough to change what the cycler sees.
    cycler.setWindowVisible([&] { return visible; });
    cycler.setReduceMotion([&] { return reduce; });
    cycler.update(true);
    const NoteSuggestion first = cycler.suggestion();
    scheduler->advance(5000);
    EXPECT_EQ(cycler.suggestion(), first);  // hidden: the prompt holds still
    EXPECT_TRUE(cycler.isCycling());        // but the timer keeps going

    visible = true;
    reduce = true;
    // With pauses of 4 to 5 s the second tick falls between 8 and 10 s and the third not before 12
    // s, so exactly one change lands in this step.
    scheduler->advance(5000);
    EXPECT_NE(cycler.suggestion(), first);
    EXPECT_FALSE(cycler.outgoing().has_value());  // no transition under Reduce Motion
    EXPECT_FALSE(cycler.isAnimating());

    // Typing stops everything; emptying the note brings back the same prompt.
    const NoteSuggestion shown = cycler.suggestion();
    cycler.update(false);
    EXPECT_FALSE(cycler.isCycling());
    // A timer still running would have changed the prompt at least four times in 20 s.
    scheduler->advance(20000);
    cycler.update(true);
    EXPECT_EQ(cycler.suggestion(), shown);
    EXPECT_TRUE(cycler.isCycling());

    // This is the case that is due; each line below alters one argument and must turn the answer
    // to false. A space or a line break already counts as text.
    EXPECT_TRUE(NoteSuggestionCycler::isDue(QString(), true, true, false));
    EXPECT_FALSE(NoteSuggestionCycler::isDue(QStringLiteral(" "), true, true, false));
    EXPECT_FALSE(NoteSuggestionCycler::isDue(QStringLiteral("\n"), true, true, false));
    EXPECT_FALSE(NoteSuggestionCycler::isDue(QString(), false, true, false));
    EXPECT_FALSE(NoteSuggestionCycler::isDue(QString(), true, false, false));
    EXPECT_FALSE(NoteSuggestionCycler::isDue(QString(), true, true, true));
}

TEST(NoteSuggestions, DrawingGeometry)
{
    SuggestionFrame frame;
    frame.originX = 12;
    frame.originY = 20;
    frame.linePadding = 5;
    frame.width = 300;
    frame.height = 200;
    // At rest: full alpha at the text's origin.
    auto rest = SuggestionLayout::drawing(frame, 10, false, 0.5);
    // The left edge is 12 + 5 = 17. The width loses the origin and the padding on both sides, 300
    // - 24 - 10 = 266, and the height loses the top, 200 - 20 = 180.
    EXPECT_EQ(rest.currentRect, QRectF(17, 20, 300 - 24 - 10, 180));
    EXPECT_DOUBLE_EQ(rest.currentAlpha, 0.5);
    EXPECT_FALSE(rest.outgoingRect.has_value());
    // Half way: smoothstep 0.5, both drift 2.5 points.
    auto half = SuggestionLayout::drawing(frame, 0.2, true, 1);
    // 0.2 s is half of a 0.4 s transition. The new prompt is still 2.5 below its place at 20 and
    // the old one 2.5 above it, so both move upwards.
    EXPECT_DOUBLE_EQ(half.currentAlpha, 0.5);
    EXPECT_DOUBLE_EQ(half.currentRect.top(), 22.5);
    EXPECT_DOUBLE_EQ(half.outgoingRect->top(), 17.5);
    EXPECT_DOUBLE_EQ(half.outgoingAlpha, 0.5);
    // Before the start and not a number count as the beginning.
    EXPECT_EQ(SuggestionLayout::progress(-1), 0);
    // NaN fails ordinary comparisons, so a clamp made of them could pass it on into the rectangles
    // and alphas.
    EXPECT_EQ(SuggestionLayout::progress(std::nan("")), 0);
    EXPECT_EQ(SuggestionLayout::progress(1), 1);
    // A narrow container and a tiny view.
    frame.containerWidth = 100;
    // The container's 100 less 5 of padding on each side gives 90, which is narrower than the 266
    // the view would allow.
    EXPECT_EQ(SuggestionLayout::drawing(frame, 1, false).currentRect.width(), 90);
    frame.width = 5;
    frame.height = 5;
    // Both sums go negative here, 5 - 24 - 10 and 5 - 20, and are held at 1 so that the rectangle
    // stays valid.
    EXPECT_EQ(SuggestionLayout::drawing(frame, 1, false).currentRect.size(), QSizeF(1, 1));
}

}  // namespace
