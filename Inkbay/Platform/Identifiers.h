#pragma once

#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace Inkbay {

// Application JSON and the library database carry UUIDs as upper-case hyphenated text; cloud
// record keys and object names use lower case.
QString uuidText(const QUuid &id);
QString uuidLowerText(const QUuid &id);

// Strict parse of the 36-character 8-4-4-4-12 form (either case). Braces or other forms are refused.
std::optional<QUuid> parseUuid(const QString &text);
// The same for text held as bytes (JSON read straight from its UTF-8).
std::optional<QUuid> parseUuid(QByteArrayView text);

// Injectable source of new identifiers.
using UuidGenerator = std::function<QUuid()>;
UuidGenerator systemUuidGenerator();

}  // namespace Inkbay
