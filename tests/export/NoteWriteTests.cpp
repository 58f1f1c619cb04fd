/*
 * Exports notes into a fresh temporary folder in each test and checks what then lies on disk. A
 * test fills an ExportedNote, passes it to NoteExporter::write with a format and a destination,
 * then reads the result back or compares the folder's contents before and after. This covers the
 * fallback to plain text, destinations already taken by a file, folder or link, unpaired
 * surrogates and names close to 255 bytes. The tests share no state, so they can run in any order.
 */
#include "ExportTestSupport.h"

#include "Inkbay/Export/NoteExporter.h"
#include "Inkbay/Platform/Error.h"
#include "TableRows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Inkbay;
using namespace ExportTest;

TEST(NoteExportWrite, UnreadableRichTextExportsThePlainTextInEveryFileFormat)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ExportedNote note;
    note.text = QStringLiteral("Groceries\n• milk & *honey*");
    note.richText = QByteArray("this is not rich text");

    const QString md = dir.filePath(QStringLiteral("note.md"));
    const QString txt = dir.filePath(QStringLiteral("note.txt"));
    const QString docx = dir.filePath(QStringLiteral("note.docx"));
    NoteExporter::write(note, NoteExportFormat::markdown, md);
    NoteExporter::write(note, NoteExportFormat::plainText, txt);
    NoteExporter::write(note, NoteExportFormat::word, docx);

    // The plain text still goes through the Markdown conversion: the bullet becomes a list marker,
    // the asterisks are escaped so they stay literal, and a final newline is added.
    EXPECT_EQ(readFile(md), QStringLiteral("Groceries\n- milk & \\*honey\\*\n").toUtf8());
    EXPECT_EQ(readFile(txt), note.text.toUtf8());
    // With -p, unzip prints the member itself, so the output is the bare XML.
    const auto document = run(QStringLiteral("unzip"), {QStringLiteral("-p"), docx, QStringLiteral("word/document.xml")});
    ASSERT_EQ(document.exitCode, 0) << document.output.constData();
    EXPECT_TRUE(document.output.contains("<w:p><w:r><w:t xml:space=\"preserve\">Groceries</w:t></w:r></w:p>"
                                         "<w:p><w:r><w:t xml:space=\"preserve\">\xE2\x80\xA2 milk &amp; *honey*</w:t></w:r></w:p>"))
        << document.output.constData();
}

TEST(NoteExportWrite, ExportReplacesAnEarlierFileAndLeavesNothingBeside)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString md = dir.filePath(QStringLiteral("note.md"));
    // Longer than the new text, so an overwrite without truncation would leave a visible tail.
    writeFile(md, "an older and much longer export of the same note");
    const QString docx = dir.filePath(QStringLiteral("note.docx"));
    QDir().mkpath(docx + QStringLiteral("/something"));  // even a folder of that name

    ExportedNote note;
    note.text = QStringLiteral("new");
    NoteExporter::write(note, NoteExportFormat::markdown, md);
    NoteExporter::write(note, NoteExportFormat::word, docx);
    EXPECT_EQ(readFile(md), QByteArray("new\n"));
    EXPECT_TRUE(QFileInfo(docx).isFile());
    // The whole listing is compared, so a leftover temporary or backup entry would fail the test.
    EXPECT_EQ(treeOf(dir.path()), (QStringList{QStringLiteral("note.docx"), QStringLiteral("note.md")}));
}

// A save panel can point an export at a folder of the same name. Text formats replace a file only;
// the packaged formats replace what is there but never reach through a link.
TEST(NoteExportWrite, DestinationFoldersAndLinksAreNeverEmptiedOrFollowed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString keep = dir.filePath(QStringLiteral("Documents"));
    makeUsersFolder(keep);
    ExportedNote note;
    note.text = QStringLiteral("new");

    forEachRow({NoteExportFormat::markdown, NoteExportFormat::plainText}, [&](const NoteExportFormat format) {
        SCOPED_TRACE(NoteExportFormats::rawValue(format).toStdString());
        const QString folder = dir.filePath(QStringLiteral("Folder.") + NoteExportFormats::fileExtension(format));
        makeUsersFolder(folder);
        const QString link = dir.filePath(QStringLiteral("Link.") + NoteExportFormats::fileExtension(format));
        ASSERT_TRUE(QFile::link(keep + QStringLiteral("/list.md"), link));
        for (const QString &destination : {folder, link}) {
            // Taken again for each destination, because every format adds its own folder and link
            // to the directory.
            const QByteArray before = contentDigest(dir.path());
            try {
                NoteExporter::write(note, format, destination);
                // Reached only if write returns without throwing. The failure is recorded and the
                // loop goes on, so the digest is still compared.
                ADD_FAILURE() << "wrote over " << destination.toStdString();
            } catch (const Error &error) {
                EXPECT_TRUE(error.description().contains(QFileInfo(destination).fileName()));
                EXPECT_TRUE(error.description().contains(QStringLiteral("left as it is")));
            }
            EXPECT_EQ(contentDigest(dir.path()), before);
        }
    });

    const QByteArray kept = contentDigest(keep);
    forEachRow({NoteExportFormat::richText, NoteExportFormat::word}, [&](const NoteExportFormat format) {
        SCOPED_TRACE(NoteExportFormats::rawValue(format).toStdString());
        const QString link = dir.filePath(QStringLiteral("Link.") + NoteExportFormats::fileExtension(format));
        ASSERT_TRUE(QFile::link(keep, link));
        NoteExporter::write(note, format, link);
        const QFileInfo written(link);
        EXPECT_FALSE(written.isSymLink());
        // isFile and isDir follow links, so the isSymLink check has to come first: a link to a
        // folder would pass as a written rich text package.
        EXPECT_TRUE(format == NoteExportFormat::word ? written.isFile() : written.isDir());
        EXPECT_EQ(contentDigest(keep), kept) << "the link's target is untouched";
    });
}

TEST(NoteExportWrite, LoneSurrogatesAreLeftOutOfTextExports)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString face = QString::fromUcs4(U"\U0001F600");
    ExportedNote note;
    // Covers a high surrogate before a letter, a low one after a letter, and a high one at the
    // very end. The emoji is a valid pair and must survive, so surrogates can't simply all be
    // dropped.
    note.text = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00) + face + QChar(0xDBFF);
    const QString md = dir.filePath(QStringLiteral("note.md"));
    const QString txt = dir.filePath(QStringLiteral("note.txt"));
    NoteExporter::write(note, NoteExportFormat::markdown, md);
    NoteExporter::write(note, NoteExportFormat::plainText, txt);
    EXPECT_EQ(readFile(md), (QStringLiteral("ab") + face + QStringLiteral("\n")).toUtf8());
    EXPECT_EQ(readFile(txt), (QStringLiteral("ab") + face).toUtf8());
}

TEST(NoteExportWrite, EveryFormatWritesAndReplacesUnderTheLongestPossibleName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ExportedNote note;
    note.text = QStringLiteral("long names");
    for (const NoteExportFormat format : NoteExportFormats::all()) {
        const QString extension = QLatin1Char('.') + NoteExportFormats::fileExtension(format);
        // CJK characters of three bytes each, as many as fit beside the extension in 255 bytes.
        const QString name = QString((255 - extension.size()) / 3, QChar(0x7B46)) + extension;
        // The division loses at most two bytes. For ".docx" it gives (255 - 5) / 3 = 83
        // characters, so 249 + 5 = 254 bytes; a temporary name made by lengthening this one would
        // soon pass 255.
        ASSERT_LE(name.toUtf8().size(), 255);
        ASSERT_GT(name.toUtf8().size(), 250);
        const QString destination = dir.filePath(name);
        NoteExporter::write(note, format, destination);
        // The second write meets the result of the first, so replacing is tested under the long
        // name too.
        NoteExporter::write(note, format, destination);
        EXPECT_TRUE(QFileInfo::exists(destination)) << NoteExportFormats::rawValue(format).toStdString();
    }
    // One entry for each of the four formats. Hidden entries count as well, so a leftover dot file
    // would show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 4);
}
