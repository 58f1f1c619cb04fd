#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace Inkbay {

// Standard Base64 with padding, no line breaks.
QString base64Text(const QByteArray &bytes);
// Strict decode: any character outside the standard alphabet, bad padding or a wrong length fails.
std::optional<QByteArray> decodeBase64(const QString &text);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
QString sha256Hex(const QByteArray &bytes);

}  // namespace Inkbay
