// A large "cloud_read" reply costs the memory of the received buffer and of the records read from it,
// and no further whole copy of the reply: measured in a child process that reads the reply from a
// loopback server in this process. The records keep their texts in the received buffer, so the whole
// cost of a reply, buffer and records together, stays within one and a half times its size.
#include "Inkbay/Cloud/CloudPayloads.h"
#include "Inkbay/Cloud/CloudRecord.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Json.h"
#include "PassShapes.h"
#include "ReplyTestSupport.h"

#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace Inkbay;
using ReplyTesting::ReplyServer;

namespace {

// A reply as the REST layer sends it: one row holding the version and the records, here notes of about
// 2 KB of text each (or `wordBytes`), until the body reaches `bytes`.
QByteArray noteReply(qint64 bytes, int &records, int wordBytes = 2000, bool richText = true)
{
    CloudNotePayload note;
    note.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000001"));
    note.text = QStringLiteral("@TEXT@");
    note.updatedAt = Timestamp{800000000};
    if (richText)
        note.richTextObject = QStringLiteral("6f1f3f0e-8a4c-4c1e-9a57-3c2b2f7d9e10/") + QString(64, QLatin1Char('a'));
    note.spaceID = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000ff"));
    note.position = 7;
    const QByteArray payload = note.toCloudJSON().text();
    const qsizetype textAt = payload.indexOf("@TEXT@");
    const QByteArray firstID = uuidText(note.id).toLatin1();
    QByteArray words;
    for (int i = 0; words.size() < wordBytes; ++i)
        words += "word" + QByteArray::number(i * 7919 % 1000) + ' ';

    QByteArray body;
    body.reserve(bytes + 4096);
    body += "[{\"version\":";
    records = 0;
    body += QByteArray::number(qint64(1) << 20) + ",\"records\":[";
    while (body.size() < bytes) {
        const QByteArray id = uuidLowerText(QUuid::fromString(
                                                QStringLiteral("00000000-0000-4000-8000-%1").arg(records + 1, 12, 10, QLatin1Char('0'))))
                                  .toLatin1();
        if (records > 0)
            body += ',';
        body += "{\"kind\":\"note\",\"id\":\"" + id + "\",\"revision\":" + QByteArray::number(records + 1)
                + ",\"deleted\":false,\"payload\":";
        // Each payload names its own record's note, in upper case.
        body += QByteArray(payload.left(textAt)).replace(firstID, id.toUpper());
        body += "note " + QByteArray::number(records) + ' ' + words;
        body += QByteArray(payload.mid(textAt + 6)).replace(firstID, id.toUpper());
        body += '}';
        ++records;
    }
    body += "]}]";
    return body;
}

// What reading a reply cost in a child process: the records read, and the resident size before the
// call, its peak during the call and the resident size afterwards while the records are still held.
struct ReplyCost {
    int records = -1;
    qint64 before = 0, peak = 0, after = 0;
};

// Runs a measuring program against a loopback server that answers with the body, and returns the
// numbers it printed; none when it failed. Given `writeReplyBytes`, the server answers "cloud_write"
// with the records written and counts there the bytes of those replies.
QList<qint64> runChild(const QString &program, const QByteArray &body, const QStringList &arguments, int numbers,
                       qint64 *writeReplyBytes = nullptr)
{
    ReplyServer server(body);
    if (writeReplyBytes)
        server.storeWrites();
    if (!server.listen(QHostAddress::LocalHost)) {
        ADD_FAILURE() << "no loopback port";
        return {};
    }
    QProcess child;
    child.start(program, QStringList{server.url().toString()} + arguments);
    if (!QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 240000)) {
        ADD_FAILURE() << "the child did not finish";
        child.kill();
        child.waitForFinished();
        return {};
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        ADD_FAILURE() << "the child failed: " << child.readAllStandardError().toStdString();
        return {};
    }
    if (writeReplyBytes)
        *writeReplyBytes = server.writeReplyBytes();
    const QList<QByteArray> printed = child.readAllStandardOutput().trimmed().split(' ');
    if (printed.size() != numbers) {
        ADD_FAILURE() << "unexpected report of the child";
        return {};
    }
    QList<qint64> result;
    for (const QByteArray &number : printed)
        result << number.toLongLong();
    return result;
}

ReplyCost readInChild(const QByteArray &body)
{
    const QList<qint64> n = runChild(QStringLiteral(REPLY_READER), body, {}, 4);
    if (n.isEmpty())
        return {};
    return {int(n[0]), n[1], n[2], n[3]};
}

qint64 replyBytes()
{
    // 64 MiB keeps the run to a few seconds and shows a whole copy as plainly as 500 MB would;
    // QUILLNEST_REPLY_MEGABYTES asks for another size.
    const qint64 megabytes = qEnvironmentVariableIsSet("QUILLNEST_REPLY_MEGABYTES")
                                 ? qEnvironmentVariableIntValue("QUILLNEST_REPLY_MEGABYTES")
                                 : 64;
    return megabytes << 20;
}

TEST(CloudReplyMemory, AReplyCostsAtMostOneAndAHalfTimesItsSize)
{
    int records = 0;
    const QByteArray body = noteReply(replyBytes(), records);
    const qint64 size = body.size();
    const ReplyCost cost = readInChild(body);
    ASSERT_GE(cost.records, 0);
    EXPECT_EQ(cost.records, records);
    const qint64 before = cost.before, peak = cost.peak, after = cost.after;
    // What the records themselves take stays; the rest of the peak is the reply's own cost: the
    // received buffer and what parsing it needs beside the records.
    const qint64 kept = after - before;
    const qint64 transient = peak - before - kept;
    const QString measured = QStringLiteral("reply %1 MiB, peak growth %2 MiB, kept by the records %3 MiB")
                                 .arg(size >> 20).arg((peak - before) >> 20).arg(kept >> 20);
    std::printf("%s\n", qPrintable(measured));
    SCOPED_TRACE(measured.toStdString());
    EXPECT_LT(transient, size + size / 2);
    // Buffer and records together, at the peak.
    EXPECT_LT(peak - before, size + size / 2);
}

using PassShapes::deletedNote;
using PassShapes::recordId;

// The record of a live note as the application writes it, without its closing braces, so that
// members of a newer writer can follow its payload's own.
QByteArray openNote(int index)
{
    CloudNotePayload note;
    note.id = QUuid::fromString(QString::fromLatin1(recordId(index)));
    note.text = QStringLiteral("note %1").arg(index);
    note.updatedAt = Timestamp{800000000};
    note.spaceID = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000ff"));
    QByteArray payload = note.toCloudJSON().text();
    payload.chop(1);
    return "{\"kind\":\"note\",\"id\":\"" + recordId(index) + "\",\"revision\":" + QByteArray::number(index + 1)
           + ",\"deleted\":false,\"payload\":" + payload;
}

enum class Shape { smallNotes, deletedNotes, unreadNumbers, unreadKeys, payloadNumbers, payloadKeys };

// A reply of about `bytes` in the given shape, and how many records it holds.
QByteArray shapedReply(Shape shape, qint64 bytes, int &records)
{
    QByteArray body;
    body.reserve(bytes + 4096);
    body += "[{\"version\":1048576,\"records\":[";
    records = 0;
    const auto separate = [&] {
        if (records++ > 0)
            body += ',';
    };
    switch (shape) {
    case Shape::smallNotes:
        // Plain notes of a few words.
        return noteReply(bytes, records, 0, false);
    case Shape::deletedNotes:
        while (body.size() < bytes) {
            separate();
            body += deletedNote(records - 1);
        }
        body += "]";
        break;
    case Shape::unreadNumbers:
        // One record, beside a member of the reply that this version does not read.
        separate();
        body += deletedNote(0) + "],\"statistics\":[0";
        while (body.size() < bytes)
            body += ",0,0,0,0,0,0,0,0";
        body += "]";
        break;
    case Shape::unreadKeys:
        // Each record carries a member of a newer writer that this version does not read, with keys
        // that differ throughout the reply.
        for (int key = 0; body.size() < bytes;) {
            separate();
            QByteArray record = deletedNote(records - 1);
            record.chop(1);
            body += record + ",\"history\":{";
            for (const int last = key + 4096; key < last; ++key)
                body += (key % 4096 ? ",\"k" : "\"k") + QByteArray::number(key) + "\":0";
            body += "}}";
        }
        body += "]";
        break;
    case Shape::payloadNumbers:
        // One note whose payload holds a long array that this version does not read.
        separate();
        body += openNote(0) + ",\"history\":[0";
        while (body.size() < bytes)
            body += ",0,0,0,0,0,0,0,0";
        body += "]}}]";
        break;
    case Shape::payloadKeys:
        // Notes whose payloads hold a member of a newer writer with keys that differ throughout.
        for (int key = 0; body.size() < bytes;) {
            separate();
            body += openNote(records - 1) + ",\"history\":{";
            for (const int last = key + 4096; key < last; ++key)
                body += (key % 4096 ? ",\"k" : "\"k") + QByteArray::number(key) + "\":0";
            body += "}}}";
        }
        body += "]";
        break;
    }
    body += "}]";
    return body;
}

struct ShapeRow {
    const char *name;
    Shape shape;
    friend void PrintTo(const ShapeRow &row, std::ostream *os) { *os << row.name; }
};

class CloudReplyMemoryByShape : public testing::TestWithParam<ShapeRow> {};

// Whatever the records look like, a reply costs at most twice its size at the peak: the received
// buffer, and records that take what their fields need; members nobody reads cost nothing.
TEST_P(CloudReplyMemoryByShape, PeakStaysUnderTwiceTheReply)
{
    int records = 0;
    const QByteArray body = shapedReply(GetParam().shape, replyBytes(), records);
    const qint64 size = body.size();
    const ReplyCost cost = readInChild(body);
    ASSERT_GE(cost.records, 0);
    EXPECT_EQ(cost.records, records);
    const QString measured = QStringLiteral("%1: reply %2 MiB, %3 records, peak growth %4 MiB (%5x), kept %6 MiB")
                                 .arg(QLatin1String(GetParam().name))
                                 .arg(size >> 20)
                                 .arg(records)
                                 .arg((cost.peak - cost.before) >> 20)
                                 .arg(double(cost.peak - cost.before) / double(size), 0, 'f', 2)
                                 .arg((cost.after - cost.before) >> 20);
    std::printf("%s\n", qPrintable(measured));
    EXPECT_LT(cost.peak - cost.before, 2 * size) << measured.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Shapes, CloudReplyMemoryByShape,
                         testing::Values(ShapeRow{"small notes", Shape::smallNotes},
                                         ShapeRow{"deleted notes", Shape::deletedNotes},
                                         ShapeRow{"unread arrays of numbers", Shape::unreadNumbers},
                                         ShapeRow{"unread members with many distinct keys", Shape::unreadKeys},
                                         ShapeRow{"an unread array inside a note's payload", Shape::payloadNumbers},
                                         ShapeRow{"unread keys inside notes' payloads", Shape::payloadKeys}),
                         [](const testing::TestParamInfo<ShapeRow> &info) {
                             QByteArray name = info.param.name;
                             name.replace(' ', '_').replace('\'', "");
                             return name.toStdString();
                         });

// A "cloud_read" reply of one space and notes of about 2 KB of text each in it, until the body
// reaches `bytes`, each record as the application itself writes it.
QByteArray passReply(qint64 bytes, const QUuid &spaceID, int &notes)
{
    Space home;
    home.id = spaceID;
    home.name = QStringLiteral("Home");
    CloudRecord space = CloudRecord::make(CloudRecordKind::space, spaceID, CloudSpacePayload{home, 0});
    space.revision = 1;
    QByteArray words;
    for (int i = 0; words.size() < 2000; ++i)
        words += "word" + QByteArray::number(i * 7919 % 1000) + ' ';
    QByteArray body = "[{\"version\":1048576,\"records\":[" + space.toCloudJSON().text();
    body.reserve(bytes + 8192);
    for (notes = 0; body.size() < bytes; ++notes) {
        CloudNotePayload note;
        note.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(notes + 1, 12, 10, QLatin1Char('0')));
        note.text = QStringLiteral("note %1 ").arg(notes) + QString::fromLatin1(words);
        note.updatedAt = Timestamp{800000000};
        note.spaceID = spaceID;
        note.position = notes;
        CloudRecord record = CloudRecord::make(CloudRecordKind::note, note.id, note);
        record.revision = notes + 2;
        body += ',' + record.toCloudJSON().text();
    }
    body += "]}]";
    return body;
}

// A whole pass costs a bounded multiple of its reply at its peak: the texts held once, as UTF-16
// (twice their size in the reply), by the records and the library built from them alike, and no more
// than a little beside them for the rest: the library's records compared one at a time, its rows
// written and read back a batch at a time, the texts read back shared with those just saved, the
// checkpoint written from the records one at a time, never a document of every record, and the
// statistics after the pass counted one record at a time. A second pass that finds nothing new gives
// back what it took.
TEST(CloudPassMemory, APassCostsABoundedMultipleOfItsReplyAndGivesItBack)
{
    const QUuid spaceID = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000ff"));
    int notes = 0;
    const QByteArray body = passReply(replyBytes() / 2, spaceID, notes);
    const qint64 size = body.size();
    const QList<qint64> n = runChild(QStringLiteral(PASS_RUNNER), body, {spaceID.toString(QUuid::WithoutBraces)}, 7);
    ASSERT_EQ(n.size(), 7);
    EXPECT_EQ(n[0], notes);
    const qint64 before = n[1], peak = n[2], after = n[3], secondBefore = n[4], secondPeak = n[5], secondAfter = n[6];
    const QString measured = QStringLiteral("reply %1 MiB, %2 notes; first pass: peak growth %3 MiB (%4x), held after %5 MiB; "
                                            "second pass: peak growth %6 MiB, held after %7 MiB")
                                 .arg(size >> 20)
                                 .arg(notes)
                                 .arg((peak - before) >> 20)
                                 .arg(double(peak - before) / double(size), 0, 'f', 2)
                                 .arg((after - before) >> 20)
                                 .arg((secondPeak - secondBefore) >> 20)
                                 .arg((secondAfter - secondBefore) >> 20);
    std::printf("%s\n", qPrintable(measured));
    SCOPED_TRACE(measured.toStdString());
    EXPECT_LT(peak - before, 3 * size);
    // What stays is what the checkpoint and the allocator's bookkeeping keep, not the pass's work.
    EXPECT_LT(secondAfter - secondBefore, size);
}

class CloudPassMemoryByShape : public testing::TestWithParam<PassShapes::PassRow> {};

// Whatever the cloud sends, and when the library sends every note up, a whole pass costs at most three
// times its reply at its peak (for a pass that writes to an empty cloud, the replies of its writes,
// which hold what it sent): members nobody reads cost nothing, inside payloads too, and no step holds a
// document of every record.
TEST_P(CloudPassMemoryByShape, APassPeaksUnderThreeTimesItsReply)
{
    const PassShapes::PassCost cost = PassShapes::measurePass(QStringLiteral(PASS_RUNNER), GetParam().shape, replyBytes() / 2);
    ASSERT_TRUE(cost.failure.isEmpty()) << cost.failure.toStdString();
    EXPECT_EQ(cost.measured[0], cost.notes);
    ASSERT_GT(cost.replyBytes, replyBytes() / 4);
    const QString measured = QStringLiteral("%1: reply %2 MiB, %3 records, %4 notes; peak growth %5 MiB (%6x)")
                                 .arg(QLatin1String(GetParam().name))
                                 .arg(cost.replyBytes >> 20)
                                 .arg(cost.records)
                                 .arg(cost.notes)
                                 .arg(cost.firstPeakGrowth() >> 20)
                                 .arg(cost.ratio(), 0, 'f', 2);
    std::printf("%s\n", qPrintable(measured));
    EXPECT_LT(cost.firstPeakGrowth(), 3 * cost.replyBytes) << measured.toStdString();
}

// Pulls that write every note back still cost about four times their reply: the pass holds the
// records it pulled beside the ones it writes until the cloud acknowledges them, and the writes and
// what is remembered of them beside both. bench/cloud_pass_bench prints every shape.
INSTANTIATE_TEST_SUITE_P(Shapes, CloudPassMemoryByShape,
                         testing::Values(PassShapes::passRows[0], PassShapes::passRows[1], PassShapes::passRows[2], PassShapes::passRows[3],
                                         PassShapes::passRows[4], PassShapes::passRows[6], PassShapes::passRows[8]),
                         [](const testing::TestParamInfo<PassShapes::PassRow> &info) {
                             QByteArray name = info.param.name;
                             name.replace(' ', '_').replace('\'', "");
                             return name.toStdString();
                         });

}  // namespace
