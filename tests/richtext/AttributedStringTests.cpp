/*
 * Checks text that carries attributes in runs, each run being a stretch of characters with one set
 * of attributes. Many edits are compared with a plainer way to the same result: a list of single
 * characters, the same edits made one at a time, or a member-by-member comparison.
 * expectWellFormed checks the rule the runs must keep, since a text can read correctly while its
 * runs are cut wrongly. The random tests use fixed seeds and trace the step or seed, so a failure
 * can be repeated.
 */
#include "Inkbay/RichText/AttributedString.h"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>

using namespace Inkbay::RichText;

namespace {

Attributes bold()
{
    Attributes a;
    a.font = Font::system(15, Font::Bold);
    return a;
}

// Runs must cover the text, start where the previous ends and never repeat their neighbour.
void expectWellFormed(const AttributedString &s)
{
    // The end of the runs seen so far, and so the place where the next must start. A text of
    // length 0 passes only without runs, because a run of length 0 is refused as well.
    qsizetype at = 0;
    for (qsizetype i = 0; i < s.runs().size(); ++i) {
        const auto &run = s.runs().at(i);
        EXPECT_EQ(run.range.location, at);
        EXPECT_GT(run.range.length, 0);
        if (i > 0) {
            EXPECT_FALSE(s.runs().at(i - 1).attributes == run.attributes);
        }
        at = run.range.end();
    }
    EXPECT_EQ(at, s.length());
}

}  // namespace

TEST(AttributedString, RangeEditsSplitAndMergeRuns)
{
    AttributedString s(QStringLiteral("Hello world"));
    s.setFont(Range{0, 5}, Font::system(15, Font::Bold));
    ASSERT_EQ(s.runs().size(), 2);
    EXPECT_EQ(s.runs().at(0).range, (Range{0, 5}));
    s.setFont(Range{5, 6}, Font::system(15, Font::Bold));
    ASSERT_EQ(s.runs().size(), 1);  // equal neighbours merge
    s.setLink(Range{6, 5}, QStringLiteral("https://example.org"));
    s.setKern(Range{3, 5}, 0.5);
    // The runs are now 0-2, 3-5, 6-7 and 8-10: the kern covers 3 to 7 and the link 6 to 10, while
    // the bold font covers them all.
    expectWellFormed(s);
    Range effective;
    // Position 7 lies in the run where link and kern overlap, so the whole set holds over 6-7
    // only. Asked for one key, effectiveRange looks past run borders: the link reaches 6-10 and
    // the font 0-10.
    EXPECT_EQ(s.attributesAt(7, &effective).link, QStringLiteral("https://example.org"));
    EXPECT_EQ(effective, (Range{6, 2}));
    EXPECT_EQ(s.effectiveRange(AttributeKey::Link, 7), (Range{6, 5}));
    EXPECT_EQ(s.effectiveRange(AttributeKey::Font, 7), (Range{0, 11}));
    s.removeAttribute(AttributeKey::Kern, Range{0, 11});
    s.removeAttribute(AttributeKey::Link, Range{0, 11});
    // With kern and link gone all four runs hold just the bold font again, and must have merged
    // back into one.
    EXPECT_EQ(s.runs().size(), 1);
    // Positions outside the text give empty attributes; 11 is the length, one past the last
    // character.
    EXPECT_TRUE(s.attributesAt(-1).isEmpty());
    EXPECT_TRUE(s.attributesAt(11).isEmpty());
    // Ranges beyond the text are clipped, not trusted.
    s.setKern(Range{8, 100}, 1);
    expectWellFormed(s);
}

// Replacing characters anywhere (inside a run, at run edges, over several runs, at the ends, with
// nothing) gives what a character-by-character model of the text gives, with well-formed runs.
TEST(AttributedString, ReplacingMatchesACharacterModel)
{
    QList<Attributes> palette(3);
    palette[1].font = Font::system(15, Font::Bold);
    palette[2].link = QStringLiteral("https://example.org");
    std::mt19937 random(7);
    // Gives 0 to n - 1, so n must be above zero; the callers add 1 where a count may be zero.
    // Taking the remainder of mt19937 output gives the same numbers with every standard library,
    // which the standard distributions do not promise.
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    struct Character {
        QChar c;
        int attributes;
    };
    QList<Character> model;
    AttributedString text;
    for (int step = 0; step < 400; ++step) {
        const int length = int(model.size());
        const int location = pick(length + 1);
        // Every seventh step removes nothing and every fifth, below, inserts nothing; where both
        // meet, at 0, 35, 70 and so on, the edit is empty.
        const int removed = step % 7 == 0 ? 0 : pick(std::min(length - location, 12) + 1);
        AttributedString replacement;
        QList<Character> inserted;
        const int pieces = step % 5 == 0 ? 0 : pick(3) + 1;
        for (int p = 0; p < pieces; ++p) {
            // Two pieces in a row can draw the same attributes, in which case append must join
            // them into one run.
            const int a = pick(3);
            const QString piece = QString(pick(4) + 1, QChar(u'a' + pick(3)));
            replacement.append(piece, palette[a]);
            for (QChar c : piece)
                inserted.append(Character{c, a});
        }
        text.replaceCharacters(Range{location, removed}, replacement);
        model.remove(location, removed);
        for (int i = 0; i < inserted.size(); ++i)
            model.insert(location + i, inserted.at(i));
        SCOPED_TRACE(step);
        ASSERT_EQ(text.length(), model.size());
        expectWellFormed(text);
        for (int i = 0; i < model.size(); ++i) {
            ASSERT_EQ(text.string().at(i), model.at(i).c) << i;
            ASSERT_TRUE(text.attributesAt(i) == palette[model.at(i).attributes]) << i;
        }
    }
}

TEST(AttributedString, ReplacingCharactersInheritsAttributes)
{
    AttributedString s(QStringLiteral("ab"), bold());
    s.append(QStringLiteral("cd"), Attributes{});
    s.replaceCharacters(Range{1, 0}, QStringLiteral("X"));  // inherits from 'a'
    EXPECT_EQ(s.string(), QStringLiteral("aXbcd"));
    EXPECT_EQ(s.attributesAt(1), bold());
    s.replaceCharacters(Range{3, 1}, QStringLiteral("YY"));  // inherits from replaced 'c'
    EXPECT_EQ(s.attributesAt(3), Attributes{});
    s.replaceCharacters(Range{0, 0}, QStringLiteral("<"));  // at the start: from the first character
    EXPECT_EQ(s.attributesAt(0), bold());
    expectWellFormed(s);

    // An attributed replacement brings its own attributes and inherits none. Of the two marks the
    // first has kern and the second is plain, so the second joins the plain YYd and the text ends
    // as three runs: bold, kern, plain.
    AttributedString inserted(QStringLiteral("!!"));
    inserted.setKern(Range{0, 1}, 2);
    s.replaceCharacters(Range{1, 3}, inserted);
    EXPECT_EQ(s.string(), QStringLiteral("<!!YYd"));
    EXPECT_EQ(s.attributesAt(1).kern, 2.0);
    expectWellFormed(s);
    s.deleteCharacters(Range{0, s.length()});
    EXPECT_TRUE(s.isEmpty());
    EXPECT_TRUE(s.runs().isEmpty());
    s.replaceCharacters(Range{0, 0}, QStringLiteral("new"));
    EXPECT_EQ(s.string(), QStringLiteral("new"));
    expectWellFormed(s);
}

TEST(AttributedString, SubstringAndAppendKeepRuns)
{
    AttributedString s(QStringLiteral("one two three"));
    s.setFont(Range{4, 3}, Font::system(23, Font::Bold));
    s.setDisplayAttribute(Range{0, 3}, QStringLiteral("InkbayCodeBlock"), true);
    // Characters 2 to 8, cut inside the first word: the runs are e with the display key, a space,
    // two in bold, and a space with t.
    const AttributedString middle = s.substring(Range{2, 7});
    EXPECT_EQ(middle.string(), QStringLiteral("e two t"));
    EXPECT_EQ(middle.runs().size(), 4);
    EXPECT_EQ(middle.attributesAt(0).display.value(QStringLiteral("InkbayCodeBlock")), QVariant(true));
    // The text is cut at 2 and at 9, both inside a run, so each append must join the run at the
    // seam for the result to equal s. The 100 is clipped to the 4 characters left.
    AttributedString rebuilt = s.substring(Range{0, 2});
    rebuilt.append(middle);
    rebuilt.append(s.substring(Range{9, 100}));
    EXPECT_EQ(rebuilt, s);
    expectWellFormed(rebuilt);
}

TEST(AttributedString, ParagraphRanges)
{
    // The paragraphs are 0-2, 3-6, 7-9 and 10, each with its end mark if it has one. CR and LF
    // together count as one mark, so position 6, between the two, still gives 3-6. Position 11,
    // the end of the text, gives the last paragraph. A range over 0-2 ends after a mark and does
    // not take in the next paragraph, while one over 1-3 reaches into it and gives 0-6.
    const AttributedString s(QStringLiteral("ab\ncd\r\nef\u2029g"));
    struct Case { Range in; Range out; } cases[] = {
        {{0, 0}, {0, 3}}, {{2, 0}, {0, 3}}, {{3, 0}, {3, 4}}, {{5, 0}, {3, 4}}, {{6, 0}, {3, 4}},
        {{7, 1}, {7, 3}}, {{10, 0}, {10, 1}}, {{11, 0}, {10, 1}}, {{1, 3}, {0, 7}}, {{0, 3}, {0, 3}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(s.paragraphRange(c.in), c.out) << c.in.location << "+" << c.in.length;
}

TEST(AttributedString, DisplayKeysCarryAnyValue)
{
    AttributedString s(QStringLiteral("abc"));
    s.setDisplayAttribute(Range{0, 2}, QStringLiteral("InkbayOriginalFont"), QVariant::fromValue(Font::system(15)));
    s.setDisplayAttribute(Range{1, 2}, QStringLiteral("InkbayOriginalKern"), QStringLiteral("InkbayAbsentAttribute"));
    // The two keys overlap at position 1, so there are three runs: the font alone, both, the kern
    // alone.
    EXPECT_EQ(s.runs().size(), 3);
    EXPECT_EQ(s.attributesAt(0).display.value(QStringLiteral("InkbayOriginalFont")).value<Font>(), Font::system(15));
    EXPECT_EQ(s.effectiveDisplayRange(QStringLiteral("InkbayOriginalKern"), 2), (Range{1, 2}));
    s.removeDisplayAttribute(Range{0, 3}, QStringLiteral("InkbayOriginalFont"));
    // Takes away whatever display keys remain, here the kern one. The text must then equal one
    // that never had a display key, so no emptied entry may be left behind to count as a
    // difference.
    s.removeAttribute(AttributeKey::Display, Range{0, 3});
    EXPECT_EQ(s, AttributedString(QStringLiteral("abc")));
}

TEST(AttributedString, AttachmentDisplayNames)
{
    EXPECT_EQ((Attachment{QStringLiteral("1__#$!@%!#__Pasted Graphic.png"), {}, {}}).displayFileName(), QStringLiteral("Pasted Graphic.png"));
    EXPECT_EQ((Attachment{QStringLiteral("x__#$!@%!#__a.png"), {}, {}}).displayFileName(), QStringLiteral("x__#$!@%!#__a.png"));
    EXPECT_EQ((Attachment{QStringLiteral("image.png"), {}, {}}).displayFileName(), QStringLiteral("image.png"));
}

// Replacing many ranges at once builds the text in one pass; it must give what replacing them one by
// one from the last gives, runs and all.
TEST(AttributedString, ReplacingRangesAtOnceMatchesReplacingThemOneByOne)
{
    Attributes italic;
    italic.font = Font::system(15, Font::Regular, true);
    AttributedString base(QStringLiteral("alpha beta gamma delta"));
    base.setFont(Range{6, 4}, Font::system(15, Font::Bold));
    base.setKern(Range{11, 5}, 1);
    auto plain = [](const QString &s, const Attributes &a = {}) { return AttributedString(s, a); };
    // In the case that merges with both neighbours, the spaces on either side of the bold beta
    // become bold text, so 2 + 4 + 2 characters must end as one run of 8.
    struct Case {
        const char *name;
        QList<TextReplacement> replacements;
    } cases[] = {
        {"none", {}},
        {"one in the middle", {{Range{6, 4}, plain(QStringLiteral("BETA"), bold())}}},
        {"several apart", {{Range{0, 5}, plain(QStringLiteral("A"))}, {Range{11, 5}, plain(QStringLiteral("G"), italic)}, {Range{17, 5}, plain(QStringLiteral("DELTA!"))}}},
        {"touching", {{Range{0, 6}, plain(QStringLiteral("x"), bold())}, {Range{6, 5}, plain(QStringLiteral("y"), bold())}}},
        {"merging with both neighbours", {{Range{5, 1}, plain(QStringLiteral("__"), bold())}, {Range{10, 1}, plain(QStringLiteral("__"), bold())}}},
        {"deleting and inserting", {{Range{0, 0}, plain(QStringLiteral(">> "))}, {Range{5, 6}, AttributedString()}, {Range{22, 0}, plain(QStringLiteral("."), italic)}}},
        {"two insertions at one place", {{Range{6, 0}, plain(QStringLiteral("1"))}, {Range{6, 0}, plain(QStringLiteral("2"), bold())}}},
        {"the whole text", {{Range{0, 22}, plain(QStringLiteral("all new"), italic)}}},
        {"the whole text and more", {{Range{0, 100}, plain(QStringLiteral("all new"), bold())}}},
        {"the whole text by nothing", {{Range{0, 22}, AttributedString()}}},
        {"beyond the end", {{Range{20, 100}, plain(QStringLiteral("TA"))}}},
        {"out of order", {{Range{11, 5}, plain(QStringLiteral("G"))}, {Range{0, 5}, plain(QStringLiteral("A"))}}},
        {"overlapping", {{Range{0, 8}, plain(QStringLiteral("A"))}, {Range{6, 5}, plain(QStringLiteral("B"))}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AttributedString oneByOne = base;
        // From the last to the first, because a replacement moves what follows it but not what
        // comes before: in "several apart", turning alpha into A moves gamma from 11 to 7. For
        // ranges out of order this same list order defines the answer: A is put in first, then
        // 11-15 is taken in the shortened text, giving "A beta gammGta".
        for (auto it = c.replacements.crbegin(); it != c.replacements.crend(); ++it)
            oneByOne.replaceCharacters(it->range, it->text);
        // A text that shares its runs is rebuilt as a copy; one that holds them alone is rebuilt in
        // its own memory, taking the replacements' runs when it may.
        AttributedString sharing = base;
        sharing.replaceRanges(c.replacements);
        AttributedString alone;
        alone.append(base);
        alone.replaceRanges(c.replacements);
        AttributedString taking;
        taking.append(base);
        QList<TextReplacement> owned;
        for (const TextReplacement &r : c.replacements) {
            AttributedString text;
            text.append(r.text);
            owned.append({r.range, text});
        }
        taking.replaceRanges(std::move(owned));
        for (const AttributedString *atOnce : {&sharing, &alone, &taking}) {
            EXPECT_EQ(atOnce->string(), oneByOne.string());
            EXPECT_EQ(atOnce->runs(), oneByOne.runs());
            expectWellFormed(*atOnce);
        }
        EXPECT_EQ(base.string(), QStringLiteral("alpha beta gamma delta"));
    }
    // The whole text as a substring is the text itself, and the copy stays apart from later edits.
    AttributedString copy = base.substring(Range{0, base.length()});
    EXPECT_EQ(copy, base);
    copy.setKern(Range{0, 5}, 3);
    EXPECT_FALSE(base.attributesAt(0).kern.has_value());
}

// Ranges edited each as its kind asks, in one pass, give what editing them one after the other gives,
// in order or not, touching or overlapping; and every range of one kind that held one set holds one
// set after, however far apart.
TEST(AttributedString, EditingRangesByKindMatchesEditingThemOneByOne)
{
    AttributedString base(QStringLiteral("alpha beta gamma delta epsilon"));
    base.setFont(Range{6, 4}, Font::system(15, Font::Bold));
    base.setKern(Range{11, 5}, 1);
    const QStringList links = {QStringLiteral("https://a.org"), QStringLiteral("https://b.org")};
    const auto edit = [&](qsizetype kind, Attributes &a) {
        if (kind < links.size())
            a.link = links.at(kind);
        else
            a.link.reset();
    };
    // Ranges and kinds go together by position. Where ranges overlap the later one wins: with 0-7
    // as kind 0 and 6-10 as kind 1, characters 6 and 7 end with the second link. An empty range
    // changes nothing.
    const struct Case {
        const char *name;
        QList<Range> ranges;
        QList<qsizetype> kinds;
    } cases[] = {
        {"none", {}, {}},
        {"one", {Range{0, 5}}, {1}},
        {"apart, two kinds", {Range{0, 5}, Range{6, 4}, Range{17, 5}, Range{23, 7}}, {0, 1, 0, 1}},
        {"touching, one kind", {Range{0, 3}, Range{3, 3}, Range{6, 2}}, {0, 0, 0}},
        {"touching, two kinds", {Range{0, 3}, Range{3, 3}}, {0, 1}},
        {"over runs of other sets", {Range{4, 10}, Range{20, 8}}, {1, 1}},
        {"empty ones between", {Range{0, 2}, Range{2, 0}, Range{5, 0}, Range{6, 2}}, {0, 1, 0, 0}},
        {"beyond the end", {Range{25, 100}}, {0}},
        {"out of order", {Range{11, 5}, Range{0, 5}}, {0, 1}},
        {"overlapping", {Range{0, 8}, Range{6, 5}}, {0, 1}},
        {"taking a link away", {Range{0, 30}, Range{0, 30}}, {0, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AttributedString oneByOne = base;
        // First to last this time: changing attributes moves no text, so earlier edits do not
        // shift later ranges, and the order decides which link stays on an overlap.
        for (qsizetype i = 0; i < c.ranges.size(); ++i)
            oneByOne.modifyAttributes(c.ranges.at(i), [&](Attributes &a) { edit(c.kinds.at(i), a); });
        AttributedString atOnce = base;
        atOnce.modifyAttributes(c.ranges, c.kinds, edit);
        EXPECT_EQ(atOnce.string(), oneByOne.string());
        EXPECT_EQ(atOnce, oneByOne);
        expectWellFormed(atOnce);
    }
    // One set for each kind and set before, the runs between the ranges left as they were.
    AttributedString many;
    // Every word is 5 characters with its space, so word i starts at i * 5; odd words are bold,
    // even ones plain.
    for (int i = 0; i < 1000; ++i)
        many.append(QStringLiteral("word "), i % 2 ? bold() : Attributes());
    QList<Range> ranges;
    QList<qsizetype> kinds;
    // Only even words are edited, 500 of them, without their space. Kinds alternate: words 0, 4, 8
    // get kind 0 and 2, 6, 10 get kind 1.
    for (int i = 0; i < 1000; i += 2) {
        ranges.append(Range{i * 5, 4});
        kinds.append(i % 4 ? 1 : 0);
    }
    many.modifyAttributes(ranges, kinds, edit);
    // Collects the identity of each set and not its value. All edited words held the same plain
    // set before, so two kinds must leave two shared sets; a set made for each range would count
    // 500.
    QSet<const void *> linked;
    for (const auto &run : many.runs())
        if (run.attributes->link)
            linked.insert(run.attributes.identity());
    EXPECT_EQ(linked.size(), 2);
    EXPECT_EQ(many.attributesAt(1 * 5).link, std::nullopt);
    EXPECT_EQ(many.attributesAt(0).link, links.at(0));
    EXPECT_EQ(many.attributesAt(2 * 5).link, links.at(1));
    expectWellFormed(many);
}

// Many paragraphs edited at once over long texts, as the display passes edit them: the runs between
// the edits slide left and right by different amounts, and every way of replacing must agree.
TEST(AttributedString, ReplacingManyRangesOfALongTextInItsOwnMemory)
{
    Attributes kinds[4];
    kinds[1].font = Font::system(15, Font::Bold);
    kinds[2].link = QStringLiteral("https://example.org");
    kinds[3].kern = 2;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        auto below = [&](int n) { return int(random() % unsigned(n)); };
        AttributedString base;
        const int paragraphs = 1 + below(40);
        for (int p = 0; p < paragraphs; ++p) {
            for (int r = below(4); r >= 0; --r)
                base.append(QString(1 + below(5), QChar(u'a' + below(26))), kinds[below(4)]);
            base.append(QStringLiteral("\n"), kinds[below(4)]);
        }
        QList<TextReplacement> replacements;
        qsizetype at = 0;
        while (at < base.length()) {
            // The gap and the length can both be zero, so ranges may touch, several insertions may
            // share one place, and one may fall at the very end. As the position never goes back,
            // the ranges are in order and do not overlap.
            at += below(12);
            if (at > base.length())
                break;
            const qsizetype length = std::min<qsizetype>(below(9), base.length() - at);
            AttributedString text;
            for (int r = below(4) - 1; r >= 0; --r)  // empty, to delete, now and then
                text.append(QString(1 + below(6), QChar(u'A' + below(26))), kinds[below(4)]);
            replacements.append({Range{at, length}, text});
            at += length;
        }
        AttributedString oneByOne = base;
        for (auto it = replacements.crbegin(); it != replacements.crend(); ++it)
            oneByOne.replaceCharacters(it->range, it->text);
        AttributedString alone;
        alone.append(base);
        alone.replaceRanges(replacements);
        EXPECT_EQ(alone, oneByOne);
        expectWellFormed(alone);
        AttributedString taking;
        taking.append(base);
        QList<TextReplacement> owned;
        for (const TextReplacement &r : std::as_const(replacements)) {
            AttributedString text;
            text.append(r.text);
            owned.append({r.range, text});
        }
        taking.replaceRanges(std::move(owned));
        EXPECT_EQ(taking, oneByOne);
        // The replacements given by reference are left as they were.
        for (const TextReplacement &r : std::as_const(replacements))
            expectWellFormed(r.text);
    }
}

namespace {

// Attributes equal member by member, written out as the plain definition of equality.
bool memberwiseEqual(const Attributes &a, const Attributes &b)
{
    // Written apart from the operator being tested, so a member added to Attributes has to be
    // added here, in rich and in the list of changes too; otherwise a difference in it goes
    // unseen.
    return a.font == b.font && a.foregroundColor == b.foregroundColor && a.backgroundColor == b.backgroundColor && a.kern == b.kern
        && a.underlineStyle == b.underlineStyle && a.underlineColor == b.underlineColor && a.strikethroughStyle == b.strikethroughStyle
        && a.strikethroughColor == b.strikethroughColor && a.strokeWidth == b.strokeWidth && a.strokeColor == b.strokeColor
        && a.baselineOffset == b.baselineOffset && a.link == b.link && a.paragraphStyle == b.paragraphStyle && a.attachment == b.attachment
        && a.display == b.display;
}

// Sets every member that memberwiseEqual compares, so that a change to one can be seen. The
// changes below reach into optional members such as the font and the paragraph style, which must
// hold a value for that. Each call builds its values again, which gives sets that are equal
// without being copies of each other.
Attributes rich()
{
    Attributes a;
    a.font = Font::system(15, Font::Bold);
    a.foregroundColor = Color::named(QStringLiteral("labelColor"), 0, 0, 0, 0.85);
    a.backgroundColor = Color::srgb(1, 1, 0);
    a.kern = 0.5;
    a.underlineStyle = LineStyle::Single;
    a.underlineColor = Color::gray(0.5);
    a.strikethroughStyle = LineStyle::Double;
    a.strikethroughColor = Color::srgb(1, 0, 0);
    a.strokeWidth = -3;
    a.strokeColor = Color::srgb(0, 0, 1);
    a.baselineOffset = 2;
    a.link = QStringLiteral("https://example.org");
    ParagraphStyle style;
    style.headIndent = 12;
    a.paragraphStyle = style;
    a.attachment = Attachment{QStringLiteral("a.png"), QByteArray("bytes"), {}};
    a.display.insert(QStringLiteral("InkbayOne"), 1);
    a.display.insert(QStringLiteral("InkbayTwo"), QStringLiteral("two"));
    return a;
}

}  // namespace

// Equality compares members in its own order: for every member changed alone, for copies that share
// their values and copies that do not, and for values not equal to themselves, it says what the plain
// member-by-member definition says.
TEST(AttributedString, AttributesEqualExactlyWhenEveryMemberIs)
{
    const QList<std::pair<const char *, std::function<void(Attributes &)>>> changes = {
        {"nothing", [](Attributes &) {}},
        {"font", [](Attributes &a) { a.font->pointSize = 16; }},
        {"font removed", [](Attributes &a) { a.font.reset(); }},
        {"foreground", [](Attributes &a) { a.foregroundColor->alpha = 1; }},
        {"background", [](Attributes &a) { a.backgroundColor.reset(); }},
        {"kern", [](Attributes &a) { a.kern = 0.25; }},
        {"kern removed", [](Attributes &a) { a.kern.reset(); }},
        {"underline", [](Attributes &a) { a.underlineStyle = LineStyle::Thick; }},
        {"underline colour", [](Attributes &a) { a.underlineColor = Color::gray(0.25); }},
        {"strikethrough", [](Attributes &a) { a.strikethroughStyle = LineStyle::None; }},
        {"strikethrough colour", [](Attributes &a) { a.strikethroughColor->red = 0.5; }},
        {"stroke width", [](Attributes &a) { a.strokeWidth = 3; }},
        {"stroke colour", [](Attributes &a) { a.strokeColor.reset(); }},
        {"baseline", [](Attributes &a) { a.baselineOffset.reset(); }},
        {"link", [](Attributes &a) { a.link = QStringLiteral("https://example.org/other"); }},
        {"link removed", [](Attributes &a) { a.link.reset(); }},
        {"paragraph", [](Attributes &a) { a.paragraphStyle->headIndent = 13; }},
        {"attachment", [](Attributes &a) { a.attachment->contents = QByteArray("other"); }},
        {"display value", [](Attributes &a) { a.display.insert(QStringLiteral("InkbayOne"), 2); }},
        {"display key", [](Attributes &a) {
             // Renames a key while the number of keys and the values stay the same, so a
             // comparison of sizes and values alone would miss it.
             a.display.remove(QStringLiteral("InkbayTwo"));
             a.display.insert(QStringLiteral("InkbayThree"), QStringLiteral("two"));
         }},
        {"display key added", [](Attributes &a) { a.display.insert(QStringLiteral("InkbayZero"), true); }},
        {"kern not a number", [](Attributes &a) { a.kern = std::numeric_limits<double>::quiet_NaN(); }},
    };
    const Attributes base = rich();
    for (const auto &[name, change] : changes) {
        Attributes shared = base;  // shares the base's values until changed
        change(shared);
        Attributes separate = rich();  // values of its own
        change(separate);
        // Guards the table itself: a change that altered nothing would let the comparisons below
        // pass without testing its member.
        EXPECT_EQ(std::string(name) == "nothing", memberwiseEqual(base, separate)) << name;  // each change changes a member
        for (const Attributes &other : {shared, separate, Attributes{}, bold()}) {
            EXPECT_EQ(base == other, memberwiseEqual(base, other)) << name;
            EXPECT_EQ(other == base, memberwiseEqual(other, base)) << name;
            // With a kern that is not a number, a set is unequal even to itself, because NaN ==
            // NaN is false. A shortcut that takes shared or identical storage as equal would have
            // to allow for that.
            EXPECT_EQ(other == other, memberwiseEqual(other, other)) << name;
            EXPECT_EQ(shared == other, memberwiseEqual(shared, other)) << name;
        }
    }
}
