/*
 * Turns bytes into Base64 or hexadecimal text, and Base64 strictly back into bytes.
 */
#include "Inkbay/Platform/Bytes.h"

#include <QCryptographicHash>

namespace Inkbay {

QString base64Text(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<QByteArray> decodeBase64(const QString &text)
{
    // Padded Base64 comes in fours: "QUI" is refused, while empty text decodes to empty bytes.
    if (text.size() % 4 != 0)
        return std::nullopt;
    // Only ASCII gets past this loop, so toLatin1() below loses nothing.
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/' || u == '='))
            return std::nullopt;
    }
    // "QR==" stands for byte 0x41, whose canonical text is "QQ==", so it is refused.
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    // Re-encoding must give the same text: refuses non-canonical padding bits and misplaced '='.
    if (result.decoded.toBase64() != text.toLatin1())
        return std::nullopt;
    return result.decoded;
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

}  // namespace Inkbay
