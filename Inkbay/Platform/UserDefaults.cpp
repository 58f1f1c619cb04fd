/*
 * Holds typed settings in a JSON object in memory and mirrors them to one file. The constructor
 * loads the file, or sets it aside when it cannot be used; the typed setters all go through set(),
 * which changes memory first and then calls persist(), and the typed readers go through valueOf(),
 * which matches the recorded type. An open batch turns persist() into a mere note that something
 * changed, and the last batch to end does the writing. Write failures are kept as text, not
 * thrown.
 */
#include "Inkbay/Platform/UserDefaults.h"

#include "Inkbay/Platform/BoundedFile.h"
#include "Inkbay/Platform/Bytes.h"
#include "Inkbay/Platform/ErrorDescription.h"
#include "Inkbay/Platform/OwnedPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>
#include <cstdio>
#include <utility>

namespace Inkbay {

namespace {
// These names are stored in the file, so renaming one makes load() drop the entries written under
// the old name.
QString typeName(UserDefaults::Type type)
{
    switch (type) {
    case UserDefaults::Type::Bool: return QStringLiteral("bool");
    case UserDefaults::Type::Integer: return QStringLiteral("integer");
    case UserDefaults::Type::Double: return QStringLiteral("double");
    case UserDefaults::Type::String: return QStringLiteral("string");
    case UserDefaults::Type::Data: return QStringLiteral("data");
    case UserDefaults::Type::Date: return QStringLiteral("date");
    }
    return {};
}

// Inverts typeName() by trying each type in turn. A type missing from this list would be written
// but dropped at the next load.
std::optional<UserDefaults::Type> typeFromName(const QString &name)
{
    using T = UserDefaults::Type;
    for (T t : {T::Bool, T::Integer, T::Double, T::String, T::Data, T::Date})
        if (typeName(t) == name)
            return t;
    return std::nullopt;
}
}  // namespace

QString UserDefaults::defaultFilePath(const QString &domain)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("Quillnest/%1.json").arg(domain));
}

QString UserDefaults::setAsidePathFor(const QString &filePath, const QDateTime &utc)
{
    return filePath + QStringLiteral(".bad-") + utc.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

UserDefaults::UserDefaults(QString filePath, Access access) : m_filePath(std::move(filePath)), m_access(access)
{
    // Must come before load(), which may turn it off again when a bad file cannot be moved.
    m_writable = access == Access::readWrite;
    load();
}

void UserDefaults::load()
{
    BoundedFile::Result read = BoundedFile::read(m_filePath, BoundedFile::settingsCap);
    if (!read) {
        // A missing file is a first start; a link to nowhere is a missing file too.
        if (read.failure->problem == BoundedFile::Problem::missing && !QFileInfo(m_filePath).isSymLink())
            return;
        // A link to nowhere also ends up here although the reader calls it missing, so the link
        // itself is moved aside.
        setAside(read.failure->description);
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*read.bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        setAside(QStringLiteral("“%1” does not hold settings.").arg(m_filePath));
        return;
    }
    const QJsonObject root = document.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QJsonObject entry = it->toObject();
        // An entry that is not an object turns into an empty one and fails this test. Entries
        // skipped here are absent from memory, so the next write leaves them out of the file.
        // Whether the value suits its type is checked later, by the typed readers.
        if (typeFromName(entry.value(QStringLiteral("type")).toString()) && entry.contains(QStringLiteral("value")))
            m_entries.insert(it.key(), entry);
    }
}

void UserDefaults::setAside(const QString &reason)
{
    // Recorded without a path first; the path is filled in only once the move has succeeded.
    m_loadProblem = LoadProblem{reason, std::nullopt};
    if (m_access == Access::readOnly)
        return;
    // Never over an earlier file set aside: each may be the one the user wants back.
    const QString base = setAsidePathFor(m_filePath, QDateTime::currentDateTimeUtc());
    QString aside = base;
    // exists() follows links and is false for a link to nowhere, hence the second test: rename()
    // would replace such a link. If the base name is taken, "-2" is tried, then "-3" and so on.
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = base + QLatin1Char('-') + QString::number(n);
    // rename() moves a link or a FIFO itself, never what it points to.
    if (::rename(QFile::encodeName(m_filePath).constData(), QFile::encodeName(aside).constData()) == 0) {
        m_loadProblem->setAsidePath = aside;
        return;
    }
    // Nothing turns this back on, so persist() refuses to write for the rest of this store's life.
    m_writable = false;
}

UserDefaults::Batch::~Batch()
{
    // The depth has to drop to 0 before persist() is called, or that call would only set the flag
    // again. With two nested batches and three changes, the inner end leaves depth 1 and writes
    // nothing, and the outer end writes once. A batch without changes writes nothing.
    if (--m_defaults.m_batchDepth == 0 && std::exchange(m_defaults.m_changedInBatch, false))
        m_defaults.persist();
}

void UserDefaults::persist()
{
    if (m_batchDepth > 0) {
        m_changedInBatch = true;
        return;
    }
    if (!m_writable) {
        m_lastWriteError = m_access == Access::readOnly
                               ? QStringLiteral("“%1” is kept read-only.").arg(m_filePath)
                               : QStringLiteral("“%1” could not be moved aside, so it is left as it is.").arg(m_filePath);
        return;
    }
    // The folder is judged as every folder of ours: the user's own links followed, what another user
    // could have planted on the way refused, and nothing made through it.
    QString folder;
    // persist() also runs from the destructor of Batch, where an escaping exception would end the
    // program, so a refusal becomes an error text.
    try {
        folder = OwnedPaths::makeWritableFolder(QFileInfo(m_filePath).absolutePath());
    } catch (const std::exception &refused) {
        m_lastWriteError = errorDescription(refused);
        return;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure on the
    // way leaves the old settings whole. The path is rebuilt from the folder just approved.
    QSaveFile file(QDir(folder).filePath(QFileInfo(m_filePath).fileName()));
    if (!file.open(QIODevice::WriteOnly)) {
        m_lastWriteError = file.errorString();
        return;
    }
    // The result needs no check of its own, because commit() fails if an earlier write did. The
    // whole object is written each time, not just the changed key.
    file.write(QJsonDocument(m_entries).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        m_lastWriteError = file.errorString();
        return;
    }
    m_lastWriteError.clear();
}

std::optional<UserDefaults::Type> UserDefaults::typeOf(const QString &key) const
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return std::nullopt;
    return typeFromName(it->toObject().value(QStringLiteral("type")).toString());
}

std::optional<QJsonValue> UserDefaults::valueOf(const QString &key, Type type) const
{
    // An absent key or unknown type gives no type and so never matches. The match is strict: an
    // integer entry reads as absent through doubleValue(), though both are JSON numbers.
    if (typeOf(key) != type)
        return std::nullopt;
    return m_entries.value(key).toObject().value(QStringLiteral("value"));
}

void UserDefaults::set(const QString &key, Type type, const QJsonValue &value)
{
    // Replaces an earlier entry under the key together with its type, so a key can change type.
    m_entries.insert(key, QJsonObject{{QStringLiteral("type"), typeName(type)}, {QStringLiteral("value"), value}});
    persist();
}

std::optional<bool> UserDefaults::boolValue(const QString &key) const
{
    const auto v = valueOf(key, Type::Bool);
    if (!v || !v->isBool())
        return std::nullopt;
    return v->toBool();
}

std::optional<qint64> UserDefaults::integerValue(const QString &key) const
{
    const auto v = valueOf(key, Type::Integer);
    if (!v || !v->isDouble())
        return std::nullopt;
    // A fraction or a number beyond 64 bits is no integer; toInteger() would make it 0.
    const qint64 value = v->toInteger();
    // The 0 is ambiguous, so the double decides: a stored 0 gives 0 both ways and passes, while
    // 2.5 gives 0 and 2.5 and is refused.
    if (value == 0 && v->toDouble() != 0)
        return std::nullopt;
    return value;
}

std::optional<double> UserDefaults::doubleValue(const QString &key) const
{
    const auto v = valueOf(key, Type::Double);
    if (!v)
        return std::nullopt;
    if (v->isDouble())
        return v->toDouble();
    // Non-finite doubles have no JSON number form; they are kept as text.
    if (v->isString()) {
        const QString s = v->toString();
        if (s == QLatin1String("nan"))
            return std::nan("");
        if (s == QLatin1String("inf"))
            return HUGE_VAL;
        if (s == QLatin1String("-inf"))
            return -HUGE_VAL;
    }
    // Other text under a double entry, as a hand-edited file may hold, reads as absent.
    return std::nullopt;
}

std::optional<QString> UserDefaults::stringValue(const QString &key) const
{
    const auto v = valueOf(key, Type::String);
    if (!v || !v->isString())
        return std::nullopt;
    return v->toString();
}

std::optional<QByteArray> UserDefaults::dataValue(const QString &key) const
{
    const auto v = valueOf(key, Type::Data);
    // JSON has no form for raw bytes, so setData() stores them as Base64 text.
    if (!v || !v->isString())
        return std::nullopt;
    return decodeBase64(v->toString());
}

std::optional<Timestamp> UserDefaults::dateValue(const QString &key) const
{
    const auto v = valueOf(key, Type::Date);
    // Unlike doubles, dates have no text form for non-finite values, so callers get a finite time
    // or none.
    if (!v || !v->isDouble() || !std::isfinite(v->toDouble()))
        return std::nullopt;
    return Timestamp{v->toDouble()};
}

void UserDefaults::setBool(const QString &key, bool value) { set(key, Type::Bool, value); }
void UserDefaults::setInteger(const QString &key, qint64 value) { set(key, Type::Integer, value); }
void UserDefaults::setDouble(const QString &key, double value)
{
    // These three texts must stay the same as the ones doubleValue() looks for, or the value would
    // read as absent.
    if (std::isnan(value))
        set(key, Type::Double, QStringLiteral("nan"));
    else if (std::isinf(value))
        set(key, Type::Double, value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    else
        set(key, Type::Double, value);
}
void UserDefaults::setString(const QString &key, const QString &value) { set(key, Type::String, value); }
void UserDefaults::setData(const QString &key, const QByteArray &value) { set(key, Type::Data, base64Text(value)); }
void UserDefaults::setDate(const QString &key, Timestamp value) { set(key, Type::Date, value.seconds); }

void UserDefaults::remove(const QString &key)
{
    // Removing an absent key changes nothing, so it neither rewrites the file nor touches the last
    // write error.
    if (m_entries.contains(key)) {
        m_entries.remove(key);
        persist();
    }
}

}  // namespace Inkbay
