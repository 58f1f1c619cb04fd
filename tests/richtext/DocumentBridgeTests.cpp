#include "Inkbay/RichText/DocumentBridge.h"

#include "StoredForm.h"

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>


#include <gtest/gtest.h>

using namespace Inkbay::RichText;

namespace {

ParagraphStyle styleWith(int n)
{
    ParagraphStyle style;
    style.paragraphSpacing = n;
    return style;
}

AttributedString throughDocument(const AttributedString &text)
{
    QTextDocument document;
    DocumentBridge::setDocumentText(document, text);
    return DocumentBridge::attributedString(document);
}

}  // namespace

TEST(DocumentBridge, StoredFormNoteSurvivesADocument)
{
    const AttributedString note = StoredForm::note(true);
    QTextDocument document;
    DocumentBridge::setDocumentText(document, note);
    EXPECT_EQ(document.toPlainText(), note.string());
    EXPECT_EQ(DocumentBridge::attributedString(document), note);
    // The picture is there for drawing, decoded from the attachment's bytes.
    const qsizetype at = note.string().indexOf(QChar(AttachmentCharacter));
    QTextCursor cursor(&document);
    cursor.setPosition(int(at) + 1);
    ASSERT_TRUE(cursor.charFormat().isImageFormat());
    const QString name = cursor.charFormat().toImageFormat().name();
    EXPECT_TRUE(document.resource(QTextDocument::ImageResource, QUrl(name)).isValid());
    EXPECT_EQ(cursor.charFormat().toImageFormat().width(), 120);
    // A slice of the document.
    EXPECT_EQ(DocumentBridge::attributedString(document, 5, 30), note.substring(Range{5, 25}));
}

TEST(DocumentBridge, EveryAttributeAndDisplayKeySurvives)
{
    for (auto [name, changed] : StoredForm::attributeVariants()) {
        SCOPED_TRACE(name);
        const AttributedString s = StoredForm::withChangedParagraph(changed);
        EXPECT_EQ(throughDocument(s), s);
    }
    AttributedString s(QStringLiteral("code and more"));
    s.setDisplayAttribute(Range{0, 4}, QStringLiteral("InkbayCodeBlock"), true);
    s.setDisplayAttribute(Range{0, 8}, QStringLiteral("InkbayOriginalFont"), QVariant::fromValue(Font::system(15, Font::Bold)));
    s.setDisplayAttribute(Range{5, 8}, QStringLiteral("InkbayOriginalKern"), QStringLiteral("InkbayAbsentAttribute"));
    EXPECT_EQ(throughDocument(s), s);
    const int property = DocumentBridge::displayKeyProperty(QStringLiteral("InkbayCodeBlock"));
    EXPECT_GE(property, QTextFormat::UserProperty + 16);
    EXPECT_EQ(DocumentBridge::displayKeyProperty(QStringLiteral("InkbayCodeBlock")), property);
    EXPECT_EQ(DocumentBridge::displayKeyForProperty(property), QStringLiteral("InkbayCodeBlock"));
    // A property past the display keys that no key was registered for is no display key.
    QTextCharFormat stray = DocumentBridge::charFormat(s.attributesAt(0));
    stray.setProperty(QTextFormat::UserProperty + 16 + 5000, true);
    EXPECT_EQ(DocumentBridge::attributes(stray, QTextBlockFormat()), s.attributesAt(0));
    EXPECT_EQ(DocumentBridge::charFormat(s.attributesAt(0)).property(property), QVariant(true));
}

TEST(DocumentBridge, EditsMadeInQtWin)
{
    const AttributedString note = StoredForm::note(false);
    QTextDocument document;
    DocumentBridge::setDocumentText(document, note);
    const qsizetype body = note.string().indexOf(QStringLiteral("Body"));
    QTextCursor cursor(&document);
    cursor.setPosition(int(body));
    cursor.setPosition(int(body) + 4, QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.mergeCharFormat(bold);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    centred.setBottomMargin(7);
    cursor.mergeBlockFormat(centred);

    const AttributedString edited = DocumentBridge::attributedString(document);
    const Attributes word = edited.attributesAt(body);
    EXPECT_EQ(word.font, Font::system(15, Font::Bold));  // still the system family, now bold
    EXPECT_EQ(word.foregroundColor, StoredForm::labelColor());
    ASSERT_TRUE(word.paragraphStyle);
    EXPECT_EQ(word.paragraphStyle->alignment, TextAlignment::Center);
    EXPECT_EQ(word.paragraphStyle->paragraphSpacing, 7);
    EXPECT_EQ(edited.attributesAt(body + 5).font, Font::system(15));
    // Typing plain text in Qt gives text without our attributes.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral(" typed"), QTextCharFormat());
    const AttributedString typed = DocumentBridge::attributedString(document);
    EXPECT_TRUE(typed.attributesAt(typed.length() - 1).isEmpty() || !typed.attributesAt(typed.length() - 1).font);
}

TEST(DocumentBridge, InsertingReplacesTheSelection)
{
    QTextDocument document;
    DocumentBridge::setDocumentText(document, AttributedString(QStringLiteral("one two three")));
    QTextCursor cursor(&document);
    cursor.setPosition(4);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    AttributedString inserted(QStringLiteral("2\nlines"));
    inserted.setLink(Range{0, 1}, QStringLiteral("https://example.org"));
    DocumentBridge::insertText(cursor, inserted);
    const AttributedString result = DocumentBridge::attributedString(document);
    EXPECT_EQ(result.string(), QStringLiteral("one 2\nlines three"));
    EXPECT_EQ(result.attributesAt(4).link, QStringLiteral("https://example.org"));
    EXPECT_FALSE(result.attributesAt(6).link);
}

TEST(DocumentBridge, ParagraphEndsAndCharactersQtTakesForItselfComeBackAsTheyWere)
{
    const char16_t *texts[] = {u"a\rb", u"a\r\nb", u"a\nb", u"a\u2029b", u"a\u2028b", u"a\uFDD0b\uFDD1\uFDD1c", u"\r\r\n\n\u2029", u"end\r",
                               u"\uFDD0", u"a\uFFFDb"};
    for (const char16_t *text : texts) {
        const QString string = QString::fromUtf16(text);
        SCOPED_TRACE(string.toStdString());
        AttributedString s(string, StoredForm::body());
        // Each paragraph a style of its own.
        for (qsizetype at = 0, n = 0; at < s.length(); ++n) {
            const Range paragraph = s.paragraphRange(Range{at, 0});
            s.setParagraphStyle(paragraph, styleWith(n));
            at = paragraph.end();
        }
        QTextDocument document;
        DocumentBridge::setDocumentText(document, s);
        EXPECT_EQ(DocumentBridge::attributedString(document), s);
    }
}

TEST(DocumentBridge, RepeatedAttributeSetsShareOneFormatThatIsTheirOwn)
{
    // Attribute sets that differ in one field each, repeated over many runs and paragraphs: every
    // run must get exactly the format of its own attributes, whichever run built it first.
    QList<Attributes> sets;
    for (auto [name, changed] : StoredForm::attributeVariants())
        sets.append(changed);
    sets.append(StoredForm::body());
    Attributes shown = StoredForm::body();
    shown.display.insert(QStringLiteral("InkbayCodeBlock"), true);
    sets.append(shown);
    shown.display.insert(QStringLiteral("InkbayCodeBlock"), false);
    sets.append(shown);
    // Sets that look alike at a glance: names and values of one length and the same first and middle
    // letters, numbers, and saved values of our own types.
    const QList<std::pair<QString, QVariant>> lookalikes = {
        {QStringLiteral("Inkbay_one"), true},           {QStringLiteral("Inkbay_two"), true},
        {QStringLiteral("InkbayValue"), QStringLiteral("ab1")}, {QStringLiteral("InkbayValue"), QStringLiteral("ab2")},
        {QStringLiteral("InkbayValue"), 1},             {QStringLiteral("InkbayValue"), 2},
        {QStringLiteral("InkbayValue"), QVariant::fromValue(styleWith(1))}, {QStringLiteral("InkbayValue"), QVariant::fromValue(styleWith(2))}};
    for (const auto &[key, value] : lookalikes) {
        Attributes a = StoredForm::body();
        a.display.insert(key, value);
        sets.append(a);
    }
    for (const QString &family : {QStringLiteral("Abcde"), QStringLiteral("Abcdf")}) {
        Attributes a = StoredForm::body();
        a.font = Font{family, 13, Font::Regular, false};
        sets.append(a);
    }
    // Links that differ in their address alone, and in display texts that carry it: each must get
    // its own address, whichever link of its shape came first.
    for (const QString &address : {QStringLiteral("https://example.org/a"), QStringLiteral("https://example.org/b"), QString(), QStringLiteral("mailto:a@b.c")}) {
        Attributes a = StoredForm::body();
        a.link = address;
        sets.append(a);
        a.display.insert(QStringLiteral("InkbayLinkToolTip"), address);
        sets.append(a);
        a.display.insert(QStringLiteral("InkbayValue"), 1);
        sets.append(a);
        a.display.insert(QStringLiteral("InkbayValue"), address.size());
        sets.append(a);
    }
    Attributes pictured = StoredForm::body();
    pictured.attachment = StoredForm::note(true).attributesAt(StoredForm::note(true).string().indexOf(QChar(AttachmentCharacter))).attachment;
    sets.append(pictured);

    struct Case {
        const char *name;
        int stride;  // how far to step through the sets from one run to the next
        QString separator;
    };
    const Case cases[] = {{"neighbours", 1, QStringLiteral("\n")}, {"far apart", 7, QStringLiteral("\n")},
                          {"carriage returns", 3, QStringLiteral("\r")}, {"CR LF", 5, QStringLiteral("\r\n")},
                          {"paragraph separators", 2, QString(QChar(0x2029))}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AttributedString s;
        qsizetype next = 0;
        for (int paragraph = 0; paragraph < 40; ++paragraph) {
            for (int run = 0; run < 3; ++run) {
                const Attributes &a = sets.at(next % sets.size());
                next += c.stride;
                s.append(a.attachment ? QString(QChar(AttachmentCharacter)) : QStringLiteral("w%1 ").arg(paragraph), a);
            }
            // The separator's own attributes differ from the text before it now and then.
            for (const QChar ch : c.separator)
                s.append(QString(ch), sets.at((next + ch.unicode()) % sets.size()));
        }
        // A paragraph has one style (the document keeps it on the block): a few styles in turn.
        for (qsizetype at = 0, n = 0; at < s.length(); ++n) {
            const Range paragraph = s.paragraphRange(Range{at, 0});
            s.setParagraphStyle(paragraph, styleWith(int(n % 3)));
            at = paragraph.end();
        }
        QTextDocument document;
        DocumentBridge::setDocumentText(document, s);
        EXPECT_EQ(DocumentBridge::attributedString(document), s);
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            // Where the block starts in the text: a two-character end is one block separator.
            const qsizetype start = block.position() + block.blockNumber() * (c.separator.size() - 1);
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                EXPECT_EQ(fragment.charFormat(), DocumentBridge::charFormat(s.attributesAt(start + fragment.position() - block.position())))
                    << "at " << fragment.position();
            }
            if (start < s.length()) {
                // The style's format, and besides it the direction the paragraph's text gives.
                const std::optional<ParagraphStyle> style = s.attributesAt(start).paragraphStyle.toOptional();
                const QTextBlockFormat actual = block.blockFormat();
                const QMap<int, QVariant> expected = DocumentBridge::blockFormat(style).properties();
                for (auto it = expected.cbegin(); it != expected.cend(); ++it)
                    EXPECT_EQ(actual.property(it.key()), it.value()) << "property " << it.key();
                EXPECT_EQ(actual.properties().size(), expected.size() + 2);
                EXPECT_EQ(DocumentBridge::paragraphStyle(actual), style);
            }
            if (block.position() > 0 && c.separator == QStringLiteral("\n")) {
                EXPECT_EQ(block.charFormat(), DocumentBridge::charFormat(s.attributesAt(start - 1)));
            }
        }
    }
}

// A paragraph whose style leaves its direction to its text gets, as the document is filled or edited,
// the direction Qt's own rule gives that text (its first strongly directed character), set on the
// block so that laying it out never searches the text for it again; it still reads back as a
// paragraph of no direction of its own. A paragraph that sets its direction keeps it.
// The layout hashes and compares a format whole wherever it meets it (each piece of a long paragraph
// drawn in other colours makes one afresh): a link's address, which may be most of a pasted item,
// weighs in its format once.
TEST(DocumentBridge, ALinkFormatCarriesItsAddressOnce)
{
    const auto characters = [](const QTextFormat &format) {
        qsizetype n = 0;
        const QMap<int, QVariant> properties = format.properties();
        for (const QVariant &value : properties) {
            if (value.typeId() == QMetaType::QString)
                n += value.toString().size();
        }
        return n;
    };
    const qsizetype unlinked = characters(DocumentBridge::charFormat(StoredForm::body()));
    for (const QString &address : {QString(), QStringLiteral("https://example.org/a"), QStringLiteral("https://example.com/") + QString(250'000, u'a')}) {
        SCOPED_TRACE(address.left(40).toStdString());
        Attributes a = StoredForm::body();
        a.link = address;
        const QTextCharFormat format = DocumentBridge::charFormat(a);
        EXPECT_EQ(characters(format), unlinked + address.size());
        EXPECT_EQ(DocumentBridge::attributes(format, QTextBlockFormat()).link, a.link);
        // As the document keeps it.
        QTextDocument document;
        DocumentBridge::setDocumentText(document, AttributedString(QStringLiteral("linked"), a));
        EXPECT_EQ(characters(document.begin().begin().fragment().charFormat()), unlinked + address.size());
        EXPECT_EQ(DocumentBridge::attributedString(document).attributesAt(0).link, a.link);
    }
}

TEST(DocumentBridge, ParagraphsLeftToTheirTextCarryTheDirectionTheTextGives)
{
    ParagraphStyle rightToLeft;
    rightToLeft.baseWritingDirection = WritingDirection::RightToLeft;
    Attributes explicitStyle;
    explicitStyle.paragraphStyle = rightToLeft;
    Attributes natural;
    natural.paragraphStyle = styleWith(4);
    AttributedString text;
    text.append(AttributedString(QStringLiteral("Plain words\n"), natural));
    text.append(AttributedString(QStringLiteral("1. \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD\n"), natural));  // digits, then Hebrew
    text.append(AttributedString(QStringLiteral("2024 \u2022 \U0001D400\n")));                                     // digits, then a letter past U+FFFF
    text.append(AttributedString(QStringLiteral("\u0645\u0631\u062D\u0628\u0627\n"), Attributes{}));           // Arabic, no style at all
    text.append(AttributedString(QStringLiteral("123\n")));                                                       // no letter at all
    text.append(AttributedString(QStringLiteral("English in a right-to-left paragraph\n"), explicitStyle));
    text.append(AttributedString(QStringLiteral("\n")));
    QTextDocument document;
    DocumentBridge::setDocumentText(document, text);
    const Qt::LayoutDirection expected[] = {Qt::LeftToRight, Qt::RightToLeft, Qt::LeftToRight, Qt::RightToLeft,
                                            Qt::LeftToRight, Qt::RightToLeft, Qt::LeftToRight, Qt::LeftToRight};
    ASSERT_EQ(document.blockCount(), 8);
    int index = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next(), ++index) {
        SCOPED_TRACE(index);
        EXPECT_TRUE(block.blockFormat().hasProperty(QTextFormat::LayoutDirection)) << "known, not searched for";
        EXPECT_EQ(block.textDirection(), expected[index]);
    }
    EXPECT_EQ(DocumentBridge::attributedString(document), text);

    // An edit that puts another script first turns its paragraph, and only a paragraph left to its text.
    QTextCursor cursor(document.findBlockByNumber(0));
    cursor.insertText(QStringLiteral("\u05D0 "));
    QTextCursor explicitParagraph(document.findBlockByNumber(5));
    explicitParagraph.insertText(QStringLiteral("x"));
    DocumentBridge::settleDirections(document, 0, document.characterCount());
    EXPECT_EQ(document.findBlockByNumber(0).textDirection(), Qt::RightToLeft);
    EXPECT_EQ(document.findBlockByNumber(5).textDirection(), Qt::RightToLeft);
    AttributedString edited = text;
    edited.replaceCharacters(Range{0, 0}, AttributedString(QStringLiteral("\u05D0 "), natural));
    const qsizetype sixth = edited.string().indexOf(QStringLiteral("English"));
    edited.replaceCharacters(Range{sixth, 0}, AttributedString(QStringLiteral("x"), explicitStyle));
    EXPECT_EQ(DocumentBridge::attributedString(document), edited);
}
