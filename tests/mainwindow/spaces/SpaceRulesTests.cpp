/*
 * Checks the spaces rules as plain calculations, without building a widget: points, frames, counts
 * and flags go in, and the returned index, height, element list, click verdict or text is compared
 * with a fixed answer. Tables of cases are run through a single call, and a failing row is
 * identified by the value streamed after the expectation. The two drag tests share the ids and row
 * frames defined at the top. Those are constants, so the tests do not depend on each other's
 * order.
 */
#include "Inkbay/MainWindow/Spaces/HeaderRules.h"
#include "Inkbay/MainWindow/Spaces/SpaceSwitcherRules.h"

#include "Inkbay/Platform/Scheduler.h"

#include <gtest/gtest.h>

using namespace Inkbay;
using namespace Inkbay::MainWindow;

namespace {
// The frames in rows are keyed by a, b and c, so these must be defined first. d is left out of
// rows on purpose, to stand for a space that is not in the list.
const QUuid a = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000000a"));
const QUuid b = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000000b"));
const QUuid c = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000000c"));
const QUuid d = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000000d"));
// Rows 48 high from y = 0: middles at 24, 72, 120.
const QHash<QUuid, QRectF> rows = {{a, QRectF(0, 0, 280, 48)}, {b, QRectF(0, 48, 280, 48)}, {c, QRectF(0, 96, 280, 48)}};
}  // namespace

// The expected index is the position in ids of the first framed row whose middle lies beyond the
// point, or the number of ids when there is none. At y = 50 with b unframed, a's middle (24) is
// passed and c's (120) is not, so the answer is c's position, 2. On the horizontal axis the three
// middles all sit at x = 140, hence 3 at x = 150 and 0 at x = 100.
TEST(SpaceReorderDestination, InsertionPositionFromTheRowMiddles)
{
    struct Case {
        const char *what;
        QPointF point;
        QList<QUuid> ids;
        QHash<QUuid, QRectF> frames;
        Qt::Orientation axis;
        std::optional<int> expected;
    };
    const QList<Case> cases = {
        {"above the first middle", {10, 23.9}, {a, b, c}, rows, Qt::Vertical, 0},
        {"on a middle counts as past it", {10, 24}, {a, b, c}, rows, Qt::Vertical, 1},
        {"below the last middle", {10, 500}, {a, b, c}, rows, Qt::Vertical, 3},
        {"no frames", {10, 10}, {a, b, c}, {}, Qt::Vertical, std::nullopt},
        {"frames for some ids only", {10, 130}, {a, b, c}, {{a, rows[a]}, {c, rows[c]}}, Qt::Vertical, 3},
        {"a missing frame still counts its position", {10, 50}, {a, b, c}, {{a, rows[a]}, {c, rows[c]}}, Qt::Vertical, 2},
        {"the horizontal axis", {150, 500}, {a, b, c}, rows, Qt::Horizontal, 3},
        {"the horizontal axis, before", {100, 500}, {a, b, c}, rows, Qt::Horizontal, 0},
    };
    for (const Case &k : cases)
        EXPECT_EQ(SpaceReorderDestination::index(k.point, k.ids, k.frames, k.axis), k.expected) << k.what;
}

// The expected index is the row's place after it has been taken out of the list. Dragging a to y =
// 140 passes three middles, and removing a itself leaves 2. For b at y = 100 two middles are
// passed, which comes back to b's own place, 1, so there is nothing to move and the result is
// empty.
TEST(SpaceListDrag, DropDecisionsAlwaysLetGo)
{
    struct Case {
        const char *what;
        std::optional<QUuid> dragged;
        QUuid row;
        QPointF end;
        QHash<QUuid, QRectF> frames;
        std::optional<int> expected;
    };
    const QList<Case> cases = {
        {"above the first row's middle", c, c, {10, 5}, rows, 0},
        {"below the last row's middle", a, a, {10, 140}, rows, 2},
        {"between the neighbours' middles", b, b, {10, 60}, rows, std::nullopt},
        {"just below the row's own middle", b, b, {10, 100}, rows, std::nullopt},
        {"down by one", a, a, {10, 100}, rows, 1},
        {"no frames yet", a, a, {10, 140}, {}, std::nullopt},
        {"another row's drag", a, b, {10, 140}, rows, std::nullopt},
        {"no drag", std::nullopt, b, {10, 140}, rows, std::nullopt},
        {"a space no longer listed", d, d, {10, 5}, rows, std::nullopt},
    };
    for (const Case &k : cases) {
        // A fresh drag for each case, because end() changes it.
        SpaceListDrag drag{k.dragged};
        EXPECT_EQ(drag.end(k.row, k.end, {a, b, c}, k.frames), k.expected) << k.what;
        // The dragged id must be cleared even when the drop is refused, otherwise a stale drag
        // would carry over to the next press.
        EXPECT_FALSE(drag.draggedID) << k.what;
    }
    SpaceListDrag drag;
    // Only the call that starts the drag returns true; repeating it for the same row returns false
    // and keeps the id.
    EXPECT_TRUE(drag.change(b));
    EXPECT_FALSE(drag.change(b));
    EXPECT_EQ(drag.draggedID, b);
}

TEST(SpaceListPickerLook, HeightGrowsWithTheSpacesUpToTheCap)
{
    // Each space adds 48 to a base of 98, so five give 98 + 5 * 48 = 338. Six would give 386,
    // which the cap cuts to 350.
    const QList<QPair<int, double>> cases = {{0, 98}, {1, 146}, {5, 338}, {6, 350}, {40, 350}};
    for (const auto &[count, height] : cases)
        EXPECT_EQ(SpaceListPickerLook::height(count), height) << count;
}

TEST(SpaceHeaderRules, ElementsFollowNavigationAndTheOpenNote)
{
    using H = SpaceHeaderElement;
    struct Case {
        SpaceNavigation navigation;
        bool noteSelected, noteOpen;
        QList<H> expected;
    };
    // The order of the elements is part of the expectation, since lists are compared item by item.
    // An open note replaces the leading elements with the way back to the notes, in an archived
    // space too.
    const QList<Case> cases = {
        {SpaceNavigation::active, false, false, {H::spaceIcon, H::spaceTitle, H::dragArea, H::headerActions}},
        {SpaceNavigation::active, true, true, {H::backToNotes, H::dragArea, H::headerActions}},
        {SpaceNavigation::archivedSpace, false, false, {H::archiveBack, H::dragArea, H::headerActions}},
        {SpaceNavigation::archivedSpace, true, true, {H::backToNotes, H::dragArea, H::headerActions}},
        {SpaceNavigation::archiveList, false, false, {H::archiveBack, H::spaceIcon, H::spaceTitle, H::dragArea, H::headerActions}},
    };
    for (const Case &k : cases)
        EXPECT_EQ(SpaceHeaderRules::elements(k.navigation, k.noteSelected, k.noteOpen), k.expected) << int(k.navigation) << k.noteSelected;
    EXPECT_EQ(SpaceHeaderRules::archiveBackButton(true).help, "Archived spaces (Esc)");
    EXPECT_EQ(SpaceHeaderRules::archiveBackButton(false).accessibilityLabel, "Back to active spaces");
    EXPECT_EQ(SpaceHeaderRules::titleAccessibilityLabel("Work", true), "Work. Drag to move; click to switch spaces.");
}

// A click needs a press close to the text and a pointer that travels less than 3 in a straight
// line: (2.05, 2.05) is about 2.9 long and passes, (3, 0) does not. The label spans y 11 to 27, so
// a press at 5 (6 above) counts while 4 and 34 (7 away) do not. The chevron ends at x = 76, which
// puts 79.5 within the 4 added on its right.
TEST(SpaceHeaderRules, TitleClickOnlyNearTheTextAndBarelyMoved)
{
    const QRectF label(0, 11, 60, 16);    // 11…27
    const QRectF chevron(66, 13, 10, 12);
    struct Case {
        const char *what;
        QPointF press;
        QPointF moved;
        bool click;
    };
    const QList<Case> cases = {
        {"still", {30, 19}, {0, 0}, true},
        {"2 px", {30, 19}, {2, 0}, true},
        {"3 px", {30, 19}, {3, 0}, false},
        {"diagonal 2.9", {30, 19}, {2.05, 2.05}, true},
        {"on the chevron grown 4 to the right", {79.5, 19}, {0, 0}, true},
        {"6 above the label", {30, 5}, {0, 0}, true},
        {"7 above the label", {30, 4}, {0, 0}, false},
        {"7 below", {30, 34}, {0, 0}, false},
    };
    // The last two points are shifted by (100, 100) so that they differ from the local press, as
    // screen positions do. The distance must come from those two alone; mixing in the local point
    // would make every case look like a long drag.
    for (const Case &k : cases)
        EXPECT_EQ(SpaceHeaderRules::isTitleClick(label, chevron, k.press, k.press + QPointF(100, 100), k.press + QPointF(100, 100) + k.moved),
                  k.click)
            << k.what;
}

TEST(SpaceOverviewRules, NoteCountsAndEmptyStates)
{
    // The singular is for exactly one note; zero takes the plural.
    EXPECT_EQ(SpaceOverviewRules::noteCount(1), "1 note");
    EXPECT_EQ(SpaceOverviewRules::noteCount(0), "0 notes");
    EXPECT_EQ(SpaceOverviewRules::noteCount(12), "12 notes");
    EXPECT_EQ(SpaceOverviewRules::rowAccessibilityLabel("Trip", 1), "Trip, 1 notes");
    EXPECT_EQ(SpaceOverviewRules::rowAccessibilityLabel("Trip", 0), "Trip, 0 notes");
    EXPECT_EQ(SpaceOverviewRules::title(true), "Archived spaces");
    EXPECT_EQ(SpaceOverviewRules::title(false), "Your spaces");
    // The archive's empty state offers no buttons, while the empty active list does.
    EXPECT_FALSE(SpaceOverviewRules::emptyState(true).offersButtons);
    EXPECT_EQ(SpaceOverviewRules::emptyState(true).symbol, "archivebox");
    EXPECT_EQ(SpaceOverviewRules::emptyState(false).title, "No active spaces");
    EXPECT_TRUE(SpaceOverviewRules::emptyState(false).offersButtons);
}
