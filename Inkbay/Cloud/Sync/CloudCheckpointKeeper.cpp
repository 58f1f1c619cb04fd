#include "Inkbay/Cloud/Sync/CloudCheckpointKeeper.h"

#include "Inkbay/Cloud/Backend/Cancellation.h"
#include "Inkbay/Cloud/Backend/OffThread.h"
#include "Inkbay/Cloud/Sync/CloudCheckpointFile.h"
#include "Inkbay/Cloud/Sync/SyncRules.h"
#include "Inkbay/Platform/Error.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMultiHash>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstdio>

namespace Inkbay {

namespace {
// After each wait on a worker, before the keeper is touched.
void ensureAlive(const std::shared_ptr<bool> &alive)
{
    if (!*alive)
        throw SyncCancelled();
}
}  // namespace

CloudCheckpointKeeper::CloudCheckpointKeeper(const QString &folder)
    : m_checkpointPath(QDir(folder).filePath(CloudSyncRules::checkpointFileName)),
      m_sentWritesPath(QDir(folder).filePath(CloudSyncRules::sentWritesFileName))
{
}

CloudCheckpointKeeper::~CloudCheckpointKeeper()
{
    *m_alive = false;
}

bool CloudCheckpointKeeper::open()
{
    // Sent writes set aside by a run that ended before its worker removed them.
    // Found by their names' beginning: a name filter would build and compile a pattern on the way to
    // the panel's first frame, for a folder that mostly holds none of them.
    const QFileInfo sentFile(m_sentWritesPath);
    const QString setAside = sentFile.fileName() + CloudSyncRules::discardedSuffix;
    for (QDirIterator files(sentFile.absolutePath(), QDir::Files | QDir::Hidden); files.hasNext();) {
        files.next();
        if (files.fileName().startsWith(setAside))
            QFile::remove(files.filePath());
    }
    bool readable = true;
    const QFileInfo checkpointFile(m_checkpointPath);
    if (checkpointFile.exists()) {
        try {
            m_checkpoint = CloudCheckpointFile::read(m_checkpointPath);
            if (!m_checkpoint->records.isEmpty()) {
                if (m_checkpoint->lastSyncedAt)
                    m_lastSyncedAt = m_checkpoint->lastSyncedAt;
                else if (const QDateTime modified = checkpointFile.lastModified(); modified.isValid())
                    m_lastSyncedAt = Timestamp::fromDateTime(modified);
            }
        } catch (...) {
            markUnreadable();
            readable = false;
        }
    }
    if (QFileInfo::exists(m_sentWritesPath)) {
        try {
            m_sentWritesInFile = false;
            m_sentWrites = CloudCheckpointFile::read(m_sentWritesPath);
        } catch (...) {
            m_sentWrites.reset();
        }
    }
    return readable;
}

void CloudCheckpointKeeper::markUnreadable()
{
    m_checkpoint.reset();
    m_checkpointRecordsInFile = false;
    m_checkpointLoadFailed = true;
}

void CloudCheckpointKeeper::create(const QUuid &user, const QUrl &project)
{
    CloudCheckpoint fresh;
    fresh.userID = user;
    fresh.projectURL = project;
    CloudCheckpointFile::write(m_checkpointPath, fresh);
    m_checkpoint = fresh;
}

QCoro::Task<> CloudCheckpointKeeper::store(CloudCheckpoint next)
{
    const std::shared_ptr<bool> alive = m_alive;
    auto writing = [path = m_checkpointPath, next = std::move(next)]() mutable {
        CloudCheckpointFile::write(path, next);
        return next;
    };
    next = co_await offThread(std::move(writing));
    ensureAlive(alive);
    // The checkpoint replaced holds a record for every note.
    disposeOffThread(std::exchange(m_checkpoint, std::move(next)));
    m_checkpointRecordsInFile = false;
    ++m_checkpointStores;
    m_lastSyncedAt = m_checkpoint->lastSyncedAt;
}

QString CloudCheckpointKeeper::applyingPath() const
{
    return m_checkpointPath + CloudSyncRules::applyingSuffix;
}

void CloudCheckpointKeeper::adoptApplied(CloudCheckpoint frame)
{
    // rename() replaces the file in one step, as the checkpoint is always replaced.
    const QByteArray from = QFile::encodeName(applyingPath());
    const QByteArray to = QFile::encodeName(m_checkpointPath);
    if (::rename(from.constData(), to.constData()) != 0)
        throw Error(QStringLiteral("Quillnest.CloudCheckpoint"), errno,
                    QStringLiteral("Could not replace “%1”.").arg(m_checkpointPath));
    disposeOffThread(std::exchange(m_checkpoint, std::move(frame)));
    m_checkpointRecordsInFile = true;
    ++m_checkpointStores;
}

QCoro::Task<CloudCheckpointKeeper::Reload> CloudCheckpointKeeper::loadRecords()
{
    if (!m_checkpoint || !m_checkpointRecordsInFile)
        co_return Reload::nothingToLoad;
    const std::shared_ptr<bool> alive = m_alive;
    const quint64 stores = m_checkpointStores;
    auto reading = [path = m_checkpointPath] { return CloudCheckpointFile::read(path).records; };
    std::optional<QList<CloudRecord>> records;
    try {
        records = co_await offThread(std::move(reading));
    } catch (...) {
    }
    if (!*alive || stores != m_checkpointStores || !m_checkpointRecordsInFile)
        co_return Reload::superseded;  // a newer checkpoint took its place meanwhile
    if (!records) {
        markUnreadable();
        co_return Reload::unreadable;
    }
    m_checkpointRecordsInFile = false;
    m_checkpoint->records = std::move(*records);
    co_return Reload::loaded;
}

QCoro::Task<CloudRecordMap> CloudCheckpointKeeper::readFromFile(QSet<CloudRecordKey> keys, quint64 stores)
{
    if (stores != m_checkpointStores || !m_checkpointRecordsInFile)
        throw SyncCancelled();  // the file no longer holds that checkpoint's records
    const std::shared_ptr<bool> alive = m_alive;
    auto reading = [path = m_checkpointPath, keys = std::move(keys)] {
        CloudRecordMap records;
        for (CloudRecord &record : CloudCheckpointFile::read(path).records)
            if (keys.contains(record.key()))
                records.insert(record.key(), std::move(record));
        return records;
    };
    CloudRecordMap kept = co_await offThread(std::move(reading));
    ensureAlive(alive);
    if (stores != m_checkpointStores)
        throw SyncCancelled();
    co_return kept;
}

QList<CloudRecord> CloudCheckpointKeeper::sentWrites(const QUuid &user, const QUrl &project) const
{
    if (!m_sentWrites || m_sentWrites->userID != user || m_sentWrites->projectURL != project)
        return {};
    return m_sentWrites->records;
}

QCoro::Task<QList<CloudRecord>> CloudCheckpointKeeper::rememberSent(QList<CloudRecord> pending, const QUuid &user,
                                                                    const QUrl &project, bool keep)
{
    const std::shared_ptr<bool> alive = m_alive;
    CloudCheckpoint next;
    next.userID = user;
    next.projectURL = project;
    next.records = sentWrites(user, project);
    auto remembering = [next = std::move(next), pending = std::move(pending), path = m_sentWritesPath, keep]() mutable {
        // Several records may stand under one key (passes that failed one after another); each write
        // is looked up among the ones of its key only, so remembering costs the same per write however
        // many were sent before. The writes of one pass are one per key: only the earlier records are
        // indexed.
        QMultiHash<CloudRecordKey, qsizetype> byKey;
        byKey.reserve(next.records.size());
        for (qsizetype i = 0; i < next.records.size(); ++i)
            byKey.insert(next.records.at(i).key(), i);
        const auto known = [&](const CloudRecord &record) {
            for (auto it = byKey.constFind(record.key()); it != byKey.cend() && it.key() == record.key(); ++it)
                if (next.records.at(*it).sameContent(&record))
                    return true;
            return false;
        };
        // What was sent is the record as stored, under revision 0.
        const auto sent = [](const CloudRecord &record) {
            CloudRecord copy = record;
            copy.revision = 0;
            return copy;
        };
        if (keep) {
            QList<CloudRecord> added;
            for (const CloudRecord &record : std::as_const(pending))
                if (!known(record))
                    added.append(sent(record));
            next.records.append(std::move(added));
            CloudCheckpointFile::write(path, next);
        } else {
            // Each write becomes its record as it is written to the file, never a list of them all.
            CloudCheckpointFile::write(path, next, [&](const std::function<void(const CloudRecord &)> &put) {
                for (const CloudRecord &record : std::as_const(next.records))
                    put(record);
                for (const CloudRecord &record : std::as_const(pending))
                    if (!known(record))
                        put(sent(record));
            });
            next.records = QList<CloudRecord>();
        }
        return std::pair(std::move(next), std::move(pending));
    };
    auto [remembered, back] = co_await offThread(std::move(remembering));
    ensureAlive(alive);
    disposeOffThread(std::exchange(m_sentWrites, std::move(remembered)));
    m_sentWritesInFile = !keep;
    co_return std::move(back);
}

QCoro::Task<> CloudCheckpointKeeper::loadSentWrites()
{
    if (!m_sentWrites || !m_sentWritesInFile)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    auto reading = [path = m_sentWritesPath]() -> std::optional<QList<CloudRecord>> {
        try {
            return CloudCheckpointFile::read(path).records;
        } catch (...) {
            return std::nullopt;
        }
    };
    std::optional<QList<CloudRecord>> records = co_await offThread(std::move(reading));
    ensureAlive(alive);
    if (!m_sentWrites || !m_sentWritesInFile)
        co_return;
    m_sentWritesInFile = false;
    // As at start: only an aid, so a file that cannot be read is set aside.
    if (records)
        m_sentWrites->records = std::move(*records);
    else
        m_sentWrites.reset();
}

void CloudCheckpointKeeper::forgetSent(const std::optional<QSet<CloudRecordKey>> &keys)
{
    if (!m_sentWrites)
        return;
    if (keys && m_sentWritesInFile)
        return;  // kept in the file for the next pass, which reads them back
    if (keys)
        m_sentWrites->records.removeIf([&](const CloudRecord &r) { return keys->contains(r.key()); });
    if (!keys || m_sentWrites->records.isEmpty()) {
        // After a first upload the set and its file hold a write for every note: letting go of them
        // and removing the file (its cached pages with it) take time in their size, so both happen on
        // a worker. The file is first moved aside under a name of its own, in one step, so that what a
        // later pass remembers meanwhile under the file's name is never what the worker removes.
        disposeOffThread(std::exchange(m_sentWrites, std::nullopt));
        m_sentWritesInFile = false;
        if (!QFile::exists(m_sentWritesPath))
            return;
        const QString aside = m_sentWritesPath + CloudSyncRules::discardedSuffix + QString::number(++m_discarded);
        if (::rename(QFile::encodeName(m_sentWritesPath).constData(), QFile::encodeName(aside).constData()) != 0)
            throw Error(QStringLiteral("Quillnest.CloudCheckpoint"), errno,
                        QStringLiteral("Could not remove “%1”.").arg(m_sentWritesPath));
        (void)QtConcurrent::run([aside] { QFile::remove(aside); });
        return;
    }
    CloudCheckpointFile::write(m_sentWritesPath, *m_sentWrites);
}

}  // namespace Inkbay
