#pragma once

#include "Inkbay/Cloud/CloudRecord.h"
#include "Inkbay/Library/LibraryTypes.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace Inkbay {

// Where the content of one note is stored: its rich text and each of its image originals.
struct CloudNoteObjects {
    std::optional<QString> richTextObject;
    QMap<QString, QString> imageObjects;  // image id -> object path
};

// Names the objects of one note; it may throw, which ends the whole capture.
using CloudObjectProvider = std::function<CloudNoteObjects(const Note &)>;

// The local library as cloud records, with the bytes of every object its notes name.
struct CloudSnapshot {
    CloudRecordMap records;
    QMap<QString, QByteArray> objects;  // object path -> bytes; equal bytes share one entry

    // Captures a fully loaded library, hashing its rich text and image originals in memory. A note
    // whose content is not loaded yet fails the capture with CloudSyncError::invalidData.
    static CloudSnapshot capture(const Library &library, const QUuid &userID);

    // One "space" record per space, one "note" record per note of every space and per trashed note,
    // one "trashed_space" record per trashed space; the provider is called once per note, in space
    // and note order and then in trash order. A note both in a space and in the trash keeps the
    // trashed record.
    static CloudRecordMap captureRecords(const Library &library, const CloudObjectProvider &objects);
    // The same records handed to `take` one at a time in that order, none kept here.
    static void forEachRecord(const Library &library, const CloudObjectProvider &objects,
                              const std::function<void(CloudRecord &&)> &take);

    // The records plus a tombstone (kind, id and revision of the baseline record) for every baseline
    // key that the snapshot no longer has.
    CloudRecordMap includingDeletions(const CloudRecordMap &baseline) const;

    // SHA-256 of the bytes as 64 lower-case hexadecimal digits.
    static QString digest(const QByteArray &bytes);
    // The user's lower-case UUID, "/", and the digest of the bytes.
    static QString objectPath(const QByteArray &bytes, const QUuid &userID);
    static QString userPrefix(const QUuid &userID);
};

}  // namespace Inkbay
