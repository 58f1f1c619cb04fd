/*
 * Tests the popover at three levels: PopoverController against a fake surface, the pure size rules
 * with the bounded list, and a real Popover window. The controller takes requests from its owner,
 * acts on them in the scheduler's next turn and is told by the surface when opening and closing
 * begin and end. Because the fake reports the ends on command, a test can slip a new request in
 * between and check which one wins. Each presentation has a generation number, so that late
 * reports from replaced content can be told apart.
 */
#include "Inkbay/Design/Popover.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"
#include "WaitFor.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Inkbay;

namespace {

// A popover window whose open and close answers arrive only when the test says so, as a window
// manager's may arrive late.
class FakeSurface final : public PopoverSurface {
public:
    bool isShown() const override { return shown; }
    void setAnimates(bool a) override { animatesFlag = a; }
    bool animates() const override { return animatesFlag; }
    void setContent(QWidget *c) override
    {
        // The surface owns its content, so the old widget is deleted here; passing null empties
        // the surface.
        delete current;
        current = c;
        ++contentInstalls;
    }
    QWidget *content() const override { return current; }
    QSizeF contentSize() const override { return size; }
    void setContentSize(const QSizeF &s) override
    {
        size = s;
        // Notes the animation flag at the moment of the resize, as a test that looked afterwards
        // would miss a flag switched off for a short time.
        sizeSetAnimated.append(animatesFlag);
    }
    void openPopover(QWidget *, Qt::Edge e) override
    {
        edge = e;
        ++opens;
        openedAnimated = animatesFlag;
        // The start is reported at once, but didShow waits for finishOpening, which leaves a
        // window in which the popover is shown and still opening.
        willShow();
        shown = true;
    }
    void closePopover() override
    {
        // A second close has no effect, so closes counts real closings and willClose is not sent
        // twice.
        if (!shown)
            return;
        ++closes;
        // The controller hears of the close here, before shown drops, and of its end when a test
        // calls finishClosing.
        willClose();
        shown = false;
        closing = true;
    }
    QWidget *surfaceWindow() const override { return &window; }
    void finishOpening() { didShow(); }
    void finishClosing()
    {
        closing = false;
        didClose();
    }
    QString shownText() const { return current ? current->objectName() : QString(); }

    bool shown = false;
    bool closing = false;
    bool animatesFlag = true;
    bool openedAnimated = true;
    QWidget *current = nullptr;
    QSizeF size;
    QList<bool> sizeSetAnimated;
    int opens = 0;
    int closes = 0;
    int contentInstalls = 0;
    Qt::Edge edge = Qt::BottomEdge;
    // Mutable, because surfaceWindow is const and still hands out a pointer through which the
    // window can be changed.
    mutable QWidget window;
};

class PopoverLogic : public ::testing::Test {
protected:
    void SetUp() override
    {
        AccessibilityPreferences::shared().clearOverrides();
        anchorWindow.resize(200, 100);
        anchorWindow.show();
        auto owned = std::make_unique<FakeSurface>();
        // Kept before ownership moves to the controller; the pointer is valid for as long as the
        // controller lives.
        surface = owned.get();
        controller = std::make_unique<PopoverController>(std::move(owned), scheduler);
        controller->setAnchor(&anchorWindow);
        // The factory reads content and contentHeight when it is called, so a test sets them
        // before it presents.
        controller->setContentFactory([this](double maximumHeight) {
            lastMaximumHeight = maximumHeight;
            auto *label = new QLabel(content);
            label->setObjectName(content);
            label->setFixedSize(200, contentHeight);
            return label;
        });
    }
    void TearDown() override { AccessibilityPreferences::shared().clearOverrides(); }

    void present(const QString &id, const QString &text)
    {
        content = text;
        // The identity goes in before the flag, so the pending turn sees both together and can
        // choose between an update and a replacement.
        controller->setPresentationID(id);
        controller->setPresented(true);
        // Requests take effect in a later turn; without this call nothing would have reached the
        // surface yet.
        scheduler->runPending();
    }

    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    QWidget anchorWindow;
    FakeSurface *surface = nullptr;
    std::unique_ptr<PopoverController> controller;
    QString content = QStringLiteral("A");
    int contentHeight = 120;
    double lastMaximumHeight = 0;
};

TEST_F(PopoverLogic, ShowsOnTheNextTurnWithBoundedContentHeight)
{
    controller->setPresented(true);
    EXPECT_EQ(surface->opens, 0);  // never inside the owner's change
    scheduler->runPending();
    EXPECT_EQ(surface->opens, 1);
    // The factory is told the limit before the content exists, so that a long list can bound
    // itself.
    EXPECT_LE(lastMaximumHeight, 420);
    EXPECT_EQ(surface->size, QSizeF(200, 120));
    EXPECT_TRUE(surface->openedAnimated);
    EXPECT_TRUE(controller->hasEscapeMonitor());
}

TEST_F(PopoverLogic, ReduceMotionShowsWithoutAnimation)
{
    AccessibilityPreferences::shared().setOverride(AccessibilityPreferences::Preference::reduceMotion, true);
    present(QStringLiteral("a"), QStringLiteral("A"));
    EXPECT_FALSE(surface->openedAnimated);
}

TEST_F(PopoverLogic, ANewIdentityReplacesTheSameIdentityUpdatesInPlace)
{
    present(QStringLiteral("a"), QStringLiteral("A"));
    surface->finishOpening();
    // The generation marks one presentation: a new text under the same identity keeps it, a new
    // identity raises it.
    const int generation = controller->generation();

    present(QStringLiteral("a"), QStringLiteral("A2"));
    EXPECT_EQ(surface->closes, 0);
    EXPECT_EQ(surface->shownText(), QStringLiteral("A2"));
    EXPECT_EQ(controller->generation(), generation);

    // Created after the first presentation, so that its signal is not counted against the
    // replacement.
    QSignalSpy flag(controller.get(), &PopoverController::presentedChanged);
    present(QStringLiteral("b"), QStringLiteral("B"));
    EXPECT_EQ(surface->closes, 1);
    EXPECT_TRUE(controller->isReplacing());
    EXPECT_GT(controller->generation(), generation);
    // The new content opens once the old close has ended, so two presentations never overlap on
    // the one surface.
    surface->finishClosing();
    scheduler->runPending();
    EXPECT_EQ(surface->opens, 2);
    EXPECT_EQ(surface->shownText(), QStringLiteral("B"));
    EXPECT_TRUE(controller->isPresented());
    EXPECT_EQ(flag.count(), 0);  // the owner's flag never dropped during the replacement
}

TEST_F(PopoverLogic, TwoQuickIdentityChangesShowOnlyTheLast)
{
    present(QStringLiteral("a"), QStringLiteral("A"));
    surface->finishOpening();
    present(QStringLiteral("b"), QStringLiteral("B"));
    present(QStringLiteral("c"), QStringLiteral("C"));  // arrives while closing: waits, newest wins
    surface->finishClosing();
    scheduler->runPending();
    // One opening for A and one for C; B was overtaken while A was still closing.
    EXPECT_EQ(surface->opens, 2);
    EXPECT_EQ(surface->shownText(), QStringLiteral("C"));
    EXPECT_EQ(controller->displayedID(), QVariant(QStringLiteral("c")));
}

TEST_F(PopoverLogic, ADismissalWhileOpeningClosesWhenTheOpeningEnds)
{
    present(QStringLiteral("a"), QStringLiteral("A"));
    controller->setPresented(false);
    scheduler->runPending();
    // The close goes out before the opening has reported its end. The late didShow that follows
    // must not bring the popover back.
    EXPECT_EQ(surface->closes, 1);
    surface->finishOpening();
    surface->finishClosing();
    scheduler->runPending();
    EXPECT_FALSE(controller->isPresented());
    // The content is released after the close, not merely hidden: the fake's pointer becomes null
    // through setContent(nullptr).
    EXPECT_EQ(surface->current, nullptr);
    EXPECT_FALSE(controller->hasEscapeMonitor());
}

TEST_F(PopoverLogic, SizeReportsResizeOnlyBeyondHalfAPointAndOnlyForCurrentContent)
{
    present(QStringLiteral("a"), QStringLiteral("A"));
    surface->finishOpening();
    const int g = controller->generation();
    // Forgets the sizes set while opening, so the later count covers the reports in this test.
    surface->sizeSetAnimated.clear();
    // A difference of exactly 0.5 is still ignored; 120.6 below is the first to pass. This keeps
    // rounding in layout from causing a stream of resizes.
    controller->resize(QSizeF(200, 120.5), g);
    scheduler->runPending();
    EXPECT_EQ(surface->size, QSizeF(200, 120));
    // A zero or negative side is no usable size, and the report is dropped as a whole.
    controller->resize(QSizeF(200, 0), g);
    controller->resize(QSizeF(-1, 50), g);
    scheduler->runPending();
    EXPECT_EQ(surface->size, QSizeF(200, 120));
    controller->resize(QSizeF(200, 160), g - 1);  // from content of an earlier presentation
    scheduler->runPending();
    EXPECT_EQ(surface->size, QSizeF(200, 120));
    controller->resize(QSizeF(200, 120.6), g);
    scheduler->runPending();
    EXPECT_EQ(surface->size, QSizeF(200, 120.6));
    ASSERT_EQ(surface->sizeSetAnimated.size(), 1);
    EXPECT_FALSE(surface->sizeSetAnimated[0]);  // resizing never animates
    EXPECT_TRUE(surface->animates());           // and the setting comes back
}

TEST_F(PopoverLogic, EscapeInThePopoverClosesItAForeignEscapePassesOn)
{
    present(QStringLiteral("a"), QStringLiteral("A"));
    surface->finishOpening();
    // False means that the key was not used and goes on to its receiver; here the target lies
    // outside the popover.
    EXPECT_FALSE(controller->handleKey(Qt::Key_Escape, &anchorWindow));
    EXPECT_TRUE(surface->shown);
    EXPECT_FALSE(controller->handleKey(Qt::Key_Return, surface->surfaceWindow()));
    EXPECT_TRUE(controller->handleKey(Qt::Key_Escape, surface->surfaceWindow()));
    // The flag drops at once, with no scheduler turn in between.
    EXPECT_FALSE(controller->isPresented());
    EXPECT_FALSE(controller->hasEscapeMonitor());
}

TEST_F(PopoverLogic, ContentOfZeroSizeIsNotShown)
{
    contentHeight = 0;
    present(QStringLiteral("a"), QStringLiteral("A"));
    EXPECT_EQ(surface->opens, 0);
}

TEST_F(PopoverLogic, AReplacementWhoseAnchorLeftTurnsIntoADismissal)
{
    present(QStringLiteral("a"), QStringLiteral("A"));
    surface->finishOpening();
    present(QStringLiteral("b"), QStringLiteral("B"));
    // Hidden between the close and the reopening, so the anchor is gone when the replacement's
    // turn comes. The controller then has to drop the request instead of staying presented with
    // nothing on screen.
    anchorWindow.hide();
    surface->finishClosing();
    scheduler->runPending();
    EXPECT_EQ(surface->opens, 1);
    EXPECT_FALSE(controller->isPresented());
}

TEST_F(PopoverLogic, AskingAgainWhileItClosesIsNotTakenBack)
{
    present(QStringLiteral("a"), QStringLiteral("A"));
    surface->finishOpening();
    // Called on the surface and not through the controller, so the controller learns of it from
    // willClose alone.
    surface->closePopover();  // a click outside
    EXPECT_FALSE(controller->isPresented());
    controller->setPresented(true);  // the owner asks again before the close has finished
    // The end of the old close arrives after the new request and must not cancel it.
    surface->finishClosing();
    scheduler->runPending();
    EXPECT_TRUE(controller->isPresented());
    EXPECT_EQ(surface->opens, 2);
    EXPECT_TRUE(surface->shown);
}

// An available height of 300 leaves 268, which is 32 less. By the same rule 100 would leave 68,
// but the result does not go below 120. Without a known height the limit is 420.
TEST(PopoverRules, Constants)
{
    EXPECT_EQ(PopoverController::maximumContentHeight(std::nullopt), 420);
    EXPECT_EQ(PopoverController::maximumContentHeight(300.0), 268);
    EXPECT_EQ(PopoverController::maximumContentHeight(100.0), 120);
    EXPECT_EQ(PopoverController::measuringArea(std::nullopt), QSizeF(1024, 600));
    EXPECT_FALSE(PopoverController::differsEnough(QSizeF(10, 10), QSizeF(10.5, 9.5)));
    // One side is enough: the widths are equal here and the heights differ by 0.51.
    EXPECT_TRUE(PopoverController::differsEnough(QSizeF(10, 10), QSizeF(10, 10.51)));
}

struct ListCase {
    int items;
    double maximum;
    double height;
    friend void PrintTo(const ListCase &c, std::ostream *os) { *os << c.items << " items, at most " << c.maximum << " high"; }
};
class ListHeights : public ::testing::TestWithParam<ListCase> {};
TEST_P(ListHeights, FollowTheRowsUpToTheMaximum)
{
    EXPECT_EQ(BoundedPopoverList::heightFor(GetParam().items, GetParam().maximum), GetParam().height);
}
// A row takes 34 and a gap of 3 lies between rows: three rows need 3 * 34 + 2 * 3 = 108. Ten would
// need 367 and are cut to 200. A negative count or maximum gives 0.
INSTANTIATE_TEST_SUITE_P(Table, ListHeights,
                         ::testing::Values(ListCase{3, 200, 108}, ListCase{10, 200, 200}, ListCase{0, 200, 0},
                                           ListCase{1, 200, 34}, ListCase{-2, 200, 0}, ListCase{3, -5, 0}));

TEST(BoundedPopoverListWidget, ScrollsOnlyBeyondItsMaximum)
{
    for (int items : {3, 10}) {
        BoundedPopoverList list(200);
        for (int i = 0; i < items; ++i)
            list.addRow(new QLabel(QStringLiteral("Space %1").arg(i)));
        // Keeps the height that the list chose for its rows and sets the width alone.
        list.resize(228, list.height());
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list, faultDeadlineMs));
        EXPECT_EQ(list.height(), items == 3 ? 108 : 200);
        // A scroll bar whose maximum is 0 has nothing to scroll, which has to hold for three rows
        // but not for ten.
        EXPECT_EQ(list.verticalScrollBar()->maximum() > 0, items == 10) << items;
    }
}

TEST(PopoverWindowWidget, LeavesItsWindowAndClosesOnEscape)
{
    auto scheduler = std::make_shared<FakeScheduler>();
    QWidget owner;
    owner.resize(300, 200);
    auto *anchor = new QWidget(&owner);
    anchor->setGeometry(100, 20, 40, 30);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner, faultDeadlineMs));
    Popover popover(anchor, scheduler);
    popover.setContentFactory([](double) {
        auto *label = new QLabel(QStringLiteral("Move to"));
        label->setObjectName(QStringLiteral("content"));
        // The size is larger than the owner so that the checks below can tell a window of its own
        // from a child clipped to the owner.
        label->setFixedSize(228, 420);  // taller than the owner's window
        return label;
    });
    popover.setPresentationID(1);
    popover.setPresented(true);
    scheduler->runPending();
    PopoverWindow *window = popover.popoverWindow();
    ASSERT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_TRUE(window->windowFlags() & Qt::Popup);
    EXPECT_GT(window->height(), owner.height());
    const QRect surface = window->findChild<QLabel *>(QStringLiteral("content"))->geometry();
    EXPECT_EQ(surface.size(), QSize(228, 420));

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so one event on the stack can serve
    // both calls.
    QCoreApplication::sendEvent(&owner, &escape);  // another window's Escape
    EXPECT_TRUE(popover.isPresented());
    // Sent to the content inside the popover, which has to count as the popover's own Escape.
    QCoreApplication::sendEvent(window->findChild<QLabel *>(QStringLiteral("content")), &escape);
    // The window closes in a later turn, so this has to run before its visibility is checked.
    scheduler->runPending();
    EXPECT_FALSE(popover.isPresented());
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
