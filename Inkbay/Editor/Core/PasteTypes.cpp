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

QString plainString(const QMimeData &data)
{
    return offersString(data) ? data.text() : QString();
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
    text.remove(QRegularExpression(QStringLiteral("(?s)<[^>]*>")));
    text.remove(QRegularExpression(QStringLiteral("(?i)&(?:nbsp|#0*160|#x0*a0);")));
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
