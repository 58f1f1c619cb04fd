/*
 * Checks the pure rules behind the note editor's decorations: where a checklist item moves when
 * ticked, the shapes drawn behind and beside text, the slash menu's layout and key handling, and
 * the alpha and colours text is drawn with. Expected values are mostly written out as numbers in
 * case tables, so a change to a margin or limit in the code under test shows up here as a changed
 * figure. The checklist tests share three helpers: one builds styled text from a short notation,
 * one turns it back, and one finds an item's box, so before and after can be compared as plain
 * strings. The slash menu tests build a new layout for each selection, since the scroll position
 * follows from the chosen row alone.
 */
#include "EditorTestSupport.h"

#include "Inkbay/Editor/Core/ChecklistMove.h"
#include "Inkbay/Editor/Core/ChecklistToggle.h"
#include "Inkbay/Editor/Core/ContentOpacity.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Core/EditorDecorationGeometry.h"
#include "Inkbay/Editor/Core/EditorTypography.h"
#include "Inkbay/Editor/Core/SlashMenuLayout.h"
#include "Inkbay/Library/ChecklistAttachment.h"
#include "TableRows.h"

#include <QtGlobal>

namespace EditorTest {

namespace G = EditorDecorationGeometry;


// ---- moving a ticked or unticked checklist item ----

namespace {
// "[ ]" and "[x]" stand for open and ticked boxes; everything else is plain text.
AttributedString checklist(const QString &notation)
{
    // Three notation characters become a single attachment character, so positions in the notation
    // are not positions in the result. "[ ]A\n" is five characters long here but gives a string of
    // three, with the box at 0 and A at 1.
    AttributedString s;
    for (qsizetype i = 0; i < notation.size();) {
        // Near the end of the notation mid() returns fewer than three characters, which simply
        // fails to match, so the at(i + 1) below is reached with that character present.
        if (notation.mid(i, 3) == QLatin1String("[ ]") || notation.mid(i, 3) == QLatin1String("[x]")) {
            const bool checked = notation.at(i + 1) == u'x';
            s.append(AttributedString(QString(QChar(AttachmentCharacter)), ChecklistAttachment::attributes(checked, 13, 10, body())));
            i += 3;
        } else {
            s.append(QString(notation.at(i)), body());
            ++i;
        }
    }
    return s;
}

// The reverse of checklist(). A box is recognised by its attributes and not by its character, so a
// text marker prints as itself and shows up as a difference if a toggle failed to style it into a
// box.
QString notation(const AttributedString &s)
{
    QString out;
    for (qsizetype i = 0; i < s.length(); ++i) {
        const Attributes a = s.attributesAt(i);
        if (ChecklistAttachment::isChecklistBox(a))
            out += ChecklistAttachment::isChecked(a) ? QStringLiteral("[x]") : QStringLiteral("[ ]");
        else
            out += s.string().at(i);
    }
    return out;
}

// The marker location of the item whose text starts with `item`.
qsizetype markerOf(const AttributedString &s, const QString &item)
{
    // The match is on the start of the text right after a box, and the first hit wins, so items in
    // one case need distinct beginnings. The bound leaves out a box that is the last character,
    // since no text follows it.
    for (qsizetype i = 0; i + 1 < s.length(); ++i)
        if (ChecklistAttachment::isChecklistBox(s.attributesAt(i)) && s.string().mid(i + 1, item.size()) == item)
            return i;
    // An item that isn't there gives -1, which no returned box location should equal.
    return -1;
}
}  // namespace

TEST(ChecklistMove, TickedItemsGoBelowTheirSiblingsAndUntickedOnesAboveTheFirstTicked)
{
    // One row of the move table. The box already carries its new state in `before`, because the
    // move under test reorders lines and does not tick anything itself.
    struct Case {
        const char *name;
        QString before;  // the toggled item already shows its new state
        QString item;
        bool checked;
        QString after;   // empty: nothing moves
    };
    // Siblings are neighbouring box lines at the same indentation, and deeper lines travel with
    // their parent. In the first row A takes its tabbed line "a" along past B and C. A shallower
    // line or a line without a box ends the group, so an item cannot cross it. The last two rows
    // have no final line break, and the result must not gain or lose one when the last line
    // changes.
    const Case cases[] = {
        {"first of three, with its sub-item", QStringLiteral("[x]A\n\t[ ]a\n[ ]B\n[ ]C\n"), QStringLiteral("A"), true,
         QStringLiteral("[ ]B\n[ ]C\n[x]A\n\t[ ]a\n")},
        {"unticked again while the others are open stays", QStringLiteral("[ ]B\n[ ]C\n[ ]A\n"), QStringLiteral("A"), false, QString()},
        {"unticked last goes between open and ticked", QStringLiteral("[ ]A\n[x]B\n[ ]C\n"), QStringLiteral("C"), false,
         QStringLiteral("[ ]A\n[ ]C\n[x]B\n")},
        {"last open sibling goes below the ticked ones", QStringLiteral("[x]A\n[x]B\n[x]C\n"), QStringLiteral("A"), true,
         QStringLiteral("[x]B\n[x]C\n[x]A\n")},
        {"a single item never moves", QStringLiteral("[x]A\nplain\n"), QStringLiteral("A"), true, QString()},
        {"only sub-items at its depth never moves", QStringLiteral("[ ]A\n\t[x]a\n[ ]B\n"), QStringLiteral("a"), true, QString()},
        {"the group ends at a shallower line", QStringLiteral("[ ]P\n\t[x]a\n\t[ ]b\n[ ]Q\n"), QStringLiteral("a"), true,
         QStringLiteral("[ ]P\n\t[ ]b\n\t[x]a\n[ ]Q\n")},
        {"the group ends at a line without a box", QStringLiteral("[x]A\n[ ]B\nbody\n[ ]C\n"), QStringLiteral("A"), true,
         QStringLiteral("[ ]B\n[x]A\nbody\n[ ]C\n")},
        {"no final line break is kept", QStringLiteral("[x]A\n[ ]B"), QStringLiteral("A"), true, QStringLiteral("[ ]B\n[x]A")},
        {"the last line moves up without its missing break", QStringLiteral("[ ]A\n[x]B\n[ ]C"), QStringLiteral("C"), false,
         QStringLiteral("[ ]A\n[ ]C\n[x]B")},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        AttributedString value = checklist(c.before);
        AttributedStringText text(value);
        // The text object works on `value`, so the edit is read back from there. The marker is
        // looked up before the call because its location goes stale once lines are reordered.
        const auto moved = NoteListPresentation::moveChecklistItem(text, markerOf(value, c.item), c.checked);
        // When nothing moves, the empty answer is not enough: the text must also be unchanged.
        if (c.after.isEmpty()) {
            EXPECT_FALSE(moved.has_value());
            EXPECT_EQ(notation(value), c.before);
            return;
        }
        // Stops this row before the optional is dereferenced below.
        ASSERT_TRUE(moved.has_value());
        EXPECT_EQ(notation(value), c.after);
        // In the first row A's box starts at 0. After the move "B" and "C" with their boxes and
        // line breaks take three characters each, so the returned location must be 6.
        EXPECT_EQ(*moved, markerOf(value, c.item)) << "the returned location is the item's box";
    });
}

TEST(ChecklistToggle, AClickTicksOrUnticksTheBoxOrTextMarkerOfItsLine)
{
    using Kind = ChecklistToggle::Target::Kind;
    // One row of the click table. `moves` is passed to the toggle as the request to reorder and is
    // also the expectation that a new location comes back, so it may be true only for a row where
    // the item really changes place.
    struct Case {
        const char *name;
        QString before;
        QString clickAt;  // the click lands on the first character of this text, plus `offset`
        qsizetype offset;
        bool moves;
        std::optional<Kind> kind;  // none: the click ticks nothing
        QString after;  // a text marker, once toggled, is styled into a box
        QString actionName;
    };
    const Case cases[] = {
        {"a box ticks where it is", QStringLiteral("[ ]A\n[ ]B\n"), QStringLiteral("A"), -1, false, Kind::box,
         QStringLiteral("[x]A\n[ ]B\n"), QStringLiteral("Tick")},
        {"a ticked box goes below its open siblings", QStringLiteral("[ ]A\n[ ]B\n"), QStringLiteral("A"), -1, true, Kind::box,
         QStringLiteral("[ ]B\n[x]A\n"), QStringLiteral("Tick")},
        {"any click in a box's line names the box", QStringLiteral("[x]Apples\n"), QStringLiteral("ples"), 0, false, Kind::box,
         QStringLiteral("[ ]Apples\n"), QStringLiteral("Untick")},
        {"an indented box", QStringLiteral("[ ]P\n\t[ ]a\n"), QStringLiteral("a"), -1, false, Kind::box,
         QStringLiteral("[ ]P\n\t[x]a\n"), QStringLiteral("Tick")},
        {"an open text marker", QStringLiteral("note\n\u2610 milk"), QStringLiteral("\u2610"), 0, false, Kind::textMarker,
         QStringLiteral("note\n[x] milk"), QStringLiteral("Tick")},
        {"right after a ticked text marker", QStringLiteral("\u2611 milk\n"), QStringLiteral("\u2611"), 1, false, Kind::textMarker,
         QStringLiteral("[ ] milk\n"), QStringLiteral("Untick")},
        {"a text marker's item text is not the marker", QStringLiteral("\u2610 milk"), QStringLiteral("milk"), 1, false, std::nullopt,
         QString(), QString()},
        {"a bullet is not a box", QStringLiteral("\u2022 milk"), QStringLiteral("\u2022"), 0, false, std::nullopt, QString(), QString()},
        {"body text", QStringLiteral("plain\n[ ]A"), QStringLiteral("plain"), 2, false, std::nullopt, QString(), QString()},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        AttributedString value = checklist(c.before);
        AttributedStringText text(value);
        // An offset of -1 from the item's text lands on its box, because the box is one character.
        // The text to find must occur in the row, and the first occurrence is used.
        const qsizetype index = value.string().indexOf(c.clickAt) + c.offset;
        const auto target = ChecklistToggle::targetAt(text, index);
        // Both optionals are dereferenced further down, so a mismatch has to end the row here.
        ASSERT_EQ(target.has_value(), c.kind.has_value());
        if (!target)
            return;
        EXPECT_EQ(target->kind, *c.kind);
        // The action is named for the change about to happen, so an open box gives "Tick". It is
        // asked for before apply() changes the text.
        EXPECT_EQ(ChecklistToggle::actionName(*target), c.actionName);
        const auto moved = ChecklistToggle::apply(text, *target, appearance(15), c.moves);
        EXPECT_EQ(notation(value), c.after);
        // A toggle in place returns no location even though the text did change, so an empty
        // answer does not mean the click failed.
        EXPECT_EQ(moved.has_value(), c.moves);
        if (moved) {
            // The item is written as A because the one row that moves uses A. Another moving row
            // with a different item would need its own name here.
            EXPECT_EQ(*moved, markerOf(value, QStringLiteral("A"))) << "the answer is the moved box";
        }
    });
}

// ---- geometry ----

TEST(DecorationGeometry, ChecklistBoxesFollowTheNoteSize)
{
    // One note font size with the box side, corner radius and tick width expected from it.
    struct Case {
        qint64 fontSize;
        double side, radius, tick;
    };
    // The side stops shrinking at 10, so sizes 10 and 8 give the same box. The radii fit 0.23 of
    // the side (13 gives 2.99). The tick fits a tenth of the side but not less than 1.2: 13 gives
    // 1.3, while 10 would give 1.0 and is raised.
    for (const Case &c : {Case{14, 13, 2.99, 1.3}, Case{10, 10, 2.3, 1.2}, Case{8, 10, 2.3, 1.2}}) {
        SCOPED_TRACE(c.fontSize);
        const EditorTypography::ListMetrics metrics(appearance(c.fontSize));
        EXPECT_DOUBLE_EQ(metrics.checkboxSide, c.side);
        const G::ChecklistBox box = G::checklistBox(QRectF(0, 0, metrics.checkboxSide, metrics.checkboxSide), metrics.checkboxSide);
        EXPECT_NEAR(box.cornerRadius, c.radius, 1e-9);
        EXPECT_NEAR(box.tickWidth, c.tick, 1e-9);
        // The drawn box is inset by 0.6 on all four sides, so a side of 13 leaves 11.8 for the
        // outline rectangle.
        EXPECT_EQ(box.box, QRectF(0.6, 0.6, c.side - 1.2, c.side - 1.2));
    }
    // The box's centre sits half the cap height above the baseline.
    EXPECT_DOUBLE_EQ(G::checklistBaselineOffset(13, 10), -1.5);
}

TEST(DecorationGeometry, TheTickHasOneShapeWhicheverWayTheAxisPoints)
{
    // The rectangle lies away from the origin, with its centre at y 26, so mirroring about zero
    // instead of about the rectangle's middle would fail the comparison below.
    const QRectF r(10, 20, 12, 12);
    const auto flipped = G::checkmarkPoints(r, true);
    const auto unflipped = G::checkmarkPoints(r, false);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(flipped[i].x(), unflipped[i].x());
        // Mirrored about the middle: the same picture once the axis is turned.
        EXPECT_NEAR(flipped[i].y() - r.center().y(), -(unflipped[i].y() - r.center().y()), 1e-9);
    }
    // On screen (y down): down to the middle point, then up to the right.
    EXPECT_GT(flipped[1].y(), flipped[0].y());
    EXPECT_LT(flipped[2].y(), flipped[1].y());
    EXPECT_GT(flipped[2].x(), flipped[1].x());
}

TEST(DecorationGeometry, HitRectangleStopsTwoBeforeTheItemText)
{
    const QRectF glyph(10, 10, 13, 13);
    // A gap of 6: the text starts 6 after the box; the rectangle ends 4 after it, not 5.
    const QRectF hit = G::checklistHitRect(glyph, glyph.right() + 6);
    // The box spans 10 to 23. The target reaches 5 further left to 5, and 4 further up and down to
    // 6 and 27. On the right the text starts at 29, and stopping 2 short of it gives 27, hence a
    // width of 22.
    EXPECT_EQ(hit, QRectF(5, 6, 22, 21));
    // No room at all: zero wide, never negative.
    EXPECT_EQ(G::checklistHitRect(glyph, 0).width(), 0);
}

TEST(DecorationGeometry, BulletsByDepth)
{
    using S = G::BulletShape;
    // The three shapes repeat, so depth 3 starts again with the disc.
    const S expected[] = {S::disc, S::ring, S::square, S::disc, S::ring};
    for (int depth = 0; depth < 5; ++depth)
        EXPECT_EQ(G::bulletShape(depth), expected[depth]) << depth;
    // Centred on the marker's advance and half the cap height above the baseline.
    const QRectF frame = G::bulletFrame(100, 8, 50, 10, 4.48);
    // The marker starts at 100 and advances 8, so its centre is 104. Vertically the baseline 50
    // less half the cap height of 10 gives 45.
    EXPECT_DOUBLE_EQ(frame.center().x(), 104);
    EXPECT_DOUBLE_EQ(frame.center().y(), 45);
    // The line width grows with the font size but has a floor: 15 gives 0.9, and at the same ratio
    // 10 would give 0.6, which is raised to 0.8.
    EXPECT_DOUBLE_EQ(G::ringLineWidth(15), 0.9);
    EXPECT_DOUBLE_EQ(G::ringLineWidth(10), 0.8);
}

TEST(DecorationGeometry, TextInsetCentresTheTextButKeepsTwelve)
{
    // `current` is the inset in force before the call. It matters to the result when there is no
    // maximum width or when the new value would barely differ.
    struct Case {
        double width;
        std::optional<double> maximum;
        double current, expected;
    };
    // 800 wide with a maximum of 600 leaves 100 on either side. At 610 the halves are 5, so the
    // minimum of 12 applies. Without a maximum the current 20 stays. At 800.8 the exact half is
    // 100.4 but 100 is expected, so a change below a point causes no shift, while 802 gives 101
    // and does replace 100.
    const Case cases[] = {{800, 600, 12, 100}, {610, 600, 100, 12}, {800, std::nullopt, 20, 20}, {800.8, 600, 100, 100}, {802, 600, 100, 101}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(G::horizontalInset(c.width, c.maximum, c.current), c.expected) << c.width;
}

TEST(DecorationGeometry, QuoteBarsSpanTheInkOfTheirFirstAndLastLines)
{
    // The ink rectangle is relative to the baseline: baseline 20 with a top of -11 gives 9. The
    // second box has no ink, so it runs from 60 - 10 = 50 to 60 + 3 = 63.
    const G::InkBox first = G::inkBox(20, QRectF(0, -11, 80, 14), 10, 3);
    const G::InkBox last = G::inkBox(60, std::nullopt, 10, 3);  // an empty line: cap height and descent
    EXPECT_DOUBLE_EQ(first.top, 9);
    EXPECT_DOUBLE_EQ(last.top, 50);
    EXPECT_DOUBLE_EQ(last.bottom, 63);
    // The bar starts at 12 + 20 = 32 and runs from the first line's top at 9 to the last line's
    // bottom at 63, a height of 54.
    const QRectF bar = G::quoteBar(12, 20, first, last);
    EXPECT_EQ(bar, QRectF(32, 9, 3, 54));
    // The surface goes 5 left of the bar and 10 above and below it, then fills to the right edge
    // at 400: 400 - 27 = 373. Its top may be negative, as here.
    EXPECT_EQ(G::quoteSurface(bar, 400), QRectF(27, -1, 373, 74));
    // The line stays 4 inside both ends, from 16 to 384. Its bounds reach 2 above and below y 30,
    // so the area is taller than the line itself.
    const G::DividerLine line = G::dividerLine(30, 12, 388);
    EXPECT_EQ(line.from, QPointF(16, 30));
    EXPECT_EQ(line.to, QPointF(384, 30));
    EXPECT_EQ(line.bounds, QRectF(16, 28, 368, 4));
}

TEST(DecorationGeometry, ChipSurfaceAndIcon)
{
    // With the baseline at 16, cap height 10 and descent 3, the ink runs from 6 to 19. Adding 3
    // above and below gives 3 to 22, a height of 19, and 2 on either side widens 100 to 104. The
    // 20-high line rectangle does not set the height.
    const QRectF surface = G::chipSurface(QRectF(50, 0, 100, 20), 16, 10, 3);
    EXPECT_EQ(surface, QRectF(48, 3, 104, 19));
    const QRectF icon = G::chipIcon(surface, 20);
    EXPECT_DOUBLE_EQ(icon.width(), 17);
    EXPECT_DOUBLE_EQ(icon.left(), 51);
    EXPECT_DOUBLE_EQ(icon.center().y(), surface.center().y());
}

TEST(DecorationGeometry, CodeCardsFromTextRectangles)
{
    G::CodeCard card;
    // Left is 36 - 12 = 24 and right is 400 - 3 = 397, so the width is 373. The top is 46 above
    // the text at 100 and the bottom 8 below its end at 160, which gives 54 to 168.
    card.outline = G::codeCardOutline(QRectF(20, 100, 300, 60), 36, 20, 400);
    EXPECT_EQ(card.outline, QRectF(24, 54, 373, 114));
    // Never less than 3 right of the origin, never narrower than 72.
    EXPECT_DOUBLE_EQ(G::codeCardOutline(QRectF(20, 100, 10, 20), 20, 20, 50).left(), 23);
    // Left 23 and right 47 would leave a width of 24, which is raised to 72 even though the card
    // then passes the right edge it was given.
    EXPECT_DOUBLE_EQ(G::codeCardOutline(QRectF(20, 100, 10, 20), 20, 20, 50).width(), 72);

    // The same card is used in both passes and afterwards. Five must come last, because the checks
    // after the loop read the fold control that pass leaves behind.
    for (const int lines : {4, 5}) {
        card.lineCount = lines;
        G::placeCodeControls(card, false);
        // The copy control sits 7 in from the card's right edge and top: 397 - 7 - 26 = 364 and 54
        // + 7 = 61. The fold control comes 4 to its left, at 364 - 4 - 26 = 334.
        EXPECT_EQ(card.copyControl, QRectF(364, 61, 26, 26));
        EXPECT_EQ(card.foldControl.has_value(), lines >= 5) << lines;
        EXPECT_FALSE(card.showMoreControl.has_value());
    }
    EXPECT_EQ(*card.foldControl, QRectF(334, 61, 26, 26));
    // With true as the second argument the card also gets its show-more control, which is absent
    // in both passes above.
    G::placeCodeControls(card, true);
    ASSERT_TRUE(card.showMoreControl.has_value());
    // The control is centred on the card: 24 + 186.5 - 105 = 105.5. It starts 36 above the card's
    // bottom at 168, so with a height of 27 it leaves 9 below.
    EXPECT_EQ(*card.showMoreControl, QRectF(24 + 373 / 2.0 - 105, 168 - 36, 210, 27));
}

TEST(DecorationGeometry, CodeTransitionEasesOverTwentyTwoHundredths)
{
    const QRectF from(0, 0, 100, 100);
    const QRectF to(0, 0, 100, 200);
    EXPECT_EQ(G::transitionOutline(from, to, 0), from);
    // Half the time gives half the change, so the height is 150. The curve is symmetric, which
    // means this point alone can't tell easing from a straight line.
    EXPECT_EQ(G::transitionOutline(from, to, 0.11), QRectF(0, 0, 100, 150));
    EXPECT_EQ(G::transitionOutline(from, to, 0.22), to);
    EXPECT_EQ(G::transitionOutline(from, to, 1.0), to);
    // A quarter of the time, t = 0.25, separates the two: 3t² - 2t³ = 0.1875 - 0.03125 = 0.15625,
    // where a straight line would give 0.25.
    EXPECT_NEAR(G::transitionFraction(0.055), 0.15625, 1e-12);
}

TEST(DecorationGeometry, CodeHeaderInsetKeepsTheEditorsOwnPart)
{
    // Added to an inset of 20, then removed after the editor changed its part to 30.
    EXPECT_DOUBLE_EQ(G::topInsetWithCodeHeader(20, 0, 46), 66);
    // The arguments are the current inset, the header part already in it and the header part
    // wanted. The result is 76 - 46 + 0 = 30, so the inset must be passed together with the header
    // height that was really added to it.
    EXPECT_DOUBLE_EQ(G::topInsetWithCodeHeader(76, 46, 0), 30);
    EXPECT_DOUBLE_EQ(G::topInsetWithCodeHeader(0, 0, 0), 0);
}

// ---- the slash menu's layout and rules ----

// The menu stays inside the panel: under the "/" where it fits there, above it where the panel ends
// first (though the screen goes on), pushed left from the panel's right edge, covering the line where
// neither side has room, and inside the part of a panel the screen shows.
TEST(SlashMenuLayout, ThePlaceStaysInsideThePanel)
{
    const QRect screen(0, 0, 1920, 1080);
    const QSize oneRow(int(SlashMenuLayout::menuWidth), int(SlashMenuLayout::popoverHeight(SlashCommandMenuModel::Page::main, 1)));
    const QSize full(int(SlashMenuLayout::menuWidth), int(SlashMenuLayout::maximumHeight));
    // The expected rectangles below are written for a height of 78, so a change to the one-row
    // height stops the test here instead of failing in every placement.
    ASSERT_EQ(oneRow.height(), 78);
    struct Case {
        const char *name;
        QRect panel;
        QRect line;
        QSize menu;
        QRect expected;
    };
    // The gap between line and menu is 4. Under the line: 200 + 18 + 4 = 222. Above it: 640 - 4 -
    // 78 = 558, since 662 + 78 passes the panel's end at 700. At the right edge: 500 - 244 = 256.
    // With no room on either side, the 310-high menu is set against the panel's bottom: 420 - 310
    // = 110. In the last row the screen's end at 1080 takes the place of the panel's end at 1500.
    const Case cases[] = {
        {"room under the line", QRect(100, 100, 400, 600), QRect(150, 200, 2, 18), oneRow, QRect(150, 222, 244, 78)},
        {"the panel ends under the line", QRect(100, 100, 400, 600), QRect(150, 640, 2, 18), oneRow, QRect(150, 558, 244, 78)},
        {"the line near the panel's right edge", QRect(100, 100, 400, 600), QRect(480, 200, 2, 18), oneRow, QRect(256, 222, 244, 78)},
        {"no room on either side", QRect(100, 100, 400, 320), QRect(150, 250, 2, 18), full, QRect(150, 110, 244, 310)},
        {"the panel partly below the screen", QRect(100, 900, 400, 600), QRect(150, 1040, 2, 18), oneRow, QRect(150, 958, 244, 78)},
    };
    for (const Case &c : cases) {
        const QRect placed = SlashMenuLayout::placement(c.line, c.menu, c.panel, screen);
        EXPECT_EQ(placed, c.expected) << c.name;
        // Checked apart from the exact rectangle, so a new row with a wrongly written expectation
        // outside the visible part of the panel is caught too.
        EXPECT_TRUE(c.panel.intersected(screen).contains(placed)) << c.name;
    }
}

// The choices the menu's model offers on a page for a filter.
static QList<NoteBlockCommand> slashChoices(SlashCommandMenuModel::Page page, const QString &query)
{
    // A new model per call keeps the page and filter of one case from leaking into the next.
    SlashCommandMenuModel model;
    model.setPage(page);
    model.setQuery(query);
    return model.choices();
}

TEST(SlashMenuLayout, PagesAndQueries)
{
    using Page = SlashCommandMenuModel::Page;
    using C = NoteBlockCommand;
    // A negative `height` means it is worked out from the number of choices. `disclosed` lists, in
    // row order, the commands expected to show that they lead to a further page.
    struct Case {
        const char *name;
        Page page;
        QString query;
        QString header;
        bool separator;
        double height;
        QList<C> disclosed;
    };
    // A row takes 47, with 30 around the rows on the main page and 44 on the other two. "copy"
    // matches one row: 47 + 30 = 77, raised to the minimum of 78. No match has its own height of
    // 102, which the row formula would not give.
    const Case cases[] = {
        {"main, no filter", Page::main, QString(), QStringLiteral("Turn into"), true, 310, {C::heading, C::list}},
        {"main, filter", Page::main, QStringLiteral("co"), QStringLiteral("Turn into"), false, -1, {}},
        {"copy mode matches but no separator", Page::main, QStringLiteral("copy"), QStringLiteral("Turn into"), false, 78, {}},
        {"headings", Page::headings, QString(), QStringLiteral("Heading size"), false, 3 * 47 + 44, {}},
        {"lists", Page::lists, QString(), QStringLiteral("List type"), false, 2 * 47 + 44, {}},
        {"nothing matches", Page::main, QStringLiteral("xyz"), QStringLiteral("Turn into"), false, 102, {}},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        const QList<C> choices = slashChoices(c.page, c.query);
        const SlashMenuLayout layout = SlashMenuLayout::make(c.page, c.query, choices, 0);
        EXPECT_EQ(layout.headerText, c.header);
        EXPECT_EQ(layout.headerIsBackButton, c.page != Page::main);
        EXPECT_EQ(layout.separator.has_value(), c.separator);
        EXPECT_EQ(layout.isEmpty, choices.isEmpty());
        // The loop below indexes both lists with the same counter, so their sizes have to agree
        // first.
        ASSERT_EQ(layout.rows.size(), choices.size());
        const double expectedHeight = c.height >= 0 ? c.height : std::min(std::max(choices.size() * 47.0 + 30, 78.0), 310.0);
        EXPECT_DOUBLE_EQ(layout.height, expectedHeight);
        QList<C> disclosed;
        for (qsizetype i = 0; i < layout.rows.size(); ++i) {
            EXPECT_EQ(layout.rows[i].command, choices[i]);
            // The layouts are made with index 0, so the first row alone may be marked as selected.
            // With no matches the loop does not run.
            EXPECT_EQ(layout.rows[i].selected, i == 0);
            EXPECT_LE(layout.rows[i].frame.right(), SlashMenuLayout::menuWidth);
            if (layout.rows[i].showsDisclosure)
                disclosed.append(layout.rows[i].command);
        }
        EXPECT_EQ(disclosed, c.disclosed);
        EXPECT_LE(layout.header.right(), SlashMenuLayout::menuWidth);
    });
    // The separator sits right above Copy Mode.
    const SlashMenuLayout main = SlashMenuLayout::make(SlashCommandMenuModel::Page::main, QString(), NoteBlockCommands::mainPage(), 0);
    const auto copyRow = std::find_if(main.rows.begin(), main.rows.end(), [](const auto &r) { return r.command == C::copyMode; });
    // The iterator is dereferenced next, and the row before it is read too, so Copy Mode must be
    // present and must not be the first row.
    ASSERT_NE(copyRow, main.rows.end());
    EXPECT_LT(main.separator->bottom(), copyRow->frame.top());
    EXPECT_GT(main.separator->top(), (copyRow - 1)->frame.bottom());
    // Headings: glyphs instead of symbols, the first title larger.
    const SlashMenuLayout headings = SlashMenuLayout::make(SlashCommandMenuModel::Page::headings, QString(), NoteBlockCommands::headingsPage(), 0);
    EXPECT_EQ(headings.rows[0].glyph, QStringLiteral("H1"));
    EXPECT_EQ(headings.rows[2].glyph, QStringLiteral("H3"));
    EXPECT_GT(headings.rows[0].titleSize, headings.rows[1].titleSize);
}

TEST(SlashMenuLayout, TheHighlightedRowIsAlwaysInView)
{
    const QList<NoteBlockCommand> all = NoteBlockCommands::mainPage();
    const SlashMenuLayout top = SlashMenuLayout::make(SlashCommandMenuModel::Page::main, QString(), all, 0);
    EXPECT_EQ(top.scrollOffset(), 0);
    const SlashMenuLayout bottom = SlashMenuLayout::make(SlashCommandMenuModel::Page::main, QString(), all, int(all.size()) - 1);
    const double offset = bottom.scrollOffset();
    EXPECT_GT(offset, 0);
    // Row frames are in content coordinates and do not change with scrolling. Subtracting the
    // offset gives the position in the visible menu, which is what has to fit its height.
    EXPECT_LE(bottom.rows.last().frame.bottom() - offset, bottom.height);
    // A click goes to the row drawn under it.
    const QPointF onLast(100, bottom.rows.last().frame.center().y() - offset);
    // rowAt() takes a point as seen in the menu and adds the offset itself. Passing content
    // coordinates would count the scrolling twice.
    EXPECT_EQ(bottom.rowAt(onLast), all.size() - 1);
}

// Arrowing through the whole main page: the menu scrolls by whole rows (the top row shown is never cut),
// the highlighted row is always in view, and a fade says where more rows lie.
TEST(SlashMenuLayout, ScrollsByWholeRowsAndShowsThatMoreRowsFollow)
{
    const QList<NoteBlockCommand> all = NoteBlockCommands::mainPage();
    bool scrolled = false;
    for (int selected = 0; selected < all.size(); ++selected) {
        SCOPED_TRACE(selected);
        const SlashMenuLayout layout = SlashMenuLayout::make(SlashCommandMenuModel::Page::main, QString(), all, selected);
        // Without overflow there would be nothing to scroll and the checks below would prove
        // little.
        ASSERT_GT(layout.contentHeight, layout.height) << "the main page is longer than the menu";
        const double offset = layout.scrollOffset();
        const auto &row = layout.rows[selected].frame;
        EXPECT_GE(row.top() - offset, 0);
        EXPECT_LE(row.bottom() - offset, layout.height) << "the highlighted row shows";
        if (offset > 0) {
            scrolled = true;
            // The first row that ends below the offset is the topmost one with anything showing.
            // If it were cut, its top would lie above the offset and the difference below would be
            // negative instead of one spacing.
            const auto top = std::find_if(layout.rows.begin(), layout.rows.end(), [&](const auto &r) { return r.frame.bottom() > offset; });
            ASSERT_NE(top, layout.rows.end());
            EXPECT_DOUBLE_EQ(top->frame.top() - offset, SlashMenuLayout::spacing) << "the top row shown is whole, none above it";
        }
        EXPECT_EQ(layout.continuesAbove(), offset > 0);
        // More rows follow when the last row ends below the visible area less its bottom padding.
        // Leaving out the padding would hide the cue while the last row still touches the edge.
        EXPECT_EQ(layout.continuesBelow(), layout.rows.last().frame.bottom() - offset > layout.height - SlashMenuLayout::padding);
    }
    // Makes sure the branch for a scrolled menu was entered at least once.
    EXPECT_TRUE(scrolled);
    EXPECT_TRUE(SlashMenuLayout::make(SlashCommandMenuModel::Page::main, QString(), all, 0).continuesBelow()) << "unscrolled, more rows below";
    EXPECT_FALSE(SlashMenuLayout::make(SlashCommandMenuModel::Page::main, QString(), all, int(all.size()) - 1).continuesBelow());
}

TEST(SlashMenuRules, OpeningAndClosing)
{
    struct Open {
        QString text;
        qsizetype caret;
        std::optional<qsizetype> slash;
    };
    // The slash must be the character right before the caret, and it must begin the text or follow
    // a space, tab or line break. "a /" with the caret at 3 gives 2, while "a/" gives nothing
    // because a letter comes before the slash. With the caret at 0 there is no character to look
    // at.
    for (const Open &c : {Open{QStringLiteral("/"), 1, 0}, Open{QStringLiteral("a/"), 2, std::nullopt}, Open{QStringLiteral("a /"), 3, 2},
                          Open{QStringLiteral("a\n/"), 3, 2}, Open{QStringLiteral("a\t/"), 3, 2}, Open{QStringLiteral("/"), 0, std::nullopt}})
        EXPECT_EQ(SlashMenuRules::openingSlash(c.text, c.caret), c.slash) << c.text.toStdString() << " " << c.caret;

    // One row of the check made while the menu is open. An empty `query` means there is no new
    // filter to apply, either because the menu closes or because the filter is the one already in
    // use.
    struct Check {
        const char *name;
        QString text;
        qsizetype caret;
        bool close;
        std::optional<QString> query;
    };
    const QString thirty(30, u'a');
    const Check checks[] = {
        {"filter grows", QStringLiteral("x /co"), 5, false, QStringLiteral("co")},
        {"same filter", QStringLiteral("x /"), 3, false, std::nullopt},
        {"space in the filter", QStringLiteral("x /co "), 6, true, std::nullopt},
        {"thirty characters", QStringLiteral("x /") + thirty, 33, false, thirty},
        {"thirty-one characters", QStringLiteral("x /") + thirty + u'a', 34, true, std::nullopt},
        {"caret before the slash", QStringLiteral("x /"), 2, true, std::nullopt},
        {"slash deleted", QStringLiteral("x a"), 3, true, std::nullopt},
        {"text ends before the slash", QStringLiteral("x "), 2, true, std::nullopt},
    };
    for (const Check &c : checks) {
        SCOPED_TRACE(c.name);
        // The slash is taken to be at 2 and the filter in use to be empty in all rows. That is why
        // "x /" reports no change, and why a text with something else at 2, or too short to reach
        // it, closes the menu.
        const auto result = SlashMenuRules::check(c.text, c.caret, 2, QString());
        EXPECT_EQ(result.close, c.close);
        EXPECT_EQ(result.query, c.query);
    }
    // The slash and the filter are removed together, but not past the end of the text: 1 + 3 = 4
    // fits in the 8 characters from position 2 of 10, while 1 + 30 is cut to the 2 left after
    // position 8.
    EXPECT_EQ(SlashMenuRules::removalLength(3, 10, 2), 4);
    EXPECT_EQ(SlashMenuRules::removalLength(30, 10, 8), 2);
}

TEST(SlashMenuRules, ThePartReadGivesWhatTheWholeTextGives)
{
    // The view passes only the text from readFrom() to the caret: every answer must be the one the
    // whole text gives.
    const QString thirty(30, u'a');
    // The texts put the slash at the start, after a letter, far into a line, after a line break,
    // before a filter with a space and before one over the length limit. The last has a paragraph
    // separator after the filter.
    const QString texts[] = {
        QStringLiteral("/"),
        QStringLiteral("a/"),
        QStringLiteral("long text before a /"),
        QStringLiteral("line\n/co"),
        QStringLiteral("x /co de"),
        QStringLiteral("start /") + thirty + QStringLiteral("bb more"),
        QStringLiteral("words and words /quote\u2029next"),
    };
    int compared = 0;
    for (const QString &text : texts) {
        for (qsizetype caret = 0; caret <= text.size(); ++caret) {
            // No slash position is passed here, as when the menu is still closed.
            const qsizetype from = SlashMenuRules::readFrom(caret, std::nullopt);
            ASSERT_LE(from, caret);
            const QString part = text.mid(from, caret - from);
            // The answer is relative to the part that was read, so it has to be shifted back by
            // `from` before it can be compared with a position in the whole text.
            auto shifted = SlashMenuRules::openingSlash(part, caret - from);
            if (shifted)
                *shifted += from;
            EXPECT_EQ(shifted, SlashMenuRules::openingSlash(text, caret)) << text.toStdString() << " " << caret;
            // Starts at -1 and past the end are included on purpose: a remembered slash position
            // can fall outside the text after an edit, and both readings must still agree.
            for (qsizetype start = -1; start <= text.size() + 1; ++start) {
                const qsizetype at = SlashMenuRules::readFrom(caret, start);
                ASSERT_LE(at, caret);
                ASSERT_GE(at, 0);
                const SlashMenuRules::Check whole = SlashMenuRules::check(text, caret, start, QStringLiteral("co"));
                // Caret and slash are both moved into the part's coordinates. The slash may then
                // be negative or lie beyond the part, and that must lead to the same decision as
                // in the whole text.
                const SlashMenuRules::Check read = SlashMenuRules::check(text.mid(at, caret - at), caret - at, start - at, QStringLiteral("co"));
                EXPECT_EQ(read.close, whole.close) << text.toStdString() << " caret " << caret << " start " << start;
                EXPECT_EQ(read.query, whole.query) << text.toStdString() << " caret " << caret << " start " << start;
                ++compared;
            }
        }
    }
    // Guards against loops that quietly stop covering anything. A text of n characters gives (n +
    // 1) × (n + 3) comparisons, so the 20-character one alone gives 21 × 23 = 483.
    EXPECT_GT(compared, 1000);
}

TEST(SlashMenuRules, Keys)
{
    using A = SlashMenuRules::KeyAction;
    using P = SlashCommandMenuModel::Page;
    using C = NoteBlockCommand;
    // An empty `selected` stands for a menu without a highlighted row, as when nothing matches the
    // filter.
    struct Case {
        int key;
        P page;
        std::optional<C> selected;
        A action;
    };
    // Escape and Left step back to the main page from a sub-page. On the main page Escape closes
    // the menu, while Left is passed on. Right opens a page only from the list or heading row of
    // the main page. Return with nothing selected closes the menu instead of applying a command.
    const Case cases[] = {
        {Qt::Key_Return, P::main, C::body, A::apply},      {Qt::Key_Enter, P::lists, C::bulletList, A::apply},
        {Qt::Key_Return, P::main, std::nullopt, A::close}, {Qt::Key_Escape, P::headings, C::heading1, A::mainPage},
        {Qt::Key_Escape, P::main, C::body, A::close},      {Qt::Key_Left, P::lists, C::bulletList, A::mainPage},
        {Qt::Key_Left, P::main, C::body, A::pass},         {Qt::Key_Right, P::main, C::list, A::listsPage},
        {Qt::Key_Right, P::main, C::heading, A::headingsPage}, {Qt::Key_Right, P::main, C::quote, A::pass},
        {Qt::Key_Right, P::headings, C::heading1, A::pass}, {Qt::Key_Down, P::main, C::body, A::down},
        {Qt::Key_Up, P::headings, C::heading2, A::up},      {Qt::Key_A, P::main, C::body, A::pass},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SlashMenuRules::keyAction(c.key, c.page, c.selected), c.action) << c.key;
}

// ---- content opacity ----

TEST(ContentOpacity, BodyDimsHeadingsKeepFullStrengthQuotesStayQuieter)
{
    Attributes quote = body();
    // The block key among the display attributes is what marks the run as a quote; its font and
    // colour stay those of body text.
    quote.display.insert(NoteQuotePresentation::blockKey, true);
    Attributes heading = withFont(Font::system(23, Font::Bold));
    // 15.75 is exactly 5% above the note size of 15 set below, the largest size still treated as
    // body text.
    Attributes slightlyLarger = withFont(Font::system(15.75));
    Attributes picture = body();
    picture.attachment = Attachment{QStringLiteral("a.png"), QByteArray("png"), {}};
    struct Case {
        const char *name;
        Attributes attributes;
        double opacity;
        bool contrast;
        double alpha;
    };
    // Quotes are multiplied by 0.82, so 0.5 gives 0.41, and increased contrast drops that factor.
    // Headings and pictures stay at 1 whatever the opacity is. Values outside 0 to 1 are brought
    // back into that range.
    const Case cases[] = {
        {"body at half", body(), 0.5, false, 0.5},
        {"body at half with contrast", body(), 0.5, true, 0.5},
        {"body at full", body(), 1, false, 1},
        {"up to 5% larger is body", slightlyLarger, 0.5, false, 0.5},
        {"heading at half", heading, 0.5, false, 1},
        {"quote at half", quote, 0.5, false, 0.41},
        {"quote at half with contrast", quote, 0.5, true, 0.5},
        {"quote at full", quote, 1, false, 0.82},
        {"quote at full with contrast", quote, 1, true, 1},
        {"picture at half", picture, 0.5, false, 1},
        {"opacity above 1 is 1", body(), 1.7, false, 1},
        {"opacity below 0 is 0", body(), -1, false, 0},
    };
    forEachRow(cases, [&](const Case &c) {
        ContentOpacity::Drawing drawing;
        drawing.contentOpacity = c.opacity;
        drawing.increasedContrast = c.contrast;
        drawing.noteFontSize = 15;
        EXPECT_NEAR(ContentOpacity::runAlpha(c.attributes, drawing), c.alpha, 1e-9) << c.name;
        const auto colors = ContentOpacity::shown(c.attributes, drawing);
        // Below full strength the colour's own alpha is multiplied by the run's, so a label colour
        // that is already translucent gets fainter still. At full strength an empty answer means
        // that nothing overrides the document's colours.
        if (c.alpha < 1) {
            ASSERT_TRUE(colors.foreground.has_value()) << c.name;
            EXPECT_NEAR(colors.foreground->alpha, EditorColors::label().alpha * c.alpha, 1e-9) << c.name;
        } else {
            EXPECT_TRUE(colors.isEmpty()) << c.name << ": drawn as the document says";
        }
    });
}

TEST(ContentOpacity, LinksUnderlinesAndNamedColoursInTheDark)
{
    ContentOpacity::Drawing half;
    half.contentOpacity = 0.5;
    Attributes link = body();
    link.link = QStringLiteral("https://example.org");
    link.underlineStyle = LineStyle::Single;
    auto colors = ContentOpacity::shown(link, half);
    ASSERT_TRUE(colors.foreground && colors.underline);
    // Dimming changes the alpha but must keep the link colour's catalogue name.
    EXPECT_EQ(colors.foreground->catalogName, EditorColors::link().catalogName);
    EXPECT_NEAR(colors.foreground->alpha, 0.5, 1e-9);
    EXPECT_EQ(*colors.underline, *colors.foreground) << "the underline takes the text's colour";

    // At full strength in light a link still takes the link colour, not its text's own.
    colors = ContentOpacity::shown(link, ContentOpacity::Drawing{});
    ASSERT_TRUE(colors.foreground.has_value());
    // This differs from plain body text, which gets no override at full strength in light: a
    // link's colour has to be supplied at any strength.
    EXPECT_EQ(*colors.foreground, EditorColors::resolved(EditorColors::link(), false));

    // At full strength in the dark, named colours take their dark value and plain ones stay.
    ContentOpacity::Drawing dark;
    dark.dark = true;
    colors = ContentOpacity::shown(body(), dark);
    ASSERT_TRUE(colors.foreground.has_value());
    EXPECT_EQ(*colors.foreground, EditorColors::resolved(EditorColors::label(), true));
    Attributes red = body();
    red.foregroundColor = Color::srgb(1, 0, 0);
    // A plain sRGB colour has no separate dark value, so at full strength the dark setting gives
    // no override for it.
    EXPECT_TRUE(ContentOpacity::shown(red, dark).isEmpty());
    // Dark and half opacity now apply together. The red component must stay 1 while the alpha
    // alone is halved.
    half.dark = true;
    colors = ContentOpacity::shown(red, half);
    ASSERT_TRUE(colors.foreground.has_value());
    EXPECT_EQ(colors.foreground->red, 1);
    EXPECT_NEAR(colors.foreground->alpha, 0.5, 1e-9);
}

// The bar that says more rows follow: only while rows lie past the edge, its thumb at the top with the
// first row chosen and at the bottom with the last, never longer than its track.
TEST(SlashMenuLayout, TheScrollIndicatorFollowsTheChosenRow)
{
    using Page = SlashCommandMenuModel::Page;
    const QList<NoteBlockCommand> all = NoteBlockCommands::mainPage();
    // `atTop` and `atBottom` are both false where no indicator is shown; those rows return before
    // either is read.
    struct Case {
        const char *name;
        Page page;
        QString query;
        int selected;  // -1: the last row
        bool shown;
        bool atTop;
        bool atBottom;
    };
    const Case cases[] = {
        {"main, first row", Page::main, QString(), 0, true, true, false},
        {"main, last row", Page::main, QString(), -1, true, false, true},
        {"main, filtered", Page::main, QStringLiteral("co"), 0, false, false, false},
        {"headings", Page::headings, QString(), 0, false, false, false},
        {"nothing matches", Page::main, QStringLiteral("xyz"), 0, false, false, false},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        const QList<NoteBlockCommand> choices = slashChoices(c.page, c.query);
        // The last index depends on how many choices the page offers, so -1 is resolved here. In
        // the row without matches 0 is passed although there is no row 0, and the layout has to
        // accept that.
        const int selected = c.selected < 0 ? int(choices.size()) - 1 : c.selected;
        const SlashMenuLayout layout = SlashMenuLayout::make(c.page, c.query, choices, selected);
        const auto indicator = layout.scrollIndicator();
        ASSERT_EQ(indicator.has_value(), c.shown);
        if (!indicator)
            return;
        EXPECT_TRUE(indicator->track.contains(indicator->thumb));
        // An indicator exists only when rows overflow, so a thumb as long as its track would
        // wrongly say that everything is in view.
        EXPECT_LT(indicator->thumb.height(), indicator->track.height());
        EXPECT_GE(indicator->thumb.height(), AppDesign::ScrollCue::kMinimumThumb);
        EXPECT_GE(indicator->track.left(), layout.rows.first().frame.right()) << "beside the rows, not over them";
        EXPECT_LE(indicator->track.right(), SlashMenuLayout::menuWidth);
        EXPECT_EQ(indicator->thumb.top() == indicator->track.top(), c.atTop);
        // The bottom edge is a sum of position and height, so it is compared with a tolerance,
        // while the top can be compared exactly.
        EXPECT_EQ(qFuzzyCompare(indicator->thumb.bottom(), indicator->track.bottom()), c.atBottom);
    });
    EXPECT_EQ(all.size(), SlashMenuLayout::make(Page::main, QString(), all, 0).rows.size());
}

}  // namespace EditorTest
