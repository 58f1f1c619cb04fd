/*
 * Checks the ZIP writer at three levels: its checksum, the exact bytes of small archives, and what
 * independent tools make of a finished file. The byte tests compute each offset from the sizes of
 * the records before it, so a field that is added, dropped or widened shifts everything after it
 * and fails. Entries are stored uncompressed with a zero date, which lets the expected archive be
 * worked out by hand. The limit test also makes sure that a refused archive leaves an existing
 * file as it was.
 */
#include "ExportTestSupport.h"

#include "Inkbay/Export/NoteExportError.h"
#include "Inkbay/Export/ZipArchive.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace Inkbay;
using ExportTest::readFile;
using ExportTest::run;

namespace {

// ZIP fields are little-endian and often unaligned, so they are converted from the raw bytes and
// not read through a cast pointer. Nothing checks the range: the caller must make sure that the
// field lies within the array.
quint16 u16(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 u32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

QByteArray binaryContents(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // 131 is odd, so the low byte takes all 256 values before it repeats: 7, 138, 13 and so on.
    // The data thus includes zero bytes and bytes above 127, and is the same on every run.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + 7) & 0xFF);
    return bytes;
}

}  // namespace

TEST(ZipArchive, ChecksumIsTheStandardCrc32)
{
    EXPECT_EQ(ZipArchive::crc32(QByteArray()), 0u);
    // The usual check value for CRC-32, taken over the digits 1 to 9.
    EXPECT_EQ(ZipArchive::crc32(QByteArray("123456789")), 0xCBF43926u);
    EXPECT_EQ(ZipArchive::crc32(QByteArray("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
    // A single zero byte must not give the same checksum as empty input.
    EXPECT_EQ(ZipArchive::crc32(QByteArray(1, '\0')), 0xD202EF8Du);
}

TEST(ZipArchive, EmptyArchiveIsTheEndRecordAlone)
{
    const QByteArray archive = ZipArchive::archiveData({});
    // The end record is 22 bytes long without a comment. Only its signature is set; the counts,
    // size and offset are all zero in an empty archive.
    QByteArray expected(22, '\0');
    expected[0] = 0x50;
    expected[1] = 0x4B;
    expected[2] = 0x05;
    expected[3] = 0x06;
    EXPECT_EQ(archive, expected);
}

TEST(ZipArchive, HeaderFieldsAndOffsetsOfOneEntry)
{
    const QByteArray contents = binaryContents(285);
    const QByteArray archive = ZipArchive::archiveData({{QStringLiteral("[Content_Types].xml"), contents}});
    // 30 + 19 + 285 for the local header, name and contents, 46 + 19 for the directory record and
    // its name, and 22 for the end record. The assertion stops the test here if the size is wrong,
    // so the fixed offsets below cannot read past the end.
    ASSERT_EQ(archive.size(), 421);
    const quint32 crc = ZipArchive::crc32(contents);

    // Local header.
    EXPECT_EQ(u32(archive, 0), 0x04034B50u);
    EXPECT_EQ(u16(archive, 4), 20);
    // Flags, compression method, time and date are all zero: an ASCII name, stored data and no
    // timestamp.
    EXPECT_EQ(u16(archive, 6), 0);
    EXPECT_EQ(u16(archive, 8), 0);
    EXPECT_EQ(u16(archive, 10), 0);
    EXPECT_EQ(u16(archive, 12), 0);
    EXPECT_EQ(u32(archive, 14), crc);
    // Compressed and uncompressed size are equal because the contents are stored as they are.
    EXPECT_EQ(u32(archive, 18), 285u);
    EXPECT_EQ(u32(archive, 22), 285u);
    EXPECT_EQ(u16(archive, 26), 19);
    EXPECT_EQ(u16(archive, 28), 0);
    EXPECT_EQ(archive.mid(30, 19), QByteArray("[Content_Types].xml"));
    // The contents follow the 30-byte header and the 19-byte name directly, with no extra field
    // between them.
    EXPECT_EQ(archive.mid(49, 285), contents);

    // Central directory record at 334.
    EXPECT_EQ(u32(archive, 334), 0x02014B50u);
    EXPECT_EQ(u16(archive, 334 + 4), 20);
    EXPECT_EQ(u16(archive, 334 + 6), 20);
    // Flags, method, time and date again, which must repeat what the local header says.
    for (int field : {8, 10, 12, 14})
        EXPECT_EQ(u16(archive, 334 + field), 0) << field;
    EXPECT_EQ(u32(archive, 334 + 16), crc);
    EXPECT_EQ(u32(archive, 334 + 20), 285u);
    EXPECT_EQ(u32(archive, 334 + 24), 285u);
    EXPECT_EQ(u16(archive, 334 + 28), 19);
    // Extra field length, comment length, disk number and internal attributes.
    for (int field : {30, 32, 34, 36})
        EXPECT_EQ(u16(archive, 334 + field), 0) << field;
    EXPECT_EQ(u32(archive, 334 + 38), 0u);
    // The offset of the local header; the only entry starts at the beginning of the archive.
    EXPECT_EQ(u32(archive, 334 + 42), 0u);
    EXPECT_EQ(archive.mid(334 + 46, 19), QByteArray("[Content_Types].xml"));

    // End record.
    const qsizetype end = 334 + 65;
    EXPECT_EQ(u32(archive, end), 0x06054B50u);
    EXPECT_EQ(u16(archive, end + 4), 0);
    EXPECT_EQ(u16(archive, end + 6), 0);
    // The number of entries on this disk and in total, which are the same in an archive of one
    // part.
    EXPECT_EQ(u16(archive, end + 8), 1);
    EXPECT_EQ(u16(archive, end + 10), 1);
    // The size of the directory and then its offset, by which a reader finds the records starting
    // from the end of the file.
    EXPECT_EQ(u32(archive, end + 12), 65u);
    EXPECT_EQ(u32(archive, end + 16), 334u);
    EXPECT_EQ(u16(archive, end + 20), 0);
}

TEST(ZipArchive, SecondEntryRecordsItsOwnOffsetAndUtf8NameLength)
{
    const QString name = QStringLiteral("word/média/ü.png");  // 18 UTF-8 bytes, 16 characters
    ASSERT_EQ(name.toUtf8().size(), 18);
    const QByteArray archive = ZipArchive::archiveData({{QStringLiteral("a"), QByteArray("xy")}, {name, QByteArray("z")}});
    // The first entry takes a 30-byte header, a name of one byte and two bytes of contents, so the
    // second starts at 33.
    const qsizetype second = 30 + 1 + 2;
    EXPECT_EQ(u32(archive, second), 0x04034B50u);
    EXPECT_EQ(u16(archive, 6), 0);  // an ASCII name keeps the flags at zero
    EXPECT_EQ(u16(archive, second + 6), 0x0800);  // the UTF-8 name flag
    EXPECT_EQ(u16(archive, second + 26), 18);
    EXPECT_EQ(archive.mid(second + 30, 18), name.toUtf8());
    // 33 + 30 + 18 + 1 = 82. The 18 has to be the length in bytes: counting the 16 characters
    // would put the directory two bytes too early.
    const qsizetype directory = second + 30 + 18 + 1;
    // Skips the first directory record, 46 bytes and its name "a", to reach 129.
    const qsizetype secondRecord = directory + 46 + 1;
    EXPECT_EQ(u32(archive, secondRecord), 0x02014B50u);
    EXPECT_EQ(u16(archive, secondRecord + 8), 0x0800);
    EXPECT_EQ(u16(archive, secondRecord + 28), 18);
    EXPECT_EQ(u32(archive, secondRecord + 42), quint32(second));
    // The end record fills the last 22 bytes, and the directory offset is 16 bytes into it.
    EXPECT_EQ(u32(archive, archive.size() - 22 + 16), quint32(directory));
}

TEST(ZipArchive, LimitsFailWithTheSentenceAndLeaveTheDestinationAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString destination = dir.filePath(QStringLiteral("earlier.docx"));
    ExportTest::writeFile(destination, "earlier");

    // Name length and entry count are 16-bit fields, so 65535 is the largest value either can hold
    // and 65536 is the first to be refused.
    const QList<ZipArchive::Entry> longName{{QString(65536, QLatin1Char('n')), QByteArray("x")}};
    QList<ZipArchive::Entry> manyEntries;
    manyEntries.reserve(65536);
    for (int i = 0; i < 65536; ++i)
        manyEntries.append({QStringLiteral("e"), QByteArray()});

    for (const QList<ZipArchive::Entry> *entries : std::initializer_list<const QList<ZipArchive::Entry> *>{&longName, &manyEntries}) {
        try {
            ZipArchive::write(*entries, destination);
            // Reached only if write returns normally; it ends the test.
            FAIL() << "an oversized archive was written";
        } catch (const NoteExportError &error) {
            EXPECT_EQ(error.kind(), NoteExportError::Kind::conversionFailed);
            EXPECT_EQ(error.sentence(), QStringLiteral("The export is too large to save as a Word document."));
            EXPECT_EQ(error.errorDescription(),
                      QStringLiteral("Quillnest could not create that export. The export is too large to save as a Word document."));
        }
        // The refusal must come before the destination is touched, or without lasting effect on
        // it.
        EXPECT_EQ(readFile(destination), QByteArray("earlier"));
    }
    // No half-written or temporary file may stay behind beside the earlier one.
    EXPECT_EQ(ExportTest::treeOf(dir.path()), QStringList{QStringLiteral("earlier.docx")});

    // Right at the limits the archive is still written.
    EXPECT_NO_THROW(ZipArchive::archiveData({{QString(65535, QLatin1Char('n')), QByteArray("x")}}));
    // Brings the count down from 65536 to 65535.
    manyEntries.removeLast();
    EXPECT_NO_THROW(ZipArchive::archiveData(manyEntries));
}

TEST(ZipArchive, StandardToolsListTestAndExtractEveryEntry)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("sample.zip"));
    // Covers brackets in a name, an entry without contents, contents of more than 65535 bytes, and
    // names outside ASCII.
    const QList<ZipArchive::Entry> entries{
        {QStringLiteral("[Content_Types].xml"), QByteArray("<Types/>")},
        {QStringLiteral("empty.txt"), QByteArray()},
        {QStringLiteral("word/media/image1.png"), binaryContents(70000)},
        {QStringLiteral("naïve/日本.txt"), QStringLiteral("grüße").toUtf8()},
    };
    ZipArchive::write(entries, path);

    // Reads every entry and compares its checksum with the stored one. A missing unzip fails the
    // test and does not skip it.
    const auto tested = run(QStringLiteral("unzip"), {QStringLiteral("-t"), path});
    ASSERT_TRUE(tested.started) << "unzip is not installed";
    EXPECT_EQ(tested.exitCode, 0) << tested.output.constData();
    EXPECT_TRUE(tested.output.contains("No errors detected")) << tested.output.constData();

    const auto listed = run(QStringLiteral("unzip"), {QStringLiteral("-Z"), QStringLiteral("-l"), path});
    EXPECT_EQ(listed.exitCode, 0) << listed.output.constData();
    // The method column of the listing must read "stor", for stored, once for each of the four
    // entries.
    EXPECT_EQ(listed.output.count(" stor "), 4) << listed.output.constData();

    // Python's zipfile reports a zero date field as year 1980, month 0 and day 0. The script
    // prints one line for each entry, in directory order, with name, size and SHA-256.
    const QString script = QStringLiteral(R"(
import sys, zipfile, hashlib
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None, "bad CRC"
    for info in z.infolist():
        assert info.compress_type == zipfile.ZIP_STORED, info.filename
        assert info.date_time == (1980, 0, 0, 0, 0, 0), info.date_time
        data = z.read(info)
        assert len(data) == info.file_size
        print(info.filename, len(data), hashlib.sha256(data).hexdigest())
)");
    const auto python = run(ExportTest::systemPython(), {QStringLiteral("-c"), script, path});
    ASSERT_TRUE(python.started);
    ASSERT_EQ(python.exitCode, 0) << python.output.constData();
    const QStringList lines = QString::fromUtf8(python.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), entries.size()) << python.output.constData();
    for (int i = 0; i < entries.size(); ++i) {
        // Rebuilds the line the script prints. The size counts bytes, so "grüße" is 7 and not 5.
        const QString expected = entries[i].name + QLatin1Char(' ') + QString::number(entries[i].contents.size()) + QLatin1Char(' ')
                                 + QString::fromLatin1(QCryptographicHash::hash(entries[i].contents, QCryptographicHash::Sha256).toHex());
        EXPECT_EQ(lines[i], expected);
    }
}
