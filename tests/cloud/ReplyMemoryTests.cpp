// A large "cloud_read" reply costs the memory of the received buffer and of the records read from it,
// and no further whole copy of the reply: measured in a child process that reads the reply from a
// loopback server in this process. The records keep their texts in the received buffer, so the whole
// cost of a reply, buffer and records together, stays within one and a half times its size.
#include "Inkbay/Cloud/CloudPayloads.h"
#include "Inkbay/Cloud/CloudRecord.h"
#include "Inkbay/Platform/Identifiers.h"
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
    const QByteArray payload = QJsonDocument(note.toJson()).toJson(QJsonDocument::Compact);
    const qsizetype textAt = payload.indexOf("@TEXT@");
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
        body += payload.left(textAt);
        body += "note " + QByteArray::number(records) + ' ' + words;
        body += payload.mid(textAt + 6);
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

ReplyCost readInChild(const QByteArray &body)
{
    ReplyServer server(body);
    if (!server.listen(QHostAddress::LocalHost)) {
        ADD_FAILURE() << "no loopback port";
        return {};
    }
    QProcess reader;
    reader.start(QStringLiteral(REPLY_READER), {QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())});
    if (!QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 120000)) {
        ADD_FAILURE() << "the reader did not finish";
        reader.kill();
        reader.waitForFinished();
        return {};
    }
    if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) {
        ADD_FAILURE() << "the reader failed: " << reader.readAllStandardError().toStdString();
        return {};
    }
    const QList<QByteArray> numbers = reader.readAllStandardOutput().trimmed().split(' ');
    if (numbers.size() != 4) {
        ADD_FAILURE() << "unexpected report of the reader";
        return {};
    }
    return {numbers[0].toInt(), numbers[1].toLongLong(), numbers[2].toLongLong(), numbers[3].toLongLong()};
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

QByteArray recordId(int index)
{
    return uuidLowerText(QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(index + 1, 12, 10, QLatin1Char('0'))))
        .toLatin1();
}

// The record of a deleted note, as the backend keeps it.
QByteArray deletedNote(int index)
{
    return "{\"kind\":\"note\",\"id\":\"" + recordId(index) + "\",\"revision\":" + QByteArray::number(index + 1)
           + ",\"deleted\":true,\"payload\":null}";
}

enum class Shape { smallNotes, deletedNotes, unreadNumbers, unreadKeys };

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
    }
    body += "}]";
    return body;
}

struct ShapeRow {
    const char *name;
    Shape shape;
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
                                         ShapeRow{"unread members with many distinct keys", Shape::unreadKeys}),
                         [](const testing::TestParamInfo<ShapeRow> &info) {
                             QByteArray name = info.param.name;
                             name.replace(' ', '_');
                             return name.toStdString();
                         });

}  // namespace
