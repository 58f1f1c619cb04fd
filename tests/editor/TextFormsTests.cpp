#include "GoldenNote.h"
#include "ThreadProcessorTime.h"

#include "Inkbay/Editor/Core/ImportedRichText.h"

#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteLinkPresentation.h"
#include "Inkbay/Editor/Core/NoteListPresentation.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/RichText/Rtfd.h"

using namespace EditorTest;
namespace Forms = Inkbay::NoteTextForms;

TEST(NoteTextForms, GoldenRoundTripsUnderEveryAppearance)
{
    const AttributedString stored = goldenNote();
    const QByteArray bytes = writeRtfd(stored);
    for (const auto &[name, a] : goldenAppearances()) {
        const Forms::Display shown = Forms::display(readRtfd(bytes), a);
        // The display form really is different: chips, boxes, code styling.
        EXPECT_TRUE(Inkbay::NoteLinkPresentation::containsCompactLink(AttributedStringText(const_cast<AttributedString &>(shown.text)))) << name;
        EXPECT_TRUE(shown.text.string().contains(QChar(AttachmentCharacter))) << name;
        EXPECT_FALSE(shown.text.string().contains(QStringLiteral("☐"))) << name;
        const AttributedString back = Forms::canonical(shown.text, a);
        EXPECT_EQ(storedPrecision(back), storedPrecision(stored)) << name << "\n" << firstDifference(storedPrecision(back), storedPrecision(stored));
        EXPECT_EQ(writeRtfd(back), bytes) << name;
    }
}

TEST(NoteTextForms, TypedTextEmptyNoteFoldsAndDisplayOnlyKeys)
{
    const NoteAppearance a = appearance(18, NoteFontStyle::serif);
    // An empty note: nothing but typing attributes.
    const Forms::Display empty = Forms::display(AttributedString(), a);
    EXPECT_TRUE(empty.text.isEmpty());
    EXPECT_EQ(empty.typingAttributes.font->pointSize, 18);
    EXPECT_TRUE(Forms::canonical(empty.text, a).isEmpty());

    // Typed text is stored bare; a folded block is stored with every line.
    Forms::Display shown = Forms::display(goldenNote(), a);
    AttributedStringText t(shown.text);
    const qsizetype l1 = shown.text.string().indexOf(QStringLiteral("l1\n"));
    const Range block = t.effectiveDisplayRange(Inkbay::NoteCodeBlockPresentation::blockKey, l1);
    Inkbay::NoteCodeBlockPresentation::foldDisplay(t, *Inkbay::NoteCodeBlockPresentation::collapsedReplacementRange(shown.text.string(), block));
    EXPECT_FALSE(shown.text.string().contains(QStringLiteral("l6")));
    t.replaceCharacters(Range{shown.text.length(), 0}, QStringLiteral(" typed"), shown.typingAttributes);
    const AttributedString stored = Forms::canonical(shown.text, a);
    EXPECT_TRUE(stored.string().contains(QStringLiteral("l5\nl6\nl7\n")));
    const Attributes typed = stored.attributesAt(stored.length() - 1);
    EXPECT_FALSE(typed.kern.has_value());
    EXPECT_FALSE(typed.paragraphStyle.has_value());
    EXPECT_EQ(*typed.font, Font::system(15));

    // A display-only key left on text handed to the store is dropped by the encoding.
    AttributedString leftover = stored;
    leftover.setDisplayAttribute(Range{0, 4}, QStringLiteral("InkbayStray"), true);
    EXPECT_EQ(readRtfd(writeRtfd(leftover)), readRtfd(writeRtfd(stored)));
}

TEST(NoteTextForms, ForeignBackgroundIsTreatedAsImported)
{
    Attributes highlighted;
    highlighted.font = Font{QStringLiteral("Times"), 12, Font::Bold, false};
    highlighted.backgroundColor = Color::srgb(1, 1, 0);
    const AttributedString stored = text({{QStringLiteral("Marked "), highlighted}, {QStringLiteral("plain"), body()}});
    const AttributedString shown = Forms::display(stored, appearance(15)).text;
    const Attributes at = shown.attributesAt(0);
    EXPECT_FALSE(at.backgroundColor.has_value());
    EXPECT_EQ(*at.font, Font::system(15, Font::Bold));
    EXPECT_EQ(at.foregroundColor, EditorColors::label());
}

namespace {
// Stored text with foreign backgrounds as another program leaves them: highlighted words of their own
// fonts among plain ones, across paragraphs and quotes, with code (whose background is its own) between.
struct Highlighted {
    Attributes yellow, green, boldYellow, quoteYellow, quotePlain, code, codeBlock;
    Highlighted()
    {
        yellow = body(12);
        yellow.backgroundColor = Color::srgb(1, 1, 0);
        green = withFont(Font{QStringLiteral("Times"), 18, Font::Regular, true});
        green.backgroundColor = Color::srgb(0, 1, 0);
        boldYellow = yellow;
        boldYellow.font = Font::system(12, Font::Bold);
        ParagraphStyle indented;
        indented.firstLineHeadIndent = indented.headIndent = 20;
        quoteYellow = yellow;
        quoteYellow.paragraphStyle = indented;
        quotePlain = body();
        quotePlain.paragraphStyle = indented;
        code = body();
        code.backgroundColor = Inkbay::NoteCodeBlockPresentation::storageMarkerColor();
        codeBlock = yellow;
        codeBlock.display.insert(Inkbay::NoteCodeBlockPresentation::blockKey, true);
    }
};

// Each highlighted run brought to the body look as a range of its own.
void eachRunOnItsOwn(MutableAttributedText &text, const NoteAppearance &appearance)
{
    NoteAppearance stored = appearance;
    stored.fontSize = 15;
    stored.fontStyle = NoteFontStyle::system;
    const AttributedString snapshot = text.snapshot();
    for (const auto &run : snapshot.runs()) {
        const Attributes &a = run.attributes;
        if (a.backgroundColor && !a.attachment && !TextWalk::hasDisplayKey(a, Inkbay::NoteCodeBlockPresentation::blockKey)
            && !Inkbay::NoteCodeBlockPresentation::isStorageMarker(a.backgroundColor))
            Inkbay::ImportedRichText::normalize(text, run.range, stored);
    }
}
}  // namespace

// Highlighted runs are brought to the body look in one change, each as it is on its own: same fonts,
// colours, rhythm and quotes as one run after the other, wherever the runs lie.
TEST(NoteTextForms, ForeignBackgroundsAreTreatedAsEachRunOnItsOwn)
{
    const Highlighted h;
    const struct Case {
        const char *name;
        AttributedString stored;
    } cases[] = {
        {"words in one paragraph", text({{QStringLiteral("Some "), body()}, {QStringLiteral("marked"), h.yellow}, {QStringLiteral(" and "), body()},
                                         {QStringLiteral("bold"), h.boldYellow}, {QStringLiteral(" and "), body()}, {QStringLiteral("green"), h.green},
                                         {QStringLiteral(" words.\n"), body()}})},
        {"runs side by side", text({{QStringLiteral("one"), h.yellow}, {QStringLiteral("two"), h.green}, {QStringLiteral("three"), h.boldYellow}})},
        {"a run across paragraphs", text({{QStringLiteral("Intro "), body()}, {QStringLiteral("marked\nacross\nthree"), h.yellow},
                                          {QStringLiteral(" lines\nEnd"), body()}})},
        {"a quote of one run", text({{QStringLiteral("Intro\n"), body()}, {QStringLiteral("quoted words\n"), h.quoteYellow},
                                     {QStringLiteral("Outro"), body()}})},
        {"a quote run across paragraphs", text({{QStringLiteral("Intro "), body()}, {QStringLiteral("starts\nand goes on\ninto a third"), h.quoteYellow},
                                                {QStringLiteral(" paragraph\n"), h.quotePlain}})},
        {"a quote run in a plain quote", text({{QStringLiteral("Quote with "), h.quotePlain}, {QStringLiteral("marked"), h.quoteYellow},
                                               {QStringLiteral(" words\nNext "), h.quotePlain}, {QStringLiteral("marked"), h.yellow}})},
        {"quotes one after the other", text({{QStringLiteral("first\n"), h.quoteYellow}, {QStringLiteral("plain\n"), body()},
                                             {QStringLiteral("second"), h.quoteYellow}, {QStringLiteral(" and\n"), h.quotePlain},
                                             {QStringLiteral("third"), h.quoteYellow}})},
        {"code between", text({{QStringLiteral("marked "), h.yellow}, {QStringLiteral("code line\n"), h.code},
                               {QStringLiteral("in a block\n"), h.codeBlock}, {QStringLiteral("marked again"), h.green}})},
        {"the last paragraph without a line feed", text({{QStringLiteral("Text\n"), body()}, {QStringLiteral("last"), h.quoteYellow}})},
        {"nothing highlighted", text({{QStringLiteral("plain\n"), body()}, {QStringLiteral("quote"), h.quotePlain}})},
    };
    for (const auto &[label, a] : goldenAppearances()) {
        for (const Case &c : cases) {
            AttributedString expected = c.stored;
            AttributedStringText expectedText(expected);
            eachRunOnItsOwn(expectedText, a);
            AttributedString made = c.stored;
            AttributedStringText madeText(made);
            Inkbay::ImportedRichText::normalizeHighlighted(madeText, a);
            EXPECT_EQ(made, expected) << c.name << ", " << label << "\n" << firstDifference(made, expected);
        }
    }
}

// A note of many highlighted words opens in time proportional to its size: they are brought to the
// body look in one change, not the whole text rebuilt once a word. Words side by side in colours of
// their own (as a highlighter marks tokens) become one run, in long lines, with a quote now and then.
// Against the same change made over the whole text at once (every word here is highlighted, so it
// does the same work, in one pass), and from 20,000 words to 80,000.
TEST(NoteTextForms, ManyHighlightedWordsAreTreatedInOnePass)
{
    const Highlighted h;
    Attributes blue = h.yellow;
    blue.backgroundColor = Color::srgb(0.6, 0.8, 1);
    const auto note = [&](int words) {
        AttributedString stored;
        for (int i = 0; i < words; ++i) {
            stored.append(i % 1000 == 999 ? QStringLiteral("word\n") : QStringLiteral("word "), i % 2 ? h.yellow : blue);
            if (i % 5000 == 0)
                stored.append(QStringLiteral("a quoted line\n"), h.quoteYellow);
        }
        return stored;
    };
    const NoteAppearance a = appearance(15);
    // The least processor time of this thread over two rounds of the change on a copy of `stored`.
    const auto least = [](const AttributedString &stored, const std::function<void(MutableAttributedText &)> &change, AttributedString *made) {
        qint64 best = -1;
        for (int round = 0; round < 2; ++round) {
            *made = stored;
            AttributedStringText t(*made);
            const qint64 begin = threadProcessorNs();
            change(t);
            const qint64 taken = threadProcessorNs() - begin;
            best = best < 0 ? taken : std::min(best, taken);
        }
        return best / 1e9;
    };
    const auto highlighted = [&](MutableAttributedText &t) { Inkbay::ImportedRichText::normalizeHighlighted(t, a); };
    NoteAppearance stored15 = a;
    stored15.fontStyle = NoteFontStyle::system;
    const auto whole = [&](MutableAttributedText &t) { Inkbay::ImportedRichText::normalize(t, Range{0, t.length()}, stored15); };
    AttributedString made, baseline;
    const double small = least(note(20000), highlighted, &made);
    const AttributedString large = note(80000);
    const double big = least(large, highlighted, &made);
    const double once = least(large, whole, &baseline);
    std::printf("highlighted words: %.3f s for 20,000, %.3f s for 80,000 (%.2fx linear); the whole text in one change %.3f s (%.2fx)\n",
                small, big, big / (4 * small), once, big / once);
    EXPECT_FALSE(std::any_of(made.runs().cbegin(), made.runs().cend(), [](const auto &run) { return run.attributes->backgroundColor.has_value(); }))
        << "words kept their highlight";
    EXPECT_LT(made.runs().size(), 100) << "the words side by side did not become one run";
    EXPECT_LE(big, 1.5 * 4 * small + 0.05);
    EXPECT_LE(big, 3 * once + 0.05);
}

TEST(NoteTextForms, QuoteTypedStoredReopenedAndStoredAgainStaysAQuote)
{
    const NoteAppearance a = appearance(15);
    Forms::Display shown = Forms::display(text({{QStringLiteral("Intro\nWords\nOutro"), body()}}), a);
    AttributedStringText t(shown.text);
    Inkbay::NoteQuotePresentation::applyVisualStyle(t, Range{6, 6});
    const AttributedString stored1 = Forms::canonical(shown.text, a);
    const Forms::Display reopened = Forms::display(stored1, a);
    EXPECT_TRUE(Inkbay::NoteQuotePresentation::isActive(AttributedStringText(const_cast<AttributedString &>(reopened.text)), 7));
    EXPECT_EQ(reopened.text.attributesAt(7).paragraphStyle->firstLineHeadIndent, 12);
    EXPECT_EQ(Forms::canonical(reopened.text, a), stored1);
}
