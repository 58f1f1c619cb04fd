#pragma once
// Whole sync passes of a library against a loopback server, in the shapes of reply that cost a pass
// its memory, measured in a child process (cloud_pass_runner): for the memory tests and the bench.
#include "ReplyTestSupport.h"

#include "Inkbay/Cloud/CloudPayloads.h"
#include "Inkbay/Cloud/CloudRecord.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Json.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <array>

namespace PassShapes {

using namespace Inkbay;

inline QByteArray recordId(int index)
{
    return uuidLowerText(QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(index + 1, 12, 10, QLatin1Char('0'))))
        .toLatin1();
}

// The record of a deleted note, as the backend keeps it: with a null payload, or, as another client
// may write it, without one.
inline QByteArray deletedNote(int index, bool withPayload = true)
{
    return "{\"kind\":\"note\",\"id\":\"" + recordId(index) + "\",\"revision\":" + QByteArray::number(index + 1)
           + ",\"deleted\":true" + (withPayload ? ",\"payload\":null}" : "}");
}

// What the cloud sends a pass, or, for the last, what the library sends up to an empty cloud.
enum class PassShape {
    smallNotes,
    deletedNotes,
    payloadNumbers,
    payloadKeys,
    largePayloadKeys,
    everyNoteWrittenBack,
    smallNotesWrittenBack,
    everyNoteWritten,
    deletedNotesWithoutPayload
};

struct PassRow {
    const char *name;
    PassShape shape;
    friend void PrintTo(const PassRow &row, std::ostream *os) { *os << row.name; }
};

inline constexpr std::array passRows{
    PassRow{"small notes", PassShape::smallNotes},
    PassRow{"deleted notes", PassShape::deletedNotes},
    PassRow{"an unread array inside a note's payload", PassShape::payloadNumbers},
    PassRow{"unread keys inside notes' payloads", PassShape::payloadKeys},
    PassRow{"one large payload of unread keys", PassShape::largePayloadKeys},
    PassRow{"every pulled note written back", PassShape::everyNoteWrittenBack},
    PassRow{"every note written", PassShape::everyNoteWritten},
    PassRow{"small notes, appearance written back", PassShape::smallNotesWrittenBack},
    PassRow{"deleted notes without a payload", PassShape::deletedNotesWithoutPayload},
};

inline const QUuid &spaceID()
{
    static const QUuid id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000ff"));
    return id;
}

// The record of a note in the space, as the application writes it, with `extra` (members of a newer
// writer) inside its payload.
inline QByteArray noteRecordWith(int index, const QString &text, const QByteArray &extra, qint64 position = -1)
{
    CloudNotePayload note;
    note.id = QUuid::fromString(QString::fromLatin1(recordId(index)));
    note.text = text;
    note.updatedAt = Timestamp{800000000};
    note.spaceID = spaceID();
    note.position = position < 0 ? index : position;
    QByteArray payload = note.toCloudJSON().text();
    payload.chop(1);
    return "{\"deleted\":false,\"id\":\"" + recordId(index) + "\",\"kind\":\"note\",\"payload\":" + payload + extra
           + "},\"revision\":" + QByteArray::number(index + 2) + '}';
}

// A member of a newer writer with `count` keys that differ throughout the reply, from `key` on.
inline QByteArray distinctKeys(int &key, int count)
{
    QByteArray members = ",\"history\":{";
    for (const int last = key + count; key < last; ++key)
        members += (members.endsWith('{') ? "\"k" : ",\"k") + QByteArray::number(key) + "\":0";
    return members + '}';
}

// The "cloud_read" reply of a pass in the shape: the space's record, then records until the body
// reaches `bytes`; `notes` is how many of them are live notes.
inline QByteArray passReply(PassShape shape, qint64 bytes, int &notes)
{
    notes = 0;
    if (shape == PassShape::everyNoteWritten)
        return "[{\"version\":0,\"records\":[]}]";
    Space home;
    home.id = spaceID();
    home.name = QStringLiteral("Home");
    CloudRecord space = CloudRecord::make(CloudRecordKind::space, spaceID(), CloudSpacePayload{home, 0});
    space.revision = 1;
    QByteArray body = "[{\"version\":1048576,\"records\":[" + space.toCloudJSON().text();
    body.reserve(bytes + 8192);
    int key = 0;
    for (int index = 0; body.size() < bytes; ++index) {
        body += ',';
        const QString text = QStringLiteral("note %1").arg(index);
        switch (shape) {
        case PassShape::smallNotes:
            body += noteRecordWith(index, text, {});
            break;
        case PassShape::deletedNotes:
        case PassShape::deletedNotesWithoutPayload:
            body += deletedNote(index, shape == PassShape::deletedNotes);
            continue;
        case PassShape::payloadNumbers: {
            QByteArray numbers = ",\"history\":[0";
            numbers.reserve(bytes);
            while (body.size() + numbers.size() < bytes)
                numbers += ",0,0,0,0,0,0,0,0";
            body += noteRecordWith(index, text, numbers + ']');
            break;
        }
        case PassShape::payloadKeys:
            body += noteRecordWith(index, text, distinctKeys(key, 4096));
            break;
        case PassShape::largePayloadKeys:
            // About 11 bytes a key.
            body += noteRecordWith(index, text, distinctKeys(key, int((bytes - body.size()) / 11) + 1));
            break;
        case PassShape::everyNoteWrittenBack:
            // Places with gaps between them, which the library closes, so that every note goes back up.
            body += noteRecordWith(index, text, {}, 2 * qint64(index) + 1);
            break;
        case PassShape::smallNotesWrittenBack: {
            // Notes of 120 characters whose writer left the appearance to its defaults: each goes
            // back up with the appearance written out in full.
            QByteArray record = noteRecordWith(index, text.leftJustified(120, QLatin1Char('.')), {});
            const qsizetype start = record.indexOf("\"appearance\":{");
            const qsizetype end = record.indexOf('}', start);
            body += record.replace(start, end + 1 - start, "\"appearance\":{}");
            break;
        }
        case PassShape::everyNoteWritten:
            break;
        }
        ++notes;
    }
    body += "]}]";
    return body;
}

// What a pass cost: its reply (for a pass that writes to an empty cloud, the replies of its writes,
// which hold what it sent), the records and notes in it, and what the child measured: the notes the
// library held after the first pass, and the resident size before, at the peak of and after each of
// two passes. `failure` says what went wrong instead.
struct PassCost {
    qint64 replyBytes = 0;
    qsizetype records = 0;
    int notes = 0;
    QList<qint64> measured;
    QString failure;

    qint64 firstPeakGrowth() const { return measured[2] - measured[1]; }
    double ratio() const { return double(firstPeakGrowth()) / double(replyBytes); }
};

// Runs the child against a loopback server that answers "cloud_read" with the shape's reply of about
// `bytes` and "cloud_write" as the backend would. For a pass that writes, the library starts with
// notes of 2 KB of text that add up to about `bytes`.
inline PassCost measurePass(const QString &runner, PassShape shape, qint64 bytes)
{
    PassCost cost;
    const QByteArray body = passReply(shape, bytes, cost.notes);
    cost.records = body.count("\"kind\":");
    QStringList arguments{spaceID().toString(QUuid::WithoutBraces)};
    if (shape == PassShape::everyNoteWritten) {
        constexpr int textBytes = 2000;
        cost.notes = int(bytes / (textBytes + 300));
        cost.records = cost.notes + 1;
        arguments << QString::number(cost.notes) << QString::number(textBytes);
    }
    ReplyTesting::ReplyServer server(body);
    server.storeWrites();
    if (!server.listen(QHostAddress::LocalHost)) {
        cost.failure = QStringLiteral("no loopback port");
        return cost;
    }
    QProcess child;
    QEventLoop loop;
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&child, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // Only a fault reaches this.
    QTimer::singleShot(std::chrono::minutes(10), &loop, &QEventLoop::quit);
    child.start(runner, QStringList{server.url().toString()} + arguments);
    loop.exec();
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished();
        cost.failure = QStringLiteral("the child did not finish");
        return cost;
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        cost.failure = QStringLiteral("the child failed: ") + QString::fromLocal8Bit(child.readAllStandardError());
        return cost;
    }
    cost.replyBytes = shape == PassShape::everyNoteWritten ? server.writeReplyBytes() : body.size();
    for (const QByteArray &number : child.readAllStandardOutput().trimmed().split(' '))
        cost.measured << number.toLongLong();
    if (cost.measured.size() != 7)
        cost.failure = QStringLiteral("unexpected report of the child");
    return cost;
}

}  // namespace PassShapes
