/*
 * Builds fixed attributed strings and attribute sets to be compared before and after a trip
 * through a file format. body() is the base that heading() and the runs of note() copy and then
 * alter, so a change to it reaches the whole note. attributeVariants() starts instead from a bare
 * font with no colour, and a set from it can go to withChangedParagraph(), which places it between
 * two plain paragraphs. Each call builds its result anew and shares no state, so a test may alter
 * what it gets.
 */
#pragma once

// A note in the stored form with every element the editor stores, shared by the codec tests.

#include "Inkbay/RichText/AttributedString.h"

#include <functional>

namespace StoredForm {

using namespace Inkbay::RichText;

inline Color labelColor() { return Color::named(QStringLiteral("labelColor"), 0, 0, 0, 0.84706); }
// With alpha 0 this background paints nothing and serves only to tell code runs from others in
// note(), so its red, green and blue have to survive although they are never seen.
inline Color codeMarker() { return Color::genericRgb(0.137, 0.291, 0.719, 0); }

inline Attributes body()
{
    Attributes a;
    a.font = Font::system(15);
    a.foregroundColor = labelColor();
    return a;
}

inline Attributes heading(double size)
{
    Attributes a = body();
    // Replaces the whole font, so only the colour of body() is left in a heading.
    a.font = Font::system(size, Font::Bold);
    return a;
}

// PNG closes each chunk with a checksum over its type and data, so a change to the bytes needs a
// matching checksum for a decoder to accept the image.
inline QByteArray pngBytes()
{
    // A 2x1 PNG.
    return QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000002000000010806000000f4227f8a0000000e49444154"
                               "789c63f8cfc000420d000f7a037e77e97f970000000049454e44ae426082");
}

// withAttachment: plain RTF leaves attachments out, so its round trip uses a note without one.
inline AttributedString note(bool withAttachment)
{
    AttributedString s;
    // The newline is inside the heading run, so the end of the paragraph carries the heading font
    // too.
    s.append(QStringLiteral("Heading one\n"), heading(23));
    s.append(QStringLiteral("Heading two\n"), heading(19));
    s.append(QStringLiteral("Heading three\n"), heading(17));
    s.append(QStringLiteral("Body with "), body());
    Attributes italic = body();
    // Relies on body() having set a font; only the slant changes, and the size stays 15.
    italic.font->italic = true;
    s.append(QStringLiteral("italic"), italic);
    Attributes boldItalic = body();
    boldItalic.font = Font::system(15, Font::Bold, true);
    s.append(QStringLiteral(" and bold italic"), boldItalic);
    // Braces and the backslash are RTF syntax and have to be escaped, and the accented letters and
    // symbols need Unicode escapes. The emoji lies outside the basic plane, so it takes two UTF-16
    // units in the QString. The run starts with a comma to make the font change in the middle of a
    // line.
    s.append(QStringLiteral(", {braces} \\ back\\slash, tabs\there, émoji 😀 and ünïcödé ✓\n"), body());
    // The list marks are ordinary characters here, with nesting by a tab or by four spaces; lists
    // held in the paragraph style are covered in attributeVariants().
    s.append(QStringLiteral("• bullet item\n\t• nested bullet\n☐ open task\n☑ done task\n1. first\n2. second\n    1. nested number\n"), body());
    s.append(QStringLiteral("─\n"), body());
    Attributes code = body();
    code.backgroundColor = codeMarker();
    // One run spans three lines, so the marker also covers the newlines, and the indent has to
    // keep its four spaces.
    s.append(QStringLiteral("int main() {\n    return 0;\n}\n"), code);
    s.append(QStringLiteral("See "), body());
    Attributes link = body();
    // The target differs from the visible text, so neither can be rebuilt from the other. Its
    // quotation marks matter because RTF puts a link target between quotation marks.
    link.link = QStringLiteral("https://example.org/path?q=1&r=\"x\"#frag");
    s.append(QStringLiteral("https://example.org/path"), link);
    s.append(QStringLiteral(" and "), body());
    Attributes mail = body();
    mail.link = QStringLiteral("mailto:someone@example.org");
    // The link runs across a paragraph break, so both halves have to come back with the same
    // target.
    s.append(QStringLiteral("write\nto me"), mail);
    s.append(QStringLiteral("\n"), body());
    if (withAttachment) {
        Attributes image = body();
        // The bounds are 120 by 60 while the image is 2 by 1 pixels, so a size taken from the
        // pixels instead of the stored bounds would show as a difference.
        image.attachment = Attachment{QStringLiteral("quillnest-image-6F1C3E52-0D3B-4F2A-9B1E-3C9E2D1A7B44.png"), pngBytes(),
                                      QRectF(0, 0, 120, 60)};
        // An attachment is an attribute and needs a character to sit on, here a run of a single
        // UTF-16 unit.
        s.append(QString(QChar(AttachmentCharacter)), image);
        s.append(QStringLiteral("\nAfter the image"), body());
    } else {
        // Like the other branch, this ends without a newline, so the last paragraph has no
        // terminator and a reader that adds one fails the comparison.
        s.append(QStringLiteral("Last line"), body());
    }
    return s;
}


// One attribute changed at a time from a plain 15 pt system font, for round-trip tables.
inline QList<std::pair<const char *, Attributes>> attributeVariants()
{
    ParagraphStyle paragraph;
    paragraph.alignment = TextAlignment::Center;
    paragraph.baseWritingDirection = WritingDirection::RightToLeft;
    // RTF counts the first line from the left indent, so 36 over a head indent of 18 is written as
    // a difference of 18 and has to be added up again on reading.
    paragraph.firstLineHeadIndent = 36;
    paragraph.headIndent = 18;
    paragraph.tailIndent = -12;
    paragraph.paragraphSpacingBefore = 6;
    paragraph.paragraphSpacing = 10;
    paragraph.lineSpacing = 2.25;
    paragraph.lineHeightMultiple = 1.15;
    paragraph.minimumLineHeight = 15;
    paragraph.maximumLineHeight = 30;
    paragraph.defaultTabInterval = 36;
    // One stop of each of four kinds. RTF counts positions in twentieths of a point, so 150.5
    // becomes a whole 3010 and loses nothing.
    paragraph.tabStops = {TabStop{11, TabStop::Kind::Left}, TabStop{100, TabStop::Kind::Right},
                          TabStop{150.5, TabStop::Kind::Center}, TabStop{200, TabStop::Kind::Decimal}};
    ParagraphStyle positiveTail;
    positiveTail.tailIndent = 300;
    positiveTail.alignment = TextAlignment::Justified;
    ParagraphStyle lists;
    // Two lists on one paragraph, so their order has to survive. The second marker has text around
    // its braces, with a tab and a newline that need escaping.
    lists.textLists = {TextList{QStringLiteral("{disc}"), 1, false}, TextList{QString::fromUtf16(u"(\t{lower-roman}\n)"), 3, true}};
    ParagraphStyle numbered;
    numbered.textLists = {TextList{QStringLiteral("{decimal}."), 0, false}};
    ParagraphStyle left;
    left.alignment = TextAlignment::Left;
    left.baseWritingDirection = WritingDirection::LeftToRight;

    // The styles are captured by reference, which holds because the lambdas run before this
    // function returns. Of the sizes, 10.5 is 21 of RTF's half points, while 13.25 would be 26.5
    // and does not fit a whole number.
    const std::pair<const char *, std::function<void(Attributes &)>> cases[] = {
        {"fractional size", [](Attributes &a) { a.font = Font::system(13.25); }},
        {"half point size", [](Attributes &a) { a.font = Font::system(10.5); }},
        {"semibold", [](Attributes &a) { a.font = Font::system(15, Font::Semibold); }},
        {"light italic", [](Attributes &a) { a.font = Font::system(15, Font::Light, true); }},
        {"monospaced bold", [](Attributes &a) { a.font = Font::systemMonospaced(13.2, Font::Bold); }},
        {"named family", [](Attributes &a) { a.font = Font{QStringLiteral("Helvetica"), 12, Font::Regular, false}; }},
        {"family with spaces", [](Attributes &a) { a.font = Font{QStringLiteral("DejaVu Sans Mono"), 11, Font::Bold, true}; }},
        {"non-ASCII family", [](Attributes &a) { a.font = Font{QStringLiteral("ヒラギノ角ゴ"), 14, Font::Regular, false}; }},
        {"gray with alpha", [](Attributes &a) { a.foregroundColor = Color::gray(0.5, 0.25); }},
        {"display p3", [](Attributes &a) { a.foregroundColor = Color{Color::Space::DisplayP3, 1, 0.5, 0.25, 1, {}}; }},
        {"white background", [](Attributes &a) { a.backgroundColor = Color::srgb(1, 1, 1); }},
        {"named background", [](Attributes &a) { a.backgroundColor = Color::named(QStringLiteral("InkbayCodeSurface"), 0, 0, 0, 0.055); }},
        {"kern", [](Attributes &a) { a.kern = 1.45; }},
        {"negative kern", [](Attributes &a) { a.kern = -0.6; }},
        {"kern off", [](Attributes &a) { a.kern = 0.0; }},
        {"underline", [](Attributes &a) { a.underlineStyle = LineStyle::Single; }},
        {"double underline with colour", [](Attributes &a) { a.underlineStyle = LineStyle::Double; a.underlineColor = Color::srgb(1, 0, 0); }},
        {"thick dashed underline by word", [](Attributes &a) { a.underlineStyle = LineStyle::Thick | LineStyle::PatternDash | LineStyle::ByWord; }},
        {"strikethrough with colour", [](Attributes &a) { a.strikethroughStyle = LineStyle::Single; a.strikethroughColor = Color::srgb(0, 0, 1, 0.5); }},
        {"double strikethrough", [](Attributes &a) { a.strikethroughStyle = LineStyle::Double; }},
        {"stroke", [](Attributes &a) { a.strokeWidth = -3; a.strokeColor = Color::srgb(0, 1, 0); }},
        {"baseline", [](Attributes &a) { a.baselineOffset = -4.5; }},
        {"link", [](Attributes &a) { a.link = QString::fromUtf16(u"https://例え.jp/ü?x={y}\\z\n\t\u0001😀"); }},
        {"paragraph style", [&](Attributes &a) { a.paragraphStyle = paragraph; }},
        {"positive tail indent", [&](Attributes &a) { a.paragraphStyle = positiveTail; }},
        {"explicit default style", [&](Attributes &a) { a.paragraphStyle = ParagraphStyle{}; }},
        {"explicit left", [&](Attributes &a) { a.paragraphStyle = left; }},
        {"standard style", [&](Attributes &a) { a.paragraphStyle = ParagraphStyle::standard(); }},
        {"nested list", [&](Attributes &a) { a.paragraphStyle = lists; }},
        {"numbered list", [&](Attributes &a) { a.paragraphStyle = numbered; }},
    };
    QList<std::pair<const char *, Attributes>> result;
    for (const auto &[name, set] : cases) {
        // A fresh set for each case keeps one case's changes out of the next. The font comes first
        // so that a case can replace it.
        Attributes a;
        a.font = Font::system(15);
        set(a);
        // The name is a pointer to a string literal, so it stays valid after the array is gone.
        result.append({name, a});
    }
    return result;
}

// A plain paragraph, one with the attributes given, and another plain one.
inline AttributedString withChangedParagraph(const Attributes &changed)
{
    Attributes plain;
    plain.font = Font::system(15);
    AttributedString s;
    s.append(QStringLiteral("before\n"), plain);
    // The newline belongs to the changed run, so a paragraph style covers its paragraph to the
    // end, and the plain neighbours show whether anything leaks out of it.
    s.append(QStringLiteral("the changed paragraph\n"), changed);
    s.append(QStringLiteral("after"), plain);
    return s;
}

}  // namespace StoredForm
