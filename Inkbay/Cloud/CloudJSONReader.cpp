// Reading the members of a CloudJSON object as typed fields, by the rules of Json::Reader.
#include "Inkbay/Cloud/CloudJSON.h"

#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Json.h"
#include "Inkbay/Platform/JsonText.h"

#include <cmath>

namespace Inkbay {

// Gives typed access to the members of one JSON object and reports each failure as a
// JsonDecodeError naming the member's dotted path. Lookups go through `required`, which throws for
// an absent or null member, or `optional`, which treats both as absent. The typed getters then
// check the kind of value, and the optional getters for numbers, integers and booleans hand a
// present member on to their throwing counterpart. The constructor refuses anything but an object,
// so the getters need not check that again.
CloudJSONReader::CloudJSONReader(const CloudJSON &value, QString path) : m_value(value), m_path(std::move(path))
{
    if (!value.isObject())
        throw JsonDecodeError(JsonDecodeError::WrongType, m_path, QStringLiteral("expected an object"));
}

QString CloudJSONReader::pathOf(const QString &key) const
{
    // With path "note" and key "id" this gives "note.id"; at the root, where the path is empty, it
    // gives just "id".
    return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key;
}

const CloudJSON *CloudJSONReader::optional(const QString &key) const
{
    const CloudJSON *member = m_value.member(key);
    // The pointer leads into the object's own node, so it must not outlive the last value holding
    // that node.
    return member && !member->isNull() ? member : nullptr;
}

const CloudJSON &CloudJSONReader::required(const QString &key) const
{
    const CloudJSON *member = m_value.member(key);
    if (!member)
        throw JsonDecodeError(JsonDecodeError::MissingKey, pathOf(key), QString());
    // An absent key and an explicit null fail with different error kinds, MissingKey and
    // WrongType, so a caller can tell them apart.
    if (member->isNull())
        throw JsonDecodeError(JsonDecodeError::WrongType, pathOf(key), QStringLiteral("null"));
    return *member;
}

QString CloudJSONReader::stringValue(const CloudJSON &value, const QString &path)
{
    if (value.type() != CloudJSON::Type::string)
        throw JsonDecodeError(JsonDecodeError::WrongType, path, QStringLiteral("expected a string"));
    return value.stringValue();
}

QString CloudJSONReader::string(const QString &key) const
{
    return stringValue(required(key), pathOf(key));
}

std::optional<QString> CloudJSONReader::optionalString(const QString &key) const
{
    if (const CloudJSON *member = optional(key))
        return stringValue(*member, pathOf(key));
    return std::nullopt;
}

double CloudJSONReader::number(const QString &key) const
{
    const CloudJSON &member = required(key);
    if (member.type() != CloudJSON::Type::number)
        throw JsonDecodeError(JsonDecodeError::WrongType, pathOf(key), QStringLiteral("expected a number"));
    return member.numberValue();
}

qint64 CloudJSONReader::integer(const QString &key) const
{
    const CloudJSON &member = required(key);
    std::int64_t integer = 0;
    // A member that is not a number takes the same road as a number that is no integer, so
    // `integerRead` handles both outcomes in one place.
    const JsonText::IntegerReading reading = member.type() == CloudJSON::Type::number
                                                 ? JsonText::readInteger(member.numberValue(), integer)
                                                 : JsonText::IntegerReading::notAnInteger;
    return Json::integerRead(reading, integer, pathOf(key));
}

bool CloudJSONReader::boolean(const QString &key) const
{
    const CloudJSON &member = required(key);
    if (member.type() != CloudJSON::Type::boolean)
        throw JsonDecodeError(JsonDecodeError::WrongType, pathOf(key), QStringLiteral("expected a boolean"));
    return member.boolValue();
}

std::optional<double> CloudJSONReader::optionalNumber(const QString &key) const
{
    // Only an absent or null member gives no value. One of another kind, such as a string, still
    // throws from `number`.
    return optional(key) ? std::optional<double>(number(key)) : std::nullopt;
}

std::optional<qint64> CloudJSONReader::optionalInteger(const QString &key) const
{
    return optional(key) ? std::optional<qint64>(integer(key)) : std::nullopt;
}

std::optional<bool> CloudJSONReader::optionalBoolean(const QString &key) const
{
    return optional(key) ? std::optional<bool>(boolean(key)) : std::nullopt;
}

QUuid CloudJSONReader::uuid(const QString &key) const
{
    const QString text = string(key);
    const auto id = parseUuid(text);
    // The error quotes at most 64 characters of the text, however long the received string is.
    if (!id)
        throw JsonDecodeError(JsonDecodeError::InvalidUuid, pathOf(key), text.left(64));
    return *id;
}

const CloudJSON &CloudJSONReader::object(const QString &key) const
{
    const CloudJSON &member = required(key);
    if (!member.isObject())
        throw JsonDecodeError(JsonDecodeError::WrongType, pathOf(key), QStringLiteral("expected an object"));
    // Returned by reference into the parent's node, without a new count, so the parent must stay
    // alive while it is used.
    return member;
}

}  // namespace Inkbay
