/*
 * Checks that a note can be scaled for display and converted back without losing what was stored.
 * A shared fixture note goes through Forms::sized to get the shown form, some tests then edit that
 * form as a user would, and Forms::canonical turns it back using the same appearance. Stored text
 * is based on 15-point system fonts, so shown sizes are the stored size times the appearance size
 * over 15. The remaining tests cover paragraph spacing, line height and the attributes given to
 * new text.
 */
#include "EditorTestSupport.h"

#include "Inkbay/Editor/Core/EditorTypography.h"
#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Library/LegacyImageNormalization.h"

using namespace EditorTest;
namespace S = Inkbay::RichTextSizing;
namespace Forms = Inkbay::NoteTextForms;

namespace {
// Replaces only the font of body(), so a heading run differs from body text in size and weight
// alone.
Attributes heading(double size)
{
    Attributes a = body();
    a.font = Font::system(size, Font::Bold);
    return a;
}

QByteArray png()
{
    return QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000002000000010806000000f4227f8a0000000e49444154"
                               "789c63f8cfc000420d000f7a037e77e97f970000000049454e44ae426082");
}

Attributes photo()
{
    Attributes a = body();
    a.attachment = Attachment{Inkbay::LegacyImageMigration::imageFilePrefix + QStringLiteral("A.png"), png(), QRectF(0, 0, 2, 1)};
    return a;
}

// The text layout matters as much as the attributes, because tests find runs by searching for
// words. The lone newline after "kerned" makes the first "\n\n" in the string, which marks the
// empty paragraph, and the photo sits in a paragraph of its own.
AttributedString storedNote()
{
    ParagraphStyle indented;
    // Indent and kern are nonzero so that the round trip has to restore them; a conversion that
    // simply cleared both would fail the equality check.
    indented.headIndent = 8;
    Attributes kerned = body();
    kerned.kern = 0.5;
    kerned.paragraphStyle = indented;
    Attributes italic = body();
    italic.font = Font::system(15, Font::Regular, true);
    return text({{QStringLiteral("Title\n"), heading(23)},
                 {QStringLiteral("Sub\n"), heading(19)},
                 {QStringLiteral("Small\n"), heading(17)},
                 {QStringLiteral("Body "), body()},
                 {QStringLiteral("slanted"), italic},
                 {QStringLiteral(" and kerned\n"), kerned},
                 {QStringLiteral("\n"), body()},
                 {QString(QChar(AttachmentCharacter)), photo()},
                 {QStringLiteral("\nEnd"), body()}});
}
}  // namespace

TEST(RichTextSizing, DisplayScalesWhileTheStoredFormKeepsItsSizes)
{
    const struct {
        qint64 size;
        NoteFontStyle style;
        bool codex;
        // Expected size of the 23-point title once shown: at size 18 it is 23 × 18 / 15 = 27.6, at
        // size 12 it is 18.4.
        double shownHeading;
    } cases[] = {
        {15, NoteFontStyle::system, false, 23},
        {18, NoteFontStyle::system, false, 27.6},
        {18, NoteFontStyle::serif, false, 27.6},
        {12, NoteFontStyle::mono, false, 18.4},
        {16, NoteFontStyle::system, true, 23 * 16 / 15.0},
        {24, NoteFontStyle::claude, false, 36.8},
    };
    const AttributedString stored = storedNote();
    for (const auto &c : cases) {
        const NoteAppearance a = appearance(c.size, c.style, c.codex);
        const AttributedString shown = Forms::sized(stored, a);
        EXPECT_NEAR(shown.attributesAt(0).font->pointSize, c.shownHeading, 1e-9) << c.size;
        EXPECT_TRUE(shown.attributesAt(0).font->isBold());
        EXPECT_EQ(shown.attributesAt(0).font->family, Inkbay::EditorTypography::bodyFont(a).family) << c.size;
        // Compares the whole note, so text, fonts, kern, indent and attachment must all come back.
        // Only the converted side goes through storedPrecision, so the fixture's own values must
        // already be in the form it yields.
        EXPECT_EQ(storedPrecision(Forms::canonical(shown, a)), stored) << c.size << int(c.style) << c.codex;
    }
}

TEST(RichTextSizing, SerifKeepsTraitsAndBoldAddedWhileEditingSurvives)
{
    const NoteAppearance serif = appearance(18, NoteFontStyle::serif);
    AttributedString shown = Forms::sized(storedNote(), serif);
    const qsizetype slanted = shown.string().indexOf(QStringLiteral("slanted"));
    EXPECT_TRUE(shown.attributesAt(slanted).font->italic);
    EXPECT_EQ(shown.attributesAt(slanted).font->family, QStringLiteral("serif"));
    // The user makes "Body" bold in the editor.
    const qsizetype bodyAt = shown.string().indexOf(QStringLiteral("Body"));
    // Changes the weight on the shown font only, leaving its family and scaled size. Going back
    // must therefore undo the scaling and the serif family yet keep the new weight, giving
    // 15-point system bold.
    shown.modifyAttributes(Range{bodyAt, 4}, [](Attributes &a) { a.font->weight = Font::Bold; });
    const AttributedString stored = Forms::canonical(shown, serif);
    // Offsets found in the shown text are reused here, which relies on the conversion keeping
    // character positions.
    EXPECT_EQ(*stored.attributesAt(bodyAt).font, Font::system(15, Font::Bold));
    EXPECT_EQ(*stored.attributesAt(slanted).font, Font::system(15, Font::Regular, true));
}

TEST(RichTextSizing, TypedTextIsStoredBare)
{
    for (const NoteAppearance &a : {appearance(15), appearance(18, NoteFontStyle::dmSans), appearance(14, NoteFontStyle::system, true)}) {
        AttributedString shown = Forms::sized(storedNote(), a);
        Attributes typed = S::typingAttributes(a);
        // The marker records that stored text has no kern of its own, which is different from a
        // kern of zero; after conversion the attribute must be missing altogether.
        EXPECT_EQ(typed.display.value(S::originalKernKey).toString(), S::absentAttribute);
        shown.append(QStringLiteral("typed"), typed);
        const AttributedString stored = Forms::canonical(shown, a);
        const Attributes at = stored.attributesAt(stored.length() - 1);
        EXPECT_FALSE(at.kern.has_value());
        EXPECT_FALSE(at.paragraphStyle.has_value());
        EXPECT_EQ(*at.font, Font::system(15));
        EXPECT_EQ(at.foregroundColor, EditorColors::label());
        // Display bookkeeping belongs to the shown form and must not reach storage.
        EXPECT_TRUE(at.display.isEmpty());
    }
}

TEST(RichTextSizing, ParagraphRhythm)
{
    NoteAppearance a = appearance(15);
    a.paragraphSpacing = 4;
    a.lineHeight = 1.3;
    const AttributedString shown = Forms::sized(storedNote(), a);
    // The needle must occur in the note, and sizing must have given its run a paragraph style,
    // since the optional is dereferenced unchecked.
    auto spacingAfter = [&](const QString &needle) { return shown.attributesAt(shown.string().indexOf(needle)).paragraphStyle->paragraphSpacing; };
    EXPECT_EQ(spacingAfter(QStringLiteral("Title")), 10);  // ⌈15 × 0.65⌉
    EXPECT_EQ(spacingAfter(QStringLiteral("Body")), 4);
    // Steps past the newline ending the "kerned" paragraph to the one that is the empty paragraph
    // itself, which gets no spacing despite the configured 4.
    const qsizetype empty = shown.string().indexOf(QStringLiteral("\n\n")) + 1;
    EXPECT_EQ(shown.attributesAt(empty).paragraphStyle->paragraphSpacing, 0);
    const qsizetype image = shown.string().indexOf(QChar(AttachmentCharacter));
    // An image paragraph stays at 1.0 while text in the same note takes the configured 1.3.
    EXPECT_EQ(shown.attributesAt(image).paragraphStyle->lineHeightMultiple, 1.0);
    EXPECT_EQ(shown.attributesAt(0).paragraphStyle->lineHeightMultiple, 1.3);

    NoteAppearance large = appearance(24);
    large.paragraphSpacing = 20;
    const AttributedString big = Forms::sized(storedNote(), large);
    EXPECT_EQ(big.attributesAt(0).paragraphStyle->paragraphSpacing, 20);  // already above ⌈24 × 0.65⌉ = 16
    large.paragraphSpacing = 2;
    // Heading spacing is the larger of the setting and the rounded-up floor: 24 × 0.65 = 15.6
    // becomes 16, which beats 2.
    EXPECT_EQ(Forms::sized(storedNote(), large).attributesAt(0).paragraphStyle->paragraphSpacing, 16);
}

TEST(RichTextSizing, BlockFontsAndTypingAttributes)
{
    const NoteAppearance a = appearance(18);
    const struct {
        std::optional<int> level;
        double size;
        bool bold;
    } cases[] = {{std::nullopt, 18, false}, {1, 27.6, true}, {2, 22.8, true}, {3, 20.4, true}, {4, 18, true}};
    // Levels 1 to 3 scale 23, 19 and 17 by 18 / 15; level 4 stays at body size and is set apart
    // only by bold.
    for (const auto &c : cases) {
        const Attributes block = S::blockFontAttributes(a, c.level);
        EXPECT_NEAR(block.font->pointSize, c.size, 1e-9);
        EXPECT_EQ(block.font->isBold(), c.bold);
        EXPECT_FALSE(block.display.contains(S::originalFontKey));
    }
    const Attributes serifHeading = S::blockFontAttributes(appearance(15, NoteFontStyle::serif), 1);
    // At size 15 the scale is 1, but the serif family still differs from the stored one, so the
    // system font to restore is recorded. The system-style blocks above carry no such entry.
    EXPECT_EQ(serifHeading.display.value(S::originalFontKey).value<Font>(), Font::system(23, Font::Bold));
    EXPECT_EQ(S::photoTypingAttributes(a).paragraphStyle->lineHeightMultiple, 1.0);
    EXPECT_EQ(S::typingAttributes(a).paragraphStyle->paragraphSpacing, a.paragraphSpacing);
}
