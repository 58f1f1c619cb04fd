#pragma once

// A note in the stored form with every element the editor stores, shared by the codec tests.

#include "Inkbay/RichText/AttributedString.h"

namespace StoredForm {

using namespace Inkbay::RichText;

inline Color labelColor() { return Color::named(QStringLiteral("labelColor"), 0, 0, 0, 0.84706); }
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
    a.font = Font::system(size, Font::Bold);
    return a;
}

inline QByteArray pngBytes()
{
    // A 1x1 PNG: the bytes only need to survive, not to decode.
    return QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d"
                               "4944415478da63f8cfc0f01f0005000201a1e0c5c60000000049454e44ae426082");
}

// withAttachment: plain RTF leaves attachments out, so its round trip uses a note without one.
inline AttributedString note(bool withAttachment)
{
    AttributedString s;
    s.append(QStringLiteral("Heading one\n"), heading(23));
    s.append(QStringLiteral("Heading two\n"), heading(19));
    s.append(QStringLiteral("Heading three\n"), heading(17));
    s.append(QStringLiteral("Body with "), body());
    Attributes italic = body();
    italic.font->italic = true;
    s.append(QStringLiteral("italic"), italic);
    Attributes boldItalic = body();
    boldItalic.font = Font::system(15, Font::Bold, true);
    s.append(QStringLiteral(" and bold italic"), boldItalic);
    s.append(QStringLiteral(", {braces} \\ back\\slash, tabs\there, émoji 😀 and ünïcödé ✓\n"), body());
    s.append(QStringLiteral("• bullet item\n\t• nested bullet\n☐ open task\n☑ done task\n1. first\n2. second\n    1. nested number\n"), body());
    s.append(QStringLiteral("─\n"), body());
    Attributes code = body();
    code.backgroundColor = codeMarker();
    s.append(QStringLiteral("int main() {\n    return 0;\n}\n"), code);
    s.append(QStringLiteral("See "), body());
    Attributes link = body();
    link.link = QStringLiteral("https://example.org/path?q=1&r=\"x\"#frag");
    s.append(QStringLiteral("https://example.org/path"), link);
    s.append(QStringLiteral(" and "), body());
    Attributes mail = body();
    mail.link = QStringLiteral("mailto:someone@example.org");
    s.append(QStringLiteral("write\nto me"), mail);
    s.append(QStringLiteral("\n"), body());
    if (withAttachment) {
        Attributes image = body();
        image.attachment = Attachment{QStringLiteral("quillnest-image-6F1C3E52-0D3B-4F2A-9B1E-3C9E2D1A7B44.png"), pngBytes(),
                                      QRectF(0, 0, 120, 60)};
        s.append(QString(QChar(AttachmentCharacter)), image);
        s.append(QStringLiteral("\nAfter the image"), body());
    } else {
        s.append(QStringLiteral("Last line"), body());
    }
    return s;
}

}  // namespace StoredForm
