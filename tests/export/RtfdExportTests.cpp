/*
 * Exports notes with inline images as RTFD packages and inspects what lands on disk. Two local
 * helpers assemble a flattened RTFD byte by byte, so a note can carry attachment names such as
 * "../../evil.png" straight into the exporter. The tests work in a temporary folder and list its
 * whole tree afterwards, because a stray file would show up beside the package and not in it. One
 * test covers the ordinary round trip, one feeds hostile names through stored RTFD, and one hands
 * them over as attachments without any RTFD parsing.
 */
#include "ExportTestSupport.h"
#include "NoteContent.h"

#include "Inkbay/Export/NoteExporter.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace Inkbay;
using namespace ExportTest;

namespace {

// Appends four bytes, least significant first, whatever the byte order of the machine: 3 becomes
// 03 00 00 00.
void putU32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// A flattened RTFD written by hand, so that it can hold names no sound writer would produce.
QByteArray craftedFlatRtfd(const QList<std::pair<QByteArray, QByteArray>> &files)
{
    // The order is fixed: all names with their lengths, then the lengths of all values, then the
    // values themselves. The values are therefore collected in a list first and appended in the
    // same order as the names, which is what pairs them up.
    QByteArray dictionary;
    putU32(dictionary, 3);
    putU32(dictionary, quint32(files.size()));
    QList<QByteArray> values;
    for (const auto &[name, contents] : files) {
        putU32(dictionary, quint32(name.size()));
        dictionary.append(name);
        // Each value wraps the file in an eight-byte head, so the length written later is that of
        // the wrapped value: 10 bytes of contents give a value of 18 bytes.
        QByteArray value;
        putU32(value, 1);
        putU32(value, quint32(contents.size()));
        value.append(contents);
        values.append(value);
    }
    for (const QByteArray &value : values)
        putU32(dictionary, quint32(value.size()));
    for (const QByteArray &value : values)
        dictionary.append(value);
    QByteArray flat("rtfd");
    putU32(flat, 0);
    return flat + dictionary;
}

// The name goes into the RTF unescaped, so callers must pass one without braces or backslashes.
// The group closes with the character \'ac, which holds the place of the attachment in the text.
QByteArray graphicGroup(const QByteArray &name)
{
    return "{{\\NeXTGraphic " + name + " \\width400 \\height200 \\appleattachmentpadding0 \\appleembedtype0 \\appleaqc\n}\\'ac}";
}

}  // namespace

TEST(NoteExportRtfd, PackageHoldsTheTextAndTheOriginalImagesUnderExportNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The note's content holds a small PNG for IMG-1 while this JPEG is registered as its
    // original. The two differ in format and size, so the checks below can tell which of them was
    // exported.
    const QByteArray original = jpegImage(40, 20);
    const auto content = Builder()
                             .add(QStringLiteral("Holiday"), heading(23))
                             .add(QStringLiteral("\nbeach "))
                             .add(imageAttachment(QStringLiteral("IMG-1"), pngImage(4, 2), QSizeF(40, 20)))
                             .add(QStringLiteral(" and hills "))
                             .add(imageAttachment(QStringLiteral("IMG-2"), pngImage(3, 3)))
                             .build();
    ExportedNote note;
    // U+FFFC stands where each image sits, so this matches the string of the content built above.
    note.text = QStringLiteral("Holiday\nbeach \uFFFC and hills \uFFFC");
    note.richText = RichText::writeRtfd(content);
    note.imageOriginals.insert(QStringLiteral("IMG-1"), original);

    const QString package = dir.filePath(QStringLiteral("Holiday.rtfd"));
    // An earlier package of that name is replaced as a whole.
    QDir().mkpath(package);
    writeFile(package + QStringLiteral("/TXT.rtf"), "{\\rtf1 old}");
    writeFile(package + QStringLiteral("/stale.png"), "old");

    NoteExporter::write(note, NoteExportFormat::richText, package);
    // The listing must match exactly, which also proves that stale.png is gone. IMG-1 takes the
    // .jpg extension of its original, while IMG-2 has no original and keeps its PNG.
    EXPECT_EQ(treeOf(dir.path()), (QStringList{QStringLiteral("Holiday.rtfd"), QStringLiteral("Holiday.rtfd/TXT.rtf"),
                                               QStringLiteral("Holiday.rtfd/image-1.jpg"), QStringLiteral("Holiday.rtfd/image-2.png")}));
    EXPECT_EQ(readFile(package + QStringLiteral("/image-1.jpg")), original);

    const auto readBack = RichText::readRtfdPackage(package);
    EXPECT_EQ(readBack.string(), content.string());
    // The first placeholder is at index 14: seven letters, a line break and "beach " come before
    // it.
    const auto image = readBack.attributesAt(content.string().indexOf(QChar(0xFFFC)));
    ASSERT_TRUE(image.attachment.has_value());
    EXPECT_EQ(image.attachment->contents, original);
    EXPECT_EQ(image.attachment->bounds.size(), QSizeF(40, 20));
    EXPECT_EQ(readBack.attributesAt(0).font, heading(23).font);

    // The same note through the stored RTFD gives the same Markdown as its content does.
    EXPECT_EQ(NoteExporter::markdown(note), NoteExporter::markdown(content, note.imageOriginals));
    // The placeholders use the same numbered names as the files in the package, so text and
    // package can be matched up.
    EXPECT_EQ(NoteExporter::plainText(note), QStringLiteral("Holiday\nbeach [Image: image-1.jpg] and hills [Image: image-2.png]"));
}

TEST(NoteExportRtfd, CraftedNamesNeverReachOutsideThePackage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(dir.filePath(QStringLiteral("exports")));
    // This path is absolute but still inside the temporary folder, so a file written there would
    // appear in the tree listing.
    const QByteArray absolute = QFile::encodeName(dir.filePath(QStringLiteral("absolute.png")));
    const QByteArray png = pngImage(2, 2);

    // Six graphics are referenced but the buffer holds only four image files: "../missing.png" has
    // no data, and "TXT.rtf" names the document itself.
    const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2822\n{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
                           "\\f0\\fs30 a " + graphicGroup("../../evil.png") + " b " + graphicGroup(absolute) + " c "
                           + graphicGroup("..") + " d " + graphicGroup("sub/dir/x.png") + " e " + graphicGroup("../missing.png")
                           + " f " + graphicGroup("TXT.rtf") + "}";
    ExportedNote note;
    // Differs from the RTF text on purpose, so that the check on plainText can tell which of the
    // two was used.
    note.text = QStringLiteral("plain fallback");
    note.richText = craftedFlatRtfd({{"TXT.rtf", rtf},
                                     {"../../evil.png", png},
                                     {absolute, png},
                                     {"..", png},
                                     {"sub/dir/x.png", png}});

    // The crafted buffer is readable, so the package is built from it rather than from the plain text.
    EXPECT_TRUE(NoteExporter::plainText(note).startsWith(QStringLiteral("a "))) << NoteExporter::plainText(note).toStdString();

    // The package lies two levels down, so "../../evil.png" resolved against it would end up
    // directly in the temporary folder, where treeOf still sees it.
    const QString package = dir.filePath(QStringLiteral("exports/Note.rtfd"));
    // An exception is recorded as a failure without ending the test, so the tree is still checked
    // for files written before the error.
    try {
        NoteExporter::write(note, NoteExportFormat::richText, package);
    } catch (const Error &error) {
        ADD_FAILURE() << "export failed: " << error.what();
    }

    const QStringList tree = treeOf(dir.path());
    for (const QString &path : tree)
        EXPECT_TRUE(path == QLatin1String("exports") || path.startsWith(QLatin1String("exports/Note.rtfd")))
            << "written outside the package: " << path.toStdString();
    EXPECT_TRUE(tree.contains(QStringLiteral("exports/Note.rtfd/TXT.rtf"))) << tree.join(QLatin1Char(' ')).toStdString();
    for (const QString &path : tree) {
        // Skips the exports folder and the package folder, which have no name inside the package.
        if (!path.startsWith(QLatin1String("exports/Note.rtfd/")))
            continue;
        const QString name = path.mid(QStringLiteral("exports/Note.rtfd/").size());
        // What remains is a path relative to the package; a slash in it would mean that a
        // subfolder had been created.
        EXPECT_TRUE(NoteExporter::isSafeFileName(name) && !name.contains(QLatin1Char('/'))) << name.toStdString();
        EXPECT_FALSE(QFileInfo(dir.filePath(path)).isSymLink());
    }
}

TEST(NoteExportRtfd, AttachmentNamesAreReducedToOneUniqueComponent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(dir.filePath(QStringLiteral("exports")));
    // The first and last names share the final component "evil.png", and "TXT.rtf" collides with
    // the package's own document, so stripping folders is not enough: the results must also be
    // made unique.
    const QStringList hostile{QStringLiteral("../../evil.png"), dir.filePath(QStringLiteral("absolute.png")), QStringLiteral(".."),
                              QStringLiteral("sub/dir/x.png"), QStringLiteral("TXT.rtf"), QStringLiteral("a\\b\nc.png"),
                              QStringLiteral("evil.png")};
    Builder builder;
    for (int i = 0; i < hostile.size(); ++i) {
        RichText::Attachment attachment;
        attachment.fileName = hostile[i];
        // The contents run from "file 0" to "file 6", all different, so counting distinct contents
        // later reveals an attachment that overwrote another.
        attachment.contents = QByteArray("file ") + QByteArray::number(i);
        builder.add(RichText::AttributedString::fromAttachment(attachment, body())).add(QStringLiteral(" "));
    }
    const QString package = dir.filePath(QStringLiteral("exports/Note.rtfd"));
    NoteExporter::writeRTFDPackage(builder.build(), package);

    QStringList inside;
    for (const QString &path : treeOf(dir.path())) {
        ASSERT_TRUE(path == QLatin1String("exports") || path.startsWith(QLatin1String("exports/Note.rtfd")))
            << "written outside the package: " << path.toStdString();
        if (path.startsWith(QLatin1String("exports/Note.rtfd/")))
            inside << path.mid(QStringLiteral("exports/Note.rtfd/").size());
    }
    // Seven attachments and TXT.rtf make eight files.
    ASSERT_EQ(inside.size(), hostile.size() + 1) << inside.join(QLatin1Char(' ')).toStdString();
    QSet<QByteArray> contents;
    for (const QString &name : inside) {
        EXPECT_TRUE(NoteExporter::isSafeFileName(name)) << name.toStdString();
        if (name != QLatin1String("TXT.rtf"))
            contents.insert(readFile(package + QLatin1Char('/') + name));
    }
    EXPECT_EQ(contents.size(), hostile.size());  // every attachment kept its own file
    // The attachment called TXT.rtf holds "file 4", so this fails if it took the place of the
    // document.
    EXPECT_TRUE(readFile(package + QStringLiteral("/TXT.rtf")).startsWith("{\\rtf1"));
}
