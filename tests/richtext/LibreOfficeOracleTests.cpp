// LibreOffice as an outside oracle: it must read the RTF we write, and we must read the RTF it writes.

#include "Inkbay/RichText/Rtf.h"

#include "StoredForm.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Inkbay::RichText;

namespace {

// Converts one file with LibreOffice into `directory`; returns the converted file's bytes.
QByteArray convert(const QTemporaryDir &directory, const QString &input, const QString &filter, const QString &extension)
{
    // Without the program the result is empty, as it is when the conversion gives no file. Callers
    // therefore check for soffice first and skip, so that an empty result afterwards counts as a
    // failure.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        return {};
    QProcess process;
    process.setProgram(soffice);
    // A profile inside the temporary directory keeps this run apart from the user's own
    // LibreOffice and from other tests running at the same time; with a shared profile, a second
    // instance could hand its work to the first or wait on its lock. The option takes a URL, not a
    // path.
    process.setArguments({QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(directory.filePath(QStringLiteral("profile"))).toString(),
                          QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"), filter,
                          QStringLiteral("--outdir"), directory.filePath(QStringLiteral("out")), input});
    process.start();
    // However long a loaded machine makes the conversion take: the test's own deadline is there for a
    // LibreOffice that never ends, and a clock of its own here would fail a conversion that was on its way.
    if (!process.waitForFinished(-1))
        return {};
    // LibreOffice names its output after the input: note.rtf converted to txt arrives as
    // out/note.txt. Whether that file can be opened decides success; the exit code is not
    // consulted.
    QFile out(directory.filePath(QStringLiteral("out/")) + QFileInfo(input).completeBaseName() + u'.' + extension);
    if (!out.open(QIODevice::ReadOnly))
        return {};
    return out.readAll();
}

// The ASSERT leaves only this function, so the calling test goes on after a failed save and stops
// at its own check of the converted bytes. The file is closed when the function returns, so the
// converter finds it complete.
void save(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// LibreOffice's plain text of a document: one line per paragraph, list labels included.
QStringList textLines(const QByteArray &text)
{
    // The text may start with a byte order mark, which would otherwise make the first line differ
    // from ours.
    QString plain = QString::fromUtf8(text);
    if (plain.startsWith(QChar(0xFEFF)))
        plain.remove(0, 1);
    plain.replace(QString::fromUtf16(u"\u2006 "), QStringLiteral(" "));
    QStringList lines = plain.split(u'\n');
    // A line feed after the last paragraph leaves an empty string at the end of the split. Only
    // trailing empty lines go; those between paragraphs stay and are compared.
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// Our paragraphs and LibreOffice's lines alike, without indentation (it indents list labels with
// spaces) and with tabs as spaces (it writes a space after a label where our text has a tab).
QStringList comparable(const QStringList &lines)
{
    // For example "\t•\tOne" becomes "• One", and so does the same label indented with spaces.
    // Only leading blanks are removed, so a marker shown twice, "• • One", still differs.
    QStringList result;
    for (const QString &line : lines) {
        qsizetype start = 0;
        while (start < line.size() && (line.at(start) == u' ' || line.at(start) == u'\t'))
            ++start;
        result << line.mid(start).replace(u'\t', u' ');
    }
    return result;
}

// An empty result means no Python was found; starting it then fails and the test that needs it is
// skipped.
QString python3()
{
    // The system's Python, where the Debian package of python-docx lives.
    if (QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
        return QStringLiteral("/usr/bin/python3");
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

}  // namespace

TEST(LibreOfficeOracle, ReadsTheRtfWeWrite)
{
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const AttributedString note = StoredForm::note(false);
    const QString input = directory.filePath(QStringLiteral("note.rtf"));
    save(input, writeRtf(note));
    // The filter's options ask for UTF-8 and plain line feeds, which the comparison below relies
    // on.
    const QByteArray text = convert(directory, input, QStringLiteral("txt:Text (encoded):UTF8,LF,,,"), QStringLiteral("txt"));
    ASSERT_FALSE(text.isEmpty());
    QString plain = QString::fromUtf8(text);
    if (plain.startsWith(QChar(0xFEFF)))
        plain.remove(0, 1);
    // Its text export writes runs of spaces as six-per-em space and space pairs.
    plain.replace(QString::fromUtf16(u"\u2006 "), QStringLiteral(" "));
    // Every paragraph, every non-ASCII character and the escaped braces come through.
    EXPECT_EQ(plain.trimmed(), note.string().trimmed());
}

TEST(LibreOfficeOracle, WeReadTheRtfItWrites)
{
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString input = directory.filePath(QStringLiteral("source.html"));
    // The escaped bytes are the UTF-8 form of the Cyrillic word and the emoji expected below.
    save(input, "<html><head><meta charset=\"utf-8\"></head><body><p><b>Bold</b> and <i>italic</i> "
                "<a href=\"https://example.org/x\">link</a> \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xf0\x9f\x98\x80</p>"
                "<p style=\"text-align:center\">Centred</p><table><tr><td>A</td><td>B</td></tr></table><p>End</p></body></html>");
    const QByteArray rtf = convert(directory, input, QStringLiteral("rtf:Rich Text Format"), QStringLiteral("rtf"));
    ASSERT_FALSE(rtf.isEmpty());
    const AttributedString s = readRtf(rtf);
    const QString text = s.string();
    const qsizetype bold = text.indexOf(QStringLiteral("Bold"));
    // Fatal, since the location is used for attributes further down; the message prints the whole
    // text, so that a failure shows what did arrive.
    ASSERT_GE(bold, 0) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Bold and italic link Привет 😀"))) << text.toStdString();
    ASSERT_TRUE(s.attributesAt(bold).font);
    EXPECT_GE(s.attributesAt(bold).font.value().weight, Font::Bold);
    ASSERT_TRUE(s.attributesAt(text.indexOf(QStringLiteral("italic"))).font);
    EXPECT_TRUE(s.attributesAt(text.indexOf(QStringLiteral("italic"))).font.value().italic);
    EXPECT_EQ(s.attributesAt(text.indexOf(QStringLiteral("link"))).link, QStringLiteral("https://example.org/x"));
    const qsizetype centred = text.indexOf(QStringLiteral("Centred"));
    ASSERT_TRUE(s.attributesAt(centred).paragraphStyle);
    EXPECT_EQ(s.attributesAt(centred).paragraphStyle->alignment, TextAlignment::Center);
    // Cells of one table row are expected on one line with a tab between them.
    EXPECT_TRUE(text.contains(QStringLiteral("A\tB"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("End")));
}

TEST(LibreOfficeOracle, ShowsOurListsWithEachMarkerOnce)
{
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    // Builds the attributes of a list item: the lists run from the outermost to the item's own,
    // and each level indents by 36 points, so the nested items below, with two lists, get 72.
    auto item = [](QList<TextList> lists) {
        Attributes a = StoredForm::body();
        ParagraphStyle style;
        style.textLists = lists;
        style.headIndent = 36 * lists.size();
        a.paragraphStyle = style;
        return a;
    };
    const TextList disc{QStringLiteral("{disc}"), 1, false};
    const TextList decimal{QStringLiteral("{decimal}."), 1, false};
    const TextList roman{QStringLiteral("{lower-roman})"), 1, false};
    AttributedString s;
    s.append(QStringLiteral("Bullets\n"), StoredForm::body());
    s.append(QStringLiteral("\t•\tOne\n\t•\tTwo\n"), item({disc}));
    s.append(QStringLiteral("Numbers\n"), StoredForm::body());
    s.append(QStringLiteral("\t1.\tFirst\n\t2.\tSecond\n"), item({decimal}));
    // Nested items carry the outer list as well as their own.
    s.append(QStringLiteral("\ti)\tNested\n\tii)\tNested two\n"), item({decimal, roman}));
    // The outer numbering must go on at 3 across the nested items. If they ended the list,
    // LibreOffice would start again at 1.
    s.append(QStringLiteral("\t3.\tThird\n"), item({decimal}));
    s.append(QStringLiteral("A paragraph between two lists\n"), StoredForm::body());
    // These items have the same list description as the earlier ones but follow an ordinary
    // paragraph, and their text starts at 1 again. Equal descriptions therefore must not be taken
    // for one continuing list.
    s.append(QStringLiteral("\t1.\tAgain from one\n\t2.\tAnd two\n"), item({decimal}));
    // Two items whose text disagrees with their list: a bullet typed without tabs inside a
    // numbered list, and a 9 where the count so far stands at 2. What the text says must be shown,
    // not what the list would generate.
    s.append(QStringLiteral("• typed bullet in a list\n\t9.\tA number the list would not give\n"), item({decimal}));
    s.append(QStringLiteral("Last"), StoredForm::body());
    const QString input = directory.filePath(QStringLiteral("lists.rtf"));
    save(input, writeRtf(s));
    const QByteArray text = convert(directory, input, QStringLiteral("txt:Text (encoded):UTF8,LF,,,"), QStringLiteral("txt"));
    ASSERT_FALSE(text.isEmpty());
    // Every marker once, every number the one in our text.
    EXPECT_EQ(comparable(textLines(text)), comparable(s.string().split(u'\n'))) << text.constData();
}

TEST(LibreOfficeOracle, WordDocumentListsAndHeadingsReadAsTheyShow)
{
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    // A .docx as Word writes lists: bullets in the Symbol font, numbers, headings with outline levels.
    const QString docx = directory.filePath(QStringLiteral("word.docx"));
    QProcess python;
    // With -c, sys.argv[1] is the first argument after the script, here the path to save to.
    python.start(python3(), {QStringLiteral("-c"), QStringLiteral(
        "import sys, docx\n"
        "d = docx.Document()\n"
        "d.add_heading('Chapter', level=1)\n"
        "d.add_paragraph('Intro')\n"
        "d.add_paragraph('First bullet', style='List Bullet')\n"
        "d.add_paragraph('Second bullet', style='List Bullet')\n"
        "d.add_paragraph('Nested', style='List Bullet 2')\n"
        "d.add_heading('Section', level=2)\n"
        "d.add_paragraph('Numbered', style='List Number')\n"
        "d.save(sys.argv[1])\n"), docx});
    // A missing python-docx ends the script with a non-zero exit code, so this is a skip and not a
    // failure.
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        GTEST_SKIP() << "python-docx is not available: " << python.readAllStandardError().constData();
    const QByteArray rtf = convert(directory, docx, QStringLiteral("rtf:Rich Text Format"), QStringLiteral("rtf"));
    ASSERT_FALSE(rtf.isEmpty());
    // 61623 is 0xF0B7, the private-use code of the Symbol font's bullet. This guards the test's
    // premise: without that code in the RTF, the checks below would pass without the reader having
    // translated anything.
    ASSERT_TRUE(rtf.contains("\\u61623")) << "the bullets are no longer Symbol bullets";
    const AttributedString s = readRtf(rtf);
    const QString string = s.string();
    EXPECT_FALSE(string.contains(QChar(0xF0B7))) << string.toStdString();
    for (const char *bullet : {"First bullet", "Second bullet", "Nested"}) {
        const qsizetype at = string.indexOf(QLatin1String(bullet));
        ASSERT_GE(at, 0) << bullet;
        // An empty range at the word widens to the paragraph around it.
        const Range paragraph = s.paragraphRange(Range{at, 0});
        // What stands before the words must be the marker alone: "\t•\t" trims to "•". The nested
        // item is held to the same bullet.
        EXPECT_TRUE(string.mid(paragraph.location, at - paragraph.location).trimmed() == QStringLiteral("•"))
            << bullet << ": " << string.mid(paragraph.location, paragraph.length).toStdString();
        ASSERT_TRUE(s.attributesAt(at).paragraphStyle);
        EXPECT_FALSE(s.attributesAt(at).paragraphStyle->textLists.isEmpty()) << bullet;
    }
    EXPECT_TRUE(string.contains(QStringLiteral("1.\tNumbered"))) << string.toStdString();
    for (const char *heading : {"Chapter", "Section"}) {
        const qsizetype at = string.indexOf(QLatin1String(heading));
        ASSERT_GE(at, 0) << heading;
        const auto style = s.attributesAt(at).paragraphStyle;
        // Headings have outline levels, which must not be read as list membership.
        EXPECT_TRUE(!style || style->textLists.isEmpty()) << heading;
        ASSERT_TRUE(s.attributesAt(at).font);
        EXPECT_GE(s.attributesAt(at).font->weight, Font::Bold) << heading;
    }
}
