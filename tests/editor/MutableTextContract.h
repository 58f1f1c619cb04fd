/*
 * Three typed tests check that reading, editing and styling paragraphs give the same results
 * whatever stores the text. Each one has the factory make a holder from contractFixture() and
 * works through the reference that holder.text() returns, so the holder has to stay alive as long
 * as that reference is used. Expected ranges are written out as location and length in the
 * fixture's 32 characters, and a change to the fixture means recounting them.
 */
#pragma once

// The contract every MutableAttributedText keeps, as typed tests: a test program instantiates them
// with a factory that turns an AttributedString into its implementation.

#include "EditorTestSupport.h"

namespace EditorTest {

template <typename Factory>
class MutableTextContract : public ::testing::Test {
protected:
    Factory factory;
};

TYPED_TEST_SUITE_P(MutableTextContract);

inline AttributedString contractFixture()
{
    ParagraphStyle indented;
    indented.firstLineHeadIndent = 20;
    indented.headIndent = 20;
    Attributes bold = body();
    bold.font = Font::system(15, Font::Bold);
    Attributes quoted = body();
    quoted.paragraphStyle = indented;
    return text({{QStringLiteral("Plain "), body()}, {QStringLiteral("bold"), bold}, {QStringLiteral(" end\n"), body()},
                 {QStringLiteral("Second line\n"), quoted}, {QStringLiteral("Third"), body()}});
}

TYPED_TEST_P(MutableTextContract, ReadsRunsRangesAndParagraphs)
{
    auto holder = this->factory.make(contractFixture());
    MutableAttributedText &t = holder.text();
    EXPECT_EQ(t.string(), QStringLiteral("Plain bold end\nSecond line\nThird"));
    EXPECT_EQ(t.length(), 32);
    Range effective;
    EXPECT_TRUE(t.attributesAt(7, &effective).font->isBold());
    EXPECT_EQ(effective, (Range{6, 4}));
    EXPECT_EQ(t.effectiveRange(AttributeKey::Font, 2), (Range{0, 6}));
    // A paragraph's range includes its line end, hence 15 characters for the first. Location 32
    // lies past the last character and still belongs to the last paragraph.
    EXPECT_EQ(t.paragraphRange(Range{3, 0}), (Range{0, 15}));
    EXPECT_EQ(t.paragraphRange(Range{20, 0}), (Range{15, 12}));
    EXPECT_EQ(t.paragraphRange(Range{32, 0}), (Range{27, 5}));
    EXPECT_EQ(t.paragraphStyleAt(16)->firstLineHeadIndent, 20);
    EXPECT_FALSE(t.paragraphStyleAt(0).has_value());
    // Runs that share a font are reported as one stretch: the last goes from 10 to 32, although
    // the paragraph style changes at 15 and 27.
    QList<Range> fontRuns;
    t.enumerateAttribute(AttributeKey::Font, Range{0, t.length()}, [&](const Range &r, const Attributes &) { fontRuns.append(r); });
    EXPECT_EQ(fontRuns, (QList<Range>{{0, 6}, {6, 4}, {10, 22}}));
    EXPECT_EQ(t.substring(Range{6, 4}).string(), QStringLiteral("bold"));
}

TYPED_TEST_P(MutableTextContract, EditsAttributesAndCharacters)
{
    auto holder = this->factory.make(contractFixture());
    MutableAttributedText &t = holder.text();
    {
        // The batch ends with this scope, before the checks below read the text.
        EditBatch batch(t);
        t.setDisplayAttribute(Range{0, 5}, QStringLiteral("InkbayTest"), 7);
        t.setKern(Range{0, 15}, 1.5);
        t.removeAttribute(AttributeKey::ParagraphStyle, Range{15, 12});
    }
    // Range {0, 5} ends before index 5, so index 4 has the value and index 5 has none.
    EXPECT_EQ(t.displayValue(QStringLiteral("InkbayTest"), 4).toInt(), 7);
    EXPECT_FALSE(t.displayValue(QStringLiteral("InkbayTest"), 5).isValid());
    EXPECT_EQ(t.effectiveDisplayRange(QStringLiteral("InkbayTest"), 2), (Range{0, 5}));
    // Stretches without the key are reported too, with an invalid value, so the ranges cover the
    // whole of the range asked for.
    QList<std::pair<Range, bool>> keyRuns;
    t.enumerateDisplayKey(QStringLiteral("InkbayTest"), Range{0, 15},
                          [&](const Range &r, const QVariant &v) { keyRuns.append({r, v.isValid()}); });
    EXPECT_EQ(keyRuns, (QList<std::pair<Range, bool>>{{{0, 5}, true}, {{5, 10}, false}}));
    EXPECT_EQ(*t.attributesAt(14).kern, 1.5);
    EXPECT_FALSE(t.paragraphStyleAt(16).has_value());

    // The new characters take the attributes passed in, not those they replace, so the bold is
    // gone. The text grows from 32 to 34 characters.
    t.replaceCharacters(Range{6, 4}, QStringLiteral("strong"), body());
    EXPECT_EQ(t.string().left(15), QStringLiteral("Plain strong en"));
    EXPECT_FALSE(t.attributesAt(7).font->isBold());
    t.removeDisplayAttribute(Range{0, t.length()}, QStringLiteral("InkbayTest"));
    EXPECT_FALSE(t.displayValue(QStringLiteral("InkbayTest"), 0).isValid());
    t.replaceCharacters(Range{0, t.length()}, AttributedString());
    EXPECT_TRUE(t.isEmpty());
}

TYPED_TEST_P(MutableTextContract, ParagraphStyleSetOverWholeParagraphsReadsBackAtEveryCharacter)
{
    auto holder = this->factory.make(contractFixture());
    MutableAttributedText &t = holder.text();
    ParagraphStyle style;
    style.paragraphSpacing = 9;
    t.setParagraphStyle(t.paragraphRange(Range{0, 0}), style);
    // One index from each of the three runs of the first paragraph; index 16 below is in the next
    // paragraph and must keep its own indent.
    for (qsizetype i : {0, 7, 14})
        EXPECT_EQ(t.paragraphStyleAt(i)->paragraphSpacing, 9) << i;
    EXPECT_EQ(t.paragraphStyleAt(16)->firstLineHeadIndent, 20);
}

// GoogleTest needs each typed test named here as well as defined, so a new test has to be added to
// this list.
REGISTER_TYPED_TEST_SUITE_P(MutableTextContract, ReadsRunsRangesAndParagraphs, EditsAttributesAndCharacters,
                            ParagraphStyleSetOverWholeParagraphsReadsBackAtEveryCharacter);

}  // namespace EditorTest
