#pragma once

#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/Library/SpaceIcon.h"
#include "Inkbay/Platform/Timestamp.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

namespace Inkbay {

// The library's structural values. Qt's containers, strings and byte arrays share their storage until
// written, so copying a whole Library (undo history, sync snapshots) does not copy note bodies.
// These types define no value equality on purpose: code that needs to know whether something changed
// compares the fields it cares about.

struct Note {
    QUuid id;
    QString text;
    std::optional<QByteArray> richText;           // RTFD data; absent while deferred
    std::optional<qint64> deferredRichTextByteCount;  // never stored
    QMap<QString, QByteArray> imageOriginals;     // image id -> original bytes
    QSet<QString> deferredImageIDs;               // never stored
    Timestamp updatedAt;
    NoteAppearance appearance;

    // A new empty note: fresh id, no content, updated now, default appearance.
    static Note make(const QUuid &id = QUuid::createUuid(), Timestamp now = Timestamp::now());

    bool hasDeferredContent() const { return deferredRichTextByteCount.has_value() || !deferredImageIDs.isEmpty(); }

    QJsonObject toJson() const;
    static Note fromJson(const QJsonValue &value, const QString &path = QString());
};

struct NoteGroup {
    QUuid id;
    QString name;
    QList<QUuid> noteIDs;
    bool isCollapsed = false;

    QJsonObject toJson() const;
    static NoteGroup fromJson(const QJsonValue &value, const QString &path = QString());
};

struct Space {
    QUuid id;
    QString name;
    std::optional<SpaceIcon> icon;
    QList<Note> notes;
    QList<NoteGroup> groups;
    bool isArchived = false;

    QJsonObject toJson() const;
    static Space fromJson(const QJsonValue &value, const QString &path = QString());
};

struct TrashedNote {
    Note note;
    QUuid sourceSpaceID;
    QString sourceSpaceName;
    qint64 sourceNoteIndex = 0;
    Timestamp deletedAt;

    QUuid id() const { return note.id; }

    QJsonObject toJson() const;
    static TrashedNote fromJson(const QJsonValue &value, const QString &path = QString());
};

struct TrashedSpace {
    QUuid id;
    QString name;
    std::optional<SpaceIcon> icon;
    qint64 sourceIndex = 0;
    Timestamp deletedAt;
    std::optional<bool> isArchived;  // absent in data written before it existed

    QJsonObject toJson() const;
    static TrashedSpace fromJson(const QJsonValue &value, const QString &path = QString());
};

struct Library {
    static constexpr qint64 currentVersion = 3;

    qint64 version = currentVersion;
    QList<Space> spaces;
    std::optional<QUuid> selectedSpace;
    QList<TrashedNote> trashedNotes;
    QList<TrashedSpace> trashedSpaces;

    // The default library: one space "Your space" with the rocket emoji, nothing selected, empty trash.
    static Library makeDefault(const QUuid &spaceID = QUuid::createUuid());
    static const QString defaultSpaceName;
    static const QString defaultSpaceEmoji;

    QJsonObject toJson() const;
    static Library fromJson(const QJsonValue &value, const QString &path = QString());
};

}  // namespace Inkbay
