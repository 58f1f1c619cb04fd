/*
 * Checks style toggles, the divider command and popup placement without showing a window. The text
 * tests build an AttributedString, edit it through an AttributedStringText wrapped around it and
 * then read the string itself; has() and pattern() reduce a style to one sign per character, so a
 * whole result fits in a short literal. Some results also go through NoteTextForms::canonical, to
 * show what survives in the stored form. The popup cases are plain rectangle arithmetic.
 */
#include "EditorTestSupport.h"

#include "Inkbay/Design/PopupPlacement.h"
#include "Inkbay/Editor/Core/NoteFormatting.h"
#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Editor/Core/TypingRules.h"

using namespace EditorTest;
using Inkbay::NoteFormatting::Style;
namespace Formatting = Inkbay::NoteFormatting;

namespace {
// The callback edits a fresh body() value, so each constant built this way differs from plain text
// in just what its lambda sets.
Attributes styled(std::function<void(Attributes &)> edit)
{
    Attributes a = body();
    edit(a);
    return a;
}
const Attributes bold = withFont(Font::system(15, Font::Bold));
const Attributes italic = withFont(Font::system(15, Font::Regular, true));
const Attributes underlined = styled([](Attributes &a) { a.underlineStyle = LineStyle::Single; });
const Attributes doubleUnderlined = styled([](Attributes &a) { a.underlineStyle = LineStyle::Double; });
const Attributes struck = styled([](Attributes &a) { a.strikethroughStyle = LineStyle::Single; });
// Has no font at all, which is not the same as a regular one: the toggles have to supply a font
// before they can make such a run bold or italic.
const Attributes noFont = styled([](Attributes &a) { a.font.reset(); });

bool has(const Attributes &a, Style style)
{
    // Bold and italic are read from the font, so a run without one has neither. The line styles
    // are compared with None, so a double underline counts as underlined just like a single one.
    switch (style) {
    case Style::bold:
    case Style::italic: return a.font && Formatting::fontHas(*a.font, style);
    case Style::underline: return a.underlineStyle != LineStyle::None;
    case Style::strikethrough: return a.strikethroughStyle != LineStyle::None;
    }
    return false;
}

// One letter per character of `s`: whether it has the style ("+") or not ("-").
QString pattern(const AttributedString &s, Style style)
{
    // Plain "ab" followed by bold "cd" gives "--++" for bold.
    QString out;
    for (qsizetype i = 0; i < s.length(); ++i)
        out += has(s.attributesAt(i), style) ? u'+' : u'-';
    return out;
}
}  // namespace

TEST(Formatting, AToggleIsDecidedOverTheWholeSelection)
{
    // The rule behind the rows: a toggle removes the style only if every selected character has
    // it, and otherwise adds it to all of them. Plain "ab" with bold "cd" selected as {0, 4}
    // becomes "++++", while italic "abcd" with {1, 3} selected becomes "+---". A range of {1, 9}
    // over two characters touches only the one at 1.
    const struct {
        const char *name;
        AttributedString text;
        Range selection;
        Style style;
        QString after;
    } cases[] = {
        {"half bold becomes all bold", text({{"ab", body()}, {"cd", bold}}), {0, 4}, Style::bold, "++++"},
        {"all bold loses it", text({{"ab", bold}, {"cd", bold}}), {0, 4}, Style::bold, "----"},
        {"only the selection changes", text({{"abcd", body()}}), {1, 2}, Style::bold, "-++-"},
        {"bold inside a selection of mixed runs", text({{"a", italic}, {"b", bold}, {"c", struck}}), {0, 3}, Style::bold, "+++"},
        {"italic over mixed", text({{"ab", italic}, {"cd", body()}}), {0, 4}, Style::italic, "++++"},
        {"italic off", text({{"abcd", italic}}), {1, 3}, Style::italic, "+---"},
        {"runs without a font lack bold", text({{"ab", noFont}, {"cd", bold}}), {0, 4}, Style::bold, "++++"},
        {"underline 0 and 1 become 1", text({{"ab", body()}, {"cd", underlined}}), {0, 4}, Style::underline, "++++"},
        {"any non-zero underline counts", text({{"ab", doubleUnderlined}, {"cd", underlined}}), {0, 4}, Style::underline, "----"},
        {"strikethrough on", text({{"ab", struck}, {"cd", body()}}), {0, 4}, Style::strikethrough, "++++"},
        {"strikethrough off", text({{"abcd", struck}}), {0, 4}, Style::strikethrough, "----"},
        {"a selection past the end is cut", text({{"ab", body()}}), {1, 9}, Style::underline, "-+"},
    };
    for (const auto &c : cases) {
        // Each row works on its own copy, so the original is still there for the last check, which
        // shows that toggling leaves the characters alone.
        AttributedString s = c.text;
        AttributedStringText t(s);
        Formatting::toggle(t, c.selection, c.style, Font::system(15));
        EXPECT_EQ(pattern(s, c.style), c.after) << c.name;
        EXPECT_EQ(s.string(), c.text.string()) << c.name;
    }
}

TEST(Formatting, TogglingKeepsTheOtherStylesAndGivesFontlessRunsTheBodyFont)
{
    // The three runs cover "already styled in the font", "no font" and "styled outside the font".
    // The toggle is given size 17 while the other runs have 15, so the sizes reveal which run took
    // the supplied font.
    AttributedString s = text({{"ab", italic}, {"cd", noFont}, {"ef", struck}});
    AttributedStringText t(s);
    Formatting::toggle(t, Range{0, 6}, Style::bold, Font::system(17));
    EXPECT_EQ(pattern(s, Style::bold), QStringLiteral("++++++"));
    EXPECT_EQ(pattern(s, Style::italic), QStringLiteral("++----"));
    EXPECT_EQ(pattern(s, Style::strikethrough), QStringLiteral("----++"));
    EXPECT_EQ(s.attributesAt(2).font->pointSize, 17) << "a run without a font takes the body font";
    EXPECT_EQ(s.attributesAt(0).font->pointSize, 15);
    // After the first toggle all six characters are bold, including the pair that had no font, so
    // the same call now takes bold away everywhere.
    Formatting::toggle(t, Range{0, 6}, Style::bold, Font::system(17));
    EXPECT_EQ(pattern(s, Style::bold), QStringLiteral("------"));
    EXPECT_EQ(s.attributesAt(0).font->weight, Font::Regular);
}

// With no selection there is no text to inspect, so the typing attributes alone decide the
// direction. Comparing the whole value with body() after the second toggle also catches leftovers
// in other attributes.
TEST(Formatting, WithNothingSelectedOnlyTheTypingAttributesToggle)
{
    for (const Style style : {Style::bold, Style::italic, Style::underline, Style::strikethrough}) {
        Attributes typing = body();
        Formatting::toggleTyping(typing, style, Font::system(15));
        EXPECT_TRUE(has(typing, style)) << int(style);
        Formatting::toggleTyping(typing, style, Font::system(15));
        EXPECT_FALSE(has(typing, style)) << int(style);
        EXPECT_EQ(typing, body()) << "a second toggle gives back the typing attributes, " << int(style);
    }
    // The supplied font's size of 13 differs from the usual 15, which shows that the new font came
    // from the argument.
    Attributes fontless = noFont;
    Formatting::toggleTyping(fontless, Style::italic, Font::system(13));
    ASSERT_TRUE(fontless.font);
    EXPECT_EQ(fontless.font->pointSize, 13);
    EXPECT_TRUE(fontless.font->italic);
}

TEST(Formatting, BoldAndStrikethroughSurviveTheStoredForm)
{
    // Follows the path of a real edit: the display form is built, toggled and then turned into the
    // stored form. The ranges cover "one" at 0 to 2 and "two" at 4 to 6; the space at 3 gets
    // neither style.
    AttributedString s = NoteTextForms::display(AttributedString(QStringLiteral("one two"), body()), appearance(15)).text;
    AttributedStringText t(s);
    Formatting::toggle(t, Range{0, 3}, Style::bold, Font::system(15));
    Formatting::toggle(t, Range{4, 3}, Style::strikethrough, Font::system(15));
    const AttributedString stored = NoteTextForms::canonical(s, appearance(15));
    EXPECT_EQ(pattern(stored, Style::bold), QStringLiteral("+++----"));
    EXPECT_EQ(pattern(stored, Style::strikethrough), QStringLiteral("----+++"));
}

// The divider goes on a line of its own after the caret's line, but takes the place of that line
// if it is blank. With "abc" the new break is at 3, the divider at 4 and its break at 5, so the
// caret lands at 6. In "abc\n\nxyz" a caret at 4 is on the blank line, which is used up, so the
// result equals that for "abc\nxyz".
TEST(Divider, InsertedAfterTheLineOrInPlaceOfABlankOne)
{
    const QString d(QChar(0x2500));
    const struct {
        const char *name;
        QString stored;
        qsizetype caret;
        QString after;
        qsizetype caretAfter;
    } cases[] = {
        {"text at the end without a break", "abc", 3, "abc\n" + d + "\n", 6},
        {"text at the end with a break before the caret line", "abc\n", 1, "abc\n" + d + "\n", 6},
        {"text in the middle", "abc\nxyz", 1, "abc\n" + d + "\nxyz", 6},
        {"blank line in the middle", "abc\n\nxyz", 4, "abc\n" + d + "\nxyz", 6},
        {"empty last line", "abc\n", 4, "abc\n" + d + "\n", 6},
        {"empty note", "", 0, d + "\n", 2},
    };
    for (const auto &c : cases) {
        AttributedString s = NoteTextForms::display(AttributedString(c.stored, body()), appearance(15)).text;
        AttributedStringText t(s);
        TypingRules::EditingState state;
        state.selection = Range{c.caret, 0};
        // Set beforehand so that the check below proves the command ends code block typing, and
        // not merely that the flag was never on.
        state.typingCodeBlock = true;
        TypingRules::applyBlock(t, state, NoteBlockCommand::divider, std::nullopt, appearance(15));
        EXPECT_EQ(s.string(), c.after) << c.name;
        EXPECT_EQ(state.selection.location, c.caretAfter) << c.name;
        EXPECT_FALSE(state.typingCodeBlock) << c.name;
        EXPECT_EQ(state.typingAttributes, RichTextSizing::typingAttributes(appearance(15))) << c.name;
        // Its line character is hidden on screen and shown again in the stored form.
        const qsizetype line = s.string().indexOf(d);
        // The index found here is also used on the stored string, which works because the two
        // strings are expected to be equal.
        EXPECT_TRUE(s.attributesAt(line).foregroundColor && s.attributesAt(line).foregroundColor->alpha == 0) << c.name;
        const AttributedString stored = NoteTextForms::canonical(s, appearance(15));
        EXPECT_EQ(stored.string(), c.after) << c.name;
        // A stored divider may have no colour of its own or a visible one; only a fully
        // transparent colour fails.
        EXPECT_FALSE(stored.attributesAt(line).foregroundColor && stored.attributesAt(line).foregroundColor->alpha == 0) << c.name;
    }
}

// The surface keeps a gap of 4 from the line: a line at y 100 with height 18 puts it at 122. From
// y 468 it ends at 490 + 310 = 800 and just fits; from 469 it would end at 801, so it flips to 469
// - 4 - 310 = 155. If neither side has room the larger one wins and the surface is pushed back on
// screen, even over the line. Sideways it is clamped too: 1280 - 244 = 1036.
TEST(PopupPlacement, BelowTheLineInsideTheScreenOrAboveWithoutRoom)
{
    const QRect screen(0, 0, 1280, 800);
    // The shadow enlarges only the window, not the surface that is fitted to the screen. A surface
    // at (300, 122) of 244 by 310 gives a window at (290, 114) of 264 by 330, and a surface at x 0
    // has its window start at -10.
    const QMargins shadow(10, 8, 10, 12);
    const struct {
        const char *name;
        QRect line;
        QSize size;
        QRect available;
        QRect surface;
        bool above;
    } cases[] = {
        {"under the line, from the caret", QRect(300, 100, 2, 18), QSize(244, 310), screen, QRect(300, 122, 244, 310), false},
        {"pushed left at the right edge", QRect(1200, 100, 2, 18), QSize(244, 310), screen, QRect(1036, 122, 244, 310), false},
        {"pushed right at the left edge", QRect(-40, 100, 2, 18), QSize(244, 310), screen, QRect(0, 122, 244, 310), false},
        {"flipped above without room below", QRect(300, 700, 2, 18), QSize(244, 310), screen, QRect(300, 386, 244, 310), true},
        {"exactly fits below", QRect(300, 468, 2, 18), QSize(244, 310), screen, QRect(300, 490, 244, 310), false},
        {"one short below flips", QRect(300, 469, 2, 18), QSize(244, 310), screen, QRect(300, 155, 244, 310), true},
        {"no room either way: the larger side, kept on screen", QRect(300, 150, 2, 18), QSize(244, 700), screen, QRect(300, 100, 244, 700), false},
        {"above but clamped to the top", QRect(300, 600, 2, 18), QSize(244, 700), screen, QRect(300, 0, 244, 700), true},
        {"a screen that does not start at 0", QRect(1300, 1500, 2, 18), QSize(244, 102), QRect(1280, 1000, 1024, 600), QRect(1300, 1394, 244, 102), true},
    };
    for (const auto &c : cases) {
        const auto placed = PopupPlacement::atLine(c.line, c.size, shadow, c.available);
        EXPECT_EQ(placed.surface, c.surface) << c.name;
        EXPECT_EQ(placed.above, c.above) << c.name;
        EXPECT_EQ(placed.window, c.surface.marginsAdded(shadow)) << c.name;
    }
}
