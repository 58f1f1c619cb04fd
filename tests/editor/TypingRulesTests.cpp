/*
 * Drives the typing rules on small notes with no editor widget: typed prefixes and arrows, Tab and
 * Shift-Tab, replacements, block commands, Return and Backspace. A stored string is turned into
 * its display form with a caret and typing attributes, a rule edits that text and state in place,
 * and the outcome is converted back to be compared. Going through both conversions lets the tables
 * be written with stored markers such as ☐, which the display form shows differently. The rule's
 * answer, the caret and the typing attributes are checked where the text alone would not show the
 * result.
 */
#include "EditorTestSupport.h"

#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteListPresentation.h"
#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Editor/Core/TypingRules.h"

using namespace EditorTest;
namespace Rules = Inkbay::TypingRules;

namespace {
// What a rule is handed and changes. An AttributedStringText edits `text` in place, so the tests
// read the outcome from here after the call, and a Typed has to outlive the wrapper made over it.
struct Typed {
    AttributedString text;
    Rules::EditingState state;
};

// The display form of a stored text with the caret at the end (or at `caret`).
Typed at(const QString &stored, std::optional<qsizetype> caret = std::nullopt, const NoteAppearance &a = appearance(15))
{
    Typed t{Inkbay::NoteTextForms::display(AttributedString(stored, body()), a).text, {}};
    // The caret counts characters of the display form, not of the stored string. Left out, it
    // stands behind the last character, as if the whole string had just been typed.
    t.state.selection = Range{caret.value_or(t.text.length()), 0};
    t.state.typingAttributes = Inkbay::RichTextSizing::typingAttributes(a);
    return t;
}

// Converts back at size 15 whatever the text was displayed with, so it fits only texts built with
// the default appearance of at().
QString storedString(const AttributedString &display) { return Inkbay::NoteTextForms::canonical(display, appearance(15)).string(); }
}  // namespace

TEST(TypingRules, TypedPrefixesBecomeBlocks)
{
    // The stored column leaves out the "Intro\n" put before it. A heading has no stored marker: "#
    // " vanishes and leaves an empty last paragraph, while list prefixes turn into their marker
    // and keep the tab or number typed.
    const struct {
        const char *name;
        QString typed;
        bool converts;
        QString stored;
        std::optional<double> fontSize;
    } cases[] = {
        {"heading", QStringLiteral("# "), true, QString(), 23},
        {"heading after text", QStringLiteral("Plan # "), false, QStringLiteral("Plan # "), 15},
        {"bullet after a tab", QStringLiteral("\t- "), true, QStringLiteral("\t• "), std::nullopt},
        {"numbered keeps its number", QStringLiteral("12. "), true, QStringLiteral("12. "), std::nullopt},
        {"checklist", QStringLiteral("[ ] "), true, QStringLiteral("☐ "), std::nullopt},
        {"two spaces", QStringLiteral("#  "), false, QStringLiteral("#  "), 15},
    };
    for (const auto &c : cases) {
        // The line before makes the prefix start a paragraph without starting the text, and shows
        // that the conversion leaves earlier paragraphs alone.
        Typed t = at(QStringLiteral("Intro\n") + c.typed);
        AttributedStringText text(t.text);
        EXPECT_EQ(Rules::convertTypedPrefix(text, t.state, appearance(15)), c.converts) << c.name;
        EXPECT_EQ(storedString(t.text), QStringLiteral("Intro\n") + c.stored) << c.name;
        // The new heading paragraph holds no character yet, so its size can be seen only in the
        // attributes the next key will take.
        if (c.fontSize && c.converts) {
            EXPECT_EQ(t.state.typingAttributes.font->pointSize, *c.fontSize) << c.name;
        }
    }
}

TEST(TypingRules, ArrowsOutsideCode)
{
    Typed plain = at(QStringLiteral("a->"));
    AttributedStringText p(plain.text);
    EXPECT_TRUE(Rules::convertTypedArrow(p, plain.state));
    EXPECT_EQ(plain.text.string(), QStringLiteral("a→"));
    // Two characters became one, so the caret moves back from 3 to 2, still behind the arrow.
    EXPECT_EQ(plain.state.selection, (Range{2, 0}));

    Attributes code = body();
    code.backgroundColor = Inkbay::NoteCodeBlockPresentation::storageMarkerColor();
    Typed inCode{Inkbay::NoteTextForms::display(text({{QStringLiteral("x->"), code}}), appearance(15)).text, {}};
    inCode.state.selection = Range{3, 0};
    AttributedStringText c(inCode.text);
    EXPECT_FALSE(Rules::convertTypedArrow(c, inCode.state));
    // With ">" as the very first character there is nothing before it to look at; the rule has to
    // decline rather than read in front of the text.
    Typed first = at(QStringLiteral(">"));
    AttributedStringText f(first.text);
    EXPECT_FALSE(Rules::convertTypedArrow(f, first.state));
}

TEST(TypingRules, TabAndShiftTabOnListLines)
{
    // Tab adds four spaces. Shift-Tab takes away one tab or up to four spaces, so six spaces leave
    // two. An answer of false goes with an unchanged text.
    const struct {
        const char *name;
        QString line;
        bool backtab;
        bool handled;
        QString stored;
    } cases[] = {
        {"tab on a bullet", QStringLiteral("• x"), false, true, QStringLiteral("    • x")},
        {"tab on plain text", QStringLiteral("plain"), false, false, QStringLiteral("plain")},
        {"shift-tab after two tabs", QStringLiteral("\t\t• x"), true, true, QStringLiteral("\t• x")},
        {"shift-tab after six spaces", QStringLiteral("      • x"), true, true, QStringLiteral("  • x")},
        {"shift-tab unindented", QStringLiteral("• x"), true, false, QStringLiteral("• x")},
    };
    for (const auto &c : cases) {
        Typed t = at(c.line);
        AttributedStringText text(t.text);
        const bool handled = c.backtab ? Rules::insertBacktab(text, t.state, appearance(15)) : Rules::insertTab(text, t.state, appearance(15));
        EXPECT_EQ(handled, c.handled) << c.name;
        EXPECT_EQ(storedString(t.text), c.stored) << c.name;
    }
    // Tab in a numbered run renumbers: the indented item starts its own level.
    Typed numbers = at(QStringLiteral("1. a\n2. b\n3. c"), 7);
    AttributedStringText n(numbers.text);
    // Caret 7 lies in "2. b", which starts at 5. Once that item is indented, "3. c" directly
    // follows "1. a" on the outer level and becomes 2.
    EXPECT_TRUE(Rules::insertTab(n, numbers.state, appearance(15)));
    EXPECT_EQ(storedString(numbers.text), QStringLiteral("1. a\n    1. b\n2. c"));
}

TEST(TypingRules, ReplacementCaretRuleAndFoldGuard)
{
    // A caret at or behind the range's end shifts by the change in length: 10 + 5 - 3 = 12. A
    // caret before that end goes behind the new text, even from in front of the range: 2 + 1 = 3,
    // and 2 + 2 = 4.
    const struct {
        const char *name;
        qsizetype caret;
        Range range;
        QString string;
        qsizetype expected;
    } cases[] = {
        {"caret after the range", 10, {2, 3}, QStringLiteral("xxxxx"), 12},
        {"caret inside the range", 3, {2, 3}, QStringLiteral("y"), 3},
        {"caret before the range end", 0, {2, 0}, QStringLiteral("zz"), 4},
    };
    for (const auto &c : cases) {
        Typed t = at(QStringLiteral("abcdefghijkl"), c.caret);
        AttributedStringText text(t.text);
        EXPECT_TRUE(Rules::replaceText(text, t.state, c.range, c.string));
        EXPECT_EQ(t.state.selection, (Range{c.expected, 0})) << c.name;
    }
    Attributes code = body();
    code.backgroundColor = Inkbay::NoteCodeBlockPresentation::storageMarkerColor();
    AttributedString folded = Inkbay::NoteTextForms::display(text({{QStringLiteral("1\n2\n3\n4\n5\n6\n"), code}}), appearance(15)).text;
    AttributedStringText f(folded);
    // The range is optional, empty for a block that cannot fold; dereferencing it relies on these
    // six lines being enough to fold.
    Inkbay::NoteCodeBlockPresentation::foldDisplay(f, *Inkbay::NoteCodeBlockPresentation::collapsedReplacementRange(folded.string(), Range{0, folded.length()}));
    const AttributedString before = folded;
    Rules::EditingState state;
    state.selection = Range{folded.length(), 0};
    EXPECT_FALSE(Rules::replaceText(f, state, Range{folded.length() - 3, 3}, QString()));  // a word delete over the fold
    // The refusal is more than a false: the flag tells the caller that the fold has to open first,
    // and the text must come out untouched.
    EXPECT_TRUE(state.foldsMustOpen);
    EXPECT_EQ(folded, before);
}

TEST(TypingRules, BlockCommandsOnTheCaretParagraph)
{
    const struct {
        const char *name;
        QString line;
        Inkbay::NoteBlockCommand command;
        QString stored;
    } cases[] = {
        {"checkbox on a bullet", QStringLiteral("• milk"), Inkbay::NoteBlockCommand::checklist, QStringLiteral("☐ milk")},
        {"checkbox keeps indentation", QStringLiteral("\t3. x"), Inkbay::NoteBlockCommand::checklist, QStringLiteral("\t☐ x")},
        {"heading on a box", QStringLiteral("☐ task"), Inkbay::NoteBlockCommand::heading1, QStringLiteral("task")},
        {"numbered on a bullet", QStringLiteral("• a"), Inkbay::NoteBlockCommand::numberedList, QStringLiteral("1. a")},
    };
    for (const auto &c : cases) {
        Typed t = at(c.line);
        AttributedStringText text(t.text);
        Rules::applyBlock(text, t.state, c.command, std::nullopt, appearance(15));
        EXPECT_EQ(storedString(t.text), c.stored) << c.name;
    }
    // The table compares strings only, so the heading's look is checked here. With the box gone no
    // marker is left, and blockKind answers "body"; the heading lives in the font.
    Typed h = at(QStringLiteral("☐ task"));
    AttributedStringText ht(h.text);
    Rules::applyBlock(ht, h.state, Inkbay::NoteBlockCommand::heading1, std::nullopt, appearance(15));
    EXPECT_EQ(*Inkbay::NoteTextForms::canonical(h.text, appearance(15)).attributesAt(0).font, Font::system(23, Font::Bold));
    EXPECT_EQ(Rules::blockKind(ht, 0), QStringLiteral("body"));
    Typed b = at(QStringLiteral("• x"));
    AttributedStringText bt(b.text);
    EXPECT_EQ(Rules::blockKind(bt, 2), QStringLiteral("bullet-list"));
}

TEST(TypingRules, ReturnContinuesAndEndsLists)
{
    // Return on an item with text copies its indentation and marker, with a ticked box starting an
    // open one and 9 counting on to 10. On an empty item it adds no line: the item moves out one
    // level, or loses its marker when it has no indentation.
    const struct {
        const char *name;
        QString line;
        QString stored;
    } cases[] = {
        {"bullet continues", QStringLiteral("• milk"), QStringLiteral("• milk\n• ")},
        {"done box continues open", QStringLiteral("\t☑ done"), QStringLiteral("\t☑ done\n\t☐ ")},
        {"number continues", QStringLiteral("  9. nine"), QStringLiteral("  9. nine\n  10. ")},
        {"empty item leaves the list", QStringLiteral("text\n• "), QStringLiteral("text\n")},
        {"empty indented item moves out", QStringLiteral("\t• "), QStringLiteral("• ")},
        {"plain line", QStringLiteral("plain"), QStringLiteral("plain\n")},
    };
    for (const auto &c : cases) {
        Typed t = at(c.line);
        AttributedStringText text(t.text);
        EXPECT_TRUE(Rules::insertNewline(text, t.state, appearance(15)));
        EXPECT_EQ(storedString(t.text), c.stored) << c.name;
        EXPECT_EQ(t.state.selection.location, t.text.length()) << c.name;
    }
    // A heading ends at the new line.
    Typed h = at(QStringLiteral("# "));
    AttributedStringText ht(h.text);
    Rules::convertTypedPrefix(ht, h.state, appearance(15));
    // This insertion goes past the rules, so the heading attributes are passed by hand and the
    // caret is then set behind "Plan".
    ht.replaceCharacters(Range{0, 0}, QStringLiteral("Plan"), h.state.typingAttributes);
    h.state.selection = Range{4, 0};
    Rules::insertNewline(ht, h.state, appearance(15));
    EXPECT_EQ(h.state.typingAttributes.font->pointSize, 15);
}

TEST(TypingRules, BackspaceBehindAMarker)
{
    // Backspace acts on the marker only with the caret right behind it. An indented item moves out
    // a level and is renumbered there, so "\t1. " after "1. a" becomes "2. "; an unindented one
    // loses its marker.
    const struct {
        const char *name;
        QString line;
        bool handled;
        QString stored;
    } cases[] = {
        {"bullet becomes plain", QStringLiteral("• "), true, QString()},
        {"indented number moves out", QStringLiteral("1. a\n\t1. "), true, QStringLiteral("1. a\n2. ")},
        {"inside the text", QStringLiteral("• ab"), false, QStringLiteral("• ab")},
        {"plain text", QStringLiteral("ab"), false, QStringLiteral("ab")},
    };
    for (const auto &c : cases) {
        Typed t = at(c.line);
        AttributedStringText text(t.text);
        EXPECT_EQ(Rules::deleteBackwardAtMarker(text, t.state, appearance(15)), c.handled) << c.name;
        EXPECT_EQ(storedString(t.text), c.stored) << c.name;
    }
}
