/*
 * Checks the list display against worked values: where markers and text columns lie, what boxes do
 * to their items, how whitespace and numbers change, and what comes back in the stored form. Two
 * helpers cover the round trip, one through List::display and one through List::canonical, so a
 * test can look at either form. Edits in between go through AttributedStringText, which writes
 * into the value it was built on, and the edited paragraph must then be passed to List::style
 * before its look follows. Later tests depend on an item's own paragraph style and marker colour
 * outliving any restyling.
 */
#include "EditorTestSupport.h"
#include "GoldenNote.h"

#include "Inkbay/Editor/Core/EditorTypography.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteListPresentation.h"
#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/Editor/Core/TextWalk.h"
#include "Inkbay/Library/ChecklistAttachment.h"
#include "TableRows.h"

using namespace EditorTest;
namespace List = Inkbay::NoteListPresentation;
namespace T = Inkbay::EditorTypography;

namespace {
AttributedString shown(const QString &stored, const NoteAppearance &a = appearance(14))
{
    // The text gets the font size of the look, so that the measured widths and the look's metrics
    // belong together.
    return List::display(AttributedString(stored, body(double(a.fontSize))), a);
}

// The argument is a copy, and canonical works on that copy. The caller's displayed value stays as
// it is and can be edited further.
AttributedString stored(AttributedString displayed)
{
    AttributedStringText t(displayed);
    List::canonical(t, false);
    return displayed;
}
}  // namespace

TEST(ListPresentation, BulletGeometryAtFourteenPoints)
{
    const NoteAppearance a = appearance(14);
    // The bullet is centred on 24 - 6 - 6.5 = 11.5, whatever its width: one 5 wide starts at 9. A
    // tab leaves the first-line indent alone, because the tab character itself carries the bullet
    // to the first stop, 23 further on. Only the head indent moves, from 24 to 47.
    const double w = T::textWidth(T::bodyFont(a), QStringLiteral("•"));
    const struct {
        const char *name;
        QString line;
        double firstLine, head;
        QList<double> stops;
    } cases[] = {
        {"top level", QStringLiteral("• item"), 24 - 6 - 6.5 - w / 2, 24, {23, 46}},
        {"one tab", QStringLiteral("\t• item"), 24 - 6 - 6.5 - w / 2, 47, {23, 46, 69}},
    };
    forEachRow(cases, [&](const auto &c) {
        // The extra line is no list item and is looked at last, to show that styling an item does
        // not reach into the next paragraph.
        const AttributedString s = shown(c.line + QStringLiteral("\nafter"), a);
        const qsizetype bullet = s.string().indexOf(QStringLiteral("•"));
        const ParagraphStyle p = *s.attributesAt(0).paragraphStyle;
        EXPECT_NEAR(p.firstLineHeadIndent, c.firstLine, 1e-9) << c.name;
        EXPECT_EQ(p.headIndent, c.head) << c.name;
        // Stops are compared relative to the first-line indent, since their absolute places depend
        // on the bullet's width. There is one stop more than the text's level needs: two at top
        // level and three after one tab.
        QList<double> stops;
        for (const TabStop &stop : p.tabStops)
            stops.append(stop.location - p.firstLineHeadIndent);
        ASSERT_EQ(stops.size(), c.stops.size()) << c.name;
        for (int i = 0; i < stops.size(); ++i)
            EXPECT_NEAR(stops[i], c.stops[i], 1e-9) << c.name;
        // The bullet character stays in the text but is made clear, and the marker is announced by
        // a display key instead.
        EXPECT_EQ(s.attributesAt(bullet).foregroundColor, EditorColors::clear());
        EXPECT_TRUE(s.attributesAt(bullet).display.contains(List::visualMarkerKey));
        // The marker space ends exactly at the text column.
        const double spaceKern = *s.attributesAt(bullet + 1).kern;
        EXPECT_NEAR(p.firstLineHeadIndent + w + T::textWidth(T::bodyFont(a), QStringLiteral(" ")) + spaceKern, 24, 1e-9) << c.name;
        EXPECT_FALSE(s.attributesAt(s.length() - 1).display.contains(List::visualParagraphKey));
    });
}

TEST(ListPresentation, NumberColumnsMoveOnlyForWideNumbers)
{
    const NoteAppearance a = appearance(14);
    const T::ListMetrics m(a);
    const double r = T::textWidth(m.font, QStringLiteral("99."));
    // Numbers up to "99." share one column. When the usual inset is too narrow, the column moves
    // right until "99." starts 2 from the edge, because the first-line indent is the column less
    // the number's width and the gap.
    const double column = std::max(m.textInset, 2 + r + m.gap);
    // The blank line makes "100." begin a list of its own. Numbered on from "10." it would become
    // "11.", and the last row would find nothing.
    const AttributedString s = shown(QStringLiteral("1. a\n2. b\n3. c\n4. d\n5. e\n6. f\n7. g\n8. h\n9. i\n10. j\n\n100. k"), a);
    const struct {
        const char *number;
        double column;
    } cases[] = {{"1.", column}, {"10.", column}, {"100.", std::max(column, 2 + T::textWidth(m.font, QStringLiteral("100.")) + m.gap)}};
    for (const auto &c : cases) {
        const qsizetype at = s.string().indexOf(QString::fromLatin1(c.number) + u' ');
        const ParagraphStyle p = *s.attributesAt(at).paragraphStyle;
        const double w = T::textWidth(m.font, QString::fromLatin1(c.number));
        // Narrow numbers start further right: if "10." is 8 wider than "1.", its indent is 8
        // smaller, and the words of both items begin at the same place.
        EXPECT_NEAR(p.firstLineHeadIndent + w + m.gap, c.column, 1e-9) << c.number;  // right-aligned gap before the column
        EXPECT_NEAR(p.headIndent, c.column, 1e-9) << c.number;
    }
}

TEST(ListPresentation, TickUntickAndStore)
{
    const NoteAppearance a = appearance(14);
    AttributedString s = shown(QStringLiteral("☑ done\n☐ open"), a);
    AttributedStringText t(s);
    // Offset 0 is the box of the first item, 3 lies within "done", and 7 is the box of the second
    // item, after six characters and the newline.
    const auto box = List::checklistAttachment(t, 0);
    ASSERT_TRUE(box.has_value());
    EXPECT_TRUE(Inkbay::ChecklistAttachment::isChecked(*box));
    EXPECT_FALSE(Inkbay::ChecklistAttachment::isChecked(*List::checklistAttachment(t, 7)));
    EXPECT_EQ(s.attributesAt(3).foregroundColor, EditorColors::secondaryLabel());
    EXPECT_EQ(s.attributesAt(3).strikethroughStyle, LineStyle::Single);
    // The line through a done item covers its words and not its box.
    EXPECT_EQ(s.attributesAt(0).strikethroughStyle, LineStyle::None);

    // Stored: the ticked marker and the text struck through in its own colour.
    const AttributedString back = stored(s);
    EXPECT_EQ(back.string(), QStringLiteral("☑ done\n☐ open"));
    EXPECT_EQ(back.attributesAt(3).foregroundColor, EditorColors::label());
    EXPECT_EQ(back.attributesAt(3).strikethroughStyle, LineStyle::Single);
    EXPECT_FALSE(back.attributesAt(0).attachment.has_value());
    EXPECT_TRUE(back.attributesAt(0).display.isEmpty());

    // Unticked: a new open box, the text's own colour back and no strikethrough.
    Attributes open = s.attributesAt(0);
    // The side and cap height are worked out from the same look the paragraph is styled in below,
    // so the new box differs from the old one in its state only.
    open.display.insert(Inkbay::ChecklistAttachment::displayKey,
                        QVariantMap{{QStringLiteral("isChecked"), false}, {QStringLiteral("side"), T::ListMetrics(a).checkboxSide},
                                    {QStringLiteral("capHeight"), T::capHeight(T::bodyFont(a))}});
    t.setAttributes(Range{0, 1}, open);
    // Changing the box touches one character. The words lose their grey and their line only when
    // the paragraph is styled again, which reads the state from the box. The stored marker follows
    // that state too.
    List::style(t, t.paragraphRange(Range{0, 0}), a);
    EXPECT_EQ(s.attributesAt(3).foregroundColor, EditorColors::label());
    EXPECT_EQ(s.attributesAt(3).strikethroughStyle, LineStyle::None);
    EXPECT_EQ(stored(s).string(), QStringLiteral("☐ done\n☐ open"));
}

TEST(ListPresentation, WhitespaceAfterAMarkerMovesInFront)
{
    // One space belongs to the marker and only what follows it moves: of the five spaces in the
    // second row, four go in front and one stays. The last row has nothing to move and must come
    // out unchanged.
    const struct {
        QString source;
        QString displayed;
    } cases[] = {
        {QStringLiteral("• \titem"), QStringLiteral("\t• item")},
        {QStringLiteral("•     item"), QStringLiteral("    • item")},
        {QStringLiteral("1. \tfirst"), QStringLiteral("\t1. first")},
        {QStringLiteral("• one space"), QStringLiteral("• one space")},
    };
    for (const auto &c : cases) {
        const AttributedString s = stored(shown(c.source));
        EXPECT_EQ(s.string(), c.displayed) << c.source.toStdString();
    }
}

TEST(ListPresentation, CodeIsNeverAListAndALostMarkerRestoresTheStyle)
{
    const NoteAppearance a = appearance(14);
    Attributes code = body(14);
    // The key marks the characters as code, and that alone keeps the bullet from becoming a list
    // item, although the text reads like one.
    code.display.insert(Inkbay::NoteCodeBlockPresentation::blockKey, true);
    const AttributedString inCode = List::display(text({{QStringLiteral("• not a list\n"), code}}), a);
    EXPECT_FALSE(inCode.attributesAt(0).paragraphStyle.has_value());
    EXPECT_FALSE(inCode.attributesAt(0).display.contains(List::visualMarkerKey));

    ParagraphStyle before;
    before.headIndent = 5;
    Attributes styled = body(14);
    styled.paragraphStyle = before;
    AttributedString s = List::display(text({{QStringLiteral("• item\nnext"), styled}}), a);
    AttributedStringText t(s);
    // The two characters are the bullet and its space. The words left behind still have the item's
    // indents and the saved style until the paragraph is styled again. Styling then finds no
    // marker, puts the saved style back and drops the key.
    t.replaceCharacters(Range{0, 2}, AttributedString());  // the marker is deleted
    List::style(t, t.paragraphRange(Range{0, 0}), a);
    EXPECT_EQ(s.attributesAt(0).paragraphStyle->headIndent, 5);
    EXPECT_EQ(s.attributesAt(0).paragraphStyle->firstLineHeadIndent, 0);
    EXPECT_FALSE(s.attributesAt(0).display.contains(List::visualParagraphKey));
}

TEST(ListPresentation, StylingTwiceIsIdempotentAndBoxesFollowTheSize)
{
    const NoteAppearance a = appearance(14);
    AttributedString s = shown(QStringLiteral("☑ done\n• b\n1. c"), a);
    const AttributedString once = s;
    AttributedStringText t(s);
    // The paragraphs start at 0, 7 and 11: "☑ done" with its newline takes seven characters and "•
    // b" with its newline four.
    for (qsizetype start : {0, 7, 11})
        List::style(t, t.paragraphRange(Range{start, 0}), a);
    EXPECT_EQ(s, once) << firstDifference(s, once);

    const struct {
        qint64 size;
        bool replaced;
    } cases[] = {{14, false}, {15, true}, {18, true}};
    for (const auto &c : cases) {
        // Each size starts from the first display, so the rows do not build on one another.
        AttributedString copy = once;
        AttributedStringText ct(copy);
        List::style(ct, ct.paragraphRange(Range{0, 0}), appearance(c.size));
        const QVariantMap values = copy.attributesAt(0).display.value(Inkbay::ChecklistAttachment::displayKey).toMap();
        // At 14 points the side of the box is 13, so any other value means a new box was made for
        // the new size. Its tick has to survive that, which the next check covers in all rows.
        EXPECT_EQ(values.value(QStringLiteral("side")).toDouble() != 13, c.replaced) << c.size;
        EXPECT_TRUE(values.value(QStringLiteral("isChecked")).toBool());
    }
}

TEST(ListPresentation, RenumberingKeepsTheCaretAfterTheMarker)
{
    const NoteAppearance a = appearance(14);
    AttributedString s = shown(QStringLiteral("8. h\n9. i\n"), a);
    AttributedStringText t(s);
    // The line goes in with plain body attributes and no list display, unlike the two lines before
    // it. It repeats the number 9, so there is something to renumber.
    t.replaceCharacters(Range{s.length(), 0}, QStringLiteral("9. j"), body(14));  // typed
    const qsizetype caret = 13;  // right after the third marker "9. "
    const auto moved = List::renumberNumberedList(t, caret, Range{caret, 0}, a);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(s.string(), QStringLiteral("8. h\n9. i\n10. j"));
    // "9. " becomes "10. ", one character longer, so a caret at 13 has to move to 14 to stay
    // between the marker and the "j". Asked again, the call finds nothing to change and returns no
    // range.
    EXPECT_EQ(*moved, (Range{14, 0}));
    EXPECT_EQ(s.string().mid(moved->location), QStringLiteral("j"));
    EXPECT_FALSE(List::renumberNumberedList(t, caret, Range{caret, 0}, a).has_value());

    const List::TypingParagraph typing = List::refreshListDisplay(t, 14, a);
    EXPECT_TRUE(typing.changes);
    // Offset 11 lies inside the marker "10.", so the style for further typing has to be the one
    // the third item now has.
    EXPECT_EQ(typing.style, s.attributesAt(11).paragraphStyle);
}

TEST(ListPresentation, MarkerColourIsNeverStored)
{
    const NoteAppearance a = appearance(14);
    Attributes red = body(14);
    red.foregroundColor = Color::srgb(1, 0, 0);
    Attributes plain = body(14);
    // A marker without any colour is a case of its own: it has to come back without one, and not
    // with the label colour.
    plain.foregroundColor.reset();
    const struct {
        const char *name;
        Attributes marker;
    } cases[] = {{"red marker", red}, {"marker without colour", plain}};
    for (const auto &c : cases) {
        AttributedString s = List::display(text({{QStringLiteral("• "), c.marker}, {QStringLiteral("item"), body(14)}}), a);
        AttributedStringText t(s);
        // Styling again has to make the marker clear once more and must not take the green for the
        // marker's own colour. Otherwise the stored form would hold green in place of the colour
        // saved at the first display.
        t.setForegroundColor(Range{0, 1}, Color::srgb(0, 1, 0));  // a colour given to the displayed marker
        List::style(t, t.paragraphRange(Range{0, 0}), a);
        EXPECT_EQ(s.attributesAt(0).foregroundColor, EditorColors::clear()) << c.name;
        const AttributedString back = stored(s);
        EXPECT_EQ(back.attributesAt(0).foregroundColor, c.marker.foregroundColor) << c.name;
    }
}

// Showing a note styles only the paragraphs isStyled() names; every other paragraph must be one that
// style() leaves exactly as it is, or the display form would differ from styling them all.
TEST(ListPresentation, ParagraphsLeftUnstyledAreOnesStylingWouldNotChange)
{
    const NoteAppearance a = appearance(14);
    ParagraphStyle before;
    before.headIndent = 5;
    Attributes styled = body(14);
    styled.paragraphStyle = before;
    AttributedString formerItem = List::display(text({{QStringLiteral("• item\nnext\n1. one\n"), styled}}), a);
    // The paragraph is deliberately not styled after the deletion. It has no marker but still has
    // an item's style, so isStyled() has to name it, or the old indents would stay.
    AttributedStringText(formerItem).replaceCharacters(Range{0, 2}, AttributedString());  // the marker is deleted
    Attributes code = body(14);
    code.display.insert(Inkbay::NoteCodeBlockPresentation::blockKey, true);
    const struct {
        const char *name;
        AttributedString text;
    } cases[] = {
        {"stored golden note", goldenNote()},
        {"golden note shown", Inkbay::NoteTextForms::display(goldenNote(), a).text},
        {"golden note shown large", Inkbay::NoteTextForms::display(goldenNote(), appearance(24, NoteFontStyle::serif)).text},
        {"a former list item", formerItem},
        {"markers in code", text({{QStringLiteral("• not a list\n1. nor this\n"), code}, {QStringLiteral("• but this\n"), body(14)}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AttributedString value = c.text;
        const AttributedStringText t(value);
        int styledCount = 0;
        int unstyledCount = 0;
        Inkbay::TextWalk::allParagraphs(t, [&](const Range &p) {
            if (List::isStyled(t, p)) {
                ++styledCount;
                return;
            }
            ++unstyledCount;
            // Each paragraph is styled on a fresh copy, so a change can be put down to that
            // paragraph alone.
            AttributedString copy = c.text;
            AttributedStringText ct(copy);
            List::style(ct, p, a);
            EXPECT_EQ(copy, c.text) << "paragraph at " << p.location << ": " << firstDifference(copy, c.text);
        });
        // Both kinds have to occur in each case. If isStyled() named every paragraph, the
        // comparison above would never run and the test would pass without checking anything.
        EXPECT_GT(styledCount, 0);
        EXPECT_GT(unstyledCount, 0);
    }
}

// Styling a shown note again changes nothing, and the stored form gets back each paragraph's own style
// and each marker's own colour, whatever the list kind, nesting or paragraph separator.
TEST(ListPresentation, OwnStyleAndMarkerColourSurviveRestyling)
{
    const NoteAppearance a = appearance(14);
    // Alignment and spacing differ from the defaults, so a style that was rebuilt and not restored
    // would be noticed.
    ParagraphStyle own;
    own.alignment = TextAlignment::Center;
    own.lineSpacing = 3;
    Attributes marked = body(14);
    marked.paragraphStyle = own;
    marked.foregroundColor = Color::srgb(0.2, 0.4, 0.6);
    // Each note is already numbered and nested the way the display leaves it, because its text is
    // compared unchanged at the end. In "numbers with a restart" the plain line ends the first
    // list, so the second may start at 5. The nested "1." counts apart from the outer items, which
    // go on with 2.
    const struct {
        const char *name;
        QString note;
    } cases[] = {
        {"bullets", QStringLiteral("• one\n• two\n• three")},
        {"numbers with a restart", QStringLiteral("1. a\n2. b\n\nplain\n5. c\n6. d")},
        {"nested", QStringLiteral("1. a\n\t1. b\n\t\t• c\n2. d")},
        {"checklist", QStringLiteral("☑ done\n☐ open\n\t☑ nested")},
        {"empty items", QStringLiteral("• \n1. \n☐ ")},
        {"CRLF", QStringLiteral("• one\r\n2. two\r\n☑ three")},
        {"paragraph separators", QStringLiteral("• one") + QChar(0x2029) + QStringLiteral("1. two") + QChar(0x2029) + QStringLiteral("☐ x")},
    };
    for (const auto &c : cases) {
        const AttributedString note(c.note, marked);
        const AttributedString once = List::display(note, a);
        EXPECT_EQ(List::display(once, a), once) << c.name;
        AttributedString back = once;
        AttributedStringText t(back);
        List::canonical(t, true);
        EXPECT_EQ(back.string(), c.note) << c.name;
        // All characters are checked, the separators, blank lines and marker spaces among them,
        // since the note was given one style and one colour throughout.
        for (qsizetype i = 0; i < back.length(); ++i) {
            EXPECT_EQ(back.attributesAt(i).paragraphStyle, own) << c.name << " at " << i;
            EXPECT_EQ(back.attributesAt(i).foregroundColor, marked.foregroundColor) << c.name << " at " << i;
        }
    }
}
