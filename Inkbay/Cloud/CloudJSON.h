#pragma once

#include <QJsonValue>
#include <QString>
#include <QUuid>
#include <map>
#include <memory>
#include <vector>

namespace Inkbay {

// Two texts are the same Unicode text when they are canonically equivalent (an "é" written as one
// code point or as "e" plus a combining accent). Cloud data comes from other machines whose input
// methods may compose characters differently, so every comparison of cloud text goes through this.
bool sameUnicodeText(const QString &a, const QString &b);

// A JSON value as cloud records carry it. Every number is held as a double, whatever its JSON text
// looked like, so an integer passes through exactly only up to 2^53. Values are immutable and share
// their members, so copying a record set copies no payload.
class CloudJSON {
public:
    enum class Type { object, array, string, number, boolean, null };
    using Object = std::map<QString, CloudJSON>;
    using Array = std::vector<CloudJSON>;

    CloudJSON() = default;  // null
    static CloudJSON null() { return {}; }
    static CloudJSON boolean(bool value);
    static CloudJSON number(double value);
    static CloudJSON string(QString value);
    static CloudJSON object(Object members);
    static CloudJSON array(Array elements);

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Type::null; }
    bool isObject() const { return m_type == Type::object; }

    bool boolValue() const { return m_bool; }
    double numberValue() const { return m_number; }
    const QString &stringValue() const { return m_string; }
    const Object &objectValue() const;  // empty unless an object
    const Array &arrayValue() const;    // empty unless an array
    // The member under the key, or null when this is no object or has no such member.
    const CloudJSON *member(const QString &key) const;

    // Any JSON value converts; an undefined value (which no JSON text produces) is refused with a
    // JsonDecodeError.
    static CloudJSON fromJson(const QJsonValue &value);
    // Refuses numbers that are not finite (JsonEncodeError): JSON has no text for them.
    QJsonValue toJson() const;

    // Structural equality: canonically equivalent strings are equal, numbers compare as doubles
    // (so a NaN equals nothing), objects by their members whatever the order they were written in.
    friend bool operator==(const CloudJSON &a, const CloudJSON &b);

private:
    Type m_type = Type::null;
    bool m_bool = false;
    double m_number = 0;
    QString m_string;
    std::shared_ptr<const Object> m_object;
    std::shared_ptr<const Array> m_array;
};

// Reads the members of a CloudJSON object by the same rules as Json::Reader reads a QJsonObject:
// required readers throw JsonDecodeError when the key is absent, null or of the wrong type; optional
// readers return nothing for an absent or null key. Integers must be whole numbers within 64 bits.
// Used for the payloads read many times in a pass, without first making a QJsonObject of them.
class CloudJSONReader {
public:
    CloudJSONReader(const CloudJSON &value, QString path);

    QString pathOf(const QString &key) const;
    const CloudJSON *optional(const QString &key) const;  // present and not null
    const CloudJSON &required(const QString &key) const;

    QString string(const QString &key) const;
    std::optional<QString> optionalString(const QString &key) const;
    double number(const QString &key) const;
    qint64 integer(const QString &key) const;
    QUuid uuid(const QString &key) const;
    const CloudJSON &object(const QString &key) const;

    static QString stringValue(const CloudJSON &value, const QString &path);

private:
    const CloudJSON &m_value;
    QString m_path;
};

}  // namespace Inkbay
