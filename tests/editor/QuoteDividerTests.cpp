/*
 * Checks how quote paragraphs and divider lines get their look, keep it through storing and
 * reopening, and lose it again. The tests work on plain attributed strings, without an editor
 * window. In the quote and divider cases an AttributedStringText wraps a local string and edits it
 * in place, so a call goes through the wrapper and the result is read from the string itself.
 * Positions and ranges are counted by hand from the sample texts, so changing a sample's length
 * means changing the numbers that go with it.
 */
#include "EditorTestSupport.h"

#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"

using namespace EditorTest;
namespace Quote = Inkbay::NoteQuotePresentation;
namespace Divider = Inkbay::NoteDividerPresentation;

namespace {
ParagraphStyle indents(double first, double head)
{
    ParagraphStyle s;
    s.firstLineHeadIndent = first;
    s.headIndent = head;
    return s;
}

// Body text that carries the quote mark but no quote indent yet, which is the state display()
// starts from. Leaving the style out gives a paragraph with no style at all, not one with zero
// indents.
Attributes quoted(std::optional<ParagraphStyle> style = std::nullopt)
{
    Attributes a = body();
    a.paragraphStyle = style;
    a.display.insert(Quote::blockKey, true);
    return a;
}
}  // namespace

TEST(Quote, StyleAppliedOnceAndRemovedExactly)
{
    const struct {
        const char *name;
        std::optional<ParagraphStyle> before;
        double shownIndent;
    } cases[] = {
        {"20 pt indent", indents(20, 20), 32},
        {"no style", std::nullopt, 12},
    };
    for (const auto &c : cases) {
        AttributedString s = text({{QStringLiteral("A quote\n"), quoted(c.before)}, {QStringLiteral("plain"), body()}});
        AttributedStringText t(s);
        Quote::display(t);
        // A copy taken after the first styling. Styling the same eight characters again must leave
        // the string equal to it: 20 becomes 32 once, not 44 on the second call.
        const AttributedString once = s;
        Quote::applyVisualStyle(t, Range{0, 8});
        EXPECT_EQ(s, once) << c.name;  // applying twice adds the indent once
        EXPECT_EQ(s.attributesAt(0).paragraphStyle->firstLineHeadIndent, c.shownIndent) << c.name;
        EXPECT_EQ(s.attributesAt(0).paragraphStyle->paragraphSpacingBefore, 10);
        // The indent from before the quote can still be worked out while the paragraph shows the
        // larger one: 20 for the indented row, 0 for the row that had no style.
        EXPECT_EQ(Quote::originalFirstLineIndent(t, 3), c.before ? c.before->firstLineHeadIndent : 0);
        EXPECT_TRUE(Quote::isActive(t, 3));
        EXPECT_FALSE(Quote::isActive(t, 10));
        // Removal has to give back the exact earlier value. For the second row that is no style at
        // all, so a leftover style with zero indents would fail.
        Quote::remove(t, Range{0, 8});
        EXPECT_EQ(s.attributesAt(0).paragraphStyle, c.before) << c.name;
        EXPECT_TRUE(s.attributesAt(0).display.isEmpty()) << c.name;
    }
}

TEST(Quote, PersistsThroughStoredFormAndReopening)
{
    // A quote typed on a paragraph indented 20 pt, stored, reopened, stored again, then removed.
    const NoteAppearance a = appearance(15);
    // "Intro\n" fills positions 0 to 5 and "Wise words\n" fills 6 to 16, so Range{6, 11} below
    // covers exactly the middle paragraph with its line end.
    const AttributedString original = text({{QStringLiteral("Intro\n"), body()}, {QStringLiteral("Wise words\n"), withFont(Font::system(15))},
                                            {QStringLiteral("Outro"), body()}});
    AttributedString stored0 = original;
    {
        AttributedStringText t(stored0);
        t.setParagraphStyle(Range{6, 11}, indents(20, 20));
    }
    AttributedString shown = Inkbay::NoteTextForms::sized(stored0, a);
    {
        AttributedStringText t(shown);
        Quote::applyVisualStyle(t, Range{6, 11});
    }
    const AttributedString stored1 = Inkbay::NoteTextForms::canonical(shown, a);
    EXPECT_EQ(stored1.attributesAt(6).paragraphStyle->firstLineHeadIndent, 32);
    EXPECT_EQ(stored1.attributesAt(6).paragraphStyle->headIndent, 32);
    EXPECT_FALSE(stored1.attributesAt(0).paragraphStyle.has_value());

    AttributedString reopened = stored1;
    AttributedStringText r(reopened);
    // Recognition comes before sizing and display. It finds the quote by its stored indents of 32,
    // marks it and takes the 12 points off again; display() then adds them back, which is why the
    // reopened text shows 32 and not 44.
    Quote::recognizeStoredQuotes(r);
    EXPECT_TRUE(Quote::isActive(r, 8));
    EXPECT_FALSE(Quote::isActive(r, 2));
    reopened = Quote::display(Inkbay::NoteTextForms::sized(reopened, a));
    EXPECT_EQ(reopened.attributesAt(6).paragraphStyle->firstLineHeadIndent, 32);
    const AttributedString stored2 = Inkbay::NoteTextForms::canonical(reopened, a);
    EXPECT_EQ(stored2, stored1);  // a fixed point

    // Removing the reopened quote gives back the indent the paragraph had before it became one.
    Quote::remove(r, Range{6, 11});
    EXPECT_EQ(reopened.attributesAt(6).paragraphStyle->firstLineHeadIndent, 20);
    EXPECT_FALSE(Quote::isActive(r, 8));
}

// Indents of 12 and 14.9 still count as a quote, while 20 and 30 lie too far apart and 10 and 10
// are too small. A paragraph with the code marker as its background stays code even when its
// indents would fit.
TEST(Quote, RecognitionRuleAndCodeExclusion)
{
    const struct {
        const char *name;
        ParagraphStyle style;
        bool code;
        bool quote;
    } cases[] = {
        {"20 and 20", indents(20, 20), false, true},
        {"12 and 14.9", indents(12, 14.9), false, true},
        {"20 and 30", indents(20, 30), false, false},
        {"10 and 10", indents(10, 10), false, false},
        {"code indented 20", indents(20, 20), true, false},
    };
    for (const auto &c : cases) {
        Attributes a = body();
        a.paragraphStyle = c.style;
        if (c.code)
            a.backgroundColor = Inkbay::NoteCodeBlockPresentation::storageMarkerColor();
        AttributedString s = text({{QStringLiteral("line\n"), a}, {QStringLiteral("next"), body()}});
        AttributedStringText t(s);
        Quote::recognizeStoredQuotes(t);
        EXPECT_EQ(Quote::isActive(t, 0), c.quote) << c.name;
        // A recognised paragraph has the quote's 12 points taken off, so 20 becomes 8 and 12
        // becomes 0. A refused one keeps its indent as it was.
        EXPECT_EQ(s.attributesAt(0).paragraphStyle->firstLineHeadIndent, c.quote ? c.style.firstLineHeadIndent - 12 : c.style.firstLineHeadIndent)
            << c.name;
    }
}

TEST(Quote, Colours)
{
    const struct {
        bool dark, contrast;
        double surface, rule;
    } cases[] = {{false, false, 0.045, 0.78}, {true, false, 0.075, 0.78}, {false, true, 0.12, 0.95}, {true, true, 0.12, 0.95}};
    for (const auto &c : cases) {
        // High contrast decides before darkness does: both contrast rows expect 0.12 and 0.95,
        // while without contrast the dark surface is stronger than the light one, 0.075 against
        // 0.045.
        const auto colors = Quote::colors(c.dark, c.contrast);
        EXPECT_EQ(colors.surface.alpha, c.surface);
        EXPECT_EQ(colors.rule.alpha, c.rule);
        EXPECT_EQ(colors.rule.red, colors.surface.red);
    }
    EXPECT_EQ(Quote::colors(false, false, Color::srgb(1, 0, 0)).rule.red, 1);
}

TEST(Divider, OnlyALoneLineCharacterIsADivider)
{
    const struct {
        const char *line;
        bool divider;
    } cases[] = {{"─", true}, {"  ─  ", true}, {"──", false}, {"-", false}, {"", false}};
    for (const auto &c : cases) {
        const QString line = QString::fromUtf8(c.line);
        // "above\n" takes six characters, so the line under test starts at position 6. For the
        // empty row that position holds the line end, and the colour check is skipped.
        AttributedString s = text({{QStringLiteral("above\n"), body()}, {line + u'\n', body()}, {QStringLiteral("below"), body()}});
        const AttributedString stored = s;
        AttributedStringText t(s);
        Divider::style(t);
        if (!line.isEmpty()) {
            EXPECT_EQ(s.attributesAt(6).foregroundColor == EditorColors::clear(), c.divider) << c.line;
        }
        if (line.size() > 1) {
            EXPECT_EQ(s.attributesAt(7).foregroundColor, EditorColors::label()) << c.line;  // only the first character
        }
        // For a divider the colour is taken off altogether, so the result differs from the string
        // before styling, whose text had the label colour. The other rows must come back
        // unchanged.
        Divider::canonical(t);
        if (c.divider)
            EXPECT_FALSE(s.attributesAt(6).foregroundColor.has_value());
        else
            EXPECT_EQ(s, stored) << c.line;
    }
}
