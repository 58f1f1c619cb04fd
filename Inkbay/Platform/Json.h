#pragma once

#include "Inkbay/Platform/Error.h"
#include "Inkbay/Platform/JsonText.h"
#include "Inkbay/Platform/Timestamp.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QUuid>
#include <functional>
#include <optional>

namespace Inkbay {

// Thrown when a JSON value does not have the shape a type expects. The first failure ends the decode
// of the whole enclosing value; the path says where it happened ("spaces[0].notes[2].updatedAt").
class JsonDecodeError : public Error {
public:
    enum Code { Malformed = 1, MissingKey, WrongType, InvalidUuid, InvalidBase64, UnknownCase, OutOfRange };
    JsonDecodeError(Code code, const QString &path, const QString &detail);
    static inline const QString errorDomain = QStringLiteral("Quillnest.JSON");
};

class JsonEncodeError : public Error {
public:
    explicit JsonEncodeError(const QString &detail);
};

namespace Json {

// Parses bytes that must hold one JSON object (or array).
QJsonObject parseObject(const QByteArray &bytes);
QJsonArray parseArray(const QByteArray &bytes);

// Writes a value; object keys come out sorted (QJsonObject keeps them sorted) and doubles in the
// shortest text that reads back to the same bits.
QByteArray write(const QJsonObject &object, bool indented = false);
QByteArray write(const QJsonArray &array, bool indented = false);

// A JSON string's UTF-8 (well formed) as text. A U+FEFF at its start stays: QString::fromUtf8 drops it
// as a byte order mark, but inside a string it is the text's own first character.
QString textFromUtf8(QByteArrayView bytes);

// The integer a number was read as (JsonText::readInteger), or the error that says why it is none.
qint64 integerRead(JsonText::IntegerReading reading, std::int64_t integer, const QString &path);

// A finite double as a JSON value; NaN and infinities cannot be written as JSON and are refused
// (JsonEncodeError). finite() is the same check for writers of other JSON values.
double finite(double value);
QJsonValue number(double value);
inline QJsonValue number(Timestamp t) { return number(t.seconds); }

// Reads fields of one object. Required readers throw when the key is absent, null or of the wrong
// type; optional readers return nothing for an absent or null key and throw for the wrong type.
class Reader {
public:
    explicit Reader(const QJsonObject &object, QString path = QString());
    explicit Reader(const QJsonValue &value, QString path = QString());

    bool has(const QString &key) const;  // present and not null
    const QJsonObject &object() const { return m_object; }
    QString pathOf(const QString &key) const;

    QString string(const QString &key) const;
    std::optional<QString> optionalString(const QString &key) const;
    qint64 integer(const QString &key) const;
    std::optional<qint64> optionalInteger(const QString &key) const;
    double number(const QString &key) const;
    std::optional<double> optionalNumber(const QString &key) const;
    bool boolean(const QString &key) const;
    std::optional<bool> optionalBoolean(const QString &key) const;
    Timestamp date(const QString &key) const { return {number(key)}; }
    QUuid uuid(const QString &key) const;
    std::optional<QUuid> optionalUuid(const QString &key) const;
    QByteArray bytes(const QString &key) const;
    std::optional<QByteArray> optionalBytes(const QString &key) const;
    QJsonObject childObject(const QString &key) const;
    std::optional<QJsonObject> optionalObject(const QString &key) const;
    QJsonArray array(const QString &key) const;
    std::optional<QJsonArray> optionalArray(const QString &key) const;

    // Decodes each element of an array with the given function; element paths are "key[i]".
    template <typename T>
    QList<T> list(const QString &key, const std::function<T(const QJsonValue &, const QString &)> &decode) const
    {
        return decodeList<T>(array(key), pathOf(key), decode);
    }
    template <typename T>
    QList<T> optionalList(const QString &key, const std::function<T(const QJsonValue &, const QString &)> &decode) const
    {
        const auto a = optionalArray(key);
        return a ? decodeList<T>(*a, pathOf(key), decode) : QList<T>();
    }

    // An enumeration stored as its case name: unknown texts fail the decode.
    template <typename E>
    E enumeration(const QString &key, const std::function<std::optional<E>(const QString &)> &fromName) const
    {
        const QString text = string(key);
        if (auto value = fromName(text))
            return *value;
        throw JsonDecodeError(JsonDecodeError::UnknownCase, pathOf(key), text);
    }

    template <typename T>
    static QList<T> decodeList(const QJsonArray &array, const QString &path,
                               const std::function<T(const QJsonValue &, const QString &)> &decode)
    {
        QList<T> result;
        result.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            // Long lists (every note id of a library) decode without spelling out each element's path:
            // the path only names a failure, so an element that fails is decoded again with it.
            try {
                result.append(decode(array.at(i), QString()));
            } catch (...) {
                decode(array.at(i), path + QLatin1Char('[') + QString::number(i) + QLatin1Char(']'));
                throw;
            }
        }
        return result;
    }

    // Helpers for bare values (array elements).
    static QString stringValue(const QJsonValue &value, const QString &path);
    static QUuid uuidValue(const QJsonValue &value, const QString &path);
    static qint64 integerValue(const QJsonValue &value, const QString &path);
    static double numberValue(const QJsonValue &value, const QString &path);
    static QByteArray bytesValue(const QJsonValue &value, const QString &path);

private:
    QJsonValue required(const QString &key) const;
    std::optional<QJsonValue> optional(const QString &key) const;

    QJsonObject m_object;
    QString m_path;
};

}  // namespace Json
}  // namespace Inkbay
