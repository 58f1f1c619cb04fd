/*
 * Builds the quick start card, the welcome view and the prompt overlay as real widgets and checks
 * what a user would read or click in them. The two quick start views get their state from outside
 * and report clicks through callbacks, so the tests push inputs in, read the labels back by object
 * name and count the calls. The overlay follows the text of its editor instead, and its prompts
 * change with a fake scheduler that moves only when the test advances it.
 */
#include "Inkbay/App/NoteSuggestionOverlay.h"
#include "Inkbay/App/QuickStartViews.h"
#include "Inkbay/Design/PopupControls.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace Inkbay;

namespace {

TEST(QuickStartViews, CardFollowsItsInputs)
{
    int backs = 0, nexts = 0, dismissals = 0;
    QuickStartCard::Inputs inputs;
    inputs.shortcut = QStringLiteral("Alt+S");
    QuickStartCard card(inputs, [&] { ++backs; }, [&] { ++nexts; }, [&] { ++dismissals; });
    card.resize(360, card.sizeHint().height());
    // Without this the check further down that Back is visible would fail, since isVisible() is
    // false for a child of a hidden window.
    card.show();
    // Looks the label up anew at each call, so it gives the text as of the latest setInputs.
    const auto text = [&](const char *name) { return card.findChild<QLabel *>(name)->text(); };
    auto *back = card.findChild<QAbstractButton *>("quickStartBack");
    auto *next = card.findChild<QAbstractButton *>("quickStartNext");
    auto *close = card.findChild<QAbstractButton *>("quickStartClose");
    ASSERT_TRUE(back && next && close);
    EXPECT_EQ(text("quickStartCounter"), QStringLiteral("Quick start · 1 of 3"));
    EXPECT_EQ(card.strongMarks(), 1);
    EXPECT_FALSE(back->isVisible());
    EXPECT_EQ(next->text(), "Next");
    EXPECT_EQ(text("quickStartTitle"), "Make a note");

    inputs.isEditing = true;  // a note opened while the first step shows
    card.setInputs(inputs);
    EXPECT_EQ(text("quickStartTitle"), "Write a thought");

    // The same inputs object is changed and passed again, so isEditing stays true from here on.
    inputs.step = FirstRunTourStep::pin;
    inputs.reduceMotionOverride = true;
    card.setInputs(inputs);
    EXPECT_FALSE(card.lastChangeAnimated());
    EXPECT_EQ(text("quickStartCounter"), QStringLiteral("Quick start · 3 of 3"));
    EXPECT_EQ(card.strongMarks(), 3);
    EXPECT_TRUE(back->isVisible());
    EXPECT_EQ(next->text(), "Done");
    EXPECT_EQ(text("quickStartDetail"), "Alt+S brings your notes back. Pin it to stay on top.");
    inputs.isPinned = true;
    card.setInputs(inputs);
    EXPECT_EQ(text("quickStartDetail"), "Alt+S brings your notes back. This window stays on top.");

    inputs.step = FirstRunTourStep::slash;
    inputs.reduceMotionOverride = false;  // animates even where the system asks for less motion
    card.setInputs(inputs);
    EXPECT_TRUE(card.lastChangeAnimated());

    // Each button must reach its own callback exactly once; a swapped pair would still pass, as
    // all three are clicked before the counts are read.
    back->click();
    next->click();
    close->click();
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(nexts, 1);
    EXPECT_EQ(dismissals, 1);
}

TEST(QuickStartViews, WelcomeOffersTheTour)
{
    int starts = 0, dismissals = 0;
    QuickStartWelcomeView welcome(AppFontStyle::system, [&] { ++starts; }, [&] { ++dismissals; });
    auto *begin = welcome.findChild<QAbstractButton *>("quickStartBegin");
    auto *skip = welcome.findChild<QAbstractButton *>("quickStartSkip");
    ASSERT_TRUE(begin && skip);
    EXPECT_EQ(begin->text(), "Get started");
    EXPECT_EQ(skip->text(), "Not now");
    EXPECT_EQ(skip->accessibleDescription(), "Dismiss quick start. Reopen it in Settings, General.");
    begin->click();
    skip->click();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(dismissals, 1);
}

TEST(NoteSuggestionOverlay, ShownOnlyWhileTheNoteIsEmptyAndTheSamePromptComesBack)
{
    auto scheduler = std::make_shared<FakeScheduler>();
    QTextEdit edit;
    edit.resize(320, 200);
    // The fixed seed makes the choice of prompts repeatable from run to run.
    NoteSuggestionOverlay overlay(&edit, scheduler, SuggestionRandom::seeded(3));
    edit.show();
    overlay.refresh();
    EXPECT_TRUE(overlay.isDue());
    EXPECT_TRUE(overlay.isVisibleTo(&edit));
    EXPECT_TRUE(overlay.cycler().isCycling());
    const NoteSuggestion shown = overlay.cycler().suggestion();

    edit.setFocus();
    QTest::keyClicks(&edit, QStringLiteral("a"));
    EXPECT_FALSE(overlay.isDue());
    EXPECT_FALSE(overlay.isVisibleTo(&edit));
    EXPECT_FALSE(overlay.cycler().isCycling());
    // Six times the 5000 that brings a new prompt at the end of this test, yet the prompt must not
    // change, because cycling stops while the note has text.
    scheduler->advance(30000);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_TRUE(overlay.isDue());
    EXPECT_EQ(overlay.cycler().suggestion(), shown);

    edit.setPlainText(QStringLiteral(" "));  // a lone space is text
    EXPECT_FALSE(overlay.isDue());
    edit.clear();
    // The note is empty again, so cycling has resumed. Comparing groups asks for more than a
    // different prompt: another one from the same group would fail.
    scheduler->advance(5000);
    EXPECT_NE(overlay.cycler().suggestion().group, shown.group);
}

}  // namespace
