#include "Inkbay/Cloud/Sync/SyncRules.h"

#include "Inkbay/Cloud/CloudLibraryMerge.h"
#include "Inkbay/Cloud/CloudPayloads.h"
#include "Inkbay/Cloud/CloudSnapshot.h"
#include "Inkbay/Library/CloudSyncError.h"
#include "Inkbay/Library/NoteTitles.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace Inkbay::CloudSyncRules {

QString automaticSyncDescription()
{
    return QStringLiteral("When enabled, saved edits sync after %1 seconds without another save. While the app is "
                          "running, it also checks for cloud changes every %2 seconds.")
        .arg(std::chrono::duration_cast<std::chrono::seconds>(debounceInterval).count())
        .arg(std::chrono::duration_cast<std::chrono::seconds>(pollInterval).count());
}

QList<WriteBatch> batches(qsizetype count, int limit)
{
    QList<WriteBatch> out;
    for (qsizetype start = 0; start < count; start += limit)
        out.append(WriteBatch{start, std::min<qsizetype>(limit, count - start)});
    return out;
}

namespace {
bool sameRecordsSkipping(const CloudRecordMap &a, const CloudRecordMap &b, bool skipTombstonesOfA)
{
    const qsizetype compared =
        skipTombstonesOfA ? qsizetype(std::count_if(a.cbegin(), a.cend(), [](const CloudRecord &r) { return !r.deleted; }))
                          : a.size();
    if (compared != b.size())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        if (skipTombstonesOfA && it->deleted)
            continue;
        const auto other = b.constFind(it.key());
        if (other == b.cend())
            return false;
        const CloudRecord &x = it.value();
        const CloudRecord &y = other.value();
        if (x.deleted != y.deleted)
            return false;
        if (!x.deleted && x.payload != y.payload)
            return false;
    }
    return true;
}
}  // namespace

bool sameRecords(const CloudRecordMap &a, const CloudRecordMap &b)
{
    return sameRecordsSkipping(a, b, false);
}

bool sameLiveRecords(const CloudRecordMap &a, const CloudRecordMap &b)
{
    return sameRecordsSkipping(a, b, true);
}

CloudRecordMap withoutTombstones(const CloudRecordMap &records)
{
    CloudRecordMap out;
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        if (!it->deleted)
            out.insert(it.key(), it.value());
    return out;
}

namespace {
const CloudRecord *find(const CloudRecordMap &map, const CloudRecordKey &key)
{
    const auto it = map.constFind(key);
    return it == map.cend() ? nullptr : &it.value();
}
}  // namespace

QList<CloudWrite> openEditorWrites(const CloudRecordMap &baseline, const CloudRecordMap &local,
                                   const CloudRecordMap &remote)
{
    CloudRecordMap kept;
    for (auto it = local.cbegin(); it != local.cend(); ++it) {
        const CloudRecord *remoteRecord = find(remote, it.key());
        if (CloudLibraryMerge::equal(remoteRecord, find(baseline, it.key())) || it->sameContent(remoteRecord))
            kept.insert(it.key(), it.value());
    }
    return CloudLibraryMerge::changes(kept, remote);
}

CloudRecordMap openEditorBaseline(const CloudRecordMap &baseline, const QList<CloudWrite> &writes,
                                  const CloudRecordMap &acknowledged)
{
    CloudRecordMap out = baseline;
    for (const CloudWrite &write : writes) {
        const CloudRecordKey key = write.key();
        if (const CloudRecord *ack = find(acknowledged, key))
            out.insert(key, *ack);
    }
    return out;
}

namespace {
// Whether the cloud's note carries the body this computer sent under its key. Another computer can
// only have written over the note from a version that held this computer's write, so that write was
// stored, and whatever else differs (a move, a change of trash state) is the other computer's.
bool holdsSentBody(const CloudRecord &sent, const CloudRecord &current)
{
    if (sent.kind() != CloudRecordKind::note || sent.deleted || current.deleted || !sent.payload || !current.payload)
        return false;
    try {
        return current.value<CloudNotePayload>().sameBody(sent.value<CloudNotePayload>());
    } catch (...) {
        return false;  // a payload that is no note: nothing to recognise
    }
}
}  // namespace

CloudRecordMap baselineWithOwnWrites(const CloudRecordMap &baseline, const CloudRecordMap &remote,
                                     const QList<CloudRecord> &sent)
{
    CloudRecordMap out = baseline;
    for (const CloudRecord &record : sent) {
        const CloudRecord *current = find(remote, record.key());
        // A record the cloud lacks was never stored; one the baseline already matches adds nothing.
        if (!current || CloudLibraryMerge::equal(find(baseline, record.key()), current))
            continue;
        if (record.sameContent(current)) {
            out.insert(record.key(), *current);
        } else if (holdsSentBody(record, *current)) {
            // What was sent is the version this computer's library descends from, and the cloud's
            // descends from it too: it is their common ancestor.
            CloudRecord ancestor = record;
            ancestor.revision = current->revision;
            out.insert(record.key(), std::move(ancestor));
        }
    }
    return out;
}

CloudRecord sentRecord(const CloudWrite &write)
{
    CloudRecord record;
    record.recordKey = write.key();
    record.payload = write.payload;
    record.deleted = write.deleted;
    return record;
}

QList<CloudRecord> sentRecords(const QList<CloudWrite> &writes)
{
    QList<CloudRecord> out;
    out.reserve(writes.size());
    for (const CloudWrite &write : writes)
        out.append(sentRecord(write));
    return out;
}

namespace {
// The keys the library's records come under more than once: a note both in a space and in the trash,
// say. Usually none.
QSet<CloudRecordKey> repeatedKeys(const Library &library)
{
    QSet<CloudRecordKey> repeated;
    const auto count = [&](QSet<QUuid> &seen, const QString &kind, const QUuid &id) {
        const qsizetype before = seen.size();
        seen.insert(id);
        if (seen.size() == before)
            repeated.insert(CloudRecord::keyOf(kind, uuidLowerText(id)));
    };
    QSet<QUuid> notes, spaces, trashedSpaces;
    for (const Space &space : library.spaces) {
        count(spaces, CloudRecordKind::space, space.id);
        for (const Note &note : space.notes)
            count(notes, CloudRecordKind::note, note.id);
    }
    for (const TrashedNote &trashed : library.trashedNotes)
        count(notes, CloudRecordKind::note, trashed.note.id);
    for (const TrashedSpace &trashed : library.trashedSpaces)
        count(trashedSpaces, CloudRecordKind::trashedSpace, trashed.id);
    return repeated;
}
}  // namespace

CloudRecordMap recordsAsApplied(CloudRecordMap merged, const Library &applied,
                                const std::function<void(const CloudRecord &)> &settled)
{
    // The merged set becomes the result in place: records the library keeps as they were stay the
    // merged ones, which share their payloads with the sets the pass holds anyway, and the library's
    // records are compared one at a time, so that they never all exist beside the merged ones. A key
    // that comes twice (a note both in a space and in the trash) counts by its last record, so a merged
    // record replaced under such a key by the first is kept aside until the key is settled; every other
    // key is settled by its one record.
    const QSet<CloudRecordKey> repeated = repeatedKeys(applied);
    QHash<CloudRecordKey, std::optional<CloudRecord>> replaced;  // key -> its merged record, if any
    const auto original = [&](const CloudRecordKey &key) -> const CloudRecord * {
        if (const auto aside = replaced.constFind(key); aside != replaced.cend())
            return *aside ? &**aside : nullptr;
        return find(merged, key);
    };
    CloudSnapshot::forEachRecord(applied, [&](const Note &note) {
        const CloudRecord *record = original(CloudRecord::keyOf(CloudRecordKind::note, uuidLowerText(note.id)));
        if (!record || record->deleted)
            throw CloudSyncError::invalidData();  // the library was not built from these records
        const auto payload = record->value<CloudNotePayload>();
        return CloudNoteObjects{payload.richTextObject, payload.imageObjects};
    }, [&](CloudRecord &&record) {
        const CloudRecordKey key = record.key();
        const CloudRecord *kept = original(key);
        const bool once = !repeated.contains(key);
        if (kept && CloudLibraryMerge::equal(&record, kept)) {
            if (const auto aside = replaced.find(key); aside != replaced.end()) {
                merged.insert(key, std::move(**aside));
                replaced.erase(aside);
            }
            if (once && settled)
                settled(*kept);
            return;
        }
        if (!once && !replaced.contains(key))
            replaced.insert(key, kept ? std::optional<CloudRecord>(*kept) : std::nullopt);
        // Settling places changes a field or two of a note: the rest stays the merged payload's, so
        // that a pass that moves every note does not hold a second payload of each.
        if (kept && kept->payload && record.payload)
            record.payload = record.payload->sharingWith(*kept->payload);
        const auto at = merged.insert(key, std::move(record));
        if (once && settled)
            settled(*at);
    });
    return merged;
}

CloudRecordMap acknowledgedRecords(const QList<CloudWrite> &batch, const QList<CloudRecord> &returned)
{
    QMap<CloudRecordKey, const CloudWrite *> written;
    for (const CloudWrite &write : batch)
        written.insert(write.key(), &write);
    CloudRecordMap acknowledged = CloudRecords::indexFromOutside(returned);
    for (auto it = acknowledged.begin(); it != acknowledged.end(); ++it) {
        const CloudWrite *write = written.value(it.key());
        if (!write || it->revision <= 0 || it->deleted != write->deleted)
            throw CloudSyncError::invalidData();
        const CloudRecord sent = sentRecord(*write);
        if (!it->deleted && (!it->payload || !it->sameContent(&sent)))
            throw CloudSyncError::invalidData();
        // What the cloud holds is what was sent: the record shares the payload the pass holds anyway
        // rather than keeping the reply's copy of it, which a pass that writes every note would hold
        // beside the library.
        if (!it->deleted)
            it->payload = write->payload;
    }
    return acknowledged;
}

std::optional<QString> objectName(const QString &path, const QUuid &user)
{
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.size() != 2 || pieces[0] != user.toString(QUuid::WithoutBraces).toLower())
        return std::nullopt;
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    if (!hex.match(pieces[1]).hasMatch())
        return std::nullopt;
    return pieces[1];
}

QString lastPathPiece(const QString &path)
{
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.last();
}

QList<CloudPassedOver> passedOverAfterPull(const QList<CloudPassedOver> &before, const QList<CloudRecord> &pulled,
                                           const QList<CloudPassedOver> &unreadable)
{
    // By the id's very text: a record under one id in other letters is another record of the cloud.
    // Only the few records listed before are named in a set: a pull may bring the whole library.
    const auto name = [](const QString &kind, const QString &id) { return kind + QLatin1Char(':') + id; };
    QSet<QString> listed;
    for (const CloudPassedOver &record : before)
        if (record.key())
            listed.insert(name(record.kind, record.id));
    QSet<QString> replaced;
    const auto replace = [&](const QString &kind, const QString &id) {
        if (listed.isEmpty())
            return;
        QString text = name(kind, id);
        if (listed.contains(text))
            replaced.insert(std::move(text));
    };
    for (const CloudRecord &record : pulled)
        replace(record.kind(), record.id());
    for (const CloudPassedOver &record : unreadable)
        if (record.key())
            replace(record.kind, record.id);
    QList<CloudPassedOver> after;
    for (const CloudPassedOver &record : before) {
        if (!record.key() || !replaced.contains(name(record.kind, record.id)))
            after.append(record);
    }
    // A record without a readable key that is pulled again (a pass with a note open pulls the same
    // records next time) is still one record.
    for (const CloudPassedOver &record : unreadable)
        if (record.key() || !after.contains(record))
            after.append(record);
    return after;
}

QSet<CloudRecordKey> passedOverKeys(const QList<CloudPassedOver> &passedOver)
{
    QSet<CloudRecordKey> keys;
    for (const CloudPassedOver &record : passedOver)
        if (const auto key = record.key(); key && !record.twin)
            keys.insert(*key);
    return keys;
}

namespace {
// Of two records of one id in different letters, the one every computer syncs: the application's
// own form (lower case) first, then the smaller text, so that all computers choose alike whatever
// they pulled before.
bool syncedBefore(const QString &a, const QString &b)
{
    const bool aLower = a == a.toLower(), bLower = b == b.toLower();
    if (aLower != bLower)
        return aLower;
    return a < b;
}

CloudPassedOver twinOf(const CloudRecord &record)
{
    CloudPassedOver twin{record.kind(), record.id(), record.revision,
                         QStringLiteral("a second record under the same identifier in other letters")};
    twin.twin = true;
    twin.title = CloudPassedOver::titleIn(twin.kind, record.payload ? &*record.payload : nullptr);
    return twin;
}
}  // namespace

QList<CloudPassedOver> passOverTwins(QList<CloudRecord> &pulled, const CloudRecordMap &baseline)
{
    // The records of one key are found side by side in key order: a table of every key beside the
    // pulled records would cost a pull of many small records (deletions) more than the records.
    std::vector<qsizetype> byKey(size_t(pulled.size()));
    std::iota(byKey.begin(), byKey.end(), qsizetype(0));
    std::stable_sort(byKey.begin(), byKey.end(),
                     [&](qsizetype a, qsizetype b) { return pulled.at(a).key() < pulled.at(b).key(); });
    QList<CloudPassedOver> twins;
    QSet<qsizetype> dropped;
    for (size_t start = 0; start < byKey.size();) {
        // Of one key's records, in the order pulled, the one synced is the first that no later one
        // goes before.
        qsizetype chosen = byKey[start];
        size_t end = start + 1;
        for (; end < byKey.size() && pulled.at(byKey[end]).key() == pulled.at(chosen).key(); ++end) {
            const qsizetype i = byKey[end];
            if (syncedBefore(pulled.at(i).id(), pulled.at(chosen).id())) {
                dropped.insert(chosen);
                chosen = i;
            } else {
                dropped.insert(i);
            }
        }
        start = end;
        const CloudRecord &record = pulled.at(chosen);
        const auto known = baseline.constFind(record.key());
        if (known == baseline.cend() || known->id() == record.id())
            continue;
        if (syncedBefore(known->id(), record.id()))
            dropped.insert(chosen);
        else
            twins.append(twinOf(*known));  // the pulled record takes its place
    }
    if (dropped.isEmpty())
        return twins;
    // A record passed over here may also be the one the baseline holds: it is listed once.
    QSet<std::pair<QString, QString>> listed;
    for (const CloudPassedOver &twin : std::as_const(twins))
        listed.insert({twin.kind, twin.id});
    QList<CloudRecord> kept;
    kept.reserve(pulled.size() - dropped.size());
    for (qsizetype i = 0; i < pulled.size(); ++i) {
        if (!dropped.contains(i)) {
            kept.append(std::move(pulled[i]));
            continue;
        }
        CloudPassedOver twin = twinOf(pulled.at(i));
        const auto listedAlready = std::find_if(twins.begin(), twins.end(), [&](const CloudPassedOver &t) {
            return t.kind == twin.kind && t.id == twin.id;
        });
        if (!listed.contains({twin.kind, twin.id}))
            twins.append(std::move(twin));
        else if (listedAlready != twins.end())
            *listedAlready = std::move(twin);  // as pulled now
    }
    pulled = std::move(kept);
    return twins;
}

int keepOffPassedOver(CloudRecordMap &local, const CloudRecordMap &ancestor, const QSet<CloudRecordKey> &keys,
                      const UuidGenerator &newID)
{
    int copies = 0;
    for (const CloudRecordKey &key : keys) {
        const auto mine = local.find(key);
        if (mine == local.end() || mine->kind() != CloudRecordKind::note || mine->deleted)
            continue;
        const auto base = ancestor.constFind(key);
        const bool baseLive = base != ancestor.cend() && !base->deleted;
        if (baseLive && mine->value<CloudNotePayload>().sameBody(base->value<CloudNotePayload>()))
            continue;
        CloudRecord copy = CloudLibraryMerge::conflictCopy(*mine, newID);
        if (base != ancestor.cend())
            *mine = *base;
        else
            local.erase(mine);
        local.insert(copy.key(), std::move(copy));
        ++copies;
    }
    return copies;
}

int takeSpacesReadableAgain(CloudRecordMap &local, const CloudRecordMap &ancestor, const CloudRecordMap &remote,
                            const QSet<CloudRecordKey> &keys, const UuidGenerator &newID)
{
    int kept = 0;
    for (const CloudRecordKey &key : keys) {
        const auto mine = local.find(key);
        const auto theirs = remote.constFind(key);
        if (ancestor.contains(key) || mine == local.end() || mine->deleted || theirs == remote.cend() || theirs->deleted)
            continue;
        const auto standIn = mine->value<CloudSpacePayload>();
        const bool renamed = standIn.space.name != CloudLibraryMerge::recoveredSpaceName || !standIn.space.icon
                             || standIn.space.icon->kind != SpaceIcon::Kind::emoji
                             || standIn.space.icon->value != CloudLibraryMerge::recoveredSpaceEmoji;
        *mine = *theirs;
        if (!renamed)
            continue;
        // What the user made of the stand-in is kept, as a space of its own beside the real one.
        CloudSpacePayload own = standIn;
        own.space.id = newID();
        own.space.notes.clear();
        own.space.groups.clear();
        CloudRecord record = CloudRecord::make(CloudRecordKind::space, own.space.id, own);
        local.insert(record.key(), std::move(record));
        ++kept;
    }
    return kept;
}

QList<CloudWrite> withoutPassedOver(const QList<CloudWrite> &writes, const QSet<CloudRecordKey> &keys)
{
    if (keys.isEmpty())
        return writes;
    QList<CloudWrite> kept;
    for (const CloudWrite &write : writes)
        if (!keys.contains(write.key()))
            kept.append(write);
    return kept;
}

std::optional<QString> passedOverText(const QList<CloudPassedOver> &passedOver)
{
    if (passedOver.isEmpty())
        return std::nullopt;
    // Notes held back read in full: they wait for their objects, not for another version.
    const auto held = std::count_if(passedOver.cbegin(), passedOver.cend(), [](const CloudPassedOver &r) { return r.held.has_value(); });
    const auto notes = std::count_if(passedOver.cbegin(), passedOver.cend(), [](const CloudPassedOver &r) {
        return r.kind == CloudRecordKind::note && !r.held;
    });
    const auto others = passedOver.size() - notes - held;
    const auto line = [](qsizetype count, const char *one, const char *many) {
        return QStringLiteral("%1 %2 from the cloud could not be read by this version")
            .arg(count)
            .arg(QLatin1String(count == 1 ? one : many));
    };
    QStringList lines;
    if (notes > 0)
        lines.append(line(notes, "note", "notes"));
    if (others > 0)
        lines.append(line(others, notes > 0 ? "other record" : "record", notes > 0 ? "other records" : "records"));
    if (held == 1)
        lines.append(QStringLiteral("1 note from the cloud is waiting for its picture or attachment"));
    else if (held > 1)
        lines.append(QStringLiteral("%1 notes from the cloud are waiting for their pictures or attachments").arg(held));
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QStringLiteral(". "));
}

QStringList passedOverDetails(const QList<CloudPassedOver> &passedOver, const Library &library)
{
    // Each by what this computer last read of it: its note's title and space, or the space's name.
    QHash<QUuid, QPair<const Note *, QString>> notes;
    QHash<QUuid, QString> spaces;
    for (const Space &space : library.spaces) {
        spaces.insert(space.id, space.name);
        for (const Note &note : space.notes)
            notes.insert(note.id, {&note, space.name});
    }
    for (const TrashedNote &trashed : library.trashedNotes)
        notes.insert(trashed.note.id, {&trashed.note, QStringLiteral("the trash")});
    const auto quoted = [](const QString &text) { return QStringLiteral("“%1”").arg(text); };
    struct Line {
        int kind;
        QString text;
        QString id;
    };
    QList<Line> lines;
    for (const CloudPassedOver &record : passedOver) {
        // A twin is not what this computer holds under the id: that is the record it syncs.
        const std::optional<QUuid> id = record.twin ? std::nullopt : parseUuid(record.id);
        Line line{3, QStringLiteral("A record this version does not know"), record.id};
        if (record.kind == CloudRecordKind::note) {
            const auto known = id ? notes.constFind(*id) : notes.cend();
            if (record.held)
                line = Line{0, QStringLiteral("%1, waiting for its picture or attachment").arg(quoted(record.title)), record.id};
            else if (!record.title.isEmpty())
                // Its own record names it: a twin's text is not this computer's note under the same id.
                line = Line{0, QStringLiteral("%1, as the cloud holds it").arg(quoted(record.title)), record.id};
            else if (known != notes.cend())
                line = Line{0, QStringLiteral("%1 in %2").arg(quoted(NoteTitles::title(*known->first)),
                                                               known->second == QStringLiteral("the trash")
                                                                   ? known->second
                                                                   : quoted(known->second)),
                            record.id};
            else if (!record.lastRead.isEmpty() && !record.twin)
                line = Line{0, QStringLiteral("%1, deleted on this computer").arg(quoted(record.lastRead)), record.id};
            else
                line = Line{0, QStringLiteral("A note this computer has not read yet"), record.id};
        } else if (record.kind == CloudRecordKind::space) {
            const auto known = id ? spaces.constFind(*id) : spaces.cend();
            if (!record.title.isEmpty())
                line = Line{1, QStringLiteral("The space %1, as the cloud holds it").arg(quoted(record.title)), record.id};
            else if (known != spaces.cend())
                line = Line{1, QStringLiteral("The space %1").arg(quoted(*known)), record.id};
            else if (!record.lastRead.isEmpty() && !record.twin)
                line = Line{1, QStringLiteral("The space %1, deleted on this computer").arg(quoted(record.lastRead)), record.id};
            else
                line = Line{1, QStringLiteral("A space this computer has not read yet"), record.id};
        } else if (record.kind == CloudRecordKind::trashedSpace) {
            line = record.title.isEmpty() ? Line{2, QStringLiteral("A deleted space"), record.id}
                                          : Line{2, QStringLiteral("The deleted space %1").arg(quoted(record.title)), record.id};
        }
        lines.append(line);
    }
    // The same order on every pass, whatever order the cloud sent them in.
    std::stable_sort(lines.begin(), lines.end(), [](const Line &a, const Line &b) {
        return std::tie(a.kind, a.text, a.id) < std::tie(b.kind, b.text, b.id);
    });
    QStringList out;
    for (const Line &line : lines)
        out.append(line.text);
    return out;
}

std::optional<QString> deletionsKeptOffText(int count)
{
    if (count <= 0)
        return std::nullopt;
    return count == 1 ? QStringLiteral("1 such note deleted here stays in the cloud as it is.")
                      : QStringLiteral("%1 such notes deleted here stay in the cloud as they are.").arg(count);
}

std::optional<QString> movesKeptOffText(int count)
{
    if (count <= 0)
        return std::nullopt;
    return count == 1 ? QStringLiteral("1 such note moved here waits until this version can read the cloud’s record of it.")
                      : QStringLiteral("%1 such notes moved here wait until this version can read the cloud’s records of them.")
                            .arg(count);
}

std::optional<QString> conflictCopiesText(int conflictCopies, int keptSpaces)
{
    QStringList sentences;
    if (conflictCopies > 0)
        sentences.append(QStringLiteral("Both versions of %1 conflicting notes were kept.").arg(conflictCopies));
    if (keptSpaces == 1)
        sentences.append(QStringLiteral("A space changed here was kept as a new space beside the cloud’s."));
    else if (keptSpaces > 1)
        sentences.append(QStringLiteral("%1 spaces changed here were kept as new spaces beside the cloud’s.").arg(keptSpaces));
    if (sentences.isEmpty())
        return std::nullopt;
    return sentences.join(QLatin1Char(' '));
}

QString failureSentence(std::exception_ptr failure, const QString &fallback)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return AppErrorMessage::description(error, fallback);
    } catch (...) {
        return fallback;
    }
}

QString passFailureText(std::exception_ptr failure)
{
    return failureSentence(failure, QStringLiteral("Cloud sync couldn’t finish. Please try again.")) +
           QStringLiteral(" Your notes remain saved on this computer.");
}

QString status(const StatusInputs &in)
{
    if (in.isEnablingSync && !in.syncEnabled)
        return QStringLiteral("Enabling cloud sync…");
    if (!in.syncEnabled)
        return QStringLiteral("Saved on this computer");
    if (!in.isSignedIn)
        return QStringLiteral("Sign in to resume sync");
    if (!in.accountMatchesLibrary)
        return QStringLiteral("Cloud sync paused · account mismatch");
    if (in.isSyncing)
        return QStringLiteral("Syncing…");
    if (in.syncFeedbackTone && FeedbackTones::needsAttention(*in.syncFeedbackTone))
        return QStringLiteral("Saved locally · sync needs attention");
    return QStringLiteral("Cloud sync on");
}

bool mayStartPass(const PassGate &g)
{
    return g.syncEnabled && !g.isSyncing && !g.isBusy && g.signedIn && g.accountMatchesLibrary && g.storeExists &&
           g.configured;
}

bool checkpointMatches(const std::optional<CloudCheckpoint> &checkpoint, bool checkpointLoadFailed,
                       const std::optional<QUuid> &user, const std::optional<QUrl> &projectURL)
{
    if (!checkpoint)
        return !checkpointLoadFailed;
    return user && *user == checkpoint->userID && projectURL && *projectURL == checkpoint->projectURL;
}

std::optional<QString> normalisedEmail(const QString &typed)
{
    const QString text = typed.trimmed().toLower();
    if (text.toUtf8().size() > longestEmailBytes)
        return std::nullopt;
    static const QRegularExpression pattern(QStringLiteral(
        "^[a-z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-z0-9](?:[a-z0-9-]*[a-z0-9])?(?:\\.[a-z0-9](?:[a-z0-9-]*[a-z0-9])?)+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return text;
}

int resendSecondsRemaining(const std::optional<Timestamp> &availableAt, Timestamp now)
{
    if (!availableAt)
        return 0;
    const double left = availableAt->secondsSince(now);
    return left <= 0 ? 0 : static_cast<int>(std::ceil(left));
}

std::optional<QUrl> signInCallback(const QString &text)
{
    // Compared on the text itself: QUrl lower-cases the scheme and the host, so "QUILLNEST://Auth/callback"
    // would pass a check made after parsing.
    static const QString prefix = QStringLiteral("quillnest://auth/callback");
    if (!text.startsWith(prefix))
        return std::nullopt;
    const QStringView rest = QStringView(text).mid(prefix.size());
    if (!rest.isEmpty() && rest.front() != QLatin1Char('?') && rest.front() != QLatin1Char('#'))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

}  // namespace Inkbay::CloudSyncRules
