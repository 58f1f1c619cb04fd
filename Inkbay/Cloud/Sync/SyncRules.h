#pragma once

#include "Inkbay/Cloud/AppFeedback.h"
#include "Inkbay/Cloud/CloudRecord.h"
#include "Inkbay/Library/LibraryTypes.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Timestamp.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace Inkbay {

// The decisions of cloud sync that need no backend, store or clock: plain functions over values.
namespace CloudSyncRules {

constexpr std::chrono::milliseconds debounceInterval{2000};
constexpr std::chrono::milliseconds pollInterval{30000};
constexpr int writeBatchLimit = 200;
constexpr int resendIntervalSeconds = 60;
constexpr int longestEmailBytes = 254;

inline const QString syncEnabledKey = QStringLiteral("InkbayCloudSyncEnabled");
inline const QString accountUsedKey = QStringLiteral("InkbayCloudAccountUsed");
inline const QString checkpointFileName = QStringLiteral("cloud-checkpoint.json");
inline const QString cacheFolderName = QStringLiteral("CloudCache");
inline const QString sentWritesFileName = QStringLiteral("cloud-sent-writes.json");
// Added to the sent-writes file's name while a worker removes it; any left at start are removed.
inline const QString discardedSuffix = QStringLiteral(".discarded-");
inline const QString applyingSuffix = QStringLiteral(".applying");
inline const QString checkpointUnreadableText =
    QStringLiteral("The cloud checkpoint could not be read. Sync is paused to protect your notes.");

QString automaticSyncDescription();

// Where the batches of `count` writes in order start and how many each holds, at most `limit`; no writes
// give no batch. Each batch is cut from the list as it goes: a list of them all beside the writes would
// hold every write twice.
struct WriteBatch {
    qsizetype start = 0;
    qsizetype count = 0;
};
QList<WriteBatch> batches(qsizetype count, int limit = writeBatchLimit);

// Whether two record sets stand for the same library state: the same keys, tombstones equal to each
// other whatever they carry, live records equal by payload. Kind, id and revision are not compared.
bool sameRecords(const CloudRecordMap &a, const CloudRecordMap &b);
// sameRecords(withoutTombstones(a), b), without the copy.
bool sameLiveRecords(const CloudRecordMap &a, const CloudRecordMap &b);
CloudRecordMap withoutTombstones(const CloudRecordMap &records);

// With a note open nothing incoming is applied: only the local records whose key the cloud has not
// changed since the baseline, or whose content the cloud already holds, are written.
QList<CloudWrite> openEditorWrites(const CloudRecordMap &baseline, const CloudRecordMap &local,
                                   const CloudRecordMap &remote);
// The baseline after those writes: each written key takes the record the backend acknowledged.
CloudRecordMap openEditorBaseline(const CloudRecordMap &baseline, const QList<CloudWrite> &writes,
                                  const CloudRecordMap &acknowledged);

// A write whose reply never arrived may still have been stored. When the cloud's record under a key
// holds what this computer sent under it, this computer's library descends from that very record, so
// it is the better common ancestor: the baseline takes it under that key. Without this, a later local
// edit of the record would meet "a remote change" that is the computer's own and become a conflict.
// The same holds when another computer has since saved the note with the body this computer sent
// (it moved the note, say): what was sent is then the ancestor, under the cloud's revision.
// `sent` may hold several records per key (passes that failed one after another).
CloudRecordMap baselineWithOwnWrites(const CloudRecordMap &baseline, const CloudRecordMap &remote,
                                     const QList<CloudRecord> &sent);
// What was sent as records of the same form as the ones stored, revision 0: one write's, or every one's.
CloudRecord sentRecord(const CloudWrite &write);
QList<CloudRecord> sentRecords(const QList<CloudWrite> &writes);

// Records the cloud holds in a form this version cannot read are never written over.
// The list after a pull: a readable record lifts what was passed over under its key, a record passed
// over now takes the place of an older one under its key.
QList<CloudPassedOver> passedOverAfterPull(const QList<CloudPassedOver> &before, const QList<CloudRecord> &pulled,
                                           const QList<CloudPassedOver> &unreadable);
// The keys whose records are not written over: a twin (below) stands in no record's way.
QSet<CloudRecordKey> passedOverKeys(const QList<CloudPassedOver> &passedOver);
// The cloud keeps records by their id's text, so another client can store a second record of one id in
// other letters. Of such twins, among the pulled records and against the baseline's, one is synced
// and the others are taken out of `pulled` and returned, to be passed over.
QList<CloudPassedOver> passOverTwins(QList<CloudRecord> &pulled, const CloudRecordMap &baseline);
// Before a merge: a local change of a note's body under such a key becomes a copy of the note under
// a new identifier, and the note itself goes back to the last version read here (or away, without
// one), so that the merge writes the copy and leaves the key alone. Other changes under such keys
// stay local and wait (see withoutPassedOver). Returns the number of copies made.
int keepOffPassedOver(CloudRecordMap &local, const CloudRecordMap &ancestor, const QSet<CloudRecordKey> &keys,
                      const UuidGenerator &newID);
// A space passed over is stood in for here by a recovered space under its key. Once the cloud's record
// under such a key (`keys`: readable again in this pass) can be read, it is taken as it is: the stand-in,
// which this computer made without reading the cloud's record, never goes over it. A stand-in the user
// renamed or gave another icon is kept as a new space with that name and icon. Returns how many.
int takeSpacesReadableAgain(CloudRecordMap &local, const CloudRecordMap &ancestor, const CloudRecordMap &remote,
                            const QSet<CloudRecordKey> &keys, const UuidGenerator &newID);
QList<CloudWrite> withoutPassedOver(const QList<CloudWrite> &writes, const QSet<CloudRecordKey> &keys);
// The cloud page's line about them ("1 note from the cloud could not be read by this version"), none
// without any, and the list of which ones, a line each.
std::optional<QString> passedOverText(const QList<CloudPassedOver> &passedOver);
// Each line names a note by the title this computer last read and its space ("a note this computer
// has not read yet" when it read none), a space by its name, in an order that does not depend on the
// order the cloud sent them in.
QStringList passedOverDetails(const QList<CloudPassedOver> &passedOver, const Library &library);
// The line beside it when such notes were deleted or moved to the trash here (their deletions are
// never sent: the cloud keeps them as they are); none without any.
std::optional<QString> deletionsKeptOffText(int count);
// The line beside it when such notes were moved here: they count as waiting, and this says for what.
std::optional<QString> movesKeptOffText(int count);

// The records of a library rebuilt from merged records, as this computer will capture it from now on.
// A merge can produce what no library holds: a conflict copy at its original's position, notes of
// two computers at one place, group entries of notes that are gone. The rebuilt library settles them
// (each note and space at its index, groups cleaned up), so these records, not the merged ones, are
// what the pass writes and keeps as its baseline; otherwise every computer that applied the merge
// would write the settled places later, as moves nobody made. Notes name the objects their merged
// records name; keys the library does not hold (deletions) keep their merged record.
// `settled`, when given, is handed each record the library holds once its key is settled for good.
CloudRecordMap recordsAsApplied(CloudRecordMap merged, const Library &applied,
                                const std::function<void(const CloudRecord &)> &settled = {});

// The records that "cloud_write" returned for one batch, indexed by key. Only records of keys written
// in the batch are accepted, each with a revision, the deletion flag it was written with and, when
// live, the payload it was written with; anything else is CloudSyncError::invalidData, so a reply
// that does not fit the request never reaches the checkpoint.
CloudRecordMap acknowledgedRecords(const QList<CloudWrite> &batch, const QList<CloudRecord> &returned);

// The object name (64 hexadecimal digits) of a path "<user id in lower case>/<name>", empty pieces
// dropped; none for a path of any other form.
std::optional<QString> objectName(const QString &path, const QUuid &user);
// The last non-empty piece of a path.
QString lastPathPiece(const QString &path);

// The sync-scope text after a pass that had no note open: none (the line goes away) without copies
// of notes or spaces kept as new ones.
std::optional<QString> conflictCopiesText(int conflictCopies, int keptSpaces = 0);
inline const QString openEditorText =
    QStringLiteral("Changes saved to cloud. Incoming changes will appear when you leave the editor.");
// The sentence for a failed pass.
QString passFailureText(std::exception_ptr failure);
QString failureSentence(std::exception_ptr failure, const QString &fallback);

// The status line of the cloud page.
struct StatusInputs {
    bool isEnablingSync = false;
    bool syncEnabled = false;
    bool isSignedIn = false;
    bool accountMatchesLibrary = false;
    bool isSyncing = false;
    std::optional<FeedbackTone> syncFeedbackTone;
};
QString status(const StatusInputs &inputs);

// Whether a pass may start; the pass itself checks this before anything else.
struct PassGate {
    bool syncEnabled = false;
    bool isSyncing = false;
    bool isBusy = false;
    bool signedIn = false;
    bool accountMatchesLibrary = false;
    bool storeExists = false;
    bool configured = false;
};
bool mayStartPass(const PassGate &gate);

// The checkpoint binds a library to one user and one project.
bool checkpointMatches(const std::optional<CloudCheckpoint> &checkpoint, bool checkpointLoadFailed,
                       const std::optional<QUuid> &user, const std::optional<QUrl> &projectURL);

// Sign-in addresses: trimmed, lower-cased, at most 254 bytes of UTF-8 and of the usual form.
std::optional<QString> normalisedEmail(const QString &typed);
int resendSecondsRemaining(const std::optional<Timestamp> &availableAt, Timestamp now);
// The URL of a sign-in callback as it was received: "quillnest://auth/callback" exactly (scheme, host and
// path compared case-sensitively on the text) with any query or fragment; none for anything else.
std::optional<QUrl> signInCallback(const QString &text);

}  // namespace CloudSyncRules
}  // namespace Inkbay
