// The list display of a value is built in one walk that also moves nesting whitespace, renumbers
// and takes over the runs nothing else holds. Here it is held against the same rules applied a
// step at a time through the text interface (each paragraph styled on its own), over varied notes
// and looks, and a value shared with another holder must come out of it untouched.

#include "EditorTestSupport.h"
#include "GoldenNote.h"

#include "Inkbay/Library/NoteBlockPatterns.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteListMarkers.h"
#include "Inkbay/Editor/Core/NoteListPresentation.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Editor/Core/TextWalk.h"
#include "Inkbay/Library/LegacyImageNormalization.h"


#include <functional>

using namespace EditorTest;
namespace List = Inkbay::NoteListPresentation;
namespace Markers = Inkbay::NoteListMarkers;

namespace {


// ---- the rules a step at a time ---------------------------------------------------------------

qsizetype markerLength(const QString &rest)
{
    // Number markers are asked for first and the rule for what counts as one stays with
    // NoteBlockPatterns. An empty answer means the line starts with no number, and the bullet and
    // boxes are tried next.
    if (const QString number = Inkbay::NoteBlockPatterns::numberMarker(rest); !number.isEmpty())
        return number.size();
    // A bullet or box counts only together with the space after it, and that space is part of the
    // length: "• a" gives 2, while "•\ta" gives 0 and so passes for a line without a marker.
    for (const QString &prefix : {QStringLiteral("• "), QStringLiteral("☐ "), QStringLiteral("☑ ")})
        if (rest.startsWith(prefix))
            return prefix.size();
    return 0;
}

QList<Range> paragraphsOf(const MutableAttributedText &t)
{
    // The ranges are gathered before anything is done with them, so callers can edit the text
    // while they go through the list. They describe the text as it was at this moment and have to
    // be taken anew after an edit that changes lengths.
    QList<Range> all;
    Inkbay::TextWalk::allParagraphs(t, [&](const Range &p) { all.append(p); });
    return all;
}

// Every paragraph styled on its own, from the last up.
void styleEach(MutableAttributedText &t, const NoteAppearance &a)
{
    // The ranges are taken once, before the first paragraph is styled. Going backwards, nothing
    // that happens to a later paragraph can shift the ranges still waiting in front of it.
    const QList<Range> all = paragraphsOf(t);
    for (auto it = all.crbegin(); it != all.crend(); ++it)
        List::style(t, *it, a);
}

// The edits must come in ascending order of location and must not overlap. Applied from the last
// to the first, each range still fits when its turn comes: turning "9. " into "10. " makes the
// text one longer, but only behind the edits still to do.
void applyNumbering(MutableAttributedText &t, const QList<Markers::NumberingEdit> &edits)
{
    // The new number takes the attributes of the first character it replaces, so a marker keeps
    // its look even if its digits and its space differed.
    for (auto it = edits.crbegin(); it != edits.crend(); ++it)
        t.replaceCharacters(it->range, it->text, t.attributesAt(it->range.location));
}

// The whole display: nesting whitespace moved before each marker, every numbered run renumbered,
// then every paragraph styled on its own.
AttributedString byParagraphs(const AttributedString &start, const NoteAppearance &a)
{
    // The order of the three steps counts. Numbers are worked out on the text with its whitespace
    // already moved, since nesting decides which items belong together, and the paragraph ranges
    // for styling are read only after the numbers have their final width.
    return RichText::edited(start, [&](MutableAttributedText &t) {
        moveNestingBeforeMarkers(t, [](const QString &line) { return markerLength(line); });
        applyNumbering(t, Markers::numberedReplacements(t));
        styleEach(t, a);
    });
}

// ---- notes ------------------------------------------------------------------------------------

Attributes colored(Attributes a, const Color &color)
{
    a.foregroundColor = color;
    return a;
}

Attributes linkTo(const QString &destination)
{
    Attributes a = body();
    a.link = destination;
    return a;
}

Attributes photo(const QString &name)
{
    // Photos differ by name only; the picture data is the same small PNG for each, so a mix-up
    // between two photos shows in the name.
    Attributes a = body();
    a.attachment = Attachment{Inkbay::LegacyImageMigration::imageFilePrefix + name, twoPixelPng(), {}};
    return a;
}

// Sections as the long note of the opening benchmark has them.
AttributedString longNote(int sections)
{
    // A quote is told by its paragraph style alone, with equal indents for the first line and the
    // rest. No character in the text marks it.
    Attributes quote = body();
    ParagraphStyle indented;
    indented.firstLineHeadIndent = 12;
    indented.headIndent = 12;
    quote.paragraphStyle = indented;
    AttributedString s;
    for (int section = 0; section < sections; ++section) {
        s.append(QStringLiteral("Section %1\n").arg(section), withFont(Font::system(19, Font::Bold)));
        s.append(QStringLiteral("Plain words of a paragraph that goes on for a while.\n"), body());
        s.append(QStringLiteral("• a bullet item\n\t☐ an open task\n☑ a done task\n1. first\n2. second\n"), body());
        // With 24 sections this adds code to 2, 7, 12, 17 and 22. Its second line reads like a
        // numbered item, right after a real "1." and "2.", and so tests that code takes no part in
        // the numbering.
        if (section % 5 == 2)
            s.append(QStringLiteral("let a = 1\n1. not a list\n\tlet b = 2\n"), storedCode());
        s.append(QStringLiteral("A quoted thought\n"), quote);
        // The address is both the text and the link destination, and it carries the section number
        // so that no two sections share a link run.
        const QString address = QStringLiteral("https://example.org/a/long/path/%1/to/compact").arg(section);
        s.append(address, linkTo(address));
        s.append(QStringLiteral("\n"), body());
        if (section % 3 == 0) {
            s.append(QString(QChar(AttachmentCharacter)), photo(QStringLiteral("%1.png").arg(section)));
            s.append(QStringLiteral("\n"), body());
        }
    }
    return s;
}

using Note = std::function<AttributedString()>;

// A note is given as a function, so a test can build it afresh whenever it needs one value to
// change and an equal one to compare it with.
QList<std::pair<const char *, Note>> notes()
{
    return {
        {"long note", [] { return longNote(24); }},
        {"golden note", [] { return goldenNote(); }},
        {"nested with tabs and spaces", [] { return text({{QStringLiteral("• a\n\t• b\n    • c\n\t\t• d\n  • two\n \t☐ mixed\n\t    1. deep\n"), body()}}); }},
        {"whitespace after markers among numbers out of order",
         [] {
             // Here tabs or several spaces follow the markers, the outer numbers start 3, 1, 2
             // with a nested 5 in between, and a blank line parts 4 from 7. The item "7.\t" has
             // whitespace to move but no words after it.
             return text({{QStringLiteral("3.\tc\n1.    a\n\t5. x\n2.\t\tb\n•\t\tbullet\n☐    box\n☑\tdone\n4. after\n\n7.\t\n9. \tz\n"), body()}});
         }},
        {"whitespace after a marker in code", [] { return text({{QStringLiteral("1.\tlet\n•    x\n2. y\n"), storedCode()}, {QStringLiteral("3. z\n"), body()}}); }},
        {"moved whitespace of other attributes",
         [] {
             // The tab after "1." is styled as code and the one after "5." is red, while the text
             // on both sides is plain body. Comparing the results therefore also shows which
             // attributes the whitespace has once it stands before the marker.
             return text({{QStringLiteral("1."), body()},
                          {QStringLiteral("\t"), storedCode()},
                          {QStringLiteral("code after the move\n5."), body()},
                          {QStringLiteral("\t"), colored(body(), Color::srgb(1, 0, 0))},
                          {QStringLiteral("red tab\n6. next\n"), body()}});
         }},
        {"one run over many items", [] { return text({{QStringLiteral("• a\n• b\n1. c\n3. d\nplain\n☑ e\n☐ f\n"), body()}}); }},
        {"paragraph ends", [] { return text({{QStringLiteral("• a\r\n•\tb\r\n1. x\u20293. y\u2029☐ z\r☑    w\n\n• c\n\r• d\r\r\n1. e\r\n\r\n5. f\n\u2029• last"), body()}}); }},
        {"ending without a newline", [] { return text({{QStringLiteral("• a\n3. b\n☐\tlast"), body()}}); }},
        {"checklists",
         [] {
             // In the ticked item the words bring a green line of their own, which has to be told
             // from the line the display draws through done items. In the last open item it is the
             // newline and the marker that carry it, and the words do not.
             Attributes struck = body();
             struck.strikethroughStyle = LineStyle::Single;
             struck.strikethroughColor = Color::srgb(0, 1, 0);
             return text({{QStringLiteral("☐ open\n☑ "), body()},
                          {QStringLiteral("done"), struck},
                          {QStringLiteral("\n☐ \n☑ \n☐\n☑\n☐\tx\n☑ "), body()},
                          {QStringLiteral("red done"), colored(body(), Color::srgb(1, 0, 0))},
                          {QStringLiteral("\n☐ "), struck},
                          {QStringLiteral("struck open\n"), body()}});
         }},
        {"photos and links in items",
         [] {
             // Photos and link text are runs of their own directly behind the marker, so an item's
             // styling has to go across several runs without losing what each one holds. One photo
             // stands in a ticked item.
             return text({{QStringLiteral("• "), body()},
                          {QString(QChar(AttachmentCharacter)), photo(QStringLiteral("a.png"))},
                          {QStringLiteral(" caption\n1. "), body()},
                          {QStringLiteral("https://example.org"), linkTo(QStringLiteral("https://example.org"))},
                          {QStringLiteral("\n☑ "), body()},
                          {QString(QChar(AttachmentCharacter)), photo(QStringLiteral("b.png"))},
                          {QStringLiteral("\n"), body()}});
         }},
        {"items styled before next to new ones alike",
         [] {
             // What an item kept when it was styled first tells it from a new item that reads the same.
             Attributes savedStyle = body();
             savedStyle.display.insert(List::visualParagraphKey, QVariant::fromValue(ParagraphStyle::standard()));
             Attributes savedColor = body();
             savedColor.display.insert(List::visualMarkerForegroundKey, QVariant::fromValue(Color::srgb(0, 0, 1)));
             // Items with saved values alternate with new ones, so neighbours that read alike may
             // not be treated as one run. The saved colour lies on the marker glyph only. "no item
             // any more" has a saved style but no marker, as after deleting one.
             return text({{QStringLiteral("• kept its style\n"), savedStyle},
                          {QStringLiteral("• new\n"), body()},
                          {QStringLiteral("•"), savedColor},
                          {QStringLiteral(" kept its colour\n• new again\n"), body()},
                          {QStringLiteral("1. kept\n"), savedStyle},
                          {QStringLiteral("2. new\n"), body()},
                          {QStringLiteral("no item any more\n"), savedStyle},
                          {QStringLiteral("☐"), savedColor},
                          {QStringLiteral(" kept\n☐ new\n"), body()}});
         }},
        {"empty paragraphs and bare markers", [] { return text({{QStringLiteral("\n\n• a\n\n\n1. b\n\n• \n1. \n☐ \n•\n"), body()}}); }},
        {"no list at all", [] { return text({{QStringLiteral("just words\nand more"), body()}}); }},
    };
}

// The looks the display depends on, each at full content opacity and at half.
QList<std::pair<std::string, NoteAppearance>> looks()
{
    QList<std::pair<std::string, NoteAppearance>> all;
    for (const auto &[name, a] : goldenAppearances()) {
        all.append({name, a});
        // Only the opacity differs from the look before it. The unchanged look is put in first, so
        // at(0) of the result is the first golden look as it came.
        NoteAppearance faded = a;
        faded.contentOpacity = 0.5;
        all.append({std::string(name) + ", content at half opacity", faded});
    }
    return all;
}

// A note as the opening hands it to the list display: after the rules that run before it.
AttributedString prepared(const AttributedString &stored, const NoteAppearance &a)
{
    // The list step itself is left out. Tests hand the same result to both ways of building the
    // list display, and a difference between them can then come only from that step.
    return RichText::edited(stored, [&](MutableAttributedText &t) {
        Inkbay::NoteQuotePresentation::recognizeStoredQuotes(t);
        Inkbay::NoteTextForms::sized(t, a);
        Inkbay::NoteCodeBlockPresentation::display(t, a);
    });
}

}  // namespace

TEST(ListDisplayWalk, BuildsWhatStylingParagraphByParagraphBuilds)
{
    for (const auto &[name, note] : notes()) {
        for (const auto &[look, a] : looks()) {
            for (const bool opening : {false, true}) {
                // Each note is tried as stored and as the opening prepares it. Both builds get the
                // same start value, so neither sees what the other did.
                const AttributedString start = opening ? prepared(note(), a) : note();
                const AttributedString expected = byParagraphs(start, a);
                const AttributedString actual = List::display(start, a);
                EXPECT_EQ(actual, expected) << name << ", " << look << (opening ? ", at opening" : "") << "\n" << firstDifference(actual, expected);
            }
        }
    }
}

TEST(ListDisplayWalk, DisplayingAgainInAnotherLookBuildsWhatStylingParagraphByParagraphBuilds)
{
    // Items already styled keep the styles and colours they had before, and their boxes are drawn.
    const auto all = looks();
    for (const auto &[name, note] : notes()) {
        // Only the list step is repeated below. The text keeps the sizes of the first look, so
        // items are styled in a look their fonts were not made for. The first look is among those
        // tried again, which covers restyling with nothing changed.
        const AttributedString shown = List::display(prepared(note(), all.at(0).second), all.at(0).second);
        for (const auto &[look, a] : all) {
            const AttributedString expected = byParagraphs(shown, a);
            const AttributedString actual = List::display(shown, a);
            EXPECT_EQ(actual, expected) << name << ", again in " << look << "\n" << firstDifference(actual, expected);
        }
    }
}

TEST(ListDisplayWalk, AValueHeldElsewhereTooIsLeftAsItWas)
{
    // This index needs at least four golden looks.
    const NoteAppearance a = goldenAppearances().at(3).second;
    for (const auto &[name, note] : notes()) {
        const AttributedString expected = byParagraphs(prepared(note(), a), a);

        // Held by nothing else: its runs may be taken over.
        AttributedString alone = prepared(note(), a);
        // The text object edits the value it is given in place, so the result is read from that
        // value afterwards.
        AttributedStringText aloneText(alone);
        List::display(aloneText, a);
        EXPECT_EQ(alone, expected) << name << ", held alone";

        // Held by another value too: that one keeps every run as it was.
        AttributedString shared = prepared(note(), a);
        // The copy has to be made before the display runs: from here on both values hold the same
        // runs, and taking them over would show up in the second one.
        const AttributedString other = shared;
        AttributedStringText sharedText(shared);
        List::display(sharedText, a);
        EXPECT_EQ(shared, expected) << name << ", held twice";
        EXPECT_EQ(other, prepared(note(), a)) << name << ": the other holder's value changed\n" << firstDifference(other, prepared(note(), a));

        // Through the value interface the caller's value stays as it was.
        const AttributedString stored = note();
        (void)List::display(stored, a);
        EXPECT_EQ(stored, note()) << name << ": the stored value changed";
    }
}

TEST(ListDisplayWalk, RenumberingAValueStylesWhatStylingParagraphByParagraphStyles)
{
    const NoteAppearance a = goldenAppearances().at(0).second;
    for (const auto &[name, note] : notes()) {
        // Numbers put out of order in a note already shown, then renumbered around each paragraph.
        AttributedString shown = List::display(prepared(note(), a), a);
        AttributedStringText shownText(shown);
        QList<Markers::NumberingEdit> scramble;
        for (const Markers::NumberingEdit &edit : Markers::numberedReplacements(shownText))
            scramble.append(edit);
        for (const Range &p : paragraphsOf(shownText)) {
            const auto marker = List::marker(shownText, p);
            // The range covers the number, its dot and the space. The new number follows from the
            // location alone and lies between 3 and 9: a paragraph at 16 gets 16 % 7 + 3 = 5. The
            // disorder is thus the same on each run.
            if (marker && marker->kind == List::MarkerKind::numbered)
                scramble.append(Markers::NumberingEdit{Range{marker->location, marker->glyphLength + 1}, QStringLiteral("%1. ").arg(p.location % 7 + 3)});
        }
        // The list is filled from two sources, and applyNumbering relies on ascending locations.
        std::sort(scramble.begin(), scramble.end(), [](const auto &x, const auto &y) { return x.range.location < y.range.location; });
        applyNumbering(shownText, scramble);
        for (const Range &p : paragraphsOf(shownText)) {
            // Each paragraph starts from a new copy of the scrambled note, so renumbering around
            // one does not put the numbers in order for the next.
            AttributedString actual = shown;
            AttributedStringText actualText(actual);
            const auto moved = List::renumberNumberedList(actualText, p.location, Range{p.location, 0}, a);
            AttributedString expected = shown;
            AttributedStringText expectedText(expected);
            const auto edits = Markers::numberedReplacements(expectedText, p.location);
            // Without edits nothing is styled either: the expected value stays the scrambled note,
            // and the call has to return no range and change nothing. With edits the whole note is
            // styled, not just the renumbered lines, because the scrambled markers were put in
            // without styling.
            if (!edits.isEmpty()) {
                applyNumbering(expectedText, edits);
                styleEach(expectedText, a);
            }
            EXPECT_EQ(moved.has_value(), !edits.isEmpty()) << name << " around " << p.location;
            EXPECT_EQ(actual, expected) << name << " around " << p.location << "\n" << firstDifference(actual, expected);
        }
    }
}
