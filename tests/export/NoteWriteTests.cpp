#include "ExportTestSupport.h"

#include "Inkbay/Export/NoteExporter.h"

#include <QDir>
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

    EXPECT_EQ(readFile(md), QStringLiteral("Groceries\n- milk & \\*honey\\*\n").toUtf8());
    EXPECT_EQ(readFile(txt), note.text.toUtf8());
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
    writeFile(md, "an older and much longer export of the same note");
    const QString docx = dir.filePath(QStringLiteral("note.docx"));
    QDir().mkpath(docx + QStringLiteral("/something"));  // even a folder of that name

    ExportedNote note;
    note.text = QStringLiteral("new");
    NoteExporter::write(note, NoteExportFormat::markdown, md);
    NoteExporter::write(note, NoteExportFormat::word, docx);
    EXPECT_EQ(readFile(md), QByteArray("new\n"));
    EXPECT_TRUE(QFileInfo(docx).isFile());
    EXPECT_EQ(treeOf(dir.path()), (QStringList{QStringLiteral("note.docx"), QStringLiteral("note.md")}));
}
