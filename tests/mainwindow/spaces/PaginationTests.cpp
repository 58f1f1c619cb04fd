/*
 * Checks a row of pagination dots from its arithmetic up to its behaviour under the pointer.
 * Tables first cover which items show, how large each marker is, and how a drag maps a pointer to
 * a slot or an edge. The model tests then join these parts: items and frames go in, pointer
 * positions drive a drag, and callbacks record what comes out. Time is moved by hand through a
 * fake scheduler, so pauses and page turns can be checked to the millisecond.
 */
#include "Inkbay/MainWindow/Spaces/Pagination.h"
#include "SpacesTestSupport.h"
#include "TableRows.h"

#include <gtest/gtest.h>

using namespace SpacesTest;

namespace {

// Both ends are included, so range(1, 8) holds eight numbers; a start above the end gives an empty
// list.
QList<int> range(int from, int to)
{
    QList<int> list;
    for (int i = from; i <= to; ++i)
        list.append(i);
    return list;
}

// The ids are numbered from 1 and are the same on every call, so ids[0] ends in 000000000001 and a
// shorter list is a prefix of a longer one.
QList<QUuid> makeIDs(int n)
{
    QList<QUuid> ids;
    for (int i = 0; i < n; ++i)
        ids.append(QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(i + 1, 12, 10, QLatin1Char('0'))));
    return ids;
}

// Cells 12 wide, 3 apart, 28 high, from x = 0.
QHash<QUuid, QRectF> framesFor(const QList<QUuid> &visible)
{
    QHash<QUuid, QRectF> frames;
    // Slot 2, for instance, spans x = 30 to 42 and has its centre at 36.
    for (int i = 0; i < visible.size(); ++i)
        frames.insert(visible[i], QRectF(i * 15, 0, 12, 28));
    return frames;
}

}  // namespace

TEST(PaginationWindow, ShowsUpToTheMaximumAroundTheCurrentItem)
{
    struct Case {
        int total, selected, maximum;
        QList<int> expected;
    };
    // The window starts half the maximum before the selected item and is then held inside the
    // list. With 12 items, 5 selected and a maximum of 8 it starts at 5 - 4 = 1; with 9 selected,
    // 9 - 4 = 5 is pulled back to 12 - 8 = 4 so that eight items still show. A selection outside
    // the list acts like the nearest end, and a total of zero or less gives nothing.
    const QList<Case> cases = {
        {0, 0, 8, {}}, {-3, 0, 8, {}}, {1, 0, 8, {0}}, {5, 9, 8, range(0, 4)}, {8, 7, 8, range(0, 7)},
        {12, 0, 8, range(0, 7)}, {12, 5, 8, range(1, 8)}, {12, 9, 8, range(4, 11)}, {12, 11, 8, range(4, 11)},
        {12, -4, 8, range(0, 7)}, {12, 40, 8, range(4, 11)}, {10, 4, 3, range(3, 5)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PaginationWindow::indices(c.total, c.selected, c.maximum), c.expected)
            << c.total << " " << c.selected << " " << c.maximum;
}

TEST(PaginationWindow, MarkerDiametersShowHiddenItemsAtTheEdges)
{
    struct Case {
        // These are indexes into the whole list of count items, not slots within the window.
        int position, first, last, count;
        bool selected;
        double expected;
    };
    // Being selected is decided first and gives 8 even at an edge. Otherwise an edge marker
    // shrinks to 4 when items are hidden beyond it, and the remaining markers get 7.
    const QList<Case> cases = {
        {0, 0, 0, 1, true, 8},     // one item
        {3, 0, 4, 5, false, 7},    // inside
        {4, 0, 4, 5, false, 7},    // last, nothing hidden after
        {0, 0, 4, 5, false, 7},    // first, nothing hidden before
        {1, 1, 8, 12, false, 4},   // first, item 0 hidden
        {8, 1, 8, 12, false, 4},   // last, items 9–11 hidden
        {5, 1, 8, 12, true, 8},    // current inside
        {4, 4, 11, 12, true, 8},   // current in the first slot although items precede it
        {11, 4, 11, 12, true, 8},  // current at the very end
        {7, 0, 7, 12, true, 8},    // current in the last slot with items hidden after
    };
    for (const Case &c : cases)
        EXPECT_EQ(PaginationLook::markerDiameter(c.position, c.first, c.last, c.count, c.selected), c.expected)
            << c.position << " of " << c.first << "–" << c.last;
    // A name is used as it stands. Without one the label uses the description with a small first
    // letter and a number counted from 1, so index 2 reads as 3.
    EXPECT_EQ(PaginationLook::dotLabel(QStringLiteral("Work"), "Current space", 0), "Switch to Work");
    EXPECT_EQ(PaginationLook::dotLabel(std::nullopt, "Current note", 2), "Switch to current note 3");
}

TEST(SpacePaginationDrag, FollowsThePointerWithinTheBand)
{
    const QList<QUuid> ids = makeIDs(5);
    struct Case {
        const char *what;
        // Distance from the grabbed cell's centre to the pointer, subtracted before the nearest
        // slot is sought.
        double grabOffset;
        QPointF location;
        bool changed;
        int newIndex;  // of the dragged item (ids[1])
    };
    // Slots mid x: 6, 21, 36, 51, 66.
    const QList<Case> cases = {
        {"nearest slot to the right", 0, {36, 14}, true, 2},
        {"the grab offset counts", 4, {40, 14}, true, 2},
        {"a tie keeps the earlier slot", 0, {28.5, 14}, false, 1},
        {"past the last slot", 0, {200, 14}, true, 4},
        {"20 above the top is still in the band", 0, {66, -20}, true, 4},
        {"25 above stops reordering", 0, {66, -25}, false, 1},
        {"20 below the bottom is still in", 0, {6, 48}, true, 0},
    };
    for (const Case &c : cases) {
        SpacePaginationDrag drag{ids[1], ids, 0, framesFor(ids).values(), c.grabOffset, {}};
        // A hash returns its values in no set order, so the frames are collected again by id from
        // left to right; a position in this list is the slot number.
        QList<QRectF> slotFrames;
        for (const QUuid &id : ids)
            slotFrames.append(framesFor(ids).value(id));
        drag.slotFrames = slotFrames;
        EXPECT_EQ(drag.update(c.location), c.changed) << c.what;
        EXPECT_EQ(drag.order.indexOf(ids[1]), c.newIndex) << c.what;
        // The pointer is stored even when the order stays the same, including outside the band.
        EXPECT_EQ(drag.pointer, c.location) << c.what;
    }
}

TEST(SpacePaginationDrag, EdgeDirectionNeedsHiddenItemsBeyondTheEdge)
{
    const QList<QUuid> ids = makeIDs(12);
    QList<QRectF> slotFrames;
    for (int i = 0; i < 8; ++i)
        slotFrames.append(QRectF(i * 15, 0, 12, 28));
    struct Case {
        int windowStart;
        QPointF pointer;
        int expected;
    };
    // The left edge begins at the first slot's centre: x = 6 counts and 7 does not, and only if
    // the window starts after item 0. The right edge begins at 7 * 15 + 6 = 111. A window starting
    // at 4 already ends with item 11 of 12, so it gives 0 there. Outside the vertical band the
    // answer is 0 as well.
    const QList<Case> cases = {
        {2, {6, 14}, -1}, {2, {0, 14}, -1}, {0, {6, 14}, 0}, {2, {7, 14}, 0}, {2, {111, 14}, 1}, {4, {111, 14}, 0},
        {2, {120, 14}, 1}, {2, {0, -30}, 0}, {2, {50, 14}, 0},
    };
    for (const Case &c : cases) {
        SpacePaginationDrag drag{ids[5], ids, c.windowStart, slotFrames, 0, c.pointer};
        EXPECT_EQ(drag.edgeDirection(), c.expected) << c.windowStart << " " << c.pointer.x() << "," << c.pointer.y();
    }
    // Without slot frames there is no edge to measure against, even though two items are hidden on
    // the left.
    EXPECT_EQ((SpacePaginationDrag{ids[0], ids, 2, {}, 0, {0, 0}}).edgeDirection(), 0);
}

namespace {

// The dots over `n` items, laid out as the widget would, with their calls recorded.
struct Dots {
    // The haptics recorder and the model are built from the scheduler, and members are initialised
    // in order of declaration, so it must stay first.
    FakeScheduler scheduler;
    HapticsRecorder haptics{scheduler};
    PaginationDotsModel model{scheduler};
    QList<QUuid> ids;
    QList<QUuid> selects;
    QList<QPair<QUuid, int>> reorders;
    QList<QUuid> archives;

    explicit Dots(int n, int current = 0, bool spaceMode = true)
    {
        ids = makeIDs(n);
        // The callbacks capture this, so a Dots must stay where it was constructed. Leaving the
        // actions unset is what puts the model in note mode.
        if (spaceMode)
            model.setActions({[this](const QUuid &id) { selects.append(id); },
                              [this](const QUuid &id, int index) { reorders.append({id, index}); },
                              [this](const QUuid &id) { archives.append(id); }});
        model.setItems(ids, ids[current]);
        layOut();
    }
    // Frames are keyed by the ids visible at this moment, so this has to follow setItems.
    void layOut() { model.setMarkerFrames(framesFor(model.visibleItems())); }
    QPointF centre(int visibleSlot) const { return QPointF(visibleSlot * 15 + 6, 14); }
};

}  // namespace

TEST(PaginationDotsModel, ClicksAreIgnoredDuringAndJustAfterADrag)
{
    struct Case {
        int msAfterRelease;
        bool selects;
    };
    forEachRow({Case{190, false}, Case{200, true}, Case{500, true}}, [&](const Case c) {
        Dots dots(4);
        dots.scheduler.advance(1000);
        // The pointer moves from 6 to 12, which is still nearer to slot 0 (6 away) than to slot 1
        // (9 away), so a drag begins without changing the order.
        dots.model.dragChanged(dots.centre(0), dots.centre(0) + QPointF(6, 0));
        ASSERT_TRUE(dots.model.drag());
        EXPECT_FALSE(dots.model.click(dots.ids[2]));
        dots.model.dragEnded(dots.centre(0) + QPointF(6, 0));
        dots.scheduler.advance(c.msAfterRelease);
        // The pause after release ends at exactly 200 ms: a click at 190 is refused and one at 200
        // selects.
        EXPECT_EQ(dots.model.click(dots.ids[2]), c.selects) << c.msAfterRelease;
        EXPECT_EQ(dots.selects.size(), c.selects ? 1 : 0);
        // Dropped where it started: nothing moved.
        EXPECT_TRUE(dots.reorders.isEmpty());
    });
}

TEST(PaginationDotsModel, ADragReordersOnReleaseWithOneHapticPerStepInterval)
{
    Dots dots(5, 0);
    // A start beyond the outermost cell's grown hit area grabs nothing.
    dots.model.dragChanged(QPointF(-2, 14), QPointF(20, 14));
    EXPECT_FALSE(dots.model.drag());
    // A start in the gap between two cells grabs the nearer one.
    dots.model.dragChanged(QPointF(13.4, 14), QPointF(13.4, 14));
    ASSERT_TRUE(dots.model.drag());
    // The gap runs from 12 to 15 with its middle at 13.5, so 13.4 belongs to the first cell and
    // 13.6 to the second.
    EXPECT_EQ(dots.model.drag()->id, dots.ids[0]);
    EXPECT_EQ(dots.haptics.count(HapticPattern::alignment), 1);
    // A running drag keeps its item, so it is cancelled before another one can be picked up.
    dots.model.dragCancelled();
    dots.model.dragChanged(QPointF(13.6, 14), QPointF(13.6, 14));
    EXPECT_EQ(dots.model.drag()->id, dots.ids[1]);
    // The offset is -7.4. Subtracting it turns the pointer positions 43.6, 58.6 and 13.6 below
    // into 51, 66 and 21, the centres of slots 3, 4 and 1.
    EXPECT_EQ(dots.model.drag()->grabOffset, 13.6 - 21);

    // Two steps within 0.09 s tick once; the third, later, ticks again.
    dots.model.dragChanged(QPointF(13.6, 14), QPointF(43.6, 14));  // nearest slot 3
    dots.scheduler.advance(50);
    dots.model.dragChanged(QPointF(13.6, 14), QPointF(58.6, 14));  // slot 4
    dots.scheduler.advance(100);
    dots.model.dragChanged(QPointF(13.6, 14), QPointF(13.6, 14));  // back to slot 1
    // The moves happen at 0, 50 and 150 ms from the first. The second comes too soon after the
    // first tick and stays silent, although the order still changes.
    EXPECT_EQ(dots.haptics.count(HapticPattern::generic), 2);
    EXPECT_EQ(dots.model.displayedOrder().indexOf(dots.ids[1]), 1);
    // Leaving the band keeps the drag without reordering.
    dots.model.dragChanged(QPointF(13.6, 14), QPointF(58.6, -30));
    EXPECT_EQ(dots.model.displayedOrder().indexOf(dots.ids[1]), 1);
    // The release point is applied before the drop: it leads to slot 4 although the item last
    // stood at 1.
    dots.model.dragEnded(QPointF(58.6, 14));
    EXPECT_EQ(dots.reorders, (QList<QPair<QUuid, int>>{{dots.ids[1], 4}}));
    EXPECT_FALSE(dots.model.drag());
}

TEST(PaginationDotsModel, HoldingAtAnEdgePagesEveryFourTenthsOfASecond)
{
    Dots dots(12, 5);  // items 1–8 show
    ASSERT_EQ(dots.model.visibleIndices(), range(1, 8));
    // Pick up item 3 (slot 2) and hold left of the first slot's centre.
    dots.model.dragChanged(dots.centre(2), QPointF(0, 14));
    ASSERT_TRUE(dots.model.drag());
    // Slot 0 of a window that starts at 1 is position 1 in the full order, not 0.
    EXPECT_EQ(dots.model.displayedOrder().indexOf(dots.ids[3]), 1);
    dots.scheduler.advance(399);
    EXPECT_EQ(dots.model.drag()->windowStart, 1);
    dots.scheduler.advance(1);
    EXPECT_EQ(dots.model.drag()->windowStart, 0);
    EXPECT_EQ(dots.model.displayedOrder().indexOf(dots.ids[3]), 0);
    // The window cannot move further: paging stops.
    dots.scheduler.advance(2000);
    EXPECT_EQ(dots.model.drag()->windowStart, 0);
    // Nothing may stay scheduled once the window has reached the end, or the timer would keep
    // firing for the rest of the drag.
    EXPECT_EQ(dots.scheduler.pendingCount(), 0);
    dots.model.dragEnded(QPointF(0, 14));
    EXPECT_EQ(dots.reorders, (QList<QPair<QUuid, int>>{{dots.ids[3], 0}}));

    // At the right edge it carries the item to each newly revealed last slot.
    Dots right(12, 5);
    // Slot 7 of the window 1 to 8 holds ids[8], and one point to the right of its centre is
    // already at the edge.
    right.model.dragChanged(right.centre(7), right.centre(7) + QPointF(1, 0));
    ASSERT_TRUE(right.model.drag());
    right.scheduler.advance(400);
    EXPECT_EQ(right.model.drag()->windowStart, 2);
    // The window now covers 2 to 9, so its last slot is position 9. Two more pages in 800 ms move
    // the window to 4 and the item to 11.
    EXPECT_EQ(right.model.displayedOrder().indexOf(right.ids[8]), 9);
    right.scheduler.advance(800);
    EXPECT_EQ(right.model.drag()->windowStart, 4);
    EXPECT_EQ(right.model.displayedOrder().indexOf(right.ids[8]), 11);
    // Moving off the edge stops the paging.
    right.model.dragChanged(right.centre(7), right.centre(3));
    right.scheduler.advance(2000);
    EXPECT_EQ(right.model.drag()->windowStart, 4);
    // A change of the items ends the drag.
    right.model.setItems(right.ids.mid(0, 11), right.ids[0]);
    EXPECT_FALSE(right.model.drag());
}

TEST(PaginationDotsModel, NoteModeOnlyDisplays)
{
    Dots dots(4, 1, false);
    EXPECT_FALSE(dots.model.click(dots.ids[2]));
    dots.model.dragChanged(dots.centre(0), dots.centre(3));
    EXPECT_FALSE(dots.model.drag());
    EXPECT_TRUE(dots.model.menu(dots.ids[0]).isEmpty());
    // Looking at the whole list of pulses also rules out the alignment tick that normally marks a
    // pick-up.
    EXPECT_TRUE(dots.haptics.sink->pulses.isEmpty());
}

TEST(PaginationDotsModel, TheDotMenuMovesAndArchives)
{
    Dots one(1);
    const auto single = one.model.menu(one.ids[0]);
    // The entries are indexed below, so the count must hold first. Their order is move left, move
    // right, archive.
    ASSERT_EQ(single.size(), 3);
    EXPECT_FALSE(single[0].enabled);
    EXPECT_FALSE(single[1].enabled);
    EXPECT_EQ(single[2].title, "Archive space");

    Dots dots(4, 0);
    const auto menu = dots.model.menu(dots.ids[3]);
    EXPECT_EQ(menu[0].title, "Move left");
    EXPECT_TRUE(menu[0].enabled);
    EXPECT_FALSE(menu[1].enabled);
    dots.model.triggerMenu(dots.ids[3], PaginationDotsModel::MenuItem::Kind::moveLeft);
    // The callbacks only record and leave the model's items alone, so ids[3] is still last here
    // and moving it right reports nothing.
    dots.model.triggerMenu(dots.ids[3], PaginationDotsModel::MenuItem::Kind::moveRight);
    dots.model.triggerMenu(dots.ids[2], PaginationDotsModel::MenuItem::Kind::archive);
    EXPECT_EQ(dots.reorders, (QList<QPair<QUuid, int>>{{dots.ids[3], 2}}));
    EXPECT_EQ(dots.archives, QList<QUuid>{dots.ids[2]});
}
