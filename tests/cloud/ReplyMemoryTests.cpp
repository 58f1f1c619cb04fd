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
// 2 KB of text each, until the body reaches `bytes`.
QByteArray noteReply(qint64 bytes, int &records)
{
    CloudNotePayload note;
    note.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000001"));
    note.text = QStringLiteral("@TEXT@");
    note.updatedAt = Timestamp{800000000};
    note.richTextObject = QStringLiteral("6f1f3f0e-8a4c-4c1e-9a57-3c2b2f7d9e10/") + QString(64, QLatin1Char('a'));
    note.spaceID = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000ff"));
    note.position = 7;
    const QByteArray payload = QJsonDocument(note.toJson()).toJson(QJsonDocument::Compact);
    const qsizetype textAt = payload.indexOf("@TEXT@");
    QByteArray words;
    for (int i = 0; words.size() < 2000; ++i)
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

TEST(CloudReplyMemory, AReplyCostsAtMostOneAndAHalfTimesItsSize)
{
    // 64 MiB keeps the run to a few seconds and shows a whole copy as plainly as 500 MB would;
    // QUILLNEST_REPLY_MEGABYTES asks for another size.
    const qint64 megabytes = qEnvironmentVariableIsSet("QUILLNEST_REPLY_MEGABYTES")
                                 ? qEnvironmentVariableIntValue("QUILLNEST_REPLY_MEGABYTES")
                                 : 64;
    int records = 0;
    const QByteArray body = noteReply(megabytes << 20, records);
    const qint64 size = body.size();
    ReplyServer server(body);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));

    QProcess reader;
    reader.start(QStringLiteral(REPLY_READER),
                 {QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())});
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 120000));
    ASSERT_EQ(reader.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QList<QByteArray> numbers = reader.readAllStandardOutput().trimmed().split(' ');
    ASSERT_EQ(numbers.size(), 4);
    EXPECT_EQ(numbers[0].toInt(), records);
    const qint64 before = numbers[1].toLongLong(), peak = numbers[2].toLongLong(), after = numbers[3].toLongLong();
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

}  // namespace
