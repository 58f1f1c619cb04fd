/*
 * Checks readHtml and writeHtml on small pages whose outcome can be written out in full. Most
 * tests read a literal page, compare the whole string, then look up a word with find and inspect
 * the attributes at its location. The round-trip test starts from a StoredForm note instead,
 * writes it, checks pieces of the markup and reads it back. The tests share no state, so they can
 * run in any order.
 */
#include "Inkbay/RichText/Html.h"

#include "StoredForm.h"
#include "TableRows.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QFile>


#include <gtest/gtest.h>

using namespace Inkbay::RichText;

namespace {

// Finds the first occurrence only, so a word looked up here must not appear earlier in the text. A
// missing word gives a default Range and not a failure, which is why the tests compare the whole
// string before they rely on a location.
Range find(const AttributedString &s, const QString &text)
{
    const qsizetype at = s.string().indexOf(text);
    return at < 0 ? Range{} : Range{at, text.size()};
}

}  // namespace

TEST(Html, ReadsFormattingLinksAndDataImages)
{
    const QString png = QString::fromLatin1(StoredForm::pngBytes().toBase64());
    const QString html = QStringLiteral(
        "<html><body><p style=\"text-align:center\"><b>Bold</b> <i>italic</i> <span style=\"color:#ff0000\">red</span> "
        "<a href=\"https://example.org/a?b=1\">link</a></p><p>Image <img src=\"data:image/png;base64,%1\" width=\"40\"> end</p></body></html>")
                             .arg(png);
    const AttributedString s = readHtml(html);
    // The break between the two paragraphs becomes one line feed, the image one U+FFFC, and
    // nothing follows the last paragraph.
    EXPECT_EQ(s.string(), QString::fromUtf16(u"Bold italic red link\nImage \uFFFC end"));
    EXPECT_GE(s.attributesAt(0).font.value().weight, Font::Bold);
    EXPECT_TRUE(s.attributesAt(find(s, QStringLiteral("italic")).location).font.value().italic);
    EXPECT_EQ(s.attributesAt(find(s, QStringLiteral("red")).location).foregroundColor, Color::srgb(1, 0, 0));
    EXPECT_EQ(s.attributesAt(find(s, QStringLiteral("link")).location).link, QStringLiteral("https://example.org/a?b=1"));
    EXPECT_EQ(s.attributesAt(0).paragraphStyle->alignment, TextAlignment::Center);
    const Attributes image = s.attributesAt(find(s, QString(QChar(AttachmentCharacter))).location);
    ASSERT_TRUE(image.attachment);
    EXPECT_EQ(image.attachment->contents, StoredForm::pngBytes());
    // A data URL carries no file name, so this one has to come from the reader.
    EXPECT_EQ(image.attachment->fileName, QStringLiteral("image.png"));
    // The tag gives only a width of 40; the height of 20 is for the reader to work out.
    EXPECT_EQ(image.attachment->bounds, QRectF(0, 0, 40, 20));
}

TEST(Html, NeverLoadsFilesOrNetworkResources)
{
    QTemporaryDir temporary;
    // The file exists and holds the same picture that reads as an attachment when it comes as a
    // data URL. A missing file would prove nothing, since it could not be loaded anyway.
    const QString path = temporary.filePath(QStringLiteral("local.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(StoredForm::pngBytes());
    file.close();
    // One arg call fills every %1, so the same file is offered as a bare path, as a file URL and
    // as a style sheet.
    const QString html = QStringLiteral("<p>a<img src=\"%1\">b<img src=\"file://%1\">c<img src=\"https://example.invalid/x.png\">d"
                                        "<img src=\"data:image/png;base64,!!!\">e</p><link rel=\"stylesheet\" href=\"file://%1\">")
                             .arg(path);
    const AttributedString s = readHtml(html);
    // An image that is not loaded leaves nothing behind, not even U+FFFC, so the letters around
    // the five tags close up.
    EXPECT_EQ(s.string(), QStringLiteral("abcde"));
}

TEST(Html, WrittenHtmlReadsBack)
{
    const AttributedString note = StoredForm::note(true);
    const QString html = writeHtml(note);
    // Ampersand and quotes must be escaped inside the attribute: a bare quote would end the href
    // early. The link read back below has them unescaped again.
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"https://example.org/path?q=1&amp;r=&quot;x&quot;#frag\">")));
    EXPECT_TRUE(html.contains(QStringLiteral("{braces} \\ back\\slash")));
    EXPECT_TRUE(html.contains(QStringLiteral("data:image/png;base64,")));
    const AttributedString back = readHtml(html);
    EXPECT_EQ(back.string(), note.string());
    const Range heading = find(back, QStringLiteral("Heading one"));
    EXPECT_EQ(back.attributesAt(heading.location).font.value().pointSize, 23);
    EXPECT_EQ(back.attributesAt(heading.location).font.value().weight, Font::Bold);
    // The search is for the link's visible text, which is shorter than the address it leads to.
    const Range link = find(back, QStringLiteral("https://example.org/path"));
    EXPECT_EQ(back.attributesAt(link.location).link, QStringLiteral("https://example.org/path?q=1&r=\"x\"#frag"));
    const qsizetype image = back.string().indexOf(QChar(AttachmentCharacter));
    // Fatal, because an index of -1 is no location to ask attributes for.
    ASSERT_GE(image, 0);
    EXPECT_EQ(back.attributesAt(image).attachment->contents, StoredForm::pngBytes());
    // Markup in the text stays text.
    EXPECT_EQ(readHtml(writeHtml(AttributedString(QStringLiteral("<script>alert(1)</script> & co")))).string(),
              QStringLiteral("<script>alert(1)</script> & co"));
}

TEST(Html, ListItemsGetTheirMarkersAsText)
{
    const AttributedString s = readHtml(QStringLiteral(
        "<ul><li>one</li><li>two<ul><li>deep</li></ul></li></ul><ol><li>three</li><li>four</li></ol><p>after</p>"));
    // Each marker stands between two tabs whatever its depth: "deep" has one leading tab like its
    // parent, and only textLists tells that it is nested. The ordered list counts from 1 on its
    // own.
    EXPECT_EQ(s.string(), QStringLiteral("\t•\tone\n\t•\ttwo\n\t•\tdeep\n\t1.\tthree\n\t2.\tfour\nafter"));
    const Attributes deep = s.attributesAt(find(s, QStringLiteral("deep")).location);
    ASSERT_TRUE(deep.paragraphStyle);
    EXPECT_EQ(deep.paragraphStyle->textLists.size(), 2);
    const Attributes three = s.attributesAt(find(s, QStringLiteral("three")).location);
    EXPECT_EQ(three.paragraphStyle->textLists, (QList<TextList>{TextList{QStringLiteral("{decimal}."), 1, false}}));
    EXPECT_EQ(s.attributesAt(0).paragraphStyle->textLists, (QList<TextList>{TextList{QStringLiteral("{disc}"), 1, false}}));
    const Attributes after = s.attributesAt(find(s, QStringLiteral("after")).location);
    // Both forms of "no list" are accepted: no paragraph style, or one with no lists.
    EXPECT_TRUE(!after.paragraphStyle || after.paragraphStyle->textLists.isEmpty());
}

// Web pages size headings by tag, CSS pixels, keywords and relative units; each arrives as the point
// size a browser draws it at (a CSS pixel is 0.75 pt, unsized text 12 pt), so heading detection can
// compare it with the body text.
TEST(Html, WebPageFontSizesArriveAsPointSizes)
{
    // Worked examples: 1.5rem is 1.5 × 16 = 24 pixels, times 0.75 gives 18 points; 2em is twice
    // the unsized 12 points, so 24. In the h1 with 40px the given size replaces the tag's own,
    // giving 30.
    const struct {
        const char *html;
        double points;
    } cases[] = {
        {"<h1>Text</h1>", 24},
        {"<h2>Text</h2>", 18},
        {"<h3>Text</h3>", 13.5},
        {"<p>Text</p>", 12},
        {"<p style=\"font-size:32px\">Text</p>", 24},
        {"<p style=\"font-size: 18px\">Text</p>", 13.5},
        {"<h1 style=\"font-size:40px\">Text</h1>", 30},
        {"<p style=\"font-size:2em\">Text</p>", 24},
        {"<p style=\"font-size:1.5rem\">Text</p>", 18},
        {"<p style=\"font-size:150%\">Text</p>", 18},
        {"<p style=\"font-size:xx-large\">Text</p>", 24},
        {"<p style=\"font-size:x-large\">Text</p>", 18},
        {"<p style=\"font-size:small\">Text</p>", 9.75},
        {"<p style=\"font-size:20pt\">Text</p>", 20},
        {"<p><font size=\"6\">Text</font></p>", 24},
    };
    // A failed ASSERT inside the lambda returns from the lambda, not from the test body.
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.html);
        const AttributedString s = readHtml(QString::fromUtf8(c.html));
        ASSERT_EQ(s.string(), QStringLiteral("Text"));
        ASSERT_TRUE(s.attributesAt(0).font.has_value());
        EXPECT_DOUBLE_EQ(s.attributesAt(0).font->pointSize, c.points);
    });
    // A heading copied with its page: body text at the page's size, the heading twice as large.
    const AttributedString page = readHtml(QStringLiteral("<h1>Title</h1><p style=\"font-size:16px\">Body text of the page</p>"));
    EXPECT_DOUBLE_EQ(page.attributesAt(0).font->pointSize, 24);
    // The last character lies in the body paragraph: 16 pixels × 0.75 = 12 points, half of the
    // heading's 24.
    EXPECT_DOUBLE_EQ(page.attributesAt(page.length() - 1).font->pointSize, 12);
}
