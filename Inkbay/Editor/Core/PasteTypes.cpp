/*
 * Works out what a paste offers from its mime formats and takes out the plain string without
 * decoding it early. Rich types are tried in the order RTFD, RTF, HTML, while plain text that
 * arrives as bytes stays UTF-8 inside PlainText until its string is asked for. The browser photo
 * test instead decodes the HTML and strips it down to see whether one image is all it shows, and
 * it gives way whenever RTF or RTFD is offered.
 */
#include "Inkbay/Editor/Core/PasteTypes.h"

#include "Inkbay/Editor/Core/EditorImages.h"

#include <QMimeData>
#include <QRegularExpression>
#include <QStringDecoder>

namespace Inkbay {

namespace PasteTypes {

QStringList rtfTypes()
{
    return {QStringLiteral("text/rtf"), QStringLiteral("application/rtf"), QStringLiteral("text/richtext")};
}

bool offersRtfOrRtfd(const QMimeData &data)
{
    if (data.hasFormat(EditorImages::rtfdType))
        return true;
    for (const QString &type : rtfTypes())
        if (data.hasFormat(type))
            return true;
    return false;
}

bool offersString(const QMimeData &data)
{
    return data.hasFormat(QStringLiteral("text/plain")) || data.hasFormat(QStringLiteral("text/plain;charset=utf-8"));
}

PlainText PlainText::fromUtf8(QByteArray bytes)
{
    PlainText text;
    text.m_utf8 = std::move(bytes);
    text.m_encoded = true;
    return text;
}

// A UTF-8 byte order mark is three bytes, so only encoded items of up to three bytes are decoded
// to find out; four or more answer at once.
bool PlainText::isEmpty() const
{
    if (!m_encoded)
        return m_string.isEmpty();
    // Every byte decodes to a character, save a byte order mark at the start.
    return m_utf8.size() <= 3 ? string().isEmpty() : false;
}

QString PlainText::string() const
{
    // The decoded string is not kept, so each call on encoded text decodes it again.
    return m_encoded ? QString::fromUtf8(m_utf8) : m_string;
}

namespace {

// What the data holds for a type before the toolkit converts it: the bytes a program sent, or a
// string made in this program. (retrieveData is the protected step QMimeData::text() starts with.)
struct StoredData : QMimeData {
    static QVariant of(const QMimeData &data, const QString &type)
    {
        // Naming the protected member through the derived struct satisfies the access rule, and
        // the pointer still applies to a plain QMimeData. The QString type is only a request: the
        // variant may come back holding bytes, which is why plainText checks its type.
        return (data.*(&StoredData::retrieveData))(type, QMetaType(QMetaType::QString));
    }
};

}  // namespace

PlainText plainText(const QMimeData &data)
{
    // Keeps data with only a URI list away from the text() call at the end, which would make up a
    // string from it.
    if (!offersString(data))
        return {};
    // As QMimeData::text() reads: the UTF-8 type first, then "text/plain", bytes decoded as UTF-8.
    for (const QString &type : {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain")}) {
        const QVariant stored = StoredData::of(data, type);
        if (!stored.isValid())
            continue;
        if (stored.metaType().id() == QMetaType::QByteArray) {
            QByteArray bytes = stored.toByteArray();
            // A null array counts as absent and the next type is tried; an empty but non-null one
            // is accepted as empty text.
            if (bytes.isNull())
                continue;
            return PlainText::fromUtf8(std::move(bytes));
        }
        if (stored.metaType().id() == QMetaType::QString && !stored.toString().isNull())
            return PlainText(stored.toString());
        // A null string or another variant type ends the search and falls through to the toolkit's
        // conversion.
        break;
    }
    // Anything else is left to the toolkit's own conversion.
    return PlainText(data.text());
}

QString firstRichType(const QMimeData &data)
{
    if (data.hasFormat(EditorImages::rtfdType))
        return EditorImages::rtfdType;
    for (const QString &type : rtfTypes())
        if (data.hasFormat(type))
            return type;
    if (data.hasFormat(QStringLiteral("text/html")))
        return QStringLiteral("text/html");
    return {};
}

}  // namespace PasteTypes

namespace BrowserPhotoPaste {

bool isSinglePhotoHTML(const QString &html)
{
    QString text = html;
    // Comments go before the count so that an image tag inside one is not counted. The lazy match
    // stops at the first closing mark, and the s flag lets it run across lines.
    text.remove(QRegularExpression(QStringLiteral("(?is)<!--.*?-->")));
    for (const char *name : {"head", "script", "style"}) {
        const QString element = QString::fromLatin1(name);
        text.remove(QRegularExpression(QStringLiteral("(?is)<") + element + QStringLiteral("\\b[^>]*>.*?</") + element + QStringLiteral("\\s*>")));
    }
    const QRegularExpression image(QStringLiteral("<img\\b"), QRegularExpression::CaseInsensitiveOption);
    if (!image.isValid())
        return false;
    qsizetype images = 0;
    for (auto it = image.globalMatch(text); it.hasNext(); it.next())
        ++images;
    if (images != 1)
        return false;
    // Must follow the count, since this removes the image tag as well. What is left is the text
    // between the tags.
    text.remove(QRegularExpression(QStringLiteral("(?s)<[^>]*>")));
    // No-break spaces written as entities count as blank, with any leading zeros: "&#0160;" is
    // removed, while "&amp;" stays and makes the answer false.
    text.remove(QRegularExpression(QStringLiteral("(?i)&(?:nbsp|#0*160|#x0*a0);")));
    // U+FEFF and U+200B are invisible but isSpace() does not cover them, so they are let through
    // by name.
    for (const QChar c : std::as_const(text))
        if (!c.isSpace() && c != QChar(0xFEFF) && c != QChar(0x200B))
            return false;
    return true;
}

bool prefersCopiedPixels(const QMimeData &data)
{
    if (PasteTypes::offersRtfOrRtfd(data))
        return false;
    const QByteArray bytes = data.data(QStringLiteral("text/html"));
    if (bytes.isEmpty())
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInvalidToNull);
    QString html = utf8.decode(bytes);
    // UTF-16 markup can pass as valid UTF-8, because the zero byte in each ASCII character ("<" is
    // 3C 00 in little-endian) decodes to a null character. A null therefore means a second try as
    // UTF-16, just as an error does.
    if (utf8.hasError() || html.contains(QChar(0))) {
        QStringDecoder utf16(QStringDecoder::Utf16);
        html = utf16.decode(bytes);
        if (utf16.hasError())
            return false;
    }
    return isSinglePhotoHTML(html);
}

}  // namespace BrowserPhotoPaste

}  // namespace Inkbay
