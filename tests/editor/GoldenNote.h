/*
 * Builds one fixture note as an attributed string, together with the appearances to show it in.
 * Small helpers each make the attributes of one kind of text, and goldenNote() appends piece after
 * piece with them. HandOverTests.cpp repeats the note to make longer ones, opens those in an
 * editor and finds its places by searching for words of this text. The wording, the order of
 * blocks and the order of appearances are therefore relied on there: a phrase added twice would
 * shift the n-th match those tests ask for.
 */
#pragma once

// A note in the stored form exactly as the editor stores it: every block kind, consecutive numbers,
// linked addresses, struck-through ticked items, quotes as their indents.

#include "EditorTestSupport.h"

#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Library/LegacyImageNormalization.h"

namespace EditorTest {

// Fixed bytes, since Golden.h writes an attachment's size and the start of its SHA-1: another
// picture here changes each golden line that shows it.
inline QByteArray twoPixelPng()
{
    return QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000002000000010806000000f4227f8a0000000e49444154"
                               "789c63f8cfc000420d000f7a037e77e97f970000000049454e44ae426082");
}

// Body text whose indents make it a quote when the note is opened.
inline Attributes storedQuote()
{
    ParagraphStyle style;
    style.firstLineHeadIndent = 12;
    style.headIndent = 12;
    Attributes a = body();
    a.paragraphStyle = style;
    return a;
}

// Code as the stored form marks it: monospaced text on the code background.
inline Attributes storedCode()
{
    // Starts from empty attributes, not from body(), so the run holds a font and a background and
    // nothing else.
    Attributes a;
    a.font = Font::systemMonospaced(13.2);
    a.backgroundColor = Inkbay::NoteCodeBlockPresentation::storageMarkerColor();
    return a;
}

// Three looks of body text that every stored form must carry: kerned letters, a centred paragraph
// with its spacing, and a ticked item's strike-through.
struct StoredLooks {
    // goldenNote() unpacks these by position. All three have the same type, so reordering them
    // would still compile and silently swap the looks.
    Attributes kerned, styled, ticked;
};

inline StoredLooks storedLooks()
{
    StoredLooks looks{body(), body(), body()};
    looks.kerned.kern = 1.5;
    ParagraphStyle centered;
    centered.alignment = TextAlignment::Center;
    centered.paragraphSpacing = 6;
    looks.styled.paragraphStyle = centered;
    looks.ticked.strikethroughStyle = LineStyle::Single;
    return looks;
}

inline AttributedString goldenNote()
{
    auto bold = [](double size) { return withFont(Font::system(size, Font::Bold)); };
    const auto [kerned, styled, ticked] = storedLooks();
    Attributes marker = body();
    Attributes dividerLine = body();
    // Without a colour of its own the divider's run has no "fg" entry when Golden.h lists its
    // attributes.
    dividerLine.foregroundColor.reset();
    const Attributes code = storedCode();
    Attributes link = body();
    link.link = QStringLiteral("https://example.org/a/rather/long/path/to/compact?x=1");
    Attributes shortLink = body();
    shortLink.link = QStringLiteral("https://qt.io");
    Attributes mail = body();
    mail.link = QStringLiteral("mailto:someone@example.org");
    Attributes image = body();
    // The bounds are the size given to the picture in the text, set apart from its bytes; Golden.h
    // writes them as 120x60@0,0.
    image.attachment = Attachment{Inkbay::LegacyImageMigration::imageFilePrefix + QStringLiteral("6F1C3E52-0D3B-4F2A-9B1E-3C9E2D1A7B44.png"),
                                  twoPixelPng(), QRectF(0, 0, 120, 60)};
    const Attributes quote = storedQuote();

    AttributedString s;
    s.append(QStringLiteral("Heading one\n"), bold(23));
    s.append(QStringLiteral("Heading two\n"), bold(19));
    s.append(QStringLiteral("Heading three\n"), bold(17));
    s.append(QStringLiteral("Body with "), body());
    s.append(QStringLiteral("kern"), kerned);
    s.append(QStringLiteral(" and "), body());
    s.append(QStringLiteral("italic"), withFont(Font::system(15, Font::Regular, true)));
    s.append(QStringLiteral("\n"), body());
    s.append(QStringLiteral("A centred paragraph\n"), styled);
    s.append(QStringLiteral("• bullet\n\t• nested by a tab\n    • nested by spaces\n"), marker);
    s.append(QStringLiteral("☐ open task\n\t☐ nested open\n"), marker);
    // The box and the line break stay in the plain marker look; only the words of a ticked item
    // are struck through.
    s.append(QStringLiteral("☑ "), marker);
    s.append(QStringLiteral("done task"), ticked);
    s.append(QStringLiteral("\n    ☑ "), marker);
    s.append(QStringLiteral("nested done"), ticked);
    // Numbers of one, two and three digits, with empty lines between the groups, and then a nested
    // list that begins at 1 again.
    s.append(QStringLiteral("\n1. one\n2. two\n\n10. ten\n11. eleven\n\n100. hundred\n\t1. nested\n"), marker);
    s.append(QStringLiteral("─"), dividerLine);
    s.append(QStringLiteral("\n"), body());
    s.append(QStringLiteral("a = 1\nb = 2\nc = 3\n"), code);
    // Keeps the two code blocks apart. Each note thus has two, and the test that joins three notes
    // expects 2 x 3 = 6 code block cards.
    s.append(QStringLiteral("Between\n"), body());
    s.append(QStringLiteral("l1\nl2\nl3\nl4\nl5\nl6\nl7\n"), code);
    s.append(QStringLiteral("See "), body());
    // The address is its own link text here and for the short link, while the mail link below
    // shows words that differ from its target.
    s.append(*link.link, link);
    s.append(QStringLiteral(" and "), body());
    s.append(*shortLink.link, shortLink);
    s.append(QStringLiteral(" or "), body());
    s.append(QStringLiteral("write to me"), mail);
    s.append(QStringLiteral("\n"), body());
    s.append(QStringLiteral("A wise quote\n"), quote);
    s.append(QString(QChar(AttachmentCharacter)), image);
    // No line break at the end: a caller that appends another note directly gets "The end" and
    // "Heading one" in one paragraph, which is why longNote() adds a break after each.
    s.append(QStringLiteral("\nThe end"), body());
    return s;
}

inline QList<std::pair<const char *, NoteAppearance>> goldenAppearances()
{
    NoteAppearance dm = appearance(16, NoteFontStyle::dmSans, true);
    dm.lineHeight = 1.625;
    dm.letterSpacing = 0.2;
    NoteAppearance charter = appearance(24, NoteFontStyle::claude);
    charter.paragraphSpacing = 9;
    charter.listSpacing = 3;
    // The hand-over tests pick entries 0 and 3 by index, so a new appearance belongs at the end.
    return {{"15 pt system", appearance(15)},
            {"18 pt serif", appearance(18, NoteFontStyle::serif)},
            {"12 pt mono", appearance(12, NoteFontStyle::mono)},
            {"DM Sans codex", dm},
            {"15 pt system codex", appearance(15, NoteFontStyle::system, true)},
            {"24 pt Charter", charter}};
}

}  // namespace EditorTest
