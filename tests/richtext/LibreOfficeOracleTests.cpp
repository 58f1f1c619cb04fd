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
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        return {};
    QProcess process;
    process.setProgram(soffice);
    process.setArguments({QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(directory.filePath(QStringLiteral("profile"))).toString(),
                          QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"), filter,
                          QStringLiteral("--outdir"), directory.filePath(QStringLiteral("out")), input});
    process.start();
    if (!process.waitForFinished(120000))
        return {};
    QFile out(directory.filePath(QStringLiteral("out/")) + QFileInfo(input).completeBaseName() + u'.' + extension);
    if (!out.open(QIODevice::ReadOnly))
        return {};
    return out.readAll();
}

void save(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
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
    save(input, "<html><head><meta charset=\"utf-8\"></head><body><p><b>Bold</b> and <i>italic</i> "
                "<a href=\"https://example.org/x\">link</a> \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xf0\x9f\x98\x80</p>"
                "<p style=\"text-align:center\">Centred</p><table><tr><td>A</td><td>B</td></tr></table><p>End</p></body></html>");
    const QByteArray rtf = convert(directory, input, QStringLiteral("rtf:Rich Text Format"), QStringLiteral("rtf"));
    ASSERT_FALSE(rtf.isEmpty());
    const AttributedString s = readRtf(rtf);
    const QString text = s.string();
    const qsizetype bold = text.indexOf(QStringLiteral("Bold"));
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
    EXPECT_TRUE(text.contains(QStringLiteral("A\tB"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("End")));
}
