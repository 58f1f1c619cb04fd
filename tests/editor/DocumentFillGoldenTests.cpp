// Filling a document through the bridge, and inserting into one, builds the documents kept as golden
// outputs (tests/editor/golden/document-fill/): every block, fragment, format and picture written out
// for the display forms the editor shows and for texts made to meet every shortcut the filling
// takes. Random texts read back as they were given.

#include "Golden.h"
#include "GoldenNote.h"

#include "../../bench/BenchImages.h"
#include "../richtext/RandomText.h"

#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/Library/LegacyImageNormalization.h"
#include "Inkbay/RichText/DocumentBridge.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <cmath>

using namespace EditorTest;
using namespace Inkbay;
using namespace Inkbay::RichText;

namespace {

// A property value as text: numbers as the goldens write them, anything else as Qt prints it.
QString printed(const QVariant &value)
{
    // The bridge keeps the value's own attributes beside the Qt ones.
    if (value.metaType() == QMetaType::fromType<Font>())
        return Golden::font(value.value<Font>());
    if (value.metaType() == QMetaType::fromType<Color>())
        return Golden::color(value.value<Color>());
    if (value.metaType() == QMetaType::fromType<ParagraphStyle>())
        return Golden::paragraph(value.value<ParagraphStyle>());
    if (value.metaType() == QMetaType::fromType<Attachment>())
        return Golden::attachment(value.value<Attachment>());
    if (value.typeId() == QMetaType::Double)
        return Golden::number(value.toDouble());
    if (value.typeId() == QMetaType::QString)
        return Golden::quoted(value.toString());
    QString out;
    QDebug(&out).nospace() << value;
    return out;
}

QString formatText(const QTextFormat &format)
{
    QStringList out{QStringLiteral("type %1").arg(format.type())};
    const auto properties = format.properties();
    // Display keys take their property numbers in the order a process first meets them: they are
    // written by name, in the order of their names.
    QStringList keys;
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        const QString key = DocumentBridge::displayKeyForProperty(it.key());
        if (key.isEmpty())
            out.append(QStringLiteral("%1=%2").arg(it.key()).arg(printed(it.value())));
        else
            keys.append(QStringLiteral("%1=%2").arg(key, printed(it.value())));
    }
    keys.sort();
    return (out + keys).join(QStringLiteral("; "));
}

// The whole document as lines: the formats it holds (by index), then block by block its formats and
// its fragments with their text, position, format and, for an image, its picture.
QString documentText(const QTextDocument &document)
{
    QString out;
    const QList<QTextFormat> formats = document.allFormats();
    for (qsizetype i = 0; i < formats.size(); ++i)
        out += QStringLiteral("format %1: %2\n").arg(i).arg(formatText(formats.at(i)));
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        out += QStringLiteral("block %1: format %2, separator %3\n").arg(block.blockNumber()).arg(block.blockFormatIndex()).arg(block.charFormatIndex());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            out += QStringLiteral("  %1 at %2, format %3").arg(Golden::quoted(fragment.text())).arg(fragment.position()).arg(fragment.charFormatIndex());
            if (fragment.charFormat().isImageFormat()) {
                const QString name = fragment.charFormat().toImageFormat().name();
                const QImage picture = document.resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
                const QByteArray bits(reinterpret_cast<const char *>(picture.constBits()), picture.sizeInBytes());
                out += QStringLiteral(", picture %1x%2 %3").arg(picture.width()).arg(picture.height())
                           .arg(QString::fromLatin1(QCryptographicHash::hash(bits, QCryptographicHash::Sha1).toHex().left(16)));
            }
            out += u'\n';
        }
    }
    return out;
}

QByteArray pngOf(int seed)
{
    return benchPng(seed, 6 + seed, 4);
}

// A long note of every block kind in the stored form, as the opening benchmark writes it.
AttributedString longStoredNote(int sections)
{
    Attributes heading = body();
    heading.font = Font::system(19, Font::Bold);
    AttributedString s;
    for (int section = 0; section < sections; ++section) {
        s.append(QStringLiteral("Section %1\n").arg(section), heading);
        s.append(QStringLiteral("Plain words of a paragraph.\n"), body());
        s.append(QStringLiteral("• a bullet item\n\t☐ an open task\n☑ a done task\n1. first\n2. second\n    - spaced\n\t\t• deeper\n"), body());
        if (section % 3 == 1)
            s.append(QStringLiteral("let a = 1\nlet b = 2\n"), storedCode());
        s.append(QStringLiteral("A quoted thought\n"), storedQuote());
        Attributes link = body();
        link.link = QStringLiteral("https://example.org/a/long/path/%1/to/compact").arg(section % 4);
        s.append(*link.link, link);
        s.append(QStringLiteral("\n\n"), body());
        if (section % 2 == 0) {
            Attributes image = body();
            image.attachment = Attachment{LegacyImageMigration::imageFilePrefix + QStringLiteral("%1.png").arg(section), pngOf(section), {}};
            s.append(QString(QChar(AttachmentCharacter)), image);
            s.append(QStringLiteral("\n"), body());
        }
    }
    s.append(QStringLiteral("no newline at the end"), body());
    return s;
}

// Attributes holding a number that is not one are never equal to themselves: no text holding them
// reads back equal.
constexpr const char *notANumberText = "a number that is not one";

Attributes displayed(const QString &key, const QVariant &value, Attributes a = body())
{
    a.display.insert(key, value);
    return a;
}

// Texts made to meet the shortcuts: sets equal in value but held apart, sets one display value
// apart, links, photos, every paragraph end, frame characters, and text without an end.
QList<std::pair<const char *, AttributedString>> madeTexts()
{
    const QString key = QStringLiteral("InkbayTestKey");
    Attributes apart = body();
    apart.font = Font::system(15);  // equal to body()'s font, but a font of its own
    Attributes image = body();
    image.attachment = Attachment{QStringLiteral("photo.png"), pngOf(3), {}};
    Attributes sameImage = body();
    sameImage.attachment = Attachment{QStringLiteral("photo.png"), pngOf(3), {}};
    Attributes link = body();
    link.link = QStringLiteral("https://example.org/");
    Attributes sameLink = body();
    sameLink.link = QString(QStringLiteral("https://example.org/x")).chopped(1);
    Attributes kerned = body();
    kerned.kern = 0.0;
    Attributes negativeZero = body();
    negativeZero.kern = -0.0;
    Attributes notANumber = body();
    notANumber.kern = std::nan("");
    ParagraphStyle indented;
    indented.headIndent = 20;
    Attributes indentedBody = body();
    indentedBody.paragraphStyle = indented;
    Attributes indentedApart = body();
    indentedApart.paragraphStyle = ParagraphStyle(indented);
    const QString frames = QString(QChar(0xFDD0)) + QStringLiteral("ab") + QChar(0xFDD1) + QChar(0xFDD0) + QStringLiteral("c") + QChar(0xFDD1);
    return {
        {"equal sets held apart", text({{QStringLiteral("one "), body()}, {QStringLiteral("two "), apart}, {QStringLiteral("three\n"), body()},
                                        {QStringLiteral("four"), apart}})},
        {"one display value apart", text({{QStringLiteral("a"), displayed(key, 1)},
                                           {QStringLiteral("b"), displayed(key, 2)},
                                           {QStringLiteral("c"), displayed(key, 1)},
                                           {QStringLiteral("d\n"), displayed(key, QStringLiteral("1"))},
                                           {QStringLiteral("e"), displayed(key, true)},
                                           {QStringLiteral("f"), displayed(QStringLiteral("InkbayOtherKey"), 1)}})},
        {"links", text({{QStringLiteral("see "), body()}, {QStringLiteral("here"), link}, {QStringLiteral(" and "), body()},
                        {QStringLiteral("there\n"), sameLink}, {QStringLiteral("again"), link}})},
        {"photos", text({{QString(QChar(AttachmentCharacter)), image}, {QStringLiteral(" caption\n"), body()},
                         {QString(QChar(AttachmentCharacter)), sameImage}, {QString(QChar(AttachmentCharacter)), image}})},
        {"numbers", text({{QStringLiteral("a"), kerned}, {QStringLiteral("b"), negativeZero}, {QStringLiteral("e\n"), kerned}})},
        {notANumberText, text({{QStringLiteral("a"), kerned}, {QStringLiteral("c"), notANumber}, {QStringLiteral("d"), notANumber},
                               {QStringLiteral("e\n"), notANumber}})},
        {"paragraph styles held apart", text({{QStringLiteral("a\n"), indentedBody}, {QStringLiteral("b\n"), indentedApart},
                                              {QStringLiteral("c\n"), body()}, {QStringLiteral("d"), indentedBody}})},
        {"every paragraph end", text({{QStringLiteral("lf\ncr\rcrlf\r\nps\u2029\n\r\r\n\u2029end"), body()}})},
        {"CR LF of two formats", text({{QStringLiteral("a\r"), body()}, {QStringLiteral("\nb\r"), apart}, {QStringLiteral("\n"), link},
                                       {QStringLiteral("c"), body()}})},
        {"frame characters", text({{frames, body()}, {QStringLiteral("\n") + frames, apart}, {QString(QChar(0xFDD0)), link},
                                   {QStringLiteral("x") + QChar(0xFDD1), body()}})},
        {"empty paragraphs", text({{QStringLiteral("\n\n\na\n\n"), body()}})},
        {"only an end", text({{QStringLiteral("\n"), body()}})},
        {"nothing", AttributedString()},
    };
}

QList<std::pair<std::string, NoteAppearance>> appearances()
{
    QList<std::pair<std::string, NoteAppearance>> result;
    for (const auto &[name, a] : goldenAppearances()) {
        result.append({name, a});
        NoteAppearance faded = a;
        faded.contentOpacity = 0.5;
        result.append({std::string(name) + ", opacity 0.5", faded});
    }
    return result;
}

// The texts kept as goldens, by file: the display forms of the notes in every look, and the texts
// made to meet the shortcuts as they are.
QList<std::pair<QString, QList<std::pair<std::string, AttributedString>>>> goldenTexts()
{
    QList<std::pair<QString, QList<std::pair<std::string, AttributedString>>>> files;
    const QList<std::pair<const char *, AttributedString>> stored = {{"golden note", goldenNote()}, {"long note", longStoredNote(12)}};
    for (const auto &[name, note] : stored) {
        // The long note only in the first look and faded: its blocks are the golden note's.
        const auto looks = QString::fromUtf8(name) == QStringLiteral("long note") ? appearances().mid(0, 2) : appearances();
        QList<std::pair<std::string, AttributedString>> texts;
        for (const auto &[look, a] : looks)
            texts.append({look, NoteTextForms::display(note, a).text});
        files.append({QString::fromUtf8(name), texts});
    }
    QList<std::pair<std::string, AttributedString>> made;
    // Read from its file, a note's runs share no parts: far enough into it, runs are matched by value.
    made.append({"long note as read from its file", readRtfd(writeRtfd(longStoredNote(40)))});
    for (const auto &[name, text] : madeTexts())
        made.append({name, text});
    files.append({QStringLiteral("made texts"), made});
    return files;
}

QString goldenName(const QString &file) { return QStringLiteral("document-fill/") + Golden::slug(file); }

}  // namespace

TEST(DocumentFillGolden, FillingBuildsTheGoldenDocuments)
{
    for (const auto &[file, texts] : goldenTexts()) {
        Golden::Sections sections;
        for (const auto &[name, text] : texts) {
            QTextDocument document;
            DocumentBridge::setDocumentText(document, text);
            sections.add(QString::fromStdString(name), documentText(document));
            if (name != notANumberText) {
                EXPECT_EQ(DocumentBridge::attributedString(document), text) << name;
            }
        }
        Golden::expectFile(goldenName(file), sections.text());
    }
}

TEST(DocumentFillGolden, RandomTextsReadBackAsGiven)
{
    for (unsigned seed = 1; seed <= 60; ++seed) {
        const AttributedString text = RandomText::Generator(seed, {true, true}).text();
        QTextDocument document;
        DocumentBridge::setDocumentText(document, text);
        EXPECT_EQ(DocumentBridge::attributedString(document), text) << "random text " << seed;
    }
}

// Inserting into a document that already holds text, over a selection, and twice into one document.
TEST(DocumentFillGolden, InsertingBuildsTheGoldenDocuments)
{
    const AttributedString around = text({{QStringLiteral("before the insertion\nand after it"), body()}});
    QList<std::pair<std::string, AttributedString>> texts{{"golden note", NoteTextForms::display(goldenNote(), appearances().first().second).text}};
    for (const auto &[name, made] : madeTexts())
        texts.append({name, made});
    Golden::Sections sections;
    for (const auto &[name, text] : texts) {
        for (const auto &[from, to] : {std::pair{0, 0}, std::pair{7, 7}, std::pair{3, 25}, std::pair{21, 21}}) {
            QTextDocument document;
            DocumentBridge::setDocumentText(document, around);
            QTextCursor cursor(&document);
            cursor.setPosition(from);
            cursor.setPosition(to, QTextCursor::KeepAnchor);
            for (int times = 0; times < 2; ++times)
                DocumentBridge::insertText(cursor, text);
            sections.add(QStringLiteral("%1 at %2-%3").arg(QString::fromStdString(name)).arg(from).arg(to), documentText(document));
        }
    }
    Golden::expectFile(goldenName(QStringLiteral("insertions")), sections.text());
}

namespace {
// The document block by block, each format written out (not by its place in the document's table of
// formats), with the pictures it names.
QString documentByFormats(const QTextDocument &document)
{
    QString out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        out += QStringLiteral("block: %1 | separator %2\n").arg(formatText(block.blockFormat()), formatText(block.charFormat()));
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            out += QStringLiteral("  %1 at %2: %3").arg(Golden::quoted(fragment.text())).arg(fragment.position()).arg(formatText(fragment.charFormat()));
            if (fragment.charFormat().isImageFormat()) {
                const QImage picture = document.resource(QTextDocument::ImageResource, QUrl(fragment.charFormat().toImageFormat().name())).value<QImage>();
                out += QStringLiteral(", picture %1x%2").arg(picture.width()).arg(picture.height());
            }
            out += u'\n';
        }
    }
    return out;
}
}  // namespace

// A long note is put into its document a few paragraphs at a time: whatever the size of the pieces,
// the document is the one filling it at once builds (its formats may be numbered in another order).
TEST(DocumentFillGolden, FillingInPiecesBuildsTheDocumentFillingAtOnceBuilds)
{
    QList<std::pair<std::string, AttributedString>> texts;
    for (const auto &[file, golden] : goldenTexts())
        texts.append(golden);
    for (unsigned seed = 1; seed <= 60; ++seed)
        texts.append({"random text " + std::to_string(seed), RandomText::Generator(seed, {true, true}).text()});
    for (const auto &[name, text] : texts) {
        QTextDocument expected;
        DocumentBridge::setDocumentText(expected, text);
        const QString whole = documentByFormats(expected);
        for (const qsizetype piece : {1, 7, 200}) {
            QTextDocument actual;
            actual.setPlainText(QStringLiteral("what the document held before"));
            qsizetype at = 0;
            int calls = 0;
            do {
                at = DocumentBridge::appendParagraphs(actual, text, at, piece);
                ++calls;
            } while (at < text.length() && calls < 100000);
            EXPECT_TRUE(documentByFormats(actual) == whole) << name << " in pieces of " << piece;
        }
    }
}
