#pragma once

#include "Inkbay/Platform/Timestamp.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace Inkbay {

// A typed key-value store kept as one JSON file per domain. Each entry records its type, so a value
// stored as one type reads as absent through a reader of another type. Every change is written to
// disk at once, atomically.
//
// A file that cannot be used (not a regular file, too large, unreadable, not a JSON object) is moved
// aside to "<file>.bad-<UTC time>", and the store starts empty, so that the program starts with its
// defaults and the next change does not overwrite what the user may want back.
class UserDefaults {
public:
    enum class Type { Bool, Integer, Double, String, Data, Date };
    // A read-only store never writes, moves or replaces its file (another installation's settings):
    // changes stay in memory.
    enum class Access { readWrite, readOnly };

    struct LoadProblem {
        QString description;                 // why the file could not be used, naming it
        std::optional<QString> setAsidePath;  // where it was moved; none when it was left in place
    };

    // The file of a domain in the user's configuration folder ("Quillnest/<domain>.json").
    static QString defaultFilePath(const QString &domain);
    // "<file>.bad-<yyyyMMdd'T'HHmmss'Z'>" for the time given.
    static QString setAsidePathFor(const QString &filePath, const QDateTime &utc);

    explicit UserDefaults(QString filePath, Access access = Access::readWrite);

    const QString &filePath() const { return m_filePath; }

    bool contains(const QString &key) const { return m_entries.contains(key); }
    QStringList keys() const { return m_entries.keys(); }
    std::optional<Type> typeOf(const QString &key) const;

    std::optional<bool> boolValue(const QString &key) const;
    std::optional<qint64> integerValue(const QString &key) const;
    std::optional<double> doubleValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<QByteArray> dataValue(const QString &key) const;
    std::optional<Timestamp> dateValue(const QString &key) const;

    void setBool(const QString &key, bool value);
    void setInteger(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setString(const QString &key, const QString &value);
    void setData(const QString &key, const QByteArray &value);
    void setDate(const QString &key, Timestamp value);
    void remove(const QString &key);

    // Changes made while a batch lives are written once, together, when the last open batch ends
    // (defaults put in place at a start); until then they are only in memory, so a crash meanwhile loses
    // just them. Batches nest.
    class Batch {
    public:
        explicit Batch(UserDefaults &defaults) : m_defaults(defaults) { ++m_defaults.m_batchDepth; }
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        UserDefaults &m_defaults;
    };

    // The description of the last failed write, empty when the last write succeeded. A failed write
    // keeps the value in memory so that the running program still sees what the user chose.
    const QString &lastWriteError() const { return m_lastWriteError; }

    // Set when the file existed but could not be used when the store was made.
    const std::optional<LoadProblem> &loadProblem() const { return m_loadProblem; }

private:
    std::optional<QJsonValue> valueOf(const QString &key, Type type) const;
    void set(const QString &key, Type type, const QJsonValue &value);
    void load();
    void setAside(const QString &reason);
    void persist();

    QString m_filePath;
    Access m_access;
    // False when an unusable file could not be moved aside: writing would destroy it.
    bool m_writable = true;
    std::optional<LoadProblem> m_loadProblem;
    QJsonObject m_entries;  // key -> {"type": name, "value": value}
    int m_batchDepth = 0;
    bool m_changedInBatch = false;  // a change waits for the end of the open batches
    QString m_lastWriteError;
};

}  // namespace Inkbay
