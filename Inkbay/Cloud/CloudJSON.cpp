#include "Inkbay/Cloud/CloudJSON.h"

#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <cmath>

namespace Inkbay {

bool sameUnicodeText(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

CloudJSON CloudJSON::boolean(bool value)
{
    CloudJSON v;
    v.m_type = Type::boolean;
    v.m_bool = value;
    return v;
}

CloudJSON CloudJSON::number(double value)
{
    CloudJSON v;
    v.m_type = Type::number;
    v.m_number = value;
    return v;
}

CloudJSON CloudJSON::string(QString value)
{
    CloudJSON v;
    v.m_type = Type::string;
    v.m_string = std::move(value);
    return v;
}

CloudJSON CloudJSON::object(Object members)
{
    CloudJSON v;
    v.m_type = Type::object;
    v.m_object = std::make_shared<const Object>(std::move(members));
    return v;
}

CloudJSON CloudJSON::array(Array elements)
{
    CloudJSON v;
    v.m_type = Type::array;
    v.m_array = std::make_shared<const Array>(std::move(elements));
    return v;
}

const CloudJSON::Object &CloudJSON::objectValue() const
{
    static const Object empty;
    return m_object ? *m_object : empty;
}

const CloudJSON::Array &CloudJSON::arrayValue() const
{
    static const Array empty;
    return m_array ? *m_array : empty;
}

const CloudJSON *CloudJSON::member(const QString &key) const
{
    if (!m_object)
        return nullptr;
    const auto it = m_object->find(key);
    return it == m_object->end() ? nullptr : &it->second;
}

CloudJSON CloudJSON::fromJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return null();
    case QJsonValue::Bool:
        return boolean(value.toBool());
    case QJsonValue::Double:
        return number(value.toDouble());
    case QJsonValue::String:
        return string(value.toString());
    case QJsonValue::Object: {
        const QJsonObject source = value.toObject();
        Object members;
        for (auto it = source.constBegin(); it != source.constEnd(); ++it)
            members.emplace_hint(members.end(), it.key(), fromJson(it.value()));
        return object(std::move(members));
    }
    case QJsonValue::Array: {
        const QJsonArray source = value.toArray();
        Array elements;
        elements.reserve(source.size());
        for (const QJsonValue &element : source)
            elements.push_back(fromJson(element));
        return array(std::move(elements));
    }
    case QJsonValue::Undefined:
        break;
    }
    throw JsonDecodeError(JsonDecodeError::WrongType, QString(), QStringLiteral("expected a JSON value"));
}

QJsonValue CloudJSON::toJson() const
{
    switch (m_type) {
    case Type::null:
        return QJsonValue(QJsonValue::Null);
    case Type::boolean:
        return m_bool;
    case Type::number:
        return Json::number(m_number);
    case Type::string:
        return m_string;
    case Type::object: {
        QJsonObject result;
        for (const auto &[key, member] : objectValue())
            result.insert(key, member.toJson());
        return result;
    }
    case Type::array: {
        QJsonArray result;
        for (const CloudJSON &element : arrayValue())
            result.append(element.toJson());
        return result;
    }
    }
    return {};
}

namespace {
// Members keyed by the composed form of their key, for objects whose keys differ only in how their
// characters are composed. Two keys of one object that compose to the same text make it unmatched.
std::optional<std::map<QString, const CloudJSON *>> composedMembers(const CloudJSON::Object &members)
{
    std::map<QString, const CloudJSON *> result;
    for (const auto &[key, member] : members)
        if (!result.emplace(key.normalized(QString::NormalizationForm_C), &member).second)
            return std::nullopt;
    return result;
}

bool sameMembers(const CloudJSON::Object &a, const CloudJSON::Object &b)
{
    if (a.size() != b.size())
        return false;
    bool keysIdentical = true;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first) {
            keysIdentical = false;
            break;
        }
        if (!(i->second == j->second))
            return false;
    }
    if (keysIdentical)
        return true;
    const auto composedA = composedMembers(a);
    const auto composedB = composedMembers(b);
    if (!composedA || !composedB || composedA->size() != composedB->size())
        return false;
    for (auto i = composedA->begin(), j = composedB->begin(); i != composedA->end(); ++i, ++j)
        if (i->first != j->first || !(*i->second == *j->second))
            return false;
    return true;
}
}  // namespace

bool operator==(const CloudJSON &a, const CloudJSON &b)
{
    if (a.m_type != b.m_type)
        return false;
    switch (a.m_type) {
    case CloudJSON::Type::null:
        return true;
    case CloudJSON::Type::boolean:
        return a.m_bool == b.m_bool;
    case CloudJSON::Type::number:
        return a.m_number == b.m_number;
    case CloudJSON::Type::string:
        return sameUnicodeText(a.m_string, b.m_string);
    case CloudJSON::Type::object:
        return a.m_object == b.m_object || sameMembers(a.objectValue(), b.objectValue());
    case CloudJSON::Type::array: {
        if (a.m_array == b.m_array)
            return true;
        const auto &x = a.arrayValue();
        const auto &y = b.arrayValue();
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!(x[i] == y[i]))
                return false;
        return true;
    }
    }
    return false;
}

CloudJSONReader::CloudJSONReader(const CloudJSON &value, QString path) : m_value(value), m_path(std::move(path))
{
    if (!value.isObject())
        throw JsonDecodeError(JsonDecodeError::WrongType, m_path, QStringLiteral("expected an object"));
}

QString CloudJSONReader::pathOf(const QString &key) const
{
    return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key;
}

const CloudJSON *CloudJSONReader::optional(const QString &key) const
{
    const CloudJSON *member = m_value.member(key);
    return member && !member->isNull() ? member : nullptr;
}

const CloudJSON &CloudJSONReader::required(const QString &key) const
{
    const CloudJSON *member = m_value.member(key);
    if (!member)
        throw JsonDecodeError(JsonDecodeError::MissingKey, pathOf(key), QString());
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
    const double value = member.numberValue();
    if (member.type() != CloudJSON::Type::number || !std::isfinite(value) || std::trunc(value) != value)
        throw JsonDecodeError(JsonDecodeError::WrongType, pathOf(key), QStringLiteral("expected an integer"));
    // 2^63 itself is a double but no 64-bit integer.
    if (value < -9223372036854775808.0 || value >= 9223372036854775808.0)
        throw JsonDecodeError(JsonDecodeError::OutOfRange, pathOf(key), QStringLiteral("expected an integer"));
    return qint64(value);
}

QUuid CloudJSONReader::uuid(const QString &key) const
{
    const QString text = string(key);
    const auto id = parseUuid(text);
    if (!id)
        throw JsonDecodeError(JsonDecodeError::InvalidUuid, pathOf(key), text.left(64));
    return *id;
}

const CloudJSON &CloudJSONReader::object(const QString &key) const
{
    const CloudJSON &member = required(key);
    if (!member.isObject())
        throw JsonDecodeError(JsonDecodeError::WrongType, pathOf(key), QStringLiteral("expected an object"));
    return member;
}

}  // namespace Inkbay
