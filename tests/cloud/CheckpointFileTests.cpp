// The checkpoint's file: what it holds reads back exactly, from files written by earlier versions too.
// A file that is no checkpoint is refused whole (CheckpointKeeperTests.cpp).
#include "CloudTestSupport.h"

#include "Inkbay/Cloud/Sync/CloudCheckpointFile.h"
#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/Platform/Json.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>

using namespace Inkbay;
using namespace CloudTest;

namespace {

CloudJSON text(const char *utf8) { return CloudJSON::string(QString::fromUtf8(utf8)); }

// Every kind of value a payload can carry, in the texts JSON needs escapes or several bytes for.
CloudJSON oddPayload()
{
    return CloudJSON::object({
        {"plain", text("plain")},
        {"escapes", text("quote \" backslash \\ slash / newline \n tab \t return \r bell \x07 unit \x1f")},
        {"wide", text("caf\xc3\xa9 e\xcc\x81 \xf0\x9f\x8c\xbf \xe6\xbc\xa2\xe5\xad\x97 \xe2\x80\xa8")},
        {"", text("")},
        {"numbers", CloudJSON::array({CloudJSON::number(0), CloudJSON::number(-1.5), CloudJSON::number(0.1),
                                      CloudJSON::number(1e-7), CloudJSON::number(1e300), CloudJSON::number(-42),
                                      CloudJSON::number(9007199254740991.0),
                                      CloudJSON::number(std::numeric_limits<double>::denorm_min())})},
        {"flags", CloudJSON::array({CloudJSON::boolean(true), CloudJSON::boolean(false), CloudJSON::null()})},
        {"nested", CloudJSON::object({{"empty object", CloudJSON::object({})},
                                      {"empty array", CloudJSON::array({})},
                                      {"deep", CloudJSON::array({CloudJSON::array({CloudJSON::object(
                                                   {{"k", CloudJSON::array({text("v")})}})})})}})},
    });
}

// The shapes a checkpoint takes: as first written, and one holding every kind of record and of
// record passed over.
QList<CloudCheckpoint> shapes()
{
    CloudCheckpoint fresh;
    fresh.userID = id(500);
    fresh.projectURL = QUrl(QStringLiteral("https://project.example.org"));

    CloudCheckpoint full;
    full.userID = QUuid::fromString(QStringLiteral("ABCDEF00-1111-4222-8333-444455556666"));
    full.projectURL = QUrl(QStringLiteral("https://project.example.org:8443/base/?q=%C3%A9&x=1"));
    CloudNotePayload rich = note(10, QString::fromUtf8("Title \xf0\x9f\x8c\xbf\nbody \"quoted\""), 1, -3);
    rich.richTextObject = QStringLiteral("u/%1").arg(QString(64, QLatin1Char('a')));
    rich.imageObjects = {{QStringLiteral("img"), QStringLiteral("u/b")}, {QStringLiteral("other"), QStringLiteral("u/c")}};
    rich.appearance.lineHeight = 1.25;
    CloudNotePayload trashed = note(11, QStringLiteral("in the trash"), 1, 4);
    trashed.trash = CloudTrashPlacement{QString::fromUtf8("Caf\xc3\xa9"), Timestamp{800000000.125}};
    CloudRecord capitals = record(note(12, QStringLiteral("capitals"), 1), 9);
    capitals.setId(QStringLiteral("0000000A-0000-4000-8000-0000000000BC"));
    CloudRecord odd(CloudRecordKind::note, uuidLowerText(id(13)), 9007199254740991, oddPayload());
    TrashedSpace gone;
    gone.id = id(3);
    gone.name = QStringLiteral("Gone");
    CloudRecord deletedWithPayload = record(note(14, QStringLiteral("deleted"), 1), 6);
    deletedWithPayload.deleted = true;
    full.records = {record(space(1, QStringLiteral("Home"), {group(20, QStringLiteral("G"), {10, 11}, true)}), 0, 2),
                    record(rich, 5),
                    record(trashed, 1),
                    capitals,
                    odd,
                    CloudRecord::makeWithPayload(CloudRecordKind::trashedSpace, gone.id, CloudTrashedSpacePayload::toCloudJSON(gone)),
                    tombstone(CloudRecordKind::note, 15, 12),
                    deletedWithPayload,
                    CloudRecord(CloudRecordKind::space, uuidLowerText(id(2)), 1, CloudJSON::string(QStringLiteral("?")))};
    full.pulledRevision = 4503599627370496;
    full.lastSyncedAt = Timestamp{800000000.125};
    CloudPassedOver plain{CloudRecordKind::note, uuidLowerText(id(16)), 8, QString::fromUtf8("a number beyond \xe2\x80\x9crange\xe2\x80\x9d")};
    CloudPassedOver twin{CloudRecordKind::space, QStringLiteral("ABCDEF00-1111-4222-8333-4444555566AA"), 3, QStringLiteral("a second record")};
    twin.twin = true;
    CloudPassedOver held{CloudRecordKind::note, uuidLowerText(id(17)), 2, QStringLiteral("an image it names is missing")};
    held.held = record(note(17, QStringLiteral("held"), 1), 2);
    CloudPassedOver keyless{QString(), QString(), 0, QStringLiteral("no kind")};
    full.passedOver = {plain, twin, held, keyless};

    CloudCheckpoint passedOverOnly = fresh;
    passedOverOnly.pulledRevision = 0;
    passedOverOnly.passedOver = {plain};
    return {fresh, full, passedOverOnly};
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Two checkpoints hold the same: the same frame, and records of the same text, each with its members
// this version does not read where they were (held apart from the payload once read).
void expectSame(const CloudCheckpoint &a, const CloudCheckpoint &b)
{
    CloudCheckpoint frameA = a, frameB = b;
    frameA.records = {};
    frameB.records = {};
    EXPECT_EQ(frameA, frameB);
    ASSERT_EQ(a.records.size(), b.records.size());
    for (qsizetype i = 0; i < a.records.size(); ++i)
        EXPECT_EQ(CloudRecords::text(a.records[i]), CloudRecords::text(b.records[i])) << i;
}

}  // namespace

// Files written by the version before this one (the fixtures) read back as the checkpoints they were
// written from, and hold nothing the reading leaves out; each shape reads back as written.
TEST(CloudCheckpointFile, ReadsBackWhatWasWritten)
{
    const QList<CloudCheckpoint> table = shapes();
    QTemporaryDir dir;
    for (qsizetype i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        const QString fixture = QDir(QStringLiteral(QUILLNEST_TEST_FIXTURES)).filePath(QStringLiteral("cloud/checkpoint-%1.json").arg(i));
        const CloudCheckpoint read = CloudCheckpointFile::read(fixture);
        expectSame(read, table[i]);

        const QString path = dir.filePath(QStringLiteral("checkpoint.json"));
        CloudCheckpointFile::write(path, table[i]);
        EXPECT_EQ(fileBytes(path), fileBytes(fixture));
        expectSame(CloudCheckpointFile::read(path), table[i]);
        // What was read is written back as it was.
        CloudCheckpointFile::write(path, read);
        EXPECT_EQ(fileBytes(path), fileBytes(fixture));
        // Written from a map of the records, in key order.
        CloudRecordMap byKey;
        for (const CloudRecord &record : table[i].records)
            byKey.insert(record.key(), record);
        CloudCheckpointFile::write(path, table[i], byKey);
        CloudCheckpoint expected = table[i];
        expected.records = byKey.values();
        expectSame(CloudCheckpointFile::read(path), expected);
    }
}

// Writes the fixtures from the table; run by hand, with the writer of the version whose files they stand for.
TEST(CloudCheckpointFile, DISABLED_WriteFixtures)
{
    const QList<CloudCheckpoint> table = shapes();
    for (qsizetype i = 0; i < table.size(); ++i)
        CloudCheckpointFile::write(QDir(QStringLiteral(QUILLNEST_TEST_FIXTURES)).filePath(QStringLiteral("cloud/checkpoint-%1.json").arg(i)),
                                   table[i]);
}
