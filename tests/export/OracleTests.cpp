// Exported files checked by the programs people open them with: LibreOffice, python-docx, pandoc,
// unzip and Python's zipfile.

#include "ExportTestSupport.h"
#include "NoteContent.h"

#include "Inkbay/Export/NoteExporter.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Inkbay;
using namespace ExportTest;

namespace {

// XML 1.0 does not allow this character, not even as a character reference, so a Word export has
// to drop it to stay readable.
const QString verticalTab = QString(QChar(0x0B));

// The tests below rely on this exact text: nine line breaks make the ten paragraphs expected from
// python-docx, and several runs are looked up by their full text. A change here has to be carried
// into those expectations.
AttributedString richNote(const QByteArray &image)
{
    return Builder()
        .add(QStringLiteral("Trip plan"), heading(23))
        .add(QStringLiteral("\nWe leave "))
        .add(QStringLiteral("early"), bold())
        .add(QStringLiteral(" and arrive "))
        .add(QStringLiteral("late"), italic())
        .add(QStringLiteral(", see "))
        .add(QStringLiteral("the map"), linked(QStringLiteral("https://example.com/map")))
        .add(QStringLiteral(".\nFish & chips <cheap> \"good\"\n\nPhoto: "))
        .add(imageAttachment(QStringLiteral("P1"), image, QSizeF(200, 100)))
        .add(QStringLiteral("\n• first\n☑ packed\n☐ tickets\n"))
        .add(QStringLiteral("ls -la | grep *.md\n"), code())
        .add(QStringLiteral("The end"))
        .build();
}

// The note as the store keeps it: the content as flattened RTFD beside its plain text.
ExportedNote storedNote(const AttributedString &content, const QMap<QString, QByteArray> &originals = {})
{
    // Empty content gets no rich text at all instead of an RTFD of nothing, which gives the
    // exporter a note with only an empty string.
    return ExportedNote{content.string(), content.isEmpty() ? std::nullopt : std::optional(RichText::writeRtfd(content)), originals};
}

// Goes through storedNote, so the document is made from RTFD bytes that the exporter has to read
// back, not from the attributed string in memory.
QString writeDocx(const QString &folder, const QString &name, const AttributedString &content,
                  const QMap<QString, QByteArray> &originals = {})
{
    const QString path = folder + QLatin1Char('/') + name;
    NoteExporter::write(storedNote(content, originals), NoteExportFormat::word, path);
    return path;
}

QString sofficeProgram()
{
    // Returns an empty string when the program is not on the PATH, so callers check that before
    // they convert.
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

// One LibreOffice run for several documents; LibreOffice exits 0 even when a conversion fails, so
// callers check the output files. Its own profile keeps parallel runs apart.
ProcessResult convertWithLibreOffice(const QTemporaryDir &dir, const QString &filter, const QStringList &documents)
{
    // The UserInstallation setting takes a file URL, not a plain path.
    const QString profile = QUrl::fromLocalFile(dir.filePath(QStringLiteral("lo-profile"))).toString();
    // Results land in "out" under the base name of their source, so rich.docx becomes out/rich.txt
    // or out/rich.fodt, depending on the filter.
    QStringList arguments{QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"), QStringLiteral("--norestore"),
                          QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"), dir.filePath(QStringLiteral("out"))};
    arguments << documents;
    return run(sofficeProgram(), arguments, 120000);
}

// Walks pandoc's JSON tree depth first and appends the content "c" of each node whose tag "t"
// equals type. Array items are visited in order, so matches from a list of blocks come out in
// document order.
void collect(const QJsonValue &node, const QString &type, QList<QJsonValue> &found)
{
    if (node.isArray()) {
        for (const QJsonValue &item : node.toArray())
            collect(item, type, found);
        return;
    }
    if (!node.isObject())
        return;
    const QJsonObject object = node.toObject();
    if (object.value(QStringLiteral("t")).toString() == type)
        found.append(object.value(QStringLiteral("c")));
    // The walk goes on below a match too, so nested nodes of the same type are also found, after
    // the outer one.
    for (auto it = object.begin(); it != object.end(); ++it)
        collect(it.value(), type, found);
}

// The text of a list of pandoc inlines.
QString stringify(const QJsonValue &inlines)
{
    QString text;
    for (const QJsonValue &item : inlines.toArray()) {
        const QJsonObject object = item.toObject();
        const QString t = object.value(QStringLiteral("t")).toString();
        // Strong and Emph hold a list of inlines themselves, hence the recursion: a Strong around
        // Str "early" gives "early". Other kinds, such as links, images and inline code, add
        // nothing, so expected texts must not depend on them.
        if (t == QLatin1String("Str"))
            text += object.value(QStringLiteral("c")).toString();
        else if (t == QLatin1String("Space") || t == QLatin1String("SoftBreak"))
            text += QLatin1Char(' ');
        else if (t == QLatin1String("Strong") || t == QLatin1String("Emph"))
            text += stringify(object.value(QStringLiteral("c")));
    }
    return text;
}

}  // namespace

TEST(ExportOracles, WordDocumentsConvertInLibreOfficeAndPassZipChecks)
{
    // A missing LibreOffice fails the test instead of skipping it, so the check can't drop out
    // unnoticed.
    ASSERT_FALSE(sofficeProgram().isEmpty()) << "LibreOffice (libreoffice-writer-nogui) is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString rich = writeDocx(dir.path(), QStringLiteral("rich.docx"), richNote(pngImage(64, 32)));
    // Both control characters, 0x0B and 0x01, are forbidden in XML 1.0 and would make the document
    // unreadable if they were written as they are.
    const QString controls = writeDocx(dir.path(), QStringLiteral("controls.docx"),
                                       Builder().add(QStringLiteral("before") + verticalTab + QStringLiteral("after") + QChar(0x01)
                                                     + QStringLiteral(" end"))
                                           .build());
    // A note without any content must still give a complete document that opens.
    const QString empty = writeDocx(dir.path(), QStringLiteral("empty.docx"), AttributedString());

    for (const QString &path : {rich, controls, empty}) {
        // unzip -t unpacks each entry in memory and compares its checksum.
        const auto tested = run(QStringLiteral("unzip"), {QStringLiteral("-t"), path});
        EXPECT_EQ(tested.exitCode, 0) << tested.output.constData();
        // testzip returns the name of the first damaged entry, or None if there is none. The
        // script then prints the number of entries for the check below.
        const auto python = run(systemPython(), {QStringLiteral("-c"),
                                                 QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                                                                "assert z.testzip() is None\nprint(len(z.namelist()))"),
                                                 path});
        EXPECT_EQ(python.exitCode, 0) << python.output.constData();
        // The document with an image has one entry more than the two without.
        EXPECT_EQ(python.output.trimmed(), path == rich ? QByteArray("5") : QByteArray("4"));
    }

    // The filter argument is the extension, the filter name and its option. UTF8 is asked for
    // because the expected lines contain bullets and check boxes and are read back as UTF-8.
    const auto converted = convertWithLibreOffice(dir, QStringLiteral("txt:Text (encoded):UTF8"), {rich, controls, empty});
    ASSERT_TRUE(converted.started);
    const QString out = dir.filePath(QStringLiteral("out"));
    for (const QString &name : {QStringLiteral("rich.txt"), QStringLiteral("controls.txt"), QStringLiteral("empty.txt")})
        ASSERT_TRUE(QFile::exists(out + QLatin1Char('/') + name)) << name.toStdString() << ": " << converted.output.constData();

    const QString richText = QString::fromUtf8(readFile(out + QStringLiteral("/rich.txt")));
    for (const char *expected : {"Trip plan", "We leave early and arrive late, see the map.", "Fish & chips <cheap> \"good\"",
                                 "• first", "☑ packed", "☐ tickets", "ls -la | grep *.md", "The end"})
        EXPECT_TRUE(richText.contains(QString::fromUtf8(expected))) << expected << "\n" << richText.toStdString();
    // The words join without a gap, so the control character was removed and not turned into a tab
    // or space.
    EXPECT_TRUE(QString::fromUtf8(readFile(out + QStringLiteral("/controls.txt"))).contains(QStringLiteral("beforeafter end")));

    // Formatting and the image survive as LibreOffice reads them.
    const auto flat = convertWithLibreOffice(dir, QStringLiteral("fodt"), {rich});
    // A fodt file is one uncompressed XML text, so its attributes can be searched for as strings.
    const QString fodt = QString::fromUtf8(readFile(out + QStringLiteral("/rich.fodt")));
    ASSERT_FALSE(fodt.isEmpty()) << flat.output.constData();
    EXPECT_TRUE(fodt.contains(QStringLiteral("<draw:image"))) << "no image";
    EXPECT_TRUE(fodt.contains(QStringLiteral("fo:font-weight=\"bold\"")));
    EXPECT_TRUE(fodt.contains(QStringLiteral("fo:font-style=\"italic\"")));
    // The link colour, which the python-docx test also expects on the run "the map".
    EXPECT_TRUE(fodt.contains(QStringLiteral("fo:color=\"#0563c1\"")));
    // At 72 points to the inch, 200 / 72 = 2.778 and 100 / 72 = 1.389. The image has 64 × 32
    // pixels, so the size must come from the attachment.
    EXPECT_TRUE(fodt.contains(QStringLiteral("svg:width=\"2.778in\" svg:height=\"1.389in\""))) << "image not at 200 × 100 points";
}

TEST(ExportOracles, PythonDocxReadsRunsLinksAndImages)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray display = pngImage(8, 4);
    // Differs from the display image in format and pixel size, so the hash below can tell which of
    // the two was embedded.
    const QByteArray original = jpegImage(64, 32);
    const QString path = writeDocx(dir.path(), QStringLiteral("rich.docx"), richNote(display), {{QStringLiteral("P1"), original}});
    const QString controls = writeDocx(dir.path(), QStringLiteral("controls.docx"),
                                       Builder().add(QStringLiteral("a") + verticalTab + QStringLiteral("b")).build());

    // Prints one JSON object about both documents. An unset bold, italic or underline is None in
    // python-docx, and bool() turns that into false. p.runs lists only runs directly under the
    // paragraph, so the link's run must be there for the checks on "the map". The reltype
    // condition runs before target_part is read, which matters because an external relationship
    // has no target part.
    const QString script = QStringLiteral(R"(
import sys, json, hashlib, docx
d = docx.Document(sys.argv[1])
runs = []
for p in d.paragraphs:
    for r in p.runs:
        runs.append({"text": r.text, "bold": bool(r.bold), "italic": bool(r.italic),
                     "underline": bool(r.underline), "size": r.font.size.pt if r.font.size else None,
                     "color": str(r.font.color.rgb) if r.font.color and r.font.color.type else None})
shapes = [{"width": s.width.pt, "height": s.height.pt} for s in d.inline_shapes]
blobs = [hashlib.sha256(rel.target_part.blob).hexdigest() for rel in d.part.rels.values() if "image" in rel.reltype]
print(json.dumps({"paragraphs": [p.text for p in d.paragraphs], "runs": runs, "shapes": shapes, "blobs": blobs,
                  "controls": [p.text for p in docx.Document(sys.argv[2]).paragraphs]}))
)");
    const auto result = run(systemPython(), {QStringLiteral("-c"), script, path, controls});
    ASSERT_EQ(result.exitCode, 0) << "python-docx could not read the documents: " << result.output.constData();
    const QJsonObject report = QJsonDocument::fromJson(result.output).object();
    // Extra output around the JSON makes parsing fail and gives an empty object, so this stops the
    // test and shows the raw output.
    ASSERT_FALSE(report.isEmpty()) << result.output.constData();

    const QJsonArray paragraphs = report.value(QStringLiteral("paragraphs")).toArray();
    ASSERT_EQ(paragraphs.size(), 10);
    EXPECT_EQ(paragraphs[0].toString(), QStringLiteral("Trip plan"));
    EXPECT_EQ(paragraphs[1].toString(), QStringLiteral("We leave early and arrive late, see the map."));
    // The blank line between the "Fish & chips" line and the photo stays a paragraph of its own.
    EXPECT_EQ(paragraphs[3].toString(), QString());

    // Keyed by the run's exact text, spaces included; with equal texts the last run wins. Looking
    // up a missing text gives an empty object whose values read as false and 0, so each
    // EXPECT_FALSE below needs a positive check on the same run beside it.
    QMap<QString, QJsonObject> runsByText;
    for (const QJsonValue &run : report.value(QStringLiteral("runs")).toArray())
        runsByText.insert(run.toObject().value(QStringLiteral("text")).toString(), run.toObject());
    EXPECT_TRUE(runsByText[QStringLiteral("Trip plan")].value(QStringLiteral("bold")).toBool());
    EXPECT_EQ(runsByText[QStringLiteral("Trip plan")].value(QStringLiteral("size")).toDouble(), 23.0);
    EXPECT_TRUE(runsByText[QStringLiteral("early")].value(QStringLiteral("bold")).toBool());
    EXPECT_FALSE(runsByText[QStringLiteral("early")].value(QStringLiteral("italic")).toBool());
    EXPECT_TRUE(runsByText[QStringLiteral("late")].value(QStringLiteral("italic")).toBool());
    EXPECT_FALSE(runsByText[QStringLiteral("We leave ")].value(QStringLiteral("bold")).toBool());
    // The size must be set on the run itself: without one the script reports None, which reads as
    // 0 here.
    EXPECT_EQ(runsByText[QStringLiteral("We leave ")].value(QStringLiteral("size")).toDouble(), 15.0);
    EXPECT_TRUE(runsByText[QStringLiteral("the map")].value(QStringLiteral("underline")).toBool());
    EXPECT_EQ(runsByText[QStringLiteral("the map")].value(QStringLiteral("color")).toString(), QStringLiteral("0563C1"));

    const QJsonArray shapes = report.value(QStringLiteral("shapes")).toArray();
    ASSERT_EQ(shapes.size(), 1);
    EXPECT_EQ(shapes[0].toObject().value(QStringLiteral("width")).toDouble(), 200.0);
    EXPECT_EQ(shapes[0].toObject().value(QStringLiteral("height")).toDouble(), 100.0);
    const QJsonArray blobs = report.value(QStringLiteral("blobs")).toArray();
    // A single image part, so the original takes the place of the display image and is not stored
    // beside it.
    ASSERT_EQ(blobs.size(), 1);
    // Equal hashes mean that the JPEG went in byte for byte, without being encoded again.
    EXPECT_EQ(blobs[0].toString(), QString::fromLatin1(QCryptographicHash::hash(original, QCryptographicHash::Sha256).toHex()));

    // Comparing the whole array also shows that the vertical tab did not split the text into two
    // paragraphs.
    EXPECT_EQ(report.value(QStringLiteral("controls")).toArray(), QJsonArray{QStringLiteral("ab")});
}

TEST(ExportOracles, PandocReadsTheMarkdown)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("pandoc")).isEmpty()) << "pandoc is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray image = pngImage(6, 3, Qt::darkCyan);
    // The line breaks are added as plain runs of their own. The first is needed because richNote
    // ends without one, and "Section" would otherwise join the line "The end".
    const AttributedString content = Builder()
                                         .add(richNote(image))
                                         .add(QStringLiteral("\n"))
                                         .add(QStringLiteral("Section"), heading(19))
                                         .add(QStringLiteral("\n"))
                                         .add(QStringLiteral("Detail"), heading(17))
                                         .add(QStringLiteral("\n2*3 = a_b [x]"))
                                         .build();
    const QString path = dir.filePath(QStringLiteral("note.md"));
    NoteExporter::write(storedNote(content), NoteExportFormat::markdown, path);

    // The gfm reader understands task list items, which the check of the lists needs.
    const auto result = run(QStringLiteral("pandoc"), {QStringLiteral("-f"), QStringLiteral("gfm"), QStringLiteral("-t"),
                                                       QStringLiteral("json"), path});
    ASSERT_EQ(result.exitCode, 0) << result.output.constData();
    const QJsonValue ast = QJsonDocument::fromJson(result.output).object().value(QStringLiteral("blocks"));
    ASSERT_TRUE(ast.isArray()) << result.output.constData();

    QList<QJsonValue> headers;
    collect(ast, QStringLiteral("Header"), headers);
    ASSERT_EQ(headers.size(), 3);
    const std::pair<int, const char *> expectedHeaders[] = {{1, "Trip plan"}, {2, "Section"}, {3, "Detail"}};
    for (int i = 0; i < 3; ++i) {
        // A Header's content is its level, its attributes and its inlines, hence the indexes 0 and
        // 2. Font sizes 23, 19 and 17 become levels 1, 2 and 3.
        EXPECT_EQ(headers[i].toArray()[0].toInt(), expectedHeaders[i].first);
        EXPECT_EQ(stringify(headers[i].toArray()[2]), QString::fromUtf8(expectedHeaders[i].second));
    }

    // pandoc keeps task items in a list of their own.
    QList<QJsonValue> lists;
    collect(ast, QStringLiteral("BulletList"), lists);
    QStringList itemTexts;
    for (const QJsonValue &list : lists) {
        // A list item is an array of blocks, and the content of its first block is the inlines
        // with the item's text. Items of all lists are gathered into one sequence.
        for (const QJsonValue &item : list.toArray())
            itemTexts << stringify(item.toArray()[0].toObject().value(QStringLiteral("c")));
    }
    // pandoc shows a ticked task as ☒, whatever sign the note used. The bullet is gone from
    // "first" because it became list syntax.
    EXPECT_EQ(itemTexts, (QStringList{QStringLiteral("first"), QStringLiteral("☒ packed"), QStringLiteral("☐ tickets")}));

    QList<QJsonValue> code;
    collect(ast, QStringLiteral("CodeBlock"), code);
    ASSERT_EQ(code.size(), 1);
    // A CodeBlock holds its attributes and then its text. The asterisk must come back without a
    // backslash, since Markdown escapes don't work inside code.
    EXPECT_EQ(code[0].toArray()[1].toString(), QStringLiteral("ls -la | grep *.md"));

    QList<QJsonValue> images;
    collect(ast, QStringLiteral("Image"), images);
    ASSERT_EQ(images.size(), 1);
    // An Image holds attributes, inlines and a pair of address and title, so [2][0] is the
    // address.
    const QString source = images[0].toArray()[2].toArray()[0].toString();
    const QString prefix = QStringLiteral("data:image/png;base64,");
    ASSERT_TRUE(source.startsWith(prefix)) << source.left(40).toStdString();
    // No original was passed to storedNote, so the data URL must hold the display image itself,
    // unchanged.
    EXPECT_EQ(QByteArray::fromBase64(source.mid(prefix.size()).toLatin1()), image);

    QList<QJsonValue> strong;
    collect(ast, QStringLiteral("Strong"), strong);
    QStringList strongTexts;
    for (const QJsonValue &s : strong)
        strongTexts << stringify(s);
    EXPECT_TRUE(strongTexts.contains(QStringLiteral("early")));
    QList<QJsonValue> links;
    collect(ast, QStringLiteral("Link"), links);
    ASSERT_EQ(links.size(), 1);
    // A Link is laid out like an Image, with the address first in its third element.
    EXPECT_EQ(links[0].toArray()[2].toArray()[0].toString(), QStringLiteral("https://example.com/map"));
    QList<QJsonValue> paragraphs;
    collect(ast, QStringLiteral("Para"), paragraphs);
    ASSERT_FALSE(paragraphs.isEmpty());
    // The exporter's escapes must disappear when pandoc parses them; a leftover backslash, or
    // markup read into these characters, would change this text.
    EXPECT_EQ(stringify(paragraphs.last()), QStringLiteral("2*3 = a_b [x]"));
}
