// Filling a document through the bridge builds exactly the document the earlier filling built: the
// earlier filling is kept in DocumentFillBefore.h, and both fill documents from the same texts (the
// display forms the editor shows, and texts made to meet every shortcut the filling takes).

#include "DocumentFillBefore.h"
#include "GoldenNote.h"

#include "../../bench/BenchImages.h"
#include "../richtext/RandomText.h"

#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/Library/LegacyImageNormalization.h"
#include "Inkbay/RichText/DocumentBridge.h"
#include "Inkbay/RichText/Rtfd.h"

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

std::string formatText(const QTextFormat &format)
{
    QString out;
    const auto properties = format.properties();
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        out += QStringLiteral("%1=%2; ").arg(it.key()).arg(it.value().toString());
    return out.toStdString();
}

// Formats holding a number that is not one never compare equal, not even to themselves: those are
// compared by what they print.
bool sameFormat(const QTextFormat &a, const QTextFormat &b)
{
    if (a == b)
        return true;
    bool notANumber = false;
    const auto properties = a.properties();
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        notANumber = notANumber || (it.value().typeId() == QMetaType::Double && std::isnan(it.value().toDouble()));
    return notANumber && formatText(a) == formatText(b);
}

// Where two documents differ first: block by block, their formats, fragment by fragment (text and
// format), the picture of every image, and the formats each document holds. Empty when they agree.
// Without `sameIndexes`, formats may sit at other places of the documents' format tables.
std::string firstDifference(const QTextDocument &actual, const QTextDocument &expected, bool sameIndexes = true)
{
    if (actual.blockCount() != expected.blockCount())
        return "block count " + std::to_string(actual.blockCount()) + " against " + std::to_string(expected.blockCount());
    for (QTextBlock a = actual.begin(), e = expected.begin(); a.isValid() && e.isValid(); a = a.next(), e = e.next()) {
        const std::string where = "block " + std::to_string(a.blockNumber()) + ": ";
        if (!sameFormat(a.blockFormat(), e.blockFormat()))
            return where + "block format " + formatText(a.blockFormat()) + " against " + formatText(e.blockFormat());
        if (!sameFormat(a.charFormat(), e.charFormat()))
            return where + "separator format " + formatText(a.charFormat()) + " against " + formatText(e.charFormat());
        if (sameIndexes && (a.blockFormatIndex() != e.blockFormatIndex() || a.charFormatIndex() != e.charFormatIndex()))
            return where + "format indexes";
        auto ai = a.begin();
        auto ei = e.begin();
        for (; !ai.atEnd() && !ei.atEnd(); ++ai, ++ei) {
            const QTextFragment af = ai.fragment();
            const QTextFragment ef = ei.fragment();
            if (af.text() != ef.text() || af.position() != ef.position())
                return where + "fragment \"" + af.text().toStdString() + "\" against \"" + ef.text().toStdString() + "\"";
            if (!sameFormat(af.charFormat(), ef.charFormat()) || (sameIndexes && af.charFormatIndex() != ef.charFormatIndex()))
                return where + "fragment \"" + af.text().toStdString() + "\": " + formatText(af.charFormat()) + " against "
                       + formatText(ef.charFormat());
            if (af.charFormat().isImageFormat()) {
                const QUrl name(af.charFormat().toImageFormat().name());
                const QVariant ar = actual.resource(QTextDocument::ImageResource, name);
                const QVariant er = expected.resource(QTextDocument::ImageResource, name);
                if (ar.isValid() != er.isValid() || ar.value<QImage>() != er.value<QImage>())
                    return where + "picture of " + name.toString().toStdString();
            }
        }
        if (!ai.atEnd() || !ei.atEnd())
            return where + "fragment count";
    }
    if (!sameIndexes)
        return actual.toRawText() == expected.toRawText() ? std::string() : "raw text";
    const QList<QTextFormat> actualFormats = actual.allFormats();
    const QList<QTextFormat> expectedFormats = expected.allFormats();
    if (actualFormats.size() != expectedFormats.size())
        return "the number of formats the documents hold";
    for (qsizetype i = 0; i < actualFormats.size(); ++i) {
        if (!sameFormat(actualFormats.at(i), expectedFormats.at(i)))
            return "format " + std::to_string(i) + " the documents hold";
    }
    if (actual.toRawText() != expected.toRawText())
        return "raw text";
    return {};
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

// Every text the editor may fill a document with: the display forms of the notes, and the texts
// made to meet the shortcuts as they are.
QList<std::pair<std::string, AttributedString>> texts()
{
    QList<std::pair<std::string, AttributedString>> result;
    const QList<std::pair<const char *, AttributedString>> stored = {{"golden note", goldenNote()}, {"long note", longStoredNote(12)}};
    for (const auto &[name, note] : stored) {
        for (const auto &[look, a] : appearances())
            result.append({std::string(name) + ", " + look, NoteTextForms::display(note, a).text});
    }
    // Read from its file, a note's runs share no parts: far enough into it, runs are matched by value.
    result.append({"long note as read from its file", readRtfd(writeRtfd(longStoredNote(120)))});
    for (const auto &[name, made] : madeTexts())
        result.append({name, made});
    for (unsigned seed = 1; seed <= 60; ++seed)
        result.append({"random text " + std::to_string(seed), RandomText::Generator(seed, {true, true}).text()});
    return result;
}

}  // namespace

TEST(DocumentFillEquivalence, FillingBuildsTheDocumentTheEarlierFillingBuilt)
{
    for (const auto &[name, text] : texts()) {
        QTextDocument expected;
        FillBefore::setDocumentText(expected, text);
        QTextDocument actual;
        DocumentBridge::setDocumentText(actual, text);
        const std::string difference = firstDifference(actual, expected);
        EXPECT_TRUE(difference.empty()) << name << ": " << difference;
        if (name != notANumberText) {
            EXPECT_EQ(DocumentBridge::attributedString(actual), text) << name;
        }
    }
}

// Inserting into a document that already holds text, over a selection, and twice into one document.
TEST(DocumentFillEquivalence, InsertingBuildsWhatTheEarlierInsertionBuilt)
{
    const AttributedString around = text({{QStringLiteral("before the insertion\nand after it"), body()}});
    for (const auto &[name, text] : texts()) {
        for (const auto &[from, to] : {std::pair{0, 0}, std::pair{7, 7}, std::pair{3, 25}, std::pair{21, 21}}) {
            QTextDocument expected;
            QTextDocument actual;
            for (auto [document, before] : {std::pair{&expected, true}, std::pair{&actual, false}}) {
                DocumentBridge::setDocumentText(*document, around);
                QTextCursor cursor(document);
                cursor.setPosition(from);
                cursor.setPosition(to, QTextCursor::KeepAnchor);
                for (int times = 0; times < 2; ++times) {
                    if (before)
                        FillBefore::insertText(cursor, text);
                    else
                        DocumentBridge::insertText(cursor, text);
                }
            }
            const std::string difference = firstDifference(actual, expected);
            EXPECT_TRUE(difference.empty()) << name << " at " << from << "-" << to << ": " << difference;
        }
    }
}

// A long note is put into its document a few paragraphs at a time: whatever the size of the pieces,
// the document is the one filling it at once builds (its formats may be numbered in another order).
TEST(DocumentFillEquivalence, FillingInPiecesBuildsTheDocumentFillingAtOnceBuilds)
{
    for (const auto &[name, text] : texts()) {
        QTextDocument expected;
        DocumentBridge::setDocumentText(expected, text);
        for (const qsizetype piece : {1, 7, 200}) {
            QTextDocument actual;
            actual.setPlainText(QStringLiteral("what the document held before"));
            qsizetype at = 0;
            int calls = 0;
            do {
                at = DocumentBridge::appendParagraphs(actual, text, at, piece);
                ++calls;
            } while (at < text.length() && calls < 100000);
            const std::string difference = firstDifference(actual, expected, false);
            EXPECT_TRUE(difference.empty()) << name << " in pieces of " << piece << ": " << difference;
        }
    }
}
