// The note list's rules without widgets: layout, excerpts, previews, thumbnails, entrance, the click
// rule on a real store, header rules and the pull, all on virtual time.
#include "MainWindowTestSupport.h"

#include "Inkbay/Library/NoteTitles.h"
#include "Inkbay/MainWindow/Core/SwipeGesture.h"
#include "Inkbay/MainWindow/List/HeaderRules.h"
#include "Inkbay/MainWindow/List/ItemAnimator.h"
#include "Inkbay/MainWindow/List/NoteCardRules.h"
#include "Inkbay/MainWindow/List/NoteListActions.h"
#include "Inkbay/MainWindow/List/NoteListContent.h"
#include "Inkbay/MainWindow/List/NoteListLayout.h"
#include "Inkbay/MainWindow/List/PullToCreate.h"
#include "Inkbay/MainWindow/List/SearchResultExcerpt.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QRandomGenerator>

using namespace MainWindowTest;
using Segment = SearchResultExcerpt::Segment;

namespace {

// Fixed line heights in place of measured ones, so the sums below can be worked out by hand and do
// not depend on installed fonts. `scale` multiplies all seven heights: at 2 a title is 32 and a
// subtitle 26, which is enough to lift cards above their minimum heights.
NoteListTextMetrics fixedMetrics(double scale = 1)
{
    NoteListTextMetrics m;
    m.title = 16 * scale;
    m.subtitle = 13 * scale;
    m.spaceName = 12 * scale;
    m.excerpt = 14 * scale;
    m.taskRow = 14 * scale;
    m.linkRow = 13 * scale;
    m.groupHeader = 16 * scale;
    return m;
}

// Makes a card with a fresh random id, so two cards never share an identity even when their layout
// is the same. The index keeps its default here, and tests that need a place in the list or an
// unread subtitle set those fields afterwards.
NoteListItem card(CardLayoutKind layout, bool subtitle = false, bool spaceName = false, int rows = 0, bool links = false)
{
    NoteListItem item;
    item.noteID = QUuid::createUuid();
    item.layout = layout;
    item.hasSubtitle = subtitle;
    item.hasSpaceName = spaceName;
    item.previewRows = rows;
    item.linkPreview = links;
    return item;
}

// Finding the item at a height and the items of a band agrees with walking every frame, which stack
// with the paddings and the spacing.
void expectLookupsAgreeWithAWalk(const NoteListLayout &layout, QRandomGenerator &random)
{
    // The running bottom starts at the top padding, so an empty layout would be expected to be
    // just the two paddings high. The first frame has no spacing above it, and each later one
    // starts one spacing below the frame before.
    double bottom = NoteListLayout::topPadding;
    for (int i = 0; i < layout.size(); ++i) {
        ASSERT_DOUBLE_EQ(layout.frame(i).top(), i == 0 ? NoteListLayout::topPadding : bottom + NoteListLayout::spacing) << i;
        bottom = layout.frame(i).bottom();
    }
    EXPECT_DOUBLE_EQ(layout.contentHeight(), bottom + NoteListLayout::bottomPadding);
    // Probes start between 20 above the content and 20 below it, so bands that begin in a padding
    // or past the last card are tried as well as those that cut through cards.
    for (int probe = 0; probe < 400; ++probe) {
        const double top = random.bounded(layout.contentHeight() + 40) - 20;
        const double height = random.bounded(900.0);
        // The range is half open. `first` is the first item that ends strictly below the top of
        // the band, so an item that ends exactly there is left out.
        int first = 0;
        while (first < layout.size() && layout.frame(first).bottom() <= top)
            ++first;
        // `last` is the first item that starts at or below the band's end. A band lying wholly in
        // a gap therefore gives an empty range with both ends at the next card, not a pair of -1.
        int last = first;
        while (last < layout.size() && layout.frame(last).top() < top + height)
            ++last;
        ASSERT_EQ(layout.visibleRange(top, top + height), std::make_pair(first, last)) << top << " + " << height;
        // The walk can begin at `first` because the items before it end at or above the point. It
        // stays at -1 when the height falls in a gap or a padding. The x of 100 is well inside the
        // columns of a 400 wide list, so the side padding plays no part here.
        int under = -1;
        for (int i = first; i < layout.size() && layout.frame(i).top() <= top; ++i)
            if (layout.frame(i).contains(QPointF(100, top)))
                under = i;
        ASSERT_EQ(layout.itemAt({100, top}), under) << top;
    }
}

}  // namespace

// A card's height is the larger of its layout's minimum and the sum of its parts, so the table has
// rows on both sides of that choice. With a subtitle at scale 1 the sum is 10 + 16 + 3 + 13 + 10 =
// 52 and the minimum of 60 wins; at scale 2 it is 20 + 32 + 3 + 26 = 81 and the sum wins.
TEST(NoteListLayoutTest, CardHeightsFollowTheLayoutTable)
{
    struct Row {
        const char *name;
        NoteListItem item;
        double scale;
        double height;
    };
    // The expected heights are left as sums so that a failing row shows which part moved. The
    // excerpt at scale 1 adds up to 20 + 16 + 4 + 28 = 68 and is held at 78; three task rows come
    // to 95 and two link rows to 74. The first row of a card counts the title's 16, not the space
    // name's 12.
    const Row rows[] = {
        {"plain without subtitle: the 42 minimum", card(CardLayoutKind::plain), 1, 42},
        {"plain with subtitle: the 60 minimum", card(CardLayoutKind::plain, true), 1, 60},
        {"plain with subtitle, large text: 10 + title + 3 + subtitle + 10", card(CardLayoutKind::plain, true), 2, 20 + 32 + 3 + 26},
        {"plain, large title without subtitle: no padding", card(CardLayoutKind::plain), 3, 48},
        {"excerpt: the 78 minimum", card(CardLayoutKind::excerpt, false, true), 1, 78},
        {"excerpt, large text: 10 + row + 4 + two lines + 10", card(CardLayoutKind::excerpt, false, true), 2, 20 + 32 + 4 + 56},
        {"three task rows: 10 + row + 7 + 3 rows and 2 gaps of 5 + 10", card(CardLayoutKind::filterPreview, false, true, 3), 1,
         20 + 16 + 7 + 42 + 10},
        {"two link rows", card(CardLayoutKind::filterPreview, false, true, 2, true), 1, 20 + 16 + 7 + 26 + 5},
    };
    for (const Row &row : rows)
        EXPECT_DOUBLE_EQ(NoteListLayout::cardHeight(row.item, fixedMetrics(row.scale)), row.height) << row.name;
}

// Worked through on three cards of 42, 60 and 42 in a width of 400. The side padding of 16 on both
// sides leaves 368 for a card, and the cards stand at 6 to 48, 56 to 116 and 124 to 166.
TEST(NoteListLayoutTest, FramesStackWithPaddingsAndSpacingAndFindTheirItems)
{
    const QList<NoteListItem> items{card(CardLayoutKind::plain), card(CardLayoutKind::plain, true), card(CardLayoutKind::plain)};
    const NoteListLayout layout = NoteListLayout::make(items, {400, fixedMetrics()});
    ASSERT_EQ(layout.size(), 3);
    EXPECT_EQ(layout.frame(0), QRectF(16, 6, 368, 42));
    EXPECT_EQ(layout.frame(1), QRectF(16, 6 + 42 + 8, 368, 60));
    EXPECT_EQ(layout.frame(2), QRectF(16, 6 + 42 + 8 + 60 + 8, 368, 42));
    EXPECT_DOUBLE_EQ(layout.contentHeight(), 6 + 42 + 8 + 60 + 8 + 42 + 8);
    EXPECT_EQ(layout.noteFrames().value(items[1].noteID), layout.frame(1));
    // Points are given in the list's own coordinates. The height 52 lies between 48 and 56, where
    // no card is, and an x of 10 is left of the 16 where cards begin.
    EXPECT_EQ(layout.itemAt({20, 10}), 0);
    EXPECT_EQ(layout.itemAt({20, 52}), -1) << "the gap between cards";
    EXPECT_EQ(layout.itemAt({10, 10}), -1) << "the side padding";
    EXPECT_EQ(layout.itemAt({20, 60}), 1);
    // Card 0 ends at 48, so a band from 50 starts with card 1. Card 2 starts at 124: a band to 130
    // reaches it and one to 120 does not, and the second number of the range is one past the last
    // card shown.
    EXPECT_EQ(layout.visibleRange(50, 130), std::make_pair(1, 3));
    EXPECT_EQ(layout.visibleRange(50, 120), std::make_pair(1, 2));
    EXPECT_EQ(layout.indexOf(items[2].identity()), 2);
}

// A card whose subtitle is not read yet stands at the height it would have with one; building it reads
// the note once and the cards below move by the difference.
TEST(NoteListLayoutTest, CardsAreBuiltWhenAskedAndSettleTheirHeights)
{
    QList<NoteListItem> items;
    for (int i = 0; i < 5; ++i) {
        // The card is made without a subtitle, but clearing `subtitleKnown` makes that answer
        // provisional, so the layout has to ask the resolver when it builds the card.
        NoteListItem item = card(CardLayoutKind::plain);
        item.index = i;
        item.subtitleKnown = false;
        items.append(item);
    }
    // Counts the calls of the resolver, which stands for reading a note's text. The test needs the
    // count as much as the heights, because the layout must not read notes that were never asked
    // for.
    int reads = 0;
    const auto oddHaveSubtitles = [&](const NoteListItem &item) {
        ++reads;
        return item.index % 2 == 1;
    };
    NoteListLayout layout = NoteListLayout::make(items, {400, fixedMetrics()}, oddHaveSubtitles);
    EXPECT_EQ(layout.builtCards(), 0);
    EXPECT_EQ(reads, 0) << "no note is read before its card is built";
    // Four cards of 60 with their spacing of 8 stand above card 4, so its estimated top is 6 + 4 *
    // 68 = 278.
    EXPECT_EQ(layout.frame(4), QRectF(16, 6 + 4 * (60 + 8), 368, 60)) << "estimated with a subtitle";
    // `build` answers whether a height changed, which tells the caller that frames below are out
    // of date. Card 1 has a subtitle and stays at its estimate of 60, so the answer comes from
    // card 0 alone.
    EXPECT_TRUE(layout.build(0, 2)) << "card 0 has no subtitle: it settles at 42";
    EXPECT_EQ(layout.builtCards(), 2);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(layout.frame(1), QRectF(16, 6 + 42 + 8, 368, 60));
    // Card 0 shrank from 60 to 42, so card 4 moves up by 18, from 278 to 260. It has not been
    // built itself and keeps its estimated height.
    EXPECT_EQ(layout.frame(4), QRectF(16, 6 + 50 + 3 * 68, 368, 60)) << "the cards below moved up";
    // Building the same range again must give false and leave `reads` at 2, or a list that builds
    // on each paint would keep laying itself out.
    EXPECT_FALSE(layout.build(0, 2));
    EXPECT_EQ(reads, 2) << "a built card is not read again";
    // Cards 2 and 4 settle at 42 here and card 3 stays at 60. From now on nothing in the layout is
    // an estimate, so it can be compared with one made from known cards.
    layout.build(0, layout.size());
    EXPECT_EQ(layout.builtCards(), 5);
    // Fully built, it is the layout of the same cards with their subtitles known.
    QList<NoteListItem> known = items;
    // The flag and the answer are set together, with the same odd index rule as the resolver. The
    // eager layout is given no resolver, so it depends on these fields being right.
    for (NoteListItem &item : known) {
        item.subtitleKnown = true;
        item.hasSubtitle = item.index % 2 == 1;
    }
    const NoteListLayout eager = NoteListLayout::make(known, {400, fixedMetrics()});
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(layout.frame(i), eager.frame(i)) << i;
    EXPECT_DOUBLE_EQ(layout.contentHeight(), eager.contentHeight());
}

// Finding the item at a height and the items of a band, on a long list of mixed heights while its
// cards are built in pieces, agrees with walking every frame.
TEST(NoteListLayoutTest, LookupsAgreeWithAWalkOverEveryFrame)
{
    // A fixed seed repeats the layouts, row counts and probes from run to run, so a failure can be
    // found again. The note ids are still random, but no height depends on them.
    QRandomGenerator random(5);
    QList<NoteListItem> items;
    for (int i = 0; i < 3000; ++i) {
        // About one entry in forty is left as a default item, and the draw below turns about one
        // in forty into a group header. The two draws are independent, so a header may be made
        // from either sort. The cast relies on 0, 1 and 2 being valid layout kinds.
        NoteListItem item = random.bounded(40) == 0 ? NoteListItem{} : card(CardLayoutKind(random.bounded(3)), false, true,
                                                                            1 + random.bounded(3));
        if (random.bounded(40) == 0) {
            item.kind = NoteListItem::Kind::groupHeader;
            // A header is identified by its group, so it gets a group id of its own; otherwise
            // several headers in the list would share one identity.
            item.groupID = QUuid::createUuid();
        }
        item.index = i;
        // Among the cards, those with the plain layout are left waiting for their subtitle. Their
        // heights are the ones that may change as the pieces are built.
        item.subtitleKnown = item.layout != CardLayoutKind::plain;
        items.append(item);
    }
    // The resolver depends on the index alone, so a card gets the same subtitle answer whichever
    // piece builds it and in whatever order.
    NoteListLayout layout = NoteListLayout::make(items, {400, fixedMetrics()}, [](const NoteListItem &item) { return item.index % 3 == 0; });
    // A failed ASSERT in the helper returns from the helper and not from this test, so the later
    // stages still run. The trace tells which stage a failure belongs to.
    const auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        expectLookupsAgreeWithAWalk(layout, random);
    };
    check("nothing built");
    // The pieces may overlap, and one that starts near the end can reach up to 199 past the last
    // item. `build` must therefore accept built cards and an end beyond the list's size.
    for (int piece = 0; piece < 20; ++piece) {
        const int first = random.bounded(layout.size());
        layout.build(first, first + random.bounded(200));
    }
    check("built in pieces");
    layout.build(0, layout.size());
    check("all built");
}

// A layout over a source makes an entry only when it is read: made, every entry stands at the height of
// a typical card; built in pieces, its lookups agree with a walk over its frames; fully built, it is
// the layout of the same cards made from a list. Each typical card of the table is too tall for some
// cards and too short for others.
TEST(NoteListLayoutTest, ALayoutOverASourceMakesOnlyWhatItReads)
{
    // Its own fixed seed, so this list and the random pieces built for each row are repeatable.
    // The probes of the helper draw from the same generator, so adding a draw changes the pieces
    // that follow it.
    QRandomGenerator random(9);
    QList<NoteListItem> cards;
    for (int i = 0; i < 3000; ++i) {
        // Preview cards differ in the number of rows and in whether the rows are tasks or links,
        // since a task row is 14 high and a link row 13. This gives the source more heights than
        // any one typical card can match.
        NoteListItem item = card(CardLayoutKind(random.bounded(3)), false, true, 1 + random.bounded(3), random.bounded(2) == 1);
        item.index = i;
        item.subtitleKnown = item.layout != CardLayoutKind::plain;
        cards.append(item);
    }
    const auto oddHaveSubtitles = [](const NoteListItem &item) { return item.index % 2 == 1; };
    // With its subtitle unknown, a typical card stands at the height it would have with one, which
    // is also how the layout treats an unbuilt plain card.
    NoteListItem unknownSubtitle = card(CardLayoutKind::plain, false, true);
    unknownSubtitle.subtitleKnown = false;
    // The typical card sets the height of the entries that were not made yet. The excerpt gives 78
    // and the preview of three task rows 95, so settling a card can move those below it up or
    // down.
    const struct {
        const char *name;
        NoteListItem typical;
    } rows[] = {
        {"typical excerpt", card(CardLayoutKind::excerpt, false, true)},
        {"typical plain card, subtitle unknown", unknownSubtitle},
        {"typical plain card without subtitle", card(CardLayoutKind::plain, false, true)},
        {"typical preview of three rows", card(CardLayoutKind::filterPreview, false, true, 3)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        int reads = 0;
        // The source stands for the costly step of making an entry and counts its calls. Both
        // lambdas depend on the index alone, so making entries out of order must give the same
        // cards as the list does.
        const auto source = [&](int index) {
            ++reads;
            return cards[index];
        };
        NoteListLayout layout = NoteListLayout::make(int(cards.size()), source, row.typical, {400, fixedMetrics()}, oddHaveSubtitles);
        const double typical = NoteListLayout::cardHeight(row.typical, fixedMetrics());
        EXPECT_EQ(reads, 0) << "made, nothing is read";
        ASSERT_EQ(layout.size(), cards.size());
        // The last frame comes from arithmetic alone. With a typical height of 78 it starts at 6 +
        // 2999 * 86 = 257920, and no entry has to be made to know it.
        EXPECT_EQ(layout.frame(2999), QRectF(16, 6 + 2999 * (typical + 8), 368, typical));
        EXPECT_DOUBLE_EQ(layout.contentHeight(), 6 + 3000 * typical + 2999 * 8 + 8);
        // Card i is in the band while 6 + i * (typical + 8) is below 600. For a typical height of
        // 78 that is 594 / 86 = 6.9, rounded up to seven cards.
        EXPECT_EQ(layout.visibleRange(0, 600).second, int(std::ceil((600 - 6) / (typical + 8))));
        EXPECT_EQ(reads, 0) << "frames and bands read no entry";
        layout.build(100, 110);
        // Ten entries for the half open range 100 to 110, and none for its neighbours. Reading
        // entry 105 afterwards must come from what the layout kept, so the count stays at 10.
        EXPECT_EQ(reads, 10);
        EXPECT_EQ(layout.madeItems(), 10);
        EXPECT_EQ(layout.item(105).noteID, cards[105].noteID);
        EXPECT_EQ(reads, 10) << "an entry is made once";
        // From the top of card 99 to the top of card 111 lie twelve cards and twelve gaps. Cards
        // 99 and 110 were not built and count at the typical height; the ten between them are
        // added up from their settled frames.
        EXPECT_EQ(layout.frame(111).top() - layout.frame(99).top(), 12 * 8 + typical * 2 + [&] {
            double built = 0;
            for (int i = 100; i < 110; ++i)
                built += layout.frame(i).height();
            return built;
        }()) << "the built cards settled; the others stand at the typical height";
        for (int piece = 0; piece < 20; ++piece) {
            const int first = random.bounded(layout.size());
            layout.build(first, first + random.bounded(200));
        }
        // Pieces overlap each other and the range built above, so this holds only if an entry
        // already made is never asked of the source again.
        EXPECT_EQ(reads, layout.madeItems());
        expectLookupsAgreeWithAWalk(layout, random);
        // Notes 2500 and 7 may lie outside the random pieces. Looking them up by id or identity
        // must find them whether or not their entries were made by then.
        EXPECT_EQ(layout.indexOfNote(cards[2500].noteID), 2500);
        EXPECT_EQ(layout.indexOf(cards[7].identity()), 7);
        layout.build(0, layout.size());
        // The layout made from the list also starts with unread plain cards, so a copy of it is
        // built to the end first. Compared before that, its estimates would differ from the
        // settled heights.
        const NoteListLayout eager = NoteListLayout::make(cards, {400, fixedMetrics()}, oddHaveSubtitles);
        NoteListLayout eagerBuilt = eager;
        eagerBuilt.build(0, eagerBuilt.size());
        for (int i = 0; i < layout.size(); ++i)
            ASSERT_EQ(layout.frame(i), eagerBuilt.frame(i)) << i;
        EXPECT_DOUBLE_EQ(layout.contentHeight(), eagerBuilt.contentHeight());
        // The end of the range is left out here too: 10 to 13 gives the cards 10, 11 and 12.
        EXPECT_EQ(layout.items(10, 13).size(), 3);
        EXPECT_EQ(layout.items(10, 13)[2].noteID, cards[12].noteID);
    }
}

// The expected text sizes all fit 14 * 13 / 15 = 12.1333 at a zoom of 100, scaled in proportion:
// 18.2 at 150, 21.84 at 180 and 9.71 at 80.
TEST(NoteListLayoutTest, ListTextSizeAndRubberBand)
{
    EXPECT_NEAR(listTextSize(14, 100), 12.1333, 1e-4);
    EXPECT_NEAR(listTextSize(14, 150), 18.2, 1e-9);
    EXPECT_NEAR(listTextSize(14, 180), 21.84, 1e-9);
    EXPECT_NEAR(listTextSize(14, 80), 9.71, 0.005);
    // The rubber band turns the distance of the pull into a smaller shift. It starts at 0 and
    // flattens out towards 66, so even a pull of a million stays within that limit.
    EXPECT_NEAR(pullRubberBand(82), 41.7, 0.05);
    EXPECT_DOUBLE_EQ(pullRubberBand(0), 0);
    EXPECT_LE(pullRubberBand(1e6), 66);
    EXPECT_GT(pullRubberBand(1e6), 65.9);
    // Measured lines grow with the zoom.
    EXPECT_GT(NoteListTextMetrics::measure(AppFontStyle::system, 180).title, NoteListTextMetrics::measure(AppFontStyle::system, 80).title);
}

TEST(NoteListContentTest, AllGroupedSpaceShowsSectionsAndCollapsedCardsHide)
{
    QUuid open, closed;
    // The callback edits the library that the window's store then works with. Ids are created
    // inside it, so the test takes them out through captured variables.
    Window w([&](Library &library) {
        Space &work = library.spaces[0];
        // The open group takes notes 0 and 2 and the closed one note 1, so the order of the list
        // differs from the order of the notes in the space.
        NoteGroup a{QUuid::createUuid(), QStringLiteral("Open"), {work.notes[0].id, work.notes[2].id}, false};
        NoteGroup b{QUuid::createUuid(), QStringLiteral("Closed"), {work.notes[1].id}, true};
        open = a.id;
        closed = b.id;
        work.groups = {a, b};
    });
    SearchResultsCache cache;
    EXPECT_TRUE(NoteListContent::hasVisibleNotes(*w.store, w.state(), cache));
    const QList<NoteListItem> items = NoteListContent::items(*w.store, w.state(), cache);
    QStringList identities;
    for (const NoteListItem &item : items)
        identities << item.identity();
    // A collapsed group keeps its header, or it could not be found and opened again. Its card is
    // missing from the items altogether, not merely laid out with no height.
    EXPECT_EQ(identities, (QStringList{groupHeaderIdentity(open), spaceCardIdentity(w.noteID(w.work, 0)),
                                       spaceCardIdentity(w.noteID(w.work, 2)), groupHeaderIdentity(closed)}));
    EXPECT_EQ(items[2].index, 2) << "the entrance index is the note's place in the space";
    const NoteListLayout layout = NoteListLayout::make(items, {400, fixedMetrics()});
    // A group's frame spans its header and its visible cards with the gaps between them; for a
    // collapsed group that is the header alone. The note hidden in it has no frame at all.
    EXPECT_EQ(layout.groupFrames().value(open), layout.frame(0).united(layout.frame(2)));
    EXPECT_EQ(layout.groupFrames().value(closed), layout.frame(3));
    EXPECT_FALSE(layout.noteFrames().contains(w.noteID(w.work, 1)));
}

// The store is the reference here: the cards must come out as its ungrouped notes followed by the
// notes of each group, whatever the groups' raw member lists hold.
TEST(NoteListContentTest, SpaceCardsFollowTheStoresGroupOrderAndAreNamedAfterTheirUuid)
{
    QUuid first, second;
    Window w([&](Library &library) {
        Space &work = library.spaces[0];
        // The work space already holds three notes, so these five take the places 3 to 7. That is
        // what the indices used for the groups below refer to.
        for (int i = 0; i < 5; ++i)
            work.notes.append(Note::make(QUuid::createUuid(), Timestamp{double(i)}));
        // One note in group B gets a second line, so that there is a subtitle for the resolver to
        // find.
        work.notes[4].text = QStringLiteral("Title\nsubtitle");
        // Members out of the space's order, listed twice, or no longer in the space.
        NoteGroup a{QUuid::createUuid(), QStringLiteral("A"), {work.notes[6].id, work.notes[1].id, work.notes[6].id, QUuid::createUuid()}, false};
        NoteGroup b{QUuid::createUuid(), QStringLiteral("B"), {work.notes[4].id, work.notes[3].id}, false};
        first = a.id;
        second = b.id;
        work.groups = {a, b};
    });
    // The expected order is taken from the store instead of being written out. The test thus pins
    // that both agree on repeated, unknown and unordered members, without stating that rule a
    // second time.
    QList<QUuid> expected;
    for (const Note &note : w.store->ungroupedNotes())
        expected << note.id;
    for (const NoteGroup &group : w.store->currentSpace().groups)
        for (const Note &note : w.store->notes(group))
            expected << note.id;
    QList<QUuid> cards;
    SearchResultsCache cache;
    for (const NoteListItem &item : NoteListContent::spaceItems(*w.store)) {
        // Group headers stand among the cards and name no note, so they are passed over before the
        // index is used to look one up.
        if (item.kind != NoteListItem::Kind::card)
            continue;
        cards << item.noteID;
        const QList<Note> &notes = w.store->currentSpace().notes;
        EXPECT_EQ(notes[item.index].id, item.noteID) << "the entrance index is the note's place";
        EXPECT_EQ(item.identity(), QStringLiteral("space-") + uuidText(item.noteID));
        EXPECT_FALSE(item.subtitleKnown) << "the note's text is read only when the card is built";
        // The resolver must give what reading the title rules directly gives. This ties the late
        // answer, used when a card is built, to the note at the card's own index.
        EXPECT_EQ(NoteListContent::subtitleResolver(*w.store, w.state(), cache)(item), NoteTitles::subtitle(notes[item.index]).has_value());
    }
    EXPECT_EQ(cards, expected);
    // A null id, one of nothing but f and one of mixed digits with a leading zero check that the
    // identities spell an id just as `uuidText` does. The prefixes keep the same id apart as a
    // space card, a search card and a group header.
    for (const QUuid &id : {QUuid(), QUuid(QStringLiteral("{ffffffff-ffff-ffff-ffff-ffffffffffff}")),
                            QUuid(QStringLiteral("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}"))}) {
        EXPECT_EQ(spaceCardIdentity(id), QStringLiteral("space-") + uuidText(id));
        EXPECT_EQ(searchCardIdentity(id), QStringLiteral("search-") + uuidText(id));
        EXPECT_EQ(groupHeaderIdentity(id), QStringLiteral("group-") + uuidText(id));
    }
}

// The cache belongs to the caller and is passed to each question about the list. `searchesRun`
// shows whether the visibility check, the items and the layout shared one search or repeated it.
TEST(NoteListContentTest, SearchResultsAreWorkedOutOncePerQueryFilterAndRevision)
{
    Window w;
    SearchResultsCache cache;
    w.controller->showSearch();
    w.controller->edit([](ContentState &s) { s.query = QStringLiteral("a"); });
    // This first question runs the search, and the items below must reuse it, which is why the
    // count is still 1 after both calls.
    EXPECT_TRUE(NoteListContent::hasVisibleNotes(*w.store, w.state(), cache));
    const QList<NoteListItem> items = NoteListContent::items(*w.store, w.state(), cache);
    EXPECT_EQ(cache.searchesRun(), 1);
    ASSERT_FALSE(items.isEmpty());
    EXPECT_TRUE(items[0].identity().startsWith(QStringLiteral("search-")));
    EXPECT_TRUE(items[0].hasSpaceName);
    EXPECT_EQ(items[0].layout, CardLayoutKind::excerpt);
    // The list's own layout reads the same search, card by card, and makes the same cards.
    NoteListLayout layout = NoteListContent::layout(*w.store, w.state(), cache, {400, fixedMetrics()});
    ASSERT_EQ(layout.size(), items.size());
    // Building makes entries from the stored results. If the layout searched for itself, the count
    // checked after the loop would have gone up.
    layout.build(0, layout.size());
    for (int i = 0; i < layout.size(); ++i)
        EXPECT_EQ(layout.item(i).identity(), items[i].identity()) << i;
    EXPECT_EQ(cache.searchesRun(), 1);
    // The query stays the same and the filter changes, which is enough to make the stored results
    // stale. None of the matching notes has tasks, so the list is now empty.
    w.controller->edit([](ContentState &s) { s.searchFilter = SearchFilter::tasks; });
    EXPECT_FALSE(NoteListContent::hasVisibleNotes(*w.store, w.state(), cache));
    EXPECT_EQ(cache.searchesRun(), 2);
    // Renaming touches neither the query nor the filter. It still has to search again, since
    // result cards show the name of their space.
    w.store->renameSpace(QStringLiteral("Renamed"), w.work.id);
    NoteListContent::items(*w.store, w.state(), cache);
    EXPECT_EQ(cache.searchesRun(), 3) << "a change of the library searches again";
}

// An excerpt holds at most 112 characters of the note and starts at most 42 before the first
// match. Each end that was cut gets an ellipsis set off by a blank, which does not count towards
// the 112.
TEST(SearchResultExcerptTest, SegmentsTable)
{
    const QString a42 = QString(42, QLatin1Char('a'));
    const QString ellipsis(QChar(0x2026));
    // Three emoji held together by joiners are shown as one character, and the letter below is an
    // e followed by a separate accent. Both take several code units, so code that counts or cuts
    // by unit fails on them.
    const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467");
    const QString eAcute = QStringLiteral("e\u0301");
    struct Row {
        const char *name;
        QString text;
        QString query;
        // No value means that the note has no excerpt for this query, which is different from an
        // excerpt without a highlighted part.
        std::optional<QList<Segment>> expected;
    };
    // With the match at 100 the excerpt starts at 58 and holds 42 + 6 + 64 = 112 characters. With
    // the match at 3 it starts at 0, and 3 + 6 + 103 makes 112 again. The needle of 80 starts at
    // 50, so the excerpt runs from 8 to 120 while the match would end at 130; it is not whole and
    // stays plain.
    const QList<Row> rows{
        {"blanks and line breaks become one blank, the query is trimmed", QStringLiteral("Buy  milk\nand eggs"),
         QStringLiteral(" MILK "), QList<Segment>{{QStringLiteral("Buy "), false}, {QStringLiteral("milk"), true}, {QStringLiteral(" and eggs"), false}}},
        {"accents are ignored and the note's characters shown", QStringLiteral("Café au lait"), QStringLiteral("cafe"),
         QList<Segment>{{QStringLiteral("Café"), true}, {QStringLiteral(" au lait"), false}}},
        {"a decomposed accent stays with its letter", QStringLiteral("Cafe\u0301!"), QStringLiteral("CAFE"),
         QList<Segment>{{QStringLiteral("Cafe\u0301"), true}, {QStringLiteral("!"), false}}},
        {"a letter matches its accented forms", eAcute + QStringLiteral("te"), QStringLiteral("e"),
         QList<Segment>{{eAcute, true}, {QStringLiteral("t"), false}, {QStringLiteral("e"), true}}},
        {"ß matches SS as one character", QStringLiteral("Die Straße"), QStringLiteral("STRASSE"),
         QList<Segment>{{QStringLiteral("Die "), false}, {QStringLiteral("Straße"), true}}},
        {"half of ß is no match", QStringLiteral("ß"), QStringLiteral("s"), std::nullopt},
        {"a joined emoji is one character", QStringLiteral("we ") + family + QStringLiteral(" here"), family,
         QList<Segment>{{QStringLiteral("we "), false}, {family, true}, {QStringLiteral(" here"), false}}},
        {"part of a joined emoji is no match", QStringLiteral("we ") + family, QStringLiteral("\U0001F469"), std::nullopt},
        {"every occurrence, adjacent ones apart", QStringLiteral("abab"), QStringLiteral("ab"),
         QList<Segment>{{QStringLiteral("ab"), true}, {QStringLiteral("ab"), true}}},
        {"a match at 100 cuts 42 before and 112 in all", QString(100, QLatin1Char('a')) + QStringLiteral("needle") + QString(100, QLatin1Char('b')),
         QStringLiteral("needle"),
         QList<Segment>{{ellipsis + QStringLiteral(" ") + a42, false}, {QStringLiteral("needle"), true},
                        {QString(64, QLatin1Char('b')) + QStringLiteral(" ") + ellipsis, false}}},
        {"a match within the first 42 has no leading ellipsis", QStringLiteral("xx needle") + QString(200, QLatin1Char('b')),
         QStringLiteral("needle"),
         QList<Segment>{{QStringLiteral("xx "), false}, {QStringLiteral("needle"), true},
                        {QString(103, QLatin1Char('b')) + QStringLiteral(" ") + ellipsis, false}}},
        {"a long needle cut by the excerpt's end leaves plain text", QString(50, QLatin1Char('z')) + QString(80, QLatin1Char('n')),
         QString(80, QLatin1Char('n')),
         QList<Segment>{{ellipsis + QStringLiteral(" ") + QString(42, QLatin1Char('z')) + QString(70, QLatin1Char('n'))
                            + QStringLiteral(" ") + ellipsis, false}}},
        {"characters, not code units, are counted", eAcute.repeated(50) + QStringLiteral("Q"),
         QStringLiteral("q"), QList<Segment>{{ellipsis + QStringLiteral(" ") + eAcute.repeated(42), false}, {QStringLiteral("Q"), true}}},
        {"a blank query gives none", QStringLiteral("anything"), QStringLiteral("  \n"), std::nullopt},
        {"no occurrence gives none", QStringLiteral("anything"), QStringLiteral("else"), std::nullopt},
    };
    for (const Row &row : rows)
        EXPECT_EQ(SearchResultExcerpt::segments(row.text, row.query), row.expected) << row.name;
}

TEST(SearchResultExcerptTest, FilterPreviews)
{
    NoteCardPresentation p;
    // Five tasks and three links are more than a preview shows, so the rows can tell a limit from
    // a list that simply ended. The flag differs for the task at index 1, so a preview that lost
    // or shifted it would not compare equal.
    for (int i = 0; i < 5; ++i)
        p.taskPreviews.append({QStringLiteral("task %1").arg(i), i == 1});
    p.linkPreviews = {QStringLiteral("https://a.example"), QStringLiteral("https://b.example"), QStringLiteral("https://c.example")};
    using Tasks = EmptySearchFilterPreview::Tasks;
    using Links = EmptySearchFilterPreview::Links;
    struct Row {
        const char *name;
        NoteCardPresentation presentation;
        std::optional<QString> query;
        SearchFilter filter;
        std::optional<EmptySearchFilterPreview> expected;
    };
    // An empty or blank query and no query are different cases. The first stands for a search with
    // nothing typed yet and gives a preview; without a value there is none, whatever the filter.
    const QList<Row> rows{
        {"the first three tasks", p, QString(), SearchFilter::tasks, EmptySearchFilterPreview{Tasks{p.taskPreviews.mid(0, 3)}}},
        {"a blank query is no query", p, QStringLiteral(" \n"), SearchFilter::tasks, EmptySearchFilterPreview{Tasks{p.taskPreviews.mid(0, 3)}}},
        {"the first two links", p, QString(), SearchFilter::links, EmptySearchFilterPreview{Links{p.linkPreviews.mid(0, 2)}}},
        {"a typed query shows no preview", p, QStringLiteral("t"), SearchFilter::tasks, std::nullopt},
        {"without a query", p, std::nullopt, SearchFilter::tasks, std::nullopt},
        {"the all filter", p, QString(), SearchFilter::all, std::nullopt},
        {"the images filter", p, QString(), SearchFilter::images, std::nullopt},
        {"no tasks", NoteCardPresentation(), QString(), SearchFilter::tasks, std::nullopt},
        {"no links", NoteCardPresentation(), QString(), SearchFilter::links, std::nullopt},
    };
    for (const Row &row : rows)
        EXPECT_EQ(emptySearchFilterPreview(row.presentation, row.query, row.filter), row.expected) << row.name;
}

TEST(NoteCardRulesTest, ThumbnailsAndBadge)
{
    // The pixels are never set, because the plan depends on how many thumbnails there are and not
    // on what they show.
    const QImage image(4, 4, QImage::Format_ARGB32);
    // `images` is the number of thumbnails at hand and `count` the number of images in the note,
    // which may be larger. The badge is the difference: 5 images with 2 thumbnails give +3, and
    // equal numbers give no badge.
    struct Row {
        int images;
        int count;
        ThumbnailPlan expected;
    };
    const Row rows[] = {
        {1, 1, {1, std::nullopt, QStringLiteral("1 image")}},
        {2, 2, {2, std::nullopt, QStringLiteral("2 images")}},
        {2, 3, {2, QStringLiteral("+1"), QStringLiteral("3 images")}},
        {2, 5, {2, QStringLiteral("+3"), QStringLiteral("5 images")}},
        {0, 3, {0, std::nullopt, QString()}},  // a count without thumbnails draws nothing
        {0, 0, {0, std::nullopt, QString()}},
    };
    for (const Row &row : rows) {
        NoteImagePreviews previews;
        previews.count = row.count;
        for (int i = 0; i < row.images; ++i)
            previews.images.append(image);
        EXPECT_EQ(thumbnailPlan(previews), row.expected) << row.images << " thumbnails, count " << row.count;
    }
    // The parts are joined in a fixed order, with the selected state last, so a screen reader says
    // the title first.
    EXPECT_EQ(cardAccessibleName(QStringLiteral("Title"), QStringLiteral("Second"), QStringLiteral("Work"),
                                 {1, std::nullopt, QStringLiteral("1 image")}, true),
              QStringLiteral("Title, Second, Work, 1 image, selected"));
}

// The first argument of `sync` is the generation. A higher one restarts the entrance for the ids
// in the set, and the delay of a card grows with its index. Time moves only when the test advances
// the scheduler.
TEST(ItemAnimatorTest, StaggeredEntrance)
{
    FakeScheduler scheduler;
    ItemAnimator animator(scheduler);
    QList<NoteListItem> items;
    QSet<QUuid> ids;
    for (int i = 0; i < 12; ++i) {
        NoteListItem item = card(CardLayoutKind::plain);
        item.index = i;
        items.append(item);
        ids.insert(item.noteID);
    }
    // This sync makes the cards known without an entrance. The next one then differs from it in
    // the generation alone, so hiding the cards must come from that.
    animator.sync(0, ids, items);
    EXPECT_TRUE(animator.isVisible(items[5].identity())) << "generation 0 never animates";
    EXPECT_EQ(animator.look(items[5].identity()).opacity, 1);

    animator.sync(1, ids, items);
    // The hidden look is the start of the entrance: transparent, offset by 12 and slightly small.
    // It must be there right after the sync, or the first paint would flash the cards at full
    // opacity.
    const ItemLook hidden = animator.look(items[0].identity());
    EXPECT_EQ(hidden.opacity, 0);
    EXPECT_EQ(hidden.offsetY, 12);
    EXPECT_DOUBLE_EQ(hidden.scale, 0.985);
    scheduler.runPending();
    EXPECT_TRUE(animator.isVisible(items[0].identity())) << "index 0 at once";
    EXPECT_TRUE(animator.isAnimating());
    // One millisecond short of the start and then exactly on it pins the delay of index 10 to 420
    // ms, while index 9 has to have started by then.
    scheduler.advance(419);
    EXPECT_FALSE(animator.isVisible(items[10].identity()));
    EXPECT_TRUE(animator.isVisible(items[9].identity()));
    scheduler.advance(1);
    EXPECT_TRUE(animator.isVisible(items[10].identity())) << "index 10 at 420 ms";
    EXPECT_EQ(animator.look(items[10].identity()).opacity, 0) << "the spring starts from hidden";
    // Two seconds are enough for the springs to settle. `isAnimating` must then turn false, or the
    // list would go on asking for frames.
    scheduler.advance(2000);
    EXPECT_NEAR(animator.look(items[10].identity()).opacity, 1, 1e-3);
    EXPECT_FALSE(animator.isAnimating());

    // Cards outside the animated set show at once in a new generation; the dragged card is dimmed.
    animator.sync(2, {items[3].noteID}, items);
    EXPECT_TRUE(animator.isVisible(items[4].identity()));
    EXPECT_FALSE(animator.isVisible(items[3].identity()));
    // Dragging and pressing change the look at once, with no time advanced between the call and
    // the check.
    animator.setDragged(items[4].identity());
    EXPECT_DOUBLE_EQ(animator.look(items[4].identity()).opacity, 0.55);
    animator.setPressed(items[5].identity());
    EXPECT_DOUBLE_EQ(animator.look(items[5].identity()).opacity, 0.65);
    EXPECT_DOUBLE_EQ(animator.look(items[5].identity()).scale, 0.985);
}

TEST(ItemAnimatorTest, RemovedItemsFadeOutWhenTheChangeIsAnimated)
{
    // `fades` and `shrinks` are separate because Reduce Motion takes away the change in size but
    // keeps the fade. Whether there is a fade at all depends on the change being animated.
    struct Case {
        const char *name;
        bool reduceMotion;
        bool animated;
        bool fades;
        bool shrinks;
    };
    const Case cases[] = {
        {"animated change: fade and shrink", false, true, true, true},
        {"animated change under Reduce Motion: a plain fade", true, true, true, false},
        {"change without animation: gone at once", false, false, false, false},
        {"Reduce Motion without animation: gone at once", true, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeScheduler scheduler;
        ItemAnimator animator(scheduler);
        animator.setReduceMotion(c.reduceMotion);
        const NoteListItem leaving = card(CardLayoutKind::plain);
        const NoteListItem staying = card(CardLayoutKind::plain);
        animator.sync(0, {}, {leaving, staying});
        // The generation stays at 0, so no entrance is involved. The item is leaving simply
        // because it was in the last list and is not in this one; the fourth argument says whether
        // that change is animated.
        animator.sync(0, {}, {staying}, c.animated);
        EXPECT_EQ(animator.isDeparting(leaving.identity()), c.fades);
        EXPECT_EQ(animator.isAnimating(), c.fades);
        // Without a fade there is no departing look to follow, so the remaining checks do not
        // apply.
        if (!c.fades)
            continue;
        EXPECT_DOUBLE_EQ(animator.look(leaving.identity()).opacity, 1) << "starts from the look it had";
        EXPECT_DOUBLE_EQ(animator.look(leaving.identity()).scale, 1);
        // At 80 ms the fade must be under way and not finished. The wide bounds check this without
        // tying the test to the exact curve.
        scheduler.advance(80);
        const ItemLook mid = animator.look(leaving.identity());
        EXPECT_GT(mid.opacity, 0.05);
        EXPECT_LT(mid.opacity, 0.95);
        if (c.shrinks) {
            EXPECT_LT(mid.scale, 0.995);
            EXPECT_GT(mid.scale, ItemAnimator::removedScale);
        } else {
            EXPECT_DOUBLE_EQ(mid.scale, 1);
        }
        EXPECT_EQ(mid.offsetY, 0);
        EXPECT_DOUBLE_EQ(animator.look(staying.identity()).opacity, 1) << "the others are untouched";
        // Once the fade is over, the item is no longer departing but its look stays at the end
        // state. It must not fall back to full opacity, as a late paint would show the card again.
        scheduler.advance(2000);
        EXPECT_FALSE(animator.isDeparting(leaving.identity()));
        EXPECT_DOUBLE_EQ(animator.look(leaving.identity()).opacity, 0);
        if (c.shrinks) {
            EXPECT_NEAR(animator.look(leaving.identity()).scale, ItemAnimator::removedScale, 1e-9);
        }
        EXPECT_FALSE(animator.isAnimating());
    }
}

// A look is carried over whenever an item changes direction. Both the departure and the return
// must start from what is on the screen at that moment and not from a fixed state.
TEST(ItemAnimatorTest, AnItemBackWhileFadingOutTurnsRoundFromItsLook)
{
    FakeScheduler scheduler;
    ItemAnimator animator(scheduler);
    NoteListItem item = card(CardLayoutKind::plain);
    animator.sync(0, {}, {item});
    // A dragged card that leaves starts from its dimmed look.
    animator.setDragged(item.identity());
    animator.sync(0, {}, {}, true);
    EXPECT_DOUBLE_EQ(animator.look(item.identity()).opacity, ItemAnimator::draggedOpacity);
    // The drag is cleared while the card fades. Left in place, it would hold the returning card at
    // the dimmed look, and the full opacity expected at the end would never be reached.
    animator.setDragged(QString());
    scheduler.advance(100);
    const ItemLook leaving = animator.look(item.identity());
    // These make sure that the card really is part of the way out. At either end of the fade the
    // check for a jump below would prove nothing.
    ASSERT_GT(leaving.opacity, 0);
    ASSERT_LT(leaving.opacity, ItemAnimator::draggedOpacity);
    animator.sync(0, {}, {item}, true);
    EXPECT_FALSE(animator.isDeparting(item.identity()));
    const ItemLook back = animator.look(item.identity());
    EXPECT_DOUBLE_EQ(back.opacity, leaving.opacity) << "no jump";
    EXPECT_DOUBLE_EQ(back.scale, leaving.scale);
    EXPECT_EQ(back.offsetY, 0) << "it does not drop in from above again";
    scheduler.advance(100);
    EXPECT_GT(animator.look(item.identity()).opacity, back.opacity);
    scheduler.advance(2000);
    EXPECT_DOUBLE_EQ(animator.look(item.identity()).opacity, 1);
    EXPECT_NEAR(animator.look(item.identity()).scale, 1, 1e-9);
    EXPECT_FALSE(animator.isAnimating());
    // Gone again, now without animation: nothing is left fading.
    animator.sync(0, {}, {}, false);
    EXPECT_FALSE(animator.isDeparting(item.identity()));
}

// Hover is a value from 0 to 1 that also drives the size: after 160 ms it is 1 and the card is
// drawn at 1.008. Reduce Motion pins the scale to 1 straight away, even with the pointer still on
// the card.
TEST(ItemAnimatorTest, HoverEasesInAndReduceMotionKeepsTheScale)
{
    FakeScheduler scheduler;
    ItemAnimator animator(scheduler);
    const NoteListItem item = card(CardLayoutKind::plain);
    animator.sync(0, {}, {item});
    animator.setHovered(item.identity());
    EXPECT_EQ(animator.look(item.identity()).hover, 0);
    scheduler.advance(160);
    EXPECT_DOUBLE_EQ(animator.look(item.identity()).hover, 1);
    EXPECT_DOUBLE_EQ(animator.look(item.identity()).scale, 1.008);
    animator.setReduceMotion(true);
    EXPECT_DOUBLE_EQ(animator.look(item.identity()).scale, 1);
    animator.setHovered(QString());
    EXPECT_EQ(animator.look(item.identity()).hover, 0) << "no fade under Reduce Motion";
}

// A click depends on three things: whether a search is shown, whether shift is held and which
// space the note is in. Shift selects on space cards alone; on a search result it opens the note
// like a plain click.
TEST(NoteListActionsTest, ClickRule)
{
    struct Row {
        const char *name;
        bool searching;
        bool shift;
        int space;  // 0 Work (current), 1 Home
        // Both sets hold places in the Work space, not ids, since the ids are first known once the
        // row's own window exists.
        QSet<int> selectedBefore;
        bool opens;
        QSet<int> selectedAfter;
        bool switchesSpace;
    };
    const Row rows[] = {
        {"shift on a search result opens", true, true, 0, {}, true, {}, false},
        {"shift on a space card toggles it on", false, true, 0, {}, false, {0}, false},
        {"shift on a selected card toggles it off", false, true, 0, {0, 1}, false, {1}, false},
        {"a plain click empties the selection and opens", false, false, 0, {1, 2}, true, {}, false},
        {"a result of another space selects it first", true, false, 1, {}, true, {}, true},
    };
    for (const Row &row : rows) {
        // Each row gets a new window, because a click changes the store, the state and the lists
        // of what was played, and none of it may carry over.
        Window w;
        const Space &space = row.space == 0 ? w.work : w.home;
        const QUuid note = w.noteID(space, 0);
        // The state is written directly instead of through the search field, so that a row can
        // start from a selection and a search that need not arise by ordinary use.
        w.controller->edit([&](ContentState &s) {
            s.searching = row.searching;
            s.query = row.searching ? QStringLiteral("x") : QString();
            for (int i : row.selectedBefore)
                s.selectedNotes.insert(w.noteID(w.work, i));
        });
        NoteListActions::activateNote(*w.controller, note, space.id, row.shift);
        QSet<QUuid> expected;
        for (int i : row.selectedAfter)
            expected.insert(w.noteID(w.work, i));
        EXPECT_EQ(w.state().selectedNotes, expected) << row.name;
        // When a click just toggles the selection, no note may be open afterwards.
        EXPECT_EQ(w.store->selectedNote(), row.opens ? std::optional<QUuid>(note) : std::nullopt) << row.name;
        EXPECT_EQ(w.store->currentSpace().id, space.id) << row.name;
        // Opening a note also ends the search and empties the query, otherwise the results would
        // stay in place of the space that the note belongs to.
        if (row.opens) {
            EXPECT_FALSE(w.state().searching) << row.name;
            EXPECT_TRUE(w.state().query.isEmpty()) << row.name;
        }
        // Haptic and sound mark a change of space. They must stay silent when the note was in the
        // current space, and the sound is asked for with the id of the space arrived at.
        EXPECT_EQ(w.haptics.played, row.switchesSpace ? QStringList{QStringLiteral("generic")} : QStringList()) << row.name;
        EXPECT_EQ(w.sound.played, row.switchesSpace ? QList<QUuid>{space.id} : QList<QUuid>()) << row.name;
    }
}

// Each block has its own window, so the overview, the selection and the played lists start afresh.
TEST(NoteListActionsTest, OverviewFailedOpenAndTheClickEndingADrag)
{
    {
        Window w;
        w.store->showArchivedSpaces();
        ASSERT_TRUE(w.store->isShowingSpaceOverview());
        NoteListActions::openNote(*w.controller, w.noteID(w.old, 0), w.old.id);
        EXPECT_FALSE(w.store->isShowingSpaceOverview()) << "the overview always selects the space";
        EXPECT_EQ(w.store->currentSpace().id, w.old.id);
        EXPECT_EQ(w.store->selectedNote(), w.noteID(w.old, 0));
        EXPECT_EQ(w.haptics.played, QStringList{QStringLiteral("generic")}) << "another space: haptic and sound";
        EXPECT_EQ(w.sound.played, QList<QUuid>{w.old.id});
    }
    {
        // The overview selects the space even when it is the current one, and then nothing plays.
        Window w;
        w.store->showArchivedSpaces();
        const QUuid current = w.store->currentSpace().id;
        // Which space is current after showing the archived ones is left to the store, so the test
        // asks for it and takes a note from the matching space.
        const Space &space = current == w.old.id ? w.old : w.work;
        ASSERT_TRUE(w.store->isShowingSpaceOverview());
        NoteListActions::openNote(*w.controller, w.noteID(space, 0), current);
        EXPECT_FALSE(w.store->isShowingSpaceOverview());
        EXPECT_EQ(w.store->selectedNote(), w.noteID(space, 0));
        EXPECT_TRUE(w.haptics.played.isEmpty());
        EXPECT_TRUE(w.sound.played.isEmpty());
    }
    {
        Window w;
        // The direction starts at -1 and the edge at 1 so that a change, or its absence, can be
        // seen. The note id opened below is in no space, which makes the open fail.
        w.controller->edit([](ContentState &s) {
            s.direction = -1;
            s.edge = 1;
            s.selectedNotes.insert(QUuid::createUuid());
        });
        NoteListActions::openNote(*w.controller, QUuid::createUuid(), w.home.id);
        // The direction is set even when the open fails, while the edge, the current space and the
        // played lists stay as they were.
        EXPECT_EQ(w.state().direction, 1);
        EXPECT_EQ(w.state().edge, 1) << "a failed open changes nothing else";
        EXPECT_EQ(w.store->currentSpace().id, w.work.id);
        EXPECT_TRUE(w.haptics.played.isEmpty());
        EXPECT_TRUE(w.sound.played.isEmpty());
    }
    {
        Window w;
        const QUuid note = w.noteID(w.work, 1);
        // The state names the note whose next click is to be ignored. The click below is on that
        // same note, so it is taken as the end of the drag.
        w.controller->edit([&](ContentState &s) { s.suppressNoteActivation = note; });
        NoteListActions::activateNote(*w.controller, note, w.work.id, false);
        EXPECT_FALSE(w.store->selectedNote()) << "the click ending a drag opens nothing";
    }
}

// A secondary click inside the selection acts on the whole selection, and one outside it acts on
// the clicked note alone. The first four checks use the bare rule on ids that belong to no store.
TEST(NoteListActionsTest, SecondaryClickTargets)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    EXPECT_EQ(NoteListActions::secondaryClickTargets({a, b}, a), (QSet<QUuid>{a, b}));
    EXPECT_EQ(NoteListActions::secondaryClickTargets({a, b}, c), (QSet<QUuid>{c}));
    EXPECT_EQ(NoteListActions::secondaryClickTargets({a}, a), (QSet<QUuid>{a}));
    EXPECT_EQ(NoteListActions::secondaryClickTargets({}, a), (QSet<QUuid>{a}));

    Window w;
    const QUuid first = w.noteID(w.work, 0), second = w.noteID(w.work, 1);
    // `choosingMoveDestination` starts out true, as if left over from an earlier menu, so that its
    // reset by the click can be seen.
    w.controller->edit([&](ContentState &s) {
        s.selectedNotes = {first, second};
        s.choosingMoveDestination = true;
    });
    NoteListActions::secondaryClick(*w.controller, second, w.work.id);
    EXPECT_EQ(w.state().contextualNoteID, second);
    EXPECT_EQ(w.state().contextualNoteIDs, (QSet<QUuid>{first, second}));
    EXPECT_EQ(w.state().contextualNoteSourceSpaceID, w.work.id);
    EXPECT_FALSE(w.state().choosingMoveDestination);
    EXPECT_EQ(w.state().selectedNotes, (QSet<QUuid>{first, second})) << "the selection is left alone";
}

// The first argument tells whether a search is shown and the second whether the overview is. All
// four combinations are checked, so the order of precedence is complete.
TEST(HeaderRulesTest, VariantsAndChips)
{
    EXPECT_EQ(headerVariant(true, true), HeaderVariant::search) << "search beats the overview";
    EXPECT_EQ(headerVariant(true, false), HeaderVariant::search);
    EXPECT_EQ(headerVariant(false, true), HeaderVariant::spaceOverview);
    EXPECT_EQ(headerVariant(false, false), HeaderVariant::space);

    const QList<FilterChipLook> chips = filterChips(SearchFilter::links);
    QStringList titles, names;
    // One chip is selected and the others are not, so both looks are checked in the same pass. The
    // font size is the same for either, so selecting a chip changes its weight but not its size.
    for (const FilterChipLook &chip : chips) {
        titles << chip.title;
        names << chip.accessibleName;
        EXPECT_EQ(chip.selected, chip.filter == SearchFilter::links);
        EXPECT_DOUBLE_EQ(chip.fillOpacity, chip.selected ? 0.12 : 0.045);
        EXPECT_DOUBLE_EQ(chip.borderOpacity, chip.selected ? 0.14 : 0.06);
        EXPECT_EQ(chip.mediumWeight, chip.selected);
        EXPECT_NEAR(chip.fontSize, 9.53, 0.01);
    }
    EXPECT_EQ(titles, (QStringList{"All", "Tasks", "Links", "Images"}));
    EXPECT_EQ(names, (QStringList{"Show all notes", "Show tasks notes", "Show links notes", "Show images notes"}));
}

// The window's one gesture reads the pull for the list: the list itself keeps no tracker of its own.
TEST(PullToCreateTest, PullSequences)
{
    using Phase = ScrollInput::Phase;
    // The defaults describe a plain wheel event on a list at its top, so a row states just what
    // differs. A positive `dy` pulls down.
    struct Step {
        double dy;
        double dx = 0;
        Phase phase = Phase::none;
        bool atTop = true;
        int advanceMs = 0;  // virtual time after the event
    };
    struct Row {
        const char *name;
        QList<Step> steps;
        QList<bool> consumed;
        QStringList reports;  // "distance/ended"
    };
    // The pause is read from the gesture itself, so the row about the slow wheel waits one
    // millisecond less and then exactly that long, whatever the value is.
    const int quiet = SwipeGesture::wheelPauseMs;
    // While pulling, the distance reported is the sum of the deltas less the 14 points that pass
    // through: 163 gives 149 and one more gives 150. The report that ends a pull carries the whole
    // sum instead, so 30 shows as 16 first and as 30 at the end. A pull that was accepted still
    // consumes events but reports nothing more, not even its end.
    const QList<Row> rows{
        {"the first 14 points pass through", {{7}, {7}, {1}}, {false, false, true}, {"1/0"}},
        {"149 is declined and 150 accepted, then nothing more", {{163}, {1}, {5, 0, Phase::none, true, 150}},
         {true, true, true}, {"149/0", "150/0"}},
        {"lifting the fingers reports the whole distance", {{30}, {0, 0, Phase::ended}}, {true, true}, {"16/0", "30/1"}},
        {"a list scrolled down scrolls", {{30, 0, Phase::none, false}}, {false}, {}},
        {"a list at its top pulls", {{30, 0, Phase::none, true}}, {true}, {"16/0"}},
        {"scrolling back up neither shrinks nor scrolls", {{30}, {-20}}, {true, true}, {"16/0"}},
        {"diagonal scrolling passes", {{10, 10}}, {false}, {}},
        {"a slow wheel goes on, a pause ends it", {{20, 0, Phase::none, true, quiet - 1}, {10, 0, Phase::none, true, quiet}},
         {true, true}, {"6/0", "16/0", "30/1"}},
    };
    for (const Row &row : rows) {
        FakeScheduler scheduler;
        QStringList reports;
        // The empty second argument leaves out the swipe between spaces. The pull callback answers
        // true to accept the pull; false at 149 means go on, so the next event is reported again.
        SwipeGesture gesture(scheduler, {}, [&](double distance, bool ended) {
            reports << QStringLiteral("%1/%2").arg(distance).arg(int(ended));
            return !ended && distance >= 150;
        });
        gesture.setPullEnabled(true);
        QList<bool> consumed;
        for (const Step &step : row.steps) {
            ScrollInput event;
            event.deltaY = step.dy;
            event.deltaX = step.dx;
            event.phase = step.phase;
            event.atTopOfList = step.atTop;
            consumed << gesture.scroll(event);
            // Advancing after the event can run the timer that ends a wheel pull. Its report is
            // then added before the next step is sent.
            scheduler.advance(step.advanceMs);
        }
        EXPECT_EQ(consumed, row.consumed) << row.name;
        EXPECT_EQ(reports, row.reports) << row.name;
    }
}

TEST(PullToCreateTest, PullCreatesANoteThroughTheWindowAndIsOffWhileSearching)
{
    Window w;
    // The gesture runs on the window's own scheduler, so both share one virtual clock. The
    // controller's answer tells the gesture whether the pull was accepted.
    SwipeGesture gesture(w.scheduler, {}, [&](double distance, bool ended) { return w.controller->handlePullToCreate(distance, ended); });
    gesture.setPullEnabled(true);
    ScrollInput event;
    event.deltaY = 163;
    EXPECT_TRUE(gesture.scroll(event));
    EXPECT_DOUBLE_EQ(w.state().pullDistance, 149);
    EXPECT_FALSE(w.store->draftNote());
    // The same event is sent again with one point more, taking the sum to 164 and the reported
    // distance to 150. The state's distance returns to 0 because the pull has been used up.
    event.deltaY = 1;
    gesture.scroll(event);
    EXPECT_TRUE(w.store->draftNote()) << "150 creates a note";
    EXPECT_DOUBLE_EQ(w.state().pullDistance, 0);
    EXPECT_TRUE(w.haptics.played.contains(QStringLiteral("created")));

    // An accepted pull goes on consuming events, so the gesture is reset first. The next event
    // then passes through because pulling is off and not because of what came before.
    gesture.reset();
    gesture.setPullEnabled(false);
    event.deltaY = 30;
    EXPECT_FALSE(gesture.scroll(event)) << "with pull off the list scrolls";

    // The arguments are the pull distance and the width. The indicator is 32 wide and centred, so
    // its left edge is at (300 - 32) / 2 = 134.
    const PullIndicatorGeometry rest = PullIndicatorGeometry::at(0, 300);
    EXPECT_DOUBLE_EQ(rest.scale, 0.82);
    EXPECT_EQ(rest.opacity, 0);
    EXPECT_EQ(rest.arcDegrees, 0);
    EXPECT_EQ(rest.frame, QRectF(134, 5, 32, 32));
    // A distance of 200 is past the 150 that creates a note. The arc stops at a full circle and
    // the scale at 1 instead of growing on with the pull.
    const PullIndicatorGeometry full = PullIndicatorGeometry::at(200, 300);
    EXPECT_DOUBLE_EQ(full.scale, 1);
    EXPECT_EQ(full.arcDegrees, 360);
    EXPECT_TRUE(full.plusInAccent);
    EXPECT_FALSE(PullIndicatorGeometry::at(149, 300).plusInAccent);
}

// A note's indicators, its thumbnails and its search results are worked out separately, and this
// follows the same two notes through all three.
TEST(NoteStoreIndicatorsTest, FiltersReadIndicatorsAndResultsTellATextMatch)
{
    RichText::AttributedString rich(QStringLiteral("Scan"));
    RichText::Attachment attachment;
    attachment.fileName = QStringLiteral("scan.png");
    // The file name is that of an image but the bytes cannot be decoded as one. The note still
    // counts as having an image, while the thumbnail count stays at 0.
    attachment.contents = QByteArray("these bytes are no image");
    rich.append(RichText::AttributedString::fromAttachment(attachment));
    RichText::AttributedString onlyImage = RichText::AttributedString::fromAttachment(attachment);
    QUuid scanID, imageOnlyID;
    Window w([&](Library &library) {
        Note scan = Note::make(QUuid::createUuid(), Timestamp{5});
        scan.text = rich.string();
        scan.richText = RichText::writeRtfd(rich);
        scanID = scan.id;
        Note image = Note::make(QUuid::createUuid(), Timestamp{4});
        image.text = onlyImage.string();
        image.richText = RichText::writeRtfd(onlyImage);
        imageOnlyID = image.id;
        library.spaces[0].notes.append(scan);
        library.spaces[0].notes.append(image);
    });
    // The two notes are added behind the three that the work space starts with, so the first of
    // them is at index 3. The assertion checks this before anything relies on it.
    const Note &scan = w.store->currentSpace().notes[3];
    ASSERT_EQ(scan.id, scanID);
    const NoteContentIndicators indicators = w.store->contentIndicators(scan);
    EXPECT_TRUE(indicators.hasImage);
    EXPECT_EQ(w.store->cardPresentation(scan).indicators, indicators);
    EXPECT_EQ(w.store->cardPresentation(scan).imagePreviews.count, 0) << "no thumbnail of bytes that are no image";
    // An empty query with the images filter lists the notes that hold an image. Both are expected,
    // though neither could give a thumbnail.
    QList<QUuid> found;
    for (const SearchNoteResult result : w.store->searchResults(QString(), SearchFilter::images))
        found << result.id();
    EXPECT_EQ(found, (QList<QUuid>{scanID, imageOnlyID}));

    // The image-only note has no typed text, so the word can match its title but not its text.
    // Without a match in the text there is nothing to cut an excerpt from.
    const SearchResults byTitle = w.store->searchResults(QStringLiteral("image"), SearchFilter::all);
    ASSERT_EQ(byTitle.size(), 1);
    EXPECT_EQ(byTitle[0].id(), imageOnlyID);
    EXPECT_FALSE(byTitle[0].matchedText) << "found by its title only: the plain layout";
    SearchResultsCache cache;
    // `count` sets the query and filter that `entry` and `excerpt` then read from, as those two
    // take just a position. It has to be called again before the entries of another query are
    // read.
    ASSERT_EQ(cache.count(*w.store, QStringLiteral("image"), SearchFilter::all), 1);
    EXPECT_FALSE(cache.entry(*w.store, 0).hasExcerpt);
    EXPECT_EQ(NoteListContent::searchItem(cache.entry(*w.store, 0), 0, true).layout, CardLayoutKind::plain);
    ASSERT_EQ(cache.count(*w.store, QStringLiteral("ALPHA"), SearchFilter::all), 1);
    EXPECT_TRUE(cache.entry(*w.store, 0).hasExcerpt);
    // The excerpt shows the note's own lower case letters, not the capitals of the query.
    EXPECT_EQ(cache.excerpt(*w.store, 0), (QList<Segment>{{QStringLiteral("alpha"), true}}));
}

// A moved card is laid out at its new place at once and drawn with an offset that fades to 0.
// Moving down by 50 therefore starts at -50, so the card seems to leave from where it was.
TEST(ItemAnimatorTest, MovedItemsSlideFromWhereTheyWere)
{
    FakeScheduler scheduler;
    ItemAnimator animator(scheduler);
    const NoteListItem item = card(CardLayoutKind::plain);
    animator.sync(0, {}, {item});
    animator.moved(item.identity(), 50);
    EXPECT_DOUBLE_EQ(animator.look(item.identity()).offsetY, -50) << "drawn where it was";
    EXPECT_TRUE(animator.isAnimating());
    scheduler.advance(100);
    const double midway = animator.look(item.identity()).offsetY;
    EXPECT_GT(midway, -50);
    EXPECT_LT(midway, 0);
    scheduler.advance(2000);
    EXPECT_NEAR(animator.look(item.identity()).offsetY, 0, 0.1);
    animator.setReduceMotion(true);
    // Under Reduce Motion the same move leaves no offset behind, with no time advanced before the
    // check.
    animator.moved(item.identity(), 50);
    EXPECT_NEAR(animator.look(item.identity()).offsetY, 0, 0.1) << "at once under Reduce Motion";
}
