/*
 * Tests for reading and writing rich text with attachments, both as one flat byte container and as
 * a package folder on disk. The small helpers at the top assemble containers byte by byte, so the
 * reader is checked against a layout that does not come from the writer. Other tests go the
 * opposite way, writing a note and reading it back to compare text, attachments and file names.
 * Broken input is fed through one helper that turns a thrown error into a code. Each test builds
 * its own notes, bytes and temporary folders, so the order in which they run does not matter.
 */
#include "Inkbay/RichText/Rtf.h"
#include "Inkbay/RichText/Rtfd.h"

#include "StoredForm.h"
#include "TableRows.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace Inkbay::RichText;

namespace {

// Every number in the container is a 32-bit little-endian word. The explicit conversion keeps the
// test bytes the same on a big-endian host.
QByteArray u32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

// The length word counts only the bytes after it, not itself: sized("a.png") is 9 bytes, the word
// 5 and then the name.
QByteArray sized(const QByteArray &bytes) { return u32(quint32(bytes.size())) + bytes; }
// A file value is the kind word 1, the length and the contents, so it is always 8 bytes longer
// than what it holds.
QByteArray data(const QByteArray &bytes) { return u32(1) + sized(bytes); }

// A dictionary object laid out by hand: keys, then lengths, then values.
QByteArray dictionary(const QList<std::pair<QByteArray, QByteArray>> &entries)
{
    QByteArray out = u32(3) + u32(quint32(entries.size()));
    // Keys, lengths and values are three separate runs in the same entry order, hence three loops.
    // Merging them would interleave the runs and give a different format.
    for (const auto &e : entries)
        out += sized(e.first);
    // This length covers the whole value with its own kind and size words: for data("x") it is 9,
    // not 1.
    for (const auto &e : entries)
        out += u32(quint32(e.second.size()));
    for (const auto &e : entries)
        out += e.second;
    return out;
}

// The \xac byte after the inner group is the attachment's place in the text and reads back as
// U+FFFC. The picture size is in twentieths of a point.
const QByteArray smallRtf = "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\f0\\fs24 Hi {{\\NeXTGraphic a.png \\width240 \\height120\n}\xac}}";

// Gives 0 when the bytes read without error. Only RichTextError is caught, so any other exception
// escapes and fails the calling test.
RichTextErrorCode errorOf(const QByteArray &bytes)
{
    try {
        readRtfd(bytes);
    } catch (const RichTextError &error) {
        return error.errorCode();
    }
    return RichTextErrorCode(0);
}

}  // namespace

TEST(Rtfd, StoredFormNoteRoundTripsExactly)
{
    const AttributedString note = StoredForm::note(true);
    const QByteArray bytes = writeRtfd(note);
    EXPECT_EQ(readRtfd(bytes), note);
    // A note built afresh must give identical bytes, so the output may not depend on anything that
    // varies between two equal notes.
    EXPECT_EQ(writeRtfd(StoredForm::note(true)), bytes);
    EXPECT_EQ(writeRtfd(readRtfd(bytes)), bytes);

    // Header, one dictionary with sorted keys ".", "TXT.rtf", the image; exact value lengths.
    EXPECT_TRUE(bytes.startsWith(QByteArray("rtfd") + u32(0) + u32(3) + u32(3) + sized(".") + sized("TXT.rtf")));
    // The container reader returns the text apart from the attachments, and "." is not reported as
    // a file, so three keys leave one entry here.
    const RtfdFiles files = readRtfdContainer(bytes);
    ASSERT_EQ(files.files.size(), 1);
    EXPECT_EQ(files.files.at(0).name, QStringLiteral("quillnest-image-6F1C3E52-0D3B-4F2A-9B1E-3C9E2D1A7B44.png"));
    EXPECT_EQ(files.files.at(0).contents, StoredForm::pngBytes());
    EXPECT_EQ(writeRtfdContainer(files), bytes);
}

TEST(Rtfd, ReadsTheDocumentedLayoutInAnyKeyOrder)
{
    // Keys TXT.rtf, a.png, "." in that order, times and permissions set, as in the format notes.
    QByteArray table = u32(2) + sized("TXT.rtf") + sized("a.png") + u32(16) + u32(16);
    // Each record is four words, which is the 16 given as its length above. The records follow the
    // order of the names, TXT.rtf first.
    table += u32(0x65000000) + u32(0666) + u32(0) + u32(0);
    table += u32(0x65000000) + u32(0644) + u32(0) + u32(0);
    const QByteArray png = QByteArray::fromHex("89504E470D0A1A0A");
    const QByteArray body = dictionary({{"TXT.rtf", data(smallRtf)}, {"a.png", data(png)}, {".", data(table)}});
    for (const QByteArray &bytes : {QByteArray("rtfd") + u32(0) + body, body}) {  // the header is optional
        const AttributedString s = readRtfd(bytes);
        EXPECT_EQ(s.string(), QString::fromUtf16(u"Hi \uFFFC"));
        // "Hi " fills positions 0 to 2, so the attachment character is at 3.
        const Attributes a = s.attributesAt(3);
        ASSERT_TRUE(a.attachment);
        EXPECT_EQ(a.attachment->fileName, QStringLiteral("a.png"));
        EXPECT_EQ(a.attachment->contents, png);
        // \width240 and \height120 divided by 20 give 12 by 6 points.
        EXPECT_EQ(a.attachment->bounds, QRectF(0, 0, 12, 6));
    }
}

TEST(Rtfd, ReadsPagePaddingAndIgnoresReservedAndUnsafeEntries)
{
    // A 20 000-byte attachment behind the padding escape, the preferred-name entries, a folder,
    // an unknown kind, a key that is not UTF-8 and names that could leave a folder.
    const QByteArray image(20000, 'x');
    const quint32 pad = 3715;
    // The high-bit word stands where the size normally does. The real size, the padding count and
    // the padding itself come next, so the contents start 16 + 3715 bytes into the value.
    const QByteArray padded = u32(1) + u32(0x80000000u) + u32(quint32(image.size())) + u32(pad) + QByteArray(pad, '\0') + image;
    const QByteArray rtf = "{\\rtf1 {{\\NeXTGraphic big.png \\width20 \\height20\n}\xac}}";
    const QByteArray bytes = QByteArray("rtfd") + u32(0)
        + dictionary({{"__@PreferredName@__", data("Note")}, {"__@UTF8PreferredName@__", data("Note")},
                      {"TXT.rtf", data(rtf)}, {"big.png", padded}, {"folder", dictionary({{"x", data("y")}})},
                      {"odd", u32(9)}, {"\xff\xfe", data("bad key")}, {"../escape", data("no")}, {"..", data("no")}});
    // Of the nine entries only big.png counts as an attachment. The rest are skipped without an
    // error, except TXT.rtf, which becomes the text.
    const RtfdFiles files = readRtfdContainer(bytes);
    ASSERT_EQ(files.files.size(), 1);
    EXPECT_EQ(files.files.at(0).name, QStringLiteral("big.png"));
    EXPECT_EQ(files.files.at(0).contents, image);
    EXPECT_EQ(readRtfd(bytes).attributesAt(0).attachment->contents, image);
}

TEST(Rtfd, AttachmentNamesAreMadeSafeAndUnique)
{
    // Seven attachments become six files, because the third has both the name and the contents of
    // the first. A name that is already taken or reserved gets the "1__#$!@%!#__" prefix, and an
    // empty one becomes "Attachment".
    AttributedString s;
    auto add = [&](const QString &name, const QByteArray &contents) {
        s.append(AttributedString::fromAttachment(Attachment{name, contents, QRectF(0, 0, 10, 10)}));
    };
    add(QStringLiteral("image.png"), "one");
    add(QStringLiteral("image.png"), "two");
    add(QStringLiteral("image.png"), "one");    // the same file again: shared
    add(QStringLiteral("../../etc/passwd"), "three");
    add(QStringLiteral("TXT.rtf"), "four");
    add(QString(), "five");
    add(QStringLiteral("Attachment.tiff"), "six");  // would read as the icon of "Attachment"
    const RtfdFiles files = rtfdFiles(s);
    QStringList names;
    for (const auto &f : files.files)
        names << f.name;
    // The list is in key order, by character code: "1" sorts before "A", and "A" before the
    // lower-case names.
    EXPECT_EQ(names, (QStringList{QStringLiteral("1__#$!@%!#__Attachment.tiff"), QStringLiteral("1__#$!@%!#__TXT.rtf"),
                                  QStringLiteral("1__#$!@%!#__image.png"), QStringLiteral("Attachment"), QStringLiteral("image.png"),
                                  QStringLiteral("passwd")}));
    const AttributedString back = readRtfd(writeRtfd(s));
    ASSERT_EQ(back.length(), 7);
    const QByteArray expected[] = {"one", "two", "one", "three", "four", "five", "six"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(back.attributesAt(i).attachment->contents, expected[i]) << i;
    // The prefix exists only to keep stored names apart, so the name shown to the user comes back
    // without it.
    EXPECT_EQ(back.attributesAt(1).attachment->displayFileName(), QStringLiteral("image.png"));
}

TEST(Rtfd, TruncatedAndHostileContainersAreRejected)
{
    const QByteArray good = writeRtfd(StoredForm::note(true));
    // Every truncation of a valid container is an error, never a crash or a partial note.
    for (qsizetype n = 0; n < good.size(); ++n)
        ASSERT_NE(errorOf(good.left(n)), RichTextErrorCode(0)) << "truncated to " << n;

    const QByteArray header = QByteArray("rtfd") + u32(0);
    // Each row breaks one thing, and the code tells which check stopped it. A count of 0x7fffffff
    // is over the limit, while 1000 is within it but has no entries behind it, so the two codes
    // differ. In "size word beyond data" the outer length 12 matches the three words present, so
    // only the inner size can be at fault.
    struct Case { const char *name; QByteArray bytes; RichTextErrorCode code; } cases[] = {
        {"version 1", QByteArray("rtfd") + u32(1) + dictionary({{"TXT.rtf", data(smallRtf)}}), RichTextErrorCode::MalformedContainer},
        {"no TXT.rtf", header + dictionary({{"a.png", data("x")}}), RichTextErrorCode::MissingText},
        {"TXT.rtf is a folder", header + dictionary({{"TXT.rtf", dictionary({})}}), RichTextErrorCode::MissingText},
        {"root is data", header + data(smallRtf), RichTextErrorCode::MalformedContainer},
        {"huge count", header + u32(3) + u32(0x7fffffff), RichTextErrorCode::LimitExceeded},
        {"count beyond data", header + u32(3) + u32(1000), RichTextErrorCode::MalformedContainer},
        {"length beyond data", header + u32(3) + u32(1) + sized("TXT.rtf") + u32(0xfffffff0u) + data(smallRtf), RichTextErrorCode::MalformedContainer},
        {"size word beyond data", header + u32(3) + u32(1) + sized("TXT.rtf") + u32(12) + u32(1) + u32(0x7ffffff0u) + u32(0), RichTextErrorCode::MalformedContainer},
        {"padding beyond data", header + u32(3) + u32(1) + sized("TXT.rtf") + u32(20) + u32(1) + u32(0x80000000u) + u32(1) + u32(0x70000000u), RichTextErrorCode::MalformedContainer},
        {"trailing bytes", header + dictionary({{"TXT.rtf", data(smallRtf)}}) + "junk", RichTextErrorCode::MalformedContainer},
        {"bad rtf inside", header + dictionary({{"TXT.rtf", data("not rtf")}}), RichTextErrorCode::MalformedRtf},
    };
    for (const Case &c : cases)
        EXPECT_EQ(errorOf(c.bytes), c.code) << c.name;

    // Folders nested 1000 deep stop at the nesting limit instead of exhausting the stack.
    QByteArray nested = dictionary({{"TXT.rtf", data(smallRtf)}});
    for (int i = 0; i < 1000; ++i)
        nested = dictionary({{"d", nested}});
    // The outermost folder has no TXT.rtf either, so this code also shows that nested folders are
    // walked before the text is looked for.
    EXPECT_EQ(errorOf(header + nested), RichTextErrorCode::LimitExceeded);
}

TEST(Rtfd, PackageFolderRoundTrip)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QString folder = temporary.filePath(QStringLiteral("Note.rtfd"));
    const AttributedString note = StoredForm::note(true);
    writeRtfdPackage(note, folder);
    // The exact list also shows that no other plain file is left in the folder. The sort is
    // case-sensitive, which puts "TXT.rtf" before "quillnest".
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("TXT.rtf"), QStringLiteral("quillnest-image-6F1C3E52-0D3B-4F2A-9B1E-3C9E2D1A7B44.png")}));
    EXPECT_EQ(readRtfdPackage(folder), note);
    // Writing again replaces the files with the same bytes.
    writeRtfdPackage(note, folder);
    EXPECT_EQ(readRtfdPackage(folder), note);

    // A package whose text names a file outside it, or a symbolic link, reads no outside file.
    const QString hostile = temporary.filePath(QStringLiteral("Hostile.rtfd"));
    ASSERT_TRUE(QDir().mkdir(hostile));
    // The file really exists one level above the package, so "../secret.png" would resolve if the
    // reader followed it. Without it the checks below would pass for the wrong reason.
    QFile secret(temporary.filePath(QStringLiteral("secret.png")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    ASSERT_TRUE(QFile::link(secret.fileName(), hostile + QStringLiteral("/link.png")));
    QFile text(hostile + QStringLiteral("/TXT.rtf"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("{\\rtf1 {{\\NeXTGraphic ../secret.png \\width20 \\height20\n}\xac}{{\\NeXTGraphic link.png \\width20 \\height20\n}\xac}}");
    // Closing flushes the buffered text to disk before the reader opens the same file.
    text.close();
    const AttributedString read = readRtfdPackage(hostile);
    ASSERT_EQ(read.length(), 2);
    // Neither file is read, so neither becomes an attachment: both are recorded as missing.
    EXPECT_FALSE(read.attributesAt(0).attachment);
    EXPECT_FALSE(read.attributesAt(1).attachment);
    // Only the last part of the path is recorded, without the "../".
    EXPECT_EQ(read.attributesAt(0).display.value(MissingAttachmentKey), QStringLiteral("secret.png"));
    EXPECT_EQ(read.attributesAt(1).display.value(MissingAttachmentKey), QStringLiteral("link.png"));
    EXPECT_THROW(readRtfdPackage(temporary.filePath(QStringLiteral("missing.rtfd"))), RichTextError);
}

TEST(Rtfd, AttachmentWithoutItsFileIsRecordedAsMissing)
{
    // The text names two files; the container holds only one.
    const QByteArray rtf = "{\\rtf1 a{{\\NeXTGraphic here.png \\width20 \\height20\n}\xac}b{{\\NeXTGraphic gone.png \\width20 \\height20\n}\xac}}";
    const QByteArray bytes = QByteArray("rtfd") + u32(0) + dictionary({{"TXT.rtf", data(rtf)}, {"here.png", data("png")}});
    const AttributedString read = readRtfd(bytes);
    // The missing attachment keeps its character in the text, so the attachments are at positions
    // 1 and 3 and later text does not shift.
    EXPECT_EQ(read.string(), QString::fromUtf16(u"a\uFFFCb\uFFFC"));
    ASSERT_TRUE(read.attributesAt(1).attachment);
    EXPECT_EQ(read.attributesAt(1).attachment->contents, "png");
    EXPECT_FALSE(read.attributesAt(3).attachment);
    EXPECT_EQ(read.attributesAt(3).display.value(MissingAttachmentKey), QStringLiteral("gone.png"));
    // Saving it again writes no empty file in place of the missing one.
    const RtfdFiles saved = readRtfdContainer(writeRtfd(read));
    ASSERT_EQ(saved.files.size(), 1);
    EXPECT_EQ(saved.files.at(0).name, QStringLiteral("here.png"));
    // An attachment that really is an empty file stays one.
    const AttributedString empty = AttributedString::fromAttachment(Attachment{QStringLiteral("empty.txt"), QByteArray(), QRectF()});
    // Contents of zero length are therefore not a sign of a missing file; the two cases must stay
    // distinct.
    EXPECT_EQ(readRtfd(writeRtfd(empty)), empty);
}

TEST(Rtfd, LongAttachmentNamesFitOneFileName)
{
    // All three names are too long for 255 bytes: 300 bytes here, 892 for the next (296 × 3 + 4)
    // and 604 for the emoji (150 × 4 + 4). Counting characters instead of UTF-8 bytes would let
    // the last two through.
    const QString latin = QString(296, u'n') + QStringLiteral(".png");
    const QString cjk = QString(296, QChar(0x540D)) + QStringLiteral(".png");  // 3 UTF-8 bytes each
    const QString emoji = QString::fromUtf16(u"😀").repeated(150) + QStringLiteral(".png");
    forEachRow({latin, cjk, emoji}, [&](const QString &name) {
        SCOPED_TRACE(name.size());
        AttributedString s = AttributedString::fromAttachment(Attachment{name, "first", QRectF(0, 0, 10, 10)});
        // The same name with other contents forces a second file, so shortening must also leave
        // room for whatever keeps the two names apart.
        s.append(AttributedString::fromAttachment(Attachment{name, "second", QRectF(0, 0, 10, 10)}));
        const QByteArray bytes = writeRtfd(s);
        const RtfdFiles files = readRtfdContainer(bytes);
        // A failed ASSERT returns from the lambda only, not from the test body.
        ASSERT_EQ(files.files.size(), 2);
        for (const auto &file : files.files) {
            EXPECT_LE(file.name.toUtf8().size(), 255) << file.name.toStdString();
            EXPECT_TRUE(file.name.endsWith(QLatin1String(".png")));
            // A cut inside a character would show up as U+FFFD. With ".png" kept, 251 bytes
            // remain, which hold 83 three-byte characters and 2 bytes over, so the cut has to fall
            // back to a whole character.
            EXPECT_FALSE(file.name.contains(QChar(QChar::ReplacementCharacter)));
        }
        // Both survive, each with its own contents.
        const AttributedString back = readRtfd(bytes);
        ASSERT_EQ(back.length(), 2);
        EXPECT_EQ(back.attributesAt(0).attachment->contents, "first");
        EXPECT_EQ(back.attributesAt(1).attachment->contents, "second");
        // And the names are ones this file system takes.
        QTemporaryDir temporary;
        ASSERT_TRUE(temporary.isValid());
        const QString folder = temporary.filePath(QStringLiteral("Long.rtfd"));
        writeRtfdPackage(s, folder);
        const AttributedString package = readRtfdPackage(folder);
        EXPECT_EQ(package.attributesAt(0).attachment->contents, "first");
        EXPECT_EQ(package.attributesAt(1).attachment->contents, "second");
    });
}
