/*
 * Checks how text with foreign fonts, sizes, colours and indents is turned into a note's own
 * styles, and how photos left in Helvetica are repaired. The tests build an AttributedString from
 * runs, wrap it in an AttributedStringText and call the code under test on the wrapper. Changes
 * made through the wrapper land in the wrapped string, so results are read back from that string
 * by character position. Those positions depend on the exact lengths of the literals, newlines and
 * attachment characters included.
 */
#include "EditorTestSupport.h"

#include "Inkbay/Editor/Core/ImportedRichText.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Library/ChecklistAttachment.h"
#include "Inkbay/Library/LegacyImageNormalization.h"
#include "TableRows.h"

using namespace EditorTest;
namespace S = Inkbay::RichTextSizing;
namespace Imported = Inkbay::ImportedRichText;

namespace {
// Times is neither the system font nor the serif family expected below, so a run that was left
// alone can be told from one that was restyled.
Attributes sized(double size)
{
    Attributes a;
    a.font = Font{QStringLiteral("Times"), size, Font::Regular, false};
    return a;
}

// No foreground colour is set: the repair test relies on that, since the same font with a colour
// must be left alone.
Attributes helvetica(double size)
{
    Attributes a;
    a.font = Font{QStringLiteral("Helvetica"), size, Font::Regular, false};
    return a;
}

QByteArray png()
{
    return QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000002000000010806000000f4227f8a0000000e49444154"
                               "789c63f8cfc000420d000f7a037e77e97f970000000049454e44ae426082");
}

// Adds the attachment to the attributes passed in and keeps their font and colour, which is what
// the photo tests examine.
Attributes photo(Attributes a)
{
    a.attachment = Attachment{Inkbay::LegacyImageMigration::imageFilePrefix + QStringLiteral("B.png"), png(), {}};
    return a;
}
}  // namespace

TEST(ImportedRichText, HeadingLevelsFromSizes)
{
    const QString bodyText = QStringLiteral("plain body text that is long enough to be the body\n");
    const struct {
        double size;
        // Level 0 stands for no heading. Against 12 pt body text, 13.5 pt still counts as level 3
        // while 13 pt does not, so the lowest limit lies between them.
        int level;
    } cases[] = {{20, 1}, {16, 2}, {13.5, 3}, {13, 0}};
    forEachRow(cases, [&](const auto &c) {
        AttributedString s = text({{bodyText, sized(12)}, {QStringLiteral("Title\n"), sized(c.size)}, {bodyText, sized(12)}});
        AttributedStringText t(s);
        const auto levels = Imported::headingLevels(t, Range{0, s.length()});
        if (c.level == 0) {
            EXPECT_TRUE(levels.isEmpty()) << c.size;
            // Ends this row only; the lambda runs again for the next one.
            return;
        }
        // Must stop the row on failure, because first() below needs a non-empty list.
        ASSERT_EQ(levels.size(), 1) << c.size;
        // The heading's range covers its whole paragraph: the five letters of the title and the
        // newline make 6.
        EXPECT_EQ(levels.first().first, (Range{bodyText.size(), 6}));
        EXPECT_EQ(levels.first().second, c.level) << c.size;
    });
    // A large size alone makes no heading: with a single run there is no smaller body text for it
    // to stand out from.
    AttributedString one = text({{QStringLiteral("X"), sized(30)}});
    AttributedStringText t(one);
    EXPECT_TRUE(Imported::headingLevels(t, Range{0, 1}).isEmpty());
}

TEST(ImportedRichText, NormalisationGivesNoteStylesAndHeadingFonts)
{
    const NoteAppearance a = appearance(15);
    const QString bodyText = QStringLiteral("plain body text that is long enough to be the body\n");
    Attributes bold = sized(12);
    bold.font->weight = Font::Bold;
    bold.backgroundColor = Color::srgb(1, 1, 0);
    bold.foregroundColor = Color::srgb(1, 0, 0);
    AttributedString s = text({{bodyText, sized(12)}, {QStringLiteral("Big title\n"), sized(20)}, {QStringLiteral("loud"), bold},
                               {QStringLiteral(" end"), sized(12)}});
    AttributedStringText t(s);
    // The range starts inside the title paragraph: the whole paragraph gets the heading font.
    const qsizetype titleStart = bodyText.size();
    Imported::normalize(t, Range{titleStart + 4, s.length() - titleStart - 4}, a);
    // 20 pt over 12 pt body is level 1, which becomes 23 pt bold in a 15 pt note. This position
    // lies before the range passed in, the next one inside it.
    EXPECT_EQ(*s.attributesAt(titleStart).font, Font::system(23, Font::Bold));
    EXPECT_EQ(*s.attributesAt(titleStart + 8).font, Font::system(23, Font::Bold));
    const qsizetype loud = s.string().indexOf(QStringLiteral("loud"));
    // Of the imported look only the weight survives: 12 pt Times becomes the 15 pt system font,
    // and both colours are dropped.
    EXPECT_EQ(*s.attributesAt(loud).font, Font::system(15, Font::Bold));
    EXPECT_FALSE(s.attributesAt(loud).backgroundColor.has_value());
    EXPECT_EQ(s.attributesAt(loud).foregroundColor, EditorColors::label());
    // The run had no kerning, and that absence is recorded with a marker value instead of leaving
    // the key out.
    EXPECT_EQ(s.attributesAt(loud).display.value(S::originalKernKey).toString(), S::absentAttribute);
    EXPECT_EQ(s.attributesAt(0).font->family, QStringLiteral("Times"));  // outside the range

    AttributedString serif = text({{QStringLiteral("x"), sized(12)}});
    AttributedStringText st(serif);
    Imported::normalize(st, Range{0, 1}, appearance(15, NoteFontStyle::serif));
    EXPECT_EQ(serif.attributesAt(0).font->family, QStringLiteral("serif"));
    // The serif font is only what is displayed; the system font is kept beside it under
    // originalFontKey.
    EXPECT_EQ(serif.attributesAt(0).display.value(S::originalFontKey).value<Font>(), Font::system(15));
}

TEST(ImportedRichText, QuoteIndents)
{
    const struct {
        double first, head;
        // A quote needs both indents equal and large enough: 20/20 qualifies, 20/30 is a hanging
        // indent, and 10/10 is too small.
        bool quote;
    } cases[] = {{20, 20, true}, {20, 30, false}, {10, 10, false}};
    for (const auto &c : cases) {
        Attributes a = sized(12);
        ParagraphStyle style;
        style.firstLineHeadIndent = c.first;
        style.headIndent = c.head;
        a.paragraphStyle = style;
        AttributedString s = text({{QStringLiteral("said\n"), a}, {QStringLiteral("after"), sized(12)}});
        AttributedStringText t(s);
        Imported::normalize(t, Range{0, s.length()}, appearance(15));
        EXPECT_EQ(Inkbay::NoteQuotePresentation::isActive(t, 0), c.quote) << c.first << c.head;
        // A quote's first line moves in by 12, so 20 becomes 32; the indents of other paragraphs
        // stay as imported.
        EXPECT_EQ(s.attributesAt(0).paragraphStyle->firstLineHeadIndent, c.quote ? c.first + 12 : c.first);
        // "said" and its newline take positions 0 to 4, so 6 falls inside the next paragraph,
        // which must not become part of the quote.
        EXPECT_FALSE(Inkbay::NoteQuotePresentation::isActive(t, 6));
    }
}

TEST(ImportedRichText, PhotosAndBoxes)
{
    Attributes box = Inkbay::ChecklistAttachment::attributes(false, 13, 10, sized(12));
    // A background is something normalising strips from text, so the comparison at the end would
    // show if the box were treated as text.
    box.backgroundColor = Color::srgb(1, 1, 0);
    AttributedString s = text({{QString(QChar(AttachmentCharacter)), photo(sized(12))}, {QStringLiteral("\n"), sized(12)},
                               {QString(QChar(AttachmentCharacter)), box}, {QStringLiteral(" item"), sized(12)}});
    AttributedStringText t(s);
    Imported::normalize(t, Range{0, s.length()}, appearance(15));
    EXPECT_TRUE(s.attributesAt(0).attachment.has_value());
    // Position 0 is the photo, 1 the newline and 2 the checklist box.
    EXPECT_EQ(s.attributesAt(0).paragraphStyle->lineHeightMultiple, 1.0);
    EXPECT_EQ(*s.attributesAt(0).font, Font::system(15));
    EXPECT_EQ(s.attributesAt(2), box);  // the checklist box is untouched
}

TEST(ImportedRichText, PhotoTypingFallbackRepair)
{
    Attributes body15 = body();
    const struct {
        const char *name;
        double afterSize;
        // Text after the photo is repaired only when its size matches the photo's 12 pt; the photo
        // itself is repaired in both rows.
        bool repairedAfter;
    } cases[] = {{"same size", 12, true}, {"13 pt after", 13, false}};
    for (const auto &c : cases) {
        AttributedString s = text({{QStringLiteral("Intro\n"), body15}, {QString(QChar(AttachmentCharacter)), photo(helvetica(12))},
                                   {QStringLiteral("typed"), helvetica(c.afterSize)}});
        AttributedStringText t(s);
        EXPECT_TRUE(S::repairPhotoTypingFallback(t)) << c.name;
        // "Intro" and its newline fill 0 to 5, so the photo is at 6 and 8 lies within "typed".
        EXPECT_EQ(*s.attributesAt(6).font, Font::system(15));
        EXPECT_EQ(s.attributesAt(6).foregroundColor, EditorColors::label());
        EXPECT_EQ(s.attributesAt(8).font->family == Font::SystemFamily, c.repairedAfter) << c.name;
        EXPECT_FALSE(S::repairPhotoTypingFallback(t)) << c.name;  // nothing left to repair
    }
    // Coloured Helvetica is the user's own choice.
    Attributes coloured = helvetica(12);
    coloured.foregroundColor = Color::srgb(0, 0, 1);
    AttributedString kept = text({{QString(QChar(AttachmentCharacter)), photo(coloured)}});
    AttributedStringText k(kept);
    EXPECT_FALSE(S::repairPhotoTypingFallback(k));
}
