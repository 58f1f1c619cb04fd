#pragma once

#include "Inkbay/Cloud/CloudRecord.h"
#include "Inkbay/Library/LibraryTypes.h"
#include "Inkbay/Platform/Identifiers.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

namespace Inkbay {

// The records both sides should hold after a merge, and how many conflict copies it made.
struct CloudMergeResult {
    CloudRecordMap records;
    int conflictCopies = 0;

    friend bool operator==(const CloudMergeResult &, const CloudMergeResult &) = default;
};

// The three-way merge of the local library, the cloud copy and the last synchronised baseline, and
// the way back from merged records to a library. Pure functions; the only thing not determined by
// the arguments is the identifier of a conflict copy, which comes from the given generator.
namespace CloudLibraryMerge {

inline const QString recoveredSpaceName = QStringLiteral("Recovered space");
inline const QString recoveredSpaceEmoji = QStringLiteral("\U0001F4E5");

// Whether two records stand for the same state: an absent record counts as a deleted one, two
// deletions are equal whatever they carry, and live records are equal when their payloads are.
// Kind, id and revision are not compared.
bool equal(const CloudRecord *a, const CloudRecord *b);
inline bool equal(const std::optional<CloudRecord> &a, const std::optional<CloudRecord> &b)
{
    return equal(a ? &*a : nullptr, b ? &*b : nullptr);
}

// Decides key by key what both sides hold afterwards. A note whose body both sides changed keeps
// the remote version under its key and the local version as a copy under a new identifier; a live
// note whose space is gone gets its space back. Fails as a whole with CloudSyncError::invalidData
// when the records do not fit together (a baseline key the cloud lacks, a payload missing where one
// must be read) or with the reader's error for a payload of the wrong shape.
// With `leftOut`, deletions only the cloud holds (no baseline or local record under their key) may be
// missing from the result, which then stands for the same records: writes worked out from it are the
// same.
enum class SettledDeletions { kept, leftOut };
CloudMergeResult merge(const CloudRecordMap &baseline, const CloudRecordMap &local, const CloudRecordMap &remote,
                       const UuidGenerator &newID = systemUuidGenerator(),
                       SettledDeletions settled = SettledDeletions::kept);

// A copy of a note under a new identifier: how a version that cannot go under its own key is kept.
CloudRecord conflictCopy(const CloudRecord &note, const UuidGenerator &newID);

// The writes that bring the cloud to the desired records, in key order, each expecting the
// revision the cloud holds (0 for a record it lacks). Records that would change nothing are left out.
QList<CloudWrite> changes(const CloudRecordMap &desired, const CloudRecordMap &remote);

// The rich-text and image objects the live notes among the records name.
QSet<QString> objectPaths(const QList<CloudRecord> &records);
QSet<QString> objectPaths(const CloudRecordMap &records);

// Rebuilds a library from merged records and the bytes of the objects they name. Refuses records that
// would give an inconsistent library (CloudSyncError::invalidData) and passes payload reading errors on.
Library library(const CloudRecordMap &records, const QMap<QString, QByteArray> &objects,
                const std::optional<QUuid> &selectedSpace, const UuidGenerator &newID = systemUuidGenerator());

}  // namespace CloudLibraryMerge

}  // namespace Inkbay
