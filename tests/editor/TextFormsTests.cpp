#include "GoldenNote.h"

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
