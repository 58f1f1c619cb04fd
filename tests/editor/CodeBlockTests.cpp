/*
 * Takes code blocks through their two forms and back: stored text marks code by a background
 * colour, while shown text carries padding, a monospaced font and a block key instead. The tests
 * build a short note, pass it through display, then read attributes at fixed positions or undo the
 * work and compare with the start. AttributedStringText writes into the string it is built on, so
 * what is done through the wrapper is checked on the string itself. Folding swaps the later lines
 * of a block for a placeholder, and expanding must give back the exact string.
 */
#include "EditorTestSupport.h"

#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"

using namespace EditorTest;
namespace Code = Inkbay::NoteCodeBlockPresentation;

namespace {
Attributes marked(Attributes a = body())
{
    a.backgroundColor = Code::storageMarkerColor();
    return a;
}

// "Before\n" is seven characters, so the code starts at position 7. The code brings its own
// closing line feed, which keeps "After" out of its last paragraph.
AttributedString withCode(const QString &code, const Attributes &codeAttributes = marked())
{
    return text({{QStringLiteral("Before\n"), body()}, {code, codeAttributes}, {QStringLiteral("After"), body()}});
}
}  // namespace

TEST(CodeBlock, StorageMarkerTolerance)
{
    // The second row is 0.0045 away from the reference in each colour channel and still counts;
    // 0.006 away in a single channel does not (0.143 against 0.137, 0.713 against 0.719). Alpha
    // has to be close to zero as well.
    const struct {
        const char *name;
        std::optional<Color> color;
        bool marker;
    } cases[] = {
        {"exact", Color::genericRgb(0.137, 0.291, 0.719, 0), true},
        {"within 0.005", Color::genericRgb(0.1415, 0.2865, 0.7235, 0.0009), true},
        {"alpha 0.5", Color::genericRgb(0.137, 0.291, 0.719, 0.5), false},
        {"red off by 0.006", Color::genericRgb(0.143, 0.291, 0.719, 0), false},
        {"blue off by 0.006", Color::genericRgb(0.137, 0.291, 0.713, 0), false},
        {"none", std::nullopt, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Code::isStorageMarker(c.color), c.marker) << c.name;
        Attributes a = body();
        a.backgroundColor = c.color;
        const AttributedString shown = Code::display(withCode(QStringLiteral("x\n"), a), appearance(15));
        // The wrapper wants a string it may change, hence the cast. The string is const, so
        // nothing may be written through this wrapper.
        EXPECT_EQ(Code::isActive(AttributedStringText(const_cast<AttributedString &>(shown)), 7), c.marker) << c.name;
    }
}

TEST(CodeBlock, DisplayAndBackLeavesOnlyTheBlockKey)
{
    ParagraphStyle before;
    before.headIndent = 4;
    before.tailIndent = -3;
    Attributes source = marked();
    source.paragraphStyle = before;
    // With no text colour stored, the colour that display adds must be gone after the way back, or
    // the last comparison fails.
    source.foregroundColor = std::nullopt;
    const AttributedString stored = withCode(QStringLiteral("let a = 1\nlet b = 2\n"), source);
    for (qint64 size : {12, 15, 18}) {
        AttributedString shown = Code::display(stored, appearance(size));
        const Attributes at = shown.attributesAt(8);
        EXPECT_FALSE(at.backgroundColor.has_value());
        EXPECT_EQ(at.foregroundColor, EditorColors::codeForeground());
        EXPECT_TRUE(at.font->isSystemMonospaced());
        // The padding is added to the stored indents and does not replace them: 4 + 12 = 16 at the
        // head, -3 - 12 = -15 at the tail.
        EXPECT_EQ(at.paragraphStyle->headIndent, 16);
        EXPECT_EQ(at.paragraphStyle->tailIndent, -15);

        AttributedStringText t(shown);
        Code::restoreFonts(t, appearance(size));
        Code::canonical(t);
        const AttributedString expected = withCode(QStringLiteral("let a = 1\nlet b = 2\n"), source);
        // The block key outlives canonical, so it is taken off by hand before the whole strings
        // are compared.
        EXPECT_EQ(displayKeys(shown), QStringList{Code::blockKey}) << size;
        t.removeDisplayAttribute(Range{0, shown.length()}, Code::blockKey);
        EXPECT_EQ(shown, expected) << size;
    }
}

TEST(CodeBlock, PaddingOfOneAndThreeParagraphBlocksAndApplyingTwice)
{
    const NoteAppearance a = appearance(15);
    AttributedString one = Code::display(withCode(QStringLiteral("only\n")), a);
    // A single paragraph is both first and last, so it carries the space above and the space
    // below.
    EXPECT_EQ(one.attributesAt(8).paragraphStyle->paragraphSpacingBefore, 60);
    EXPECT_EQ(one.attributesAt(8).paragraphStyle->paragraphSpacing, 22);

    AttributedString three = Code::display(withCode(QStringLiteral("one\ntwo\nthree\n")), a);
    const struct {
        qsizetype index;
        // "one\n" and "two\n" are four characters each, so the paragraphs start at 7, 11 and 15.
        // The outer spacing goes to the ends of the block and the middle paragraph gets none.
        double before, after;
    } rows[] = {{7, 60, 0}, {11, 0, 0}, {15, 0, 22}};
    for (const auto &r : rows) {
        EXPECT_EQ(three.attributesAt(r.index).paragraphStyle->paragraphSpacingBefore, r.before) << r.index;
        EXPECT_EQ(three.attributesAt(r.index).paragraphStyle->paragraphSpacing, r.after) << r.index;
    }

    AttributedString twice = text({{QStringLiteral("Before\n"), body()}, {QStringLiteral("one\ntwo\n"), body()}, {QStringLiteral("After"), body()}});
    AttributedStringText t(twice);
    Code::apply(t, Range{7, 8}, a);
    const AttributedString once = twice;
    Code::apply(t, Range{7, 8}, a);
    // A second apply must not pad again: the indent stays 12 and does not grow to 24.
    EXPECT_EQ(twice, once);
    EXPECT_EQ(twice.attributesAt(7).paragraphStyle->firstLineHeadIndent, 12);

    // Text without a style was padded from the default style, which is what removing gives back.
    Code::remove(t, Range{7, 8});
    EXPECT_EQ(twice.attributesAt(7).paragraphStyle, ParagraphStyle{});
    EXPECT_FALSE(Code::isActive(t, 7));
}

TEST(CodeBlock, CollapsedPartOfFourAndFiveLines)
{
    const QString four = QStringLiteral("a\nb\nc\nd\n");
    // The closing line feed does not open a fifth line, so four lines have nothing to fold.
    EXPECT_EQ(Code::collapsedReplacementRange(four, Range{0, four.size()}), std::nullopt);
    const QString five = QStringLiteral("a\nb\nc\nd\ne\n");
    EXPECT_EQ(Code::collapsedReplacementRange(five, Range{0, five.size()}), (Range{7, 3}));  // from after "d" to the end
    // Positions count from the start of the text, not of the range. The range ends at 7, before
    // the line feed of "d", so the last line is cut to one character.
    EXPECT_EQ(Code::lineRanges(five, Range{2, 5}), (QList<Range>{{2, 2}, {4, 2}, {6, 1}}));
}

TEST(CodeBlock, FoldPlaceholdersAndExpansion)
{
    const NoteAppearance a = appearance(15);
    const struct {
        const char *name;
        QString code;
        QString placeholder;
    } cases[] = {
        {"block ends with a line feed", QStringLiteral("1\n2\n3\n4\n5\n6\n"), QStringLiteral("\n\u200B\n")},
        {"block ends the note", QStringLiteral("1\n2\n3\n4\n5\n6"), QStringLiteral("\n\u200B")},
    };
    for (const auto &c : cases) {
        AttributedString s = Code::display(text({{QStringLiteral("Intro\n"), body()}, {c.code, marked()}}), a);
        AttributedStringText t(s);
        const Range block{6, c.code.size()};
        const QString id = Code::identifier(t, block);
        const Range hidden = *Code::collapsedReplacementRange(s.string(), block);
        const AttributedString expanded = s;
        Code::foldDisplay(t, hidden);
        // The code ends the note, so everything from the fold onwards is the placeholder. It keeps
        // a closing line feed exactly when the hidden text had one.
        EXPECT_EQ(s.string().mid(hidden.location), c.placeholder) << c.name;
        EXPECT_TRUE(Code::containsDisplayFold(t, Range{0, s.length()}));
        EXPECT_EQ(Code::foldedPlaceholderRange(t, hidden.location + 1), (Range{hidden.location, c.placeholder.size()}));
        const Attributes p = s.attributesAt(hidden.location);
        EXPECT_EQ(p.font->pointSize, 24);
        EXPECT_EQ(p.paragraphStyle->minimumLineHeight, 30);
        EXPECT_TRUE(p.display.contains(Code::blockKey));
        const Range foldedBlock{6, s.length() - 6};
        // The block is now shorter than when its identifier was taken, yet the identifier must
        // stay the same, since the set of collapsed blocks is kept by it.
        EXPECT_EQ(Code::identifier(t, foldedBlock), id) << c.name;
        Code::expandDisplayFolds(t);
        EXPECT_EQ(s, expanded) << c.name;
    }
}

TEST(CodeBlock, TwoFoldsExpandExactly)
{
    const NoteAppearance a = appearance(15);
    const QString code = QStringLiteral("1\n2\n3\n4\n5\n");
    Attributes bold = marked();
    bold.font = Font::system(15, Font::Bold);
    AttributedString s = Code::display(text({{code, marked()}, {QStringLiteral("between\n"), body()}, {code, bold}}), a);
    const AttributedString original = s;
    AttributedStringText t(s);
    // The second block starts after the first one and the eight characters of "between\n".
    const Range second = *Code::collapsedReplacementRange(s.string(), Range{code.size() + 8, code.size()});
    const Range first = *Code::collapsedReplacementRange(s.string(), Range{0, code.size()});
    // Both ranges were measured on the open text. Folding the later one first leaves the positions
    // ahead of it as they were, so the other range still holds.
    Code::foldDisplay(t, second);
    Code::foldDisplay(t, first);
    EXPECT_NE(s, original);
    Code::expandDisplayFolds(t);
    EXPECT_EQ(s, original);
}

TEST(CodeBlock, TypingFontAndIndexClamping)
{
    const struct {
        qint64 size;
        // The size is 0.88 of the note's, but at least 11: 16 gives 14.08 and 15 gives 13.2, while
        // 12 would give 10.56 and 8 would give 7.04, so both become 11.
        double expected;
    } cases[] = {{16, 14.08}, {12, 11}, {15, 13.2}, {8, 11}};
    for (const auto &c : cases) {
        const Attributes a = Code::typingAttributes(appearance(c.size));
        EXPECT_NEAR(a.font->pointSize, c.expected, 1e-9) << c.size;
        EXPECT_TRUE(a.font->isSystemMonospaced());
        EXPECT_FALSE(a.font->isBold());
        EXPECT_FALSE(a.foregroundColor.has_value());
        EXPECT_EQ(a.display.size(), 1);
    }
    AttributedString s = Code::display(text({{QStringLiteral("x"), body()}, {QStringLiteral("y"), marked()}}), appearance(15));
    AttributedStringText t(s);
    EXPECT_TRUE(Code::isActive(t, 2));    // the length: the last character
    EXPECT_FALSE(Code::isActive(t, -3));  // negative: the first
}
