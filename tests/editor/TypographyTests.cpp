/*
 * Pins the numbers that the editor typography derives from a NoteAppearance: list metrics,
 * indentation, paragraph styles and body fonts. Each test builds an appearance through a helper or
 * adjusts one, passes it to EditorTypography and compares the result with worked values. The tests
 * share no state, so their order does not matter.
 */
#include "EditorTestSupport.h"

#include "Inkbay/Editor/Core/EditorTypography.h"

using namespace EditorTest;
namespace T = Inkbay::EditorTypography;

TEST(EditorTypography, ListMetricsAtFourteenAndEightPoints)
{
    // The bullet is 0.32 of the font size in both modes: 14 gives 4.48 and 8 gives 2.56. With
    // codex the gap is 0.375 of the size (14 gives 5.25) and the text inset equals the nesting
    // step at twice the size (28 and 16). Without codex the inset is one more than the step.
    const struct {
        qint64 size;
        bool codex;
        double bullet, checkbox, gap, inset, step;
    } cases[] = {
        {14, false, 4.48, 13, 6, 24, 23},
        {14, true, 4.48, 13, 5.25, 28, 28},
        {8, false, 2.56, 10, 5, 14, 13},
        {8, true, 2.56, 10, 3, 16, 16},
    };
    for (const auto &c : cases) {
        const T::ListMetrics m(appearance(c.size, NoteFontStyle::system, c.codex));
        EXPECT_NEAR(m.bulletSide, c.bullet, 1e-9) << c.size << c.codex;
        EXPECT_EQ(m.checkboxSide, c.checkbox) << c.size << c.codex;
        EXPECT_NEAR(m.gap, c.gap, 1e-9) << c.size << c.codex;
        EXPECT_NEAR(m.textInset, c.inset, 1e-9) << c.size << c.codex;
        EXPECT_NEAR(m.nestingStep, c.step, 1e-9) << c.size << c.codex;
    }
}

TEST(EditorTypography, IndentationWidthCountsColumnsToTabStops)
{
    const T::ListMetrics m(appearance(14));  // nesting step 23
    // A step is four columns, so a column is 23 / 4 = 5.75 wide. A tab moves to the next stop: "
    // \t" ends at column 4, the same as "\t", while "\t " ends at column 5 and is 28.75 wide.
    // Depth counts whole steps, so three spaces have a width of 17.25 but depth 0.
    const struct {
        const char *whitespace;
        double width;
        int depth;
    } cases[] = {
        {"\t", 23, 1}, {"    ", 23, 1}, {" \t", 23, 1}, {"\t ", 28.75, 1}, {"", 0, 0}, {"\t\t", 46, 2}, {"   ", 17.25, 0},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(m.indentation(QString::fromUtf8(c.whitespace)), c.width) << c.whitespace;
        EXPECT_EQ(m.depth(QString::fromUtf8(c.whitespace)), c.depth) << c.whitespace;
    }
    // One space plus its kern is a quarter of a step.
    EXPECT_NEAR(m.spaceKern() + T::textWidth(m.font, QStringLiteral(" ")), 23 * 0.25, 1e-9);
}

TEST(EditorTypography, CodexLineHeightIsLineHeightTimesSize)
{
    NoteAppearance a = appearance(14, NoteFontStyle::system, true);
    a.lineHeight = 1.625;
    const ParagraphStyle style = T::paragraph(a, std::nullopt);
    const double natural = T::nativeLineHeight(T::bodyFont(a));
    // The multiple applies to the font's natural height, so it is scaled to make the product 1.625
    // × 14 = 22.75, whatever the font's own metrics are.
    EXPECT_NEAR(style.lineHeightMultiple * natural, 22.75, 1e-9);
    EXPECT_EQ(style.paragraphSpacing, a.paragraphSpacing);

    // Without codex the multiple is the line height itself, and indents of the original stay.
    ParagraphStyle original;
    original.headIndent = 7;
    original.lineSpacing = 3;
    original.paragraphSpacingBefore = 5;
    a.usesRurerTypography = false;
    // The line spacing and the spacing before in the original are reset to 0, so they cannot add
    // to the line height multiple.
    const ParagraphStyle plain = T::paragraph(a, original);
    EXPECT_EQ(plain.lineHeightMultiple, 1.625);
    EXPECT_EQ(plain.headIndent, 7);
    EXPECT_EQ(plain.lineSpacing, 0);
    EXPECT_EQ(plain.paragraphSpacingBefore, 0);
}

TEST(EditorTypography, CodexWeightsOnlyForTheSystemStyleAtRegularAndSemibold)
{
    const struct {
        NoteFontStyle style;
        bool codex;
        int weight;
        int expected;
    } cases[] = {
        {NoteFontStyle::system, true, Font::Regular, 430},
        {NoteFontStyle::system, true, Font::Semibold, 600},
        {NoteFontStyle::system, true, Font::Medium, Font::Medium},
        {NoteFontStyle::system, true, Font::Bold, Font::Bold},
        {NoteFontStyle::system, false, Font::Regular, Font::Regular},
        {NoteFontStyle::dmSans, true, Font::Regular, Font::Regular},
    };
    // Codex turns Regular into 430 and leaves the other listed weights at their own value. Either
    // a different style or codex switched off keeps Regular as it is.
    for (const auto &c : cases)
        EXPECT_EQ(T::bodyFont(appearance(14, c.style, c.codex), std::nullopt, c.weight).weight, c.expected);
    EXPECT_EQ(T::bodyFont(appearance(14, NoteFontStyle::mono)).family, Font::SystemMonospacedFamily);
    EXPECT_EQ(T::bodyFont(appearance(14, NoteFontStyle::claude)).family, QStringLiteral("Charter"));
    // An explicit size wins over the 14 points of the appearance.
    EXPECT_EQ(T::bodyFont(appearance(14, NoteFontStyle::dmSans), 20.0).pointSize, 20);
}
