/*
 * Turns JSON bytes into Qt objects and arrays and back, and reads typed fields out of them with
 * errors that name the place of the failure. Bytes pass a nesting check and the Qt parser, then
 * the resulting object is wrapped in a Reader. Its named getters fetch a field through required()
 * or optional() and hand the value to a static converter or check its type themselves. A failed
 * step throws JsonDecodeError with the dotted path built by pathOf(), so nothing half read is
 * returned. Writing goes through QJsonDocument, with finite() as the guard for doubles.
 */
#include "Inkbay/Platform/Json.h"

#include "Inkbay/Platform/Bytes.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/JsonText.h"

#include <QJsonDocument>
#include <QStringDecoder>
#include <cmath>

namespace Inkbay {

namespace {
// The phrases carry no full stop because the JsonDecodeError constructor appends place, detail and
// stop to them. The switch has no default, so a compiler that checks switches can point out a new
// code left without a phrase.
QString describe(JsonDecodeError::Code code)
{
    switch (code) {
    case JsonDecodeError::Malformed: return QStringLiteral("The data is not valid JSON");
    case JsonDecodeError::MissingKey: return QStringLiteral("A required value is missing");
    case JsonDecodeError::WrongType: return QStringLiteral("A value has the wrong type");
    case JsonDecodeError::InvalidUuid: return QStringLiteral("An identifier is not a valid UUID");
    case JsonDecodeError::InvalidBase64: return QStringLiteral("Binary data is not valid Base64");
    case JsonDecodeError::UnknownCase: return QStringLiteral("A value names no known case");
    case JsonDecodeError::OutOfRange: return QStringLiteral("A number is out of range");
    }
    return {};
}
}  // namespace

// Builds one sentence and leaves out the parts that are empty: MissingKey with path "notes[2].id"
// and no detail reads "A required value is missing at “notes[2].id”."
JsonDecodeError::JsonDecodeError(Code code, const QString &path, const QString &detail)
    : Error(errorDomain, code,
            describe(code) + (path.isEmpty() ? QString() : QStringLiteral(" at “%1”").arg(path))
                + (detail.isEmpty() ? QString() : QStringLiteral(": %1").arg(detail)) + QLatin1Char('.'))
{
}

// Shares the domain text of JsonDecodeError, so the code must stay clear of that enumeration,
// which runs from 1 to 7. The detail is the whole message here and brings its own full stop.
JsonEncodeError::JsonEncodeError(const QString &detail)
    : Error(QStringLiteral("Quillnest.JSON"), 100, detail)
{
}

namespace Json {

namespace {
// Spare room at the end of a decoded text worth handing back: the allocator splits a block only when
// what is cut off could hold a block of its own (32 bytes).
constexpr qsizetype kTextSlackKept = 16;

QJsonDocument parseDocument(const QByteArray &bytes)
{
    // Runs before the parser, so a text nested too deeply is refused by the rule in JsonText and
    // never reaches Qt.
    if (!JsonText::nestsWithinLimit(bytes.constData(), bytes.constData() + bytes.size()))
        throw JsonDecodeError(JsonDecodeError::Malformed, QString(),
                              QStringLiteral("too deeply nested"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodeError(JsonDecodeError::Malformed, QString(),
                              QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset));
    return document;
}
}  // namespace

QJsonObject parseObject(const QByteArray &bytes)
{
    const QJsonDocument document = parseDocument(bytes);
    // A well-formed text with another root, such as an array, is WrongType rather than Malformed.
    if (!document.isObject())
        throw JsonDecodeError(JsonDecodeError::WrongType, QString(), QStringLiteral("expected an object"));
    return document.object();
}

QJsonArray parseArray(const QByteArray &bytes)
{
    const QJsonDocument document = parseDocument(bytes);
    if (!document.isArray())
        throw JsonDecodeError(JsonDecodeError::WrongType, QString(), QStringLiteral("expected an array"));
    return document.array();
}

QByteArray write(const QJsonObject &object, bool indented)
{
    return QJsonDocument(object).toJson(indented ? QJsonDocument::Indented : QJsonDocument::Compact);
}

QByteArray write(const QJsonArray &array, bool indented)
{
    return QJsonDocument(array).toJson(indented ? QJsonDocument::Indented : QJsonDocument::Compact);
}

// QJsonDocument would write NaN or an infinity as null without any error, so a number could vanish
// unnoticed. Returning the value lets the check stand inside an expression.
double finite(double value)
{
    if (!std::isfinite(value))
        throw JsonEncodeError(QStringLiteral("A number that is not finite cannot be written as JSON."));
    return value;
}

QJsonValue number(double value)
{
    return QJsonValue(finite(value));
}

Reader::Reader(const QJsonObject &object, QString path) : m_object(object), m_path(std::move(path)) {}

// The path is stored before the check so that the error can name the place; m_object stays empty
// until the value has proved to be an object.
Reader::Reader(const QJsonValue &value, QString path) : m_path(std::move(path))
{
    if (!value.isObject())
        throw JsonDecodeError(JsonDecodeError::WrongType, m_path, QStringLiteral("expected an object"));
    m_object = value.toObject();
}

// At the root the path is empty and the key stands alone, as "title"; under "notes[2]" it becomes
// "notes[2].title".
QString Reader::pathOf(const QString &key) const
{
    return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key;
}

bool Reader::has(const QString &key) const
{
    const auto it = m_object.constFind(key);
    return it != m_object.constEnd() && !it->isNull();
}

// Tells the two failures apart: an absent key is MissingKey, while a key that holds null is
// WrongType with the detail "null".
QJsonValue Reader::required(const QString &key) const
{
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd())
        throw JsonDecodeError(JsonDecodeError::MissingKey, pathOf(key), QString());
    if (it->isNull())
        throw JsonDecodeError(JsonDecodeError::WrongType, pathOf(key), QStringLiteral("null"));
    return *it;
}

std::optional<QJsonValue> Reader::optional(const QString &key) const
{
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd() || it->isNull())
        return std::nullopt;
    return *it;
}

QString Reader::stringValue(const QJsonValue &value, const QString &path)
{
    if (!value.isString())
        throw JsonDecodeError(JsonDecodeError::WrongType, path, QStringLiteral("expected a string"));
    return value.toString();
}

QUuid Reader::uuidValue(const QJsonValue &value, const QString &path)
{
    const QString text = stringValue(value, path);
    const auto id = parseUuid(text);
    // Only the first 64 characters of the refused text go into the message, which bounds its
    // length when the field holds something long.
    if (!id)
        throw JsonDecodeError(JsonDecodeError::InvalidUuid, path, text.left(64));
    return *id;
}

double Reader::numberValue(const QJsonValue &value, const QString &path)
{
    if (!value.isDouble())
        throw JsonDecodeError(JsonDecodeError::WrongType, path, QStringLiteral("expected a number"));
    // Integers pass as well, since Qt counts them as doubles here; beyond 2^53 they may be
    // rounded, so exact whole numbers belong in integerValue().
    return value.toDouble();
}

qint64 Reader::integerValue(const QJsonValue &value, const QString &path)
{
    if (!value.isDouble())
        throw JsonDecodeError(JsonDecodeError::WrongType, path, QStringLiteral("expected an integer"));
    // Qt keeps integral JSON numbers as 64-bit integers; a fractional or out-of-range number is refused.
    constexpr qint64 sentinel = std::numeric_limits<qint64>::min();
    // 42 comes back as it is, while 2.5 yields the sentinel and goes on below. The smallest qint64
    // equals the sentinel too and takes the same way, which loses nothing because -2^63 is exact
    // as a double.
    const qint64 integer = value.toInteger(sentinel);
    if (integer != sentinel)
        return integer;
    // Otherwise the number is held as a double, and read by the rule every reader here keeps.
    std::int64_t whole = 0;
    const JsonText::IntegerReading reading = JsonText::readInteger(value.toDouble(), whole);
    return integerRead(reading, whole, path);
}

QString textFromUtf8(QByteArrayView bytes)
{
    QString text;
    if (!bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes);
    } else {
        // ConvertInitialBom makes the decoder keep the leading U+FEFF as a character. The test
        // above leaves the decoder to the few texts that start with those three bytes.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        text = decoder.decode(bytes);
    }
    // The decoder makes room for one character per byte: accented, CJK and emoji text takes fewer, and
    // a library's texts are kept for as long as it is open. Giving the rest back shrinks the block where
    // it lies, without a copy.
    if (text.capacity() - text.size() >= kTextSlackKept)
        text.squeeze();
    return text;
}

// Both failures give the same detail and differ in their code: OutOfRange for a whole number that
// does not fit, WrongType for the rest. The final throw also ends the function for a reading
// outside the enumeration.
qint64 integerRead(JsonText::IntegerReading reading, std::int64_t integer, const QString &path)
{
    switch (reading) {
    case JsonText::IntegerReading::integer:
        return integer;
    case JsonText::IntegerReading::outOfRange:
        throw JsonDecodeError(JsonDecodeError::OutOfRange, path, QStringLiteral("expected an integer"));
    case JsonText::IntegerReading::notAnInteger:
        break;
    }
    throw JsonDecodeError(JsonDecodeError::WrongType, path, QStringLiteral("expected an integer"));
}

QByteArray Reader::bytesValue(const QJsonValue &value, const QString &path)
{
    const QString text = stringValue(value, path);
    auto bytes = decodeBase64(text);
    // The error carries the path alone, without the refused text.
    if (!bytes)
        throw JsonDecodeError(JsonDecodeError::InvalidBase64, path, QString());
    return *bytes;
}

QString Reader::string(const QString &key) const { return stringValue(required(key), pathOf(key)); }
std::optional<QString> Reader::optionalString(const QString &key) const
{
    // Null counts as absent here, but a present value of the wrong type still throws, so a damaged
    // field is not mistaken for a missing one. The other optional getters keep the same rule.
    if (auto v = optional(key))
        return stringValue(*v, pathOf(key));
    return std::nullopt;
}
qint64 Reader::integer(const QString &key) const { return integerValue(required(key), pathOf(key)); }
std::optional<qint64> Reader::optionalInteger(const QString &key) const
{
    if (auto v = optional(key))
        return integerValue(*v, pathOf(key));
    return std::nullopt;
}
double Reader::number(const QString &key) const { return numberValue(required(key), pathOf(key)); }
std::optional<double> Reader::optionalNumber(const QString &key) const
{
    if (auto v = optional(key))
        return numberValue(*v, pathOf(key));
    return std::nullopt;
}
bool Reader::boolean(const QString &key) const
{
    const QJsonValue v = required(key);
    // There is no conversion: 1 or "true" is refused.
    if (!v.isBool())
        throw JsonDecodeError(JsonDecodeError::WrongType, pathOf(key), QStringLiteral("expected true or false"));
    return v.toBool();
}
std::optional<bool> Reader::optionalBoolean(const QString &key) const
{
    if (!optional(key))
        return std::nullopt;
    // The key is known to be present and not null at this point, so the second lookup in boolean()
    // can fail only on the type. optionalObject() and optionalArray() work the same way.
    return boolean(key);
}
QUuid Reader::uuid(const QString &key) const { return uuidValue(required(key), pathOf(key)); }
std::optional<QUuid> Reader::optionalUuid(const QString &key) const
{
    if (auto v = optional(key))
        return uuidValue(*v, pathOf(key));
    return std::nullopt;
}
QByteArray Reader::bytes(const QString &key) const { return bytesValue(required(key), pathOf(key)); }
std::optional<QByteArray> Reader::optionalBytes(const QString &key) const
{
    if (auto v = optional(key))
        return bytesValue(*v, pathOf(key));
    return std::nullopt;
}
// The object comes back without its path. To keep error places complete, a caller that wraps it in
// another Reader has to pass pathOf(key) along.
QJsonObject Reader::childObject(const QString &key) const
{
    const QJsonValue v = required(key);
    if (!v.isObject())
        throw JsonDecodeError(JsonDecodeError::WrongType, pathOf(key), QStringLiteral("expected an object"));
    return v.toObject();
}
std::optional<QJsonObject> Reader::optionalObject(const QString &key) const
{
    if (!optional(key))
        return std::nullopt;
    return childObject(key);
}
QJsonArray Reader::array(const QString &key) const
{
    const QJsonValue v = required(key);
    if (!v.isArray())
        throw JsonDecodeError(JsonDecodeError::WrongType, pathOf(key), QStringLiteral("expected an array"));
    return v.toArray();
}
// An empty array that is present comes back as an empty array, not as nullopt; optionalList() in
// the header turns both into an empty list.
std::optional<QJsonArray> Reader::optionalArray(const QString &key) const
{
    if (!optional(key))
        return std::nullopt;
    return array(key);
}

}  // namespace Json
}  // namespace Inkbay
