/*
 * Checks what a note becomes in each export: Markdown, plain text, rich text and the XML of a Word
 * document. The tests build stored content with the helpers of NoteContent, run one exporter
 * function and compare exact strings or bytes. Images take a longer path: the identifier in the
 * attachment's file name selects an original from a map, with the display copy as the fallback,
 * and the chosen bytes are then named by their position in the note. The Markdown, plain text and
 * rich text outputs all use those names, while Word has its own naming.
 */
#include "NoteContent.h"

#include "Inkbay/Export/NoteExporter.h"
#include "Inkbay/Export/WordDocument.h"
#include "Inkbay/Platform/Bytes.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace Inkbay;
using namespace ExportTest;
using RichText::AttributedString;

namespace {

// Without a map of originals, images fall back to the copies inside the note.
QString md(const AttributedString &content, const QMap<QString, QByteArray> &originals = {})
{
    return NoteExporter::markdown(content, originals);
}

QString plain(const AttributedString &content, const QMap<QString, QByteArray> &originals = {})
{
    return NoteExporter::plainText(content, originals);
}

}  // namespace

TEST(NoteExportFormat, CasesRawValuesExtensionsAndTitles)
{
    const auto all = NoteExportFormats::all();
    // Stops the test on another count, because the loop below indexes the list up to 3. The order
    // of the formats matters too, as the expected lists are matched by position.
    ASSERT_EQ(all.size(), 4);
    const QStringList raw{QStringLiteral("markdown"), QStringLiteral("plainText"), QStringLiteral("richText"), QStringLiteral("word")};
    const QStringList extensions{QStringLiteral("md"), QStringLiteral("txt"), QStringLiteral("rtfd"), QStringLiteral("docx")};
    const QStringList titles{QStringLiteral("Markdown"), QStringLiteral("Plain Text"), QStringLiteral("Rich Text"),
                             QStringLiteral("Word Document")};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(NoteExportFormats::rawValue(all[i]), raw[i]);
        EXPECT_EQ(NoteExportFormats::fromRawValue(raw[i]), all[i]);
        EXPECT_EQ(NoteExportFormats::fileExtension(all[i]), extensions[i]);
        EXPECT_EQ(NoteExportFormats::title(all[i]), titles[i]);
        EXPECT_FALSE(NoteExportFormats::contentType(all[i]).isEmpty());
    }
    // Raw values are matched with their case: "Markdown" is the title, "markdown" the raw value.
    EXPECT_FALSE(NoteExportFormats::fromRawValue(QStringLiteral("Markdown")).has_value());
    EXPECT_FALSE(NoteExportFormats::fromRawValue(QString()).has_value());
    EXPECT_EQ(NoteExportFormats::contentType(NoteExportFormat::word),
              QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"));
    EXPECT_EQ(NoteExportFormats::contentType(NoteExportFormat::plainText), QStringLiteral("text/plain"));
}

TEST(NoteExportMarkdown, EmptyNoteGivesEmptyFiles)
{
    // An empty note gets no final line feed, although Markdown for any of the other notes here
    // ends with one.
    EXPECT_EQ(md(AttributedString()), QString());
    EXPECT_EQ(plain(AttributedString()), QString());
    EXPECT_EQ(NoteExporter::markdown(ExportedNote{}), QString());
    EXPECT_EQ(NoteExporter::plainText(ExportedNote{}), QString());
}

TEST(NoteExportMarkdown, ListMarkersBecomeMarkdownAndLinesAreJoinedByOneLineFeed)
{
    const auto content = Builder()
                             .add(QStringLiteral("Shopping\n• milk\n☑ bread\n☐ eggs\n\t• nested\n2. numbered\n\nlast"))
                             .build();
    // Only a marker at the very start of a line is translated. The tabbed bullet keeps its tab and
    // its "•", the numbered line needs no change, and the blank line stays blank.
    EXPECT_EQ(md(content), QStringLiteral("Shopping\n- milk\n- [x] bread\n- [ ] eggs\n\t• nested\n2. numbered\n\nlast\n"));
    // Plain text keeps everything as stored and adds no final line feed.
    EXPECT_EQ(plain(content), content.string());
}

TEST(NoteExportMarkdown, EmphasisUnderlineAndLinks)
{
    const auto content = Builder()
                             .add(QStringLiteral("a "))
                             .add(QStringLiteral("bold"), bold())
                             .add(QStringLiteral(" "))
                             .add(QStringLiteral("slanted"), italic())
                             .add(QStringLiteral(" "))
                             .add(QStringLiteral("both"), boldItalic())
                             .add(QStringLiteral(" "))
                             .add(QStringLiteral("under"), underlined())
                             .add(QStringLiteral(" "))
                             .add(QStringLiteral("site"), [] {
                                 // The link is bold as well, yet the expected result has no
                                 // asterisks around or inside it: a linked run is written as a
                                 // link without emphasis.
                                 auto a = linked(QStringLiteral("https://example.com/a?b=c"));
                                 a.font = RichText::Font::system(15, RichText::Font::Bold);
                                 return a;
                             }())
                             .build();
    // The spaces between the runs carry body attributes, so they stay outside the markers;
    // Markdown does not accept "**bold **" as emphasis.
    EXPECT_EQ(md(content),
              QStringLiteral("a **bold** *slanted* ***both*** <u>under</u> [site](https://example.com/a?b=c)\n"));
}

TEST(NoteExportMarkdown, SpecialCharactersAreEscapedInMarkdownOnly)
{
    const auto content = Builder().add(QStringLiteral("2*3 = a_b [x] c\\d")).build();
    // The star, the underscore, both brackets and the backslash each get a backslash in front, so
    // "c\d" turns into "c\\d". The equals sign is left alone.
    EXPECT_EQ(md(content), QStringLiteral("2\\*3 = a\\_b \\[x\\] c\\\\d\n"));
    EXPECT_EQ(plain(content), QStringLiteral("2*3 = a_b [x] c\\d"));
}

TEST(NoteExportMarkdown, HeadingLevelsByFontSizeRatio)
{
    struct Case {
        double size;
        double body;
        const char *expected;
    };
    // The ratio of size to body decides. 20 / 14 = 1.43 is level one and so is 1.42, but 1.41 is
    // level two. 17 / 14 = 1.21 is level two, while 17 / 15 = 1.13 is level three. 15 / 14 = 1.071
    // still counts as level three, but 14.9 / 14 = 1.064 is body text. The pairs close to a limit
    // guard against moving it.
    const Case cases[] = {
        {20, 14, "# T"},   {17, 14, "## T"},  {15, 14, "### T"}, {14.9, 14, "T"},
        {1.42, 1, "# T"},  {1.41, 1, "## T"}, {1.06, 1, "T"},     {2, 0.5, "# T"},
        // The stored form's own sizes on its 15 pt body.
        {23, 15, "# T"},   {19, 15, "## T"},  {17, 15, "### T"}, {15, 15, "T"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NoteExporter::markdownBlock(QStringLiteral("T"), sized(c.size), c.body), QString::fromUtf8(c.expected))
            << c.size << " on " << c.body;
    // Empty text stays empty even at a heading size, so a large blank line does not produce a lone
    // "#".
    EXPECT_EQ(NoteExporter::markdownBlock(QString(), sized(40), 15), QString());
    // Attributes without a font have no size to compare, and the text counts as body.
    EXPECT_EQ(NoteExporter::markdownBlock(QStringLiteral("T"), RichText::Attributes{}, 15), QStringLiteral("T"));
}

TEST(NoteExportMarkdown, StoredHeadingsKeepTheirLevelsWhateverTheNoteTypography)
{
    const auto content = Builder()
                             .add(QStringLiteral("Title"), heading(23))
                             .add(QStringLiteral("\n"))
                             .add(QStringLiteral("Section"), heading(19))
                             .add(QStringLiteral("\n"))
                             .add(QStringLiteral("Sub"), heading(17))
                             .add(QStringLiteral("\nBody text\n"))
                             .add(QStringLiteral("• item"), bold())
                             .build();
    // The ratios to the 15 point body are 1.53, 1.27 and 1.13, which gives levels one to three.
    // Bold in a heading keeps its asterisks next to the "#". The bold list line starts with the
    // asterisks, so its bullet is not turned into "- ".
    EXPECT_EQ(md(content), QStringLiteral("# **Title**\n## **Section**\n### **Sub**\nBody text\n**• item**\n"));
}

TEST(NoteExportMarkdown, CodeParagraphsShareOneFenceAndKeepTheirCharacters)
{
    const auto content = Builder()
                             .add(QStringLiteral("Run this:\n"))
                             .add(QStringLiteral("let a = b * c_d\n\nprint(a) // [done]\n"), code())
                             .add(QStringLiteral("after\n"))
                             .add(QStringLiteral("x = ```\n"), code())
                             .build();
    // Adjacent code paragraphs share one fence, with the blank line kept inside it, and their
    // stars, underscores and brackets are not escaped. The second block contains three backticks
    // itself, so its fence grows to four; a fence of three could be closed by the content.
    EXPECT_EQ(md(content), QStringLiteral("Run this:\n```\nlet a = b * c_d\n\nprint(a) // [done]\n```\nafter\n````\nx = ```\n````\n"));

    RichText::Attributes almost = code();
    // The marker is compared with a small tolerance. A blue of 0.725 against 0.719 is outside it,
    // and an alpha of 0.5 makes the colour a visible highlight. Both texts count as ordinary,
    // which the escaped star shows.
    almost.backgroundColor->blue = 0.725;  // off by 0.006
    RichText::Attributes visible = code();
    visible.backgroundColor->alpha = 0.5;
    for (const auto &attributes : {almost, visible})
        EXPECT_EQ(md(Builder().add(QStringLiteral("a*b"), attributes).build()), QStringLiteral("a\\*b\n"));
    RichText::Attributes rounded = code();
    // These components differ from the marker by at most 0.00135 (0.719 against 0.71765) and are
    // still recognised, so a colour that lost some precision in storage keeps its meaning.
    rounded.backgroundColor = RichText::Color::genericRgb(0.13725, 0.29019, 0.71765, 0);
    EXPECT_EQ(md(Builder().add(QStringLiteral("a*b"), rounded).build()), QStringLiteral("```\na*b\n```\n"));
}

TEST(NoteExportImages, NamedInDocumentOrderWithOriginalsAndWebFriendlyBytes)
{
    // Display copy and originals differ in size, so the dimensions of an exported image tell which
    // source it came from.
    const QByteArray display = pngImage(4, 4);
    const QByteArray originalJpeg = jpegImage(40, 30);
    const QByteArray originalTiff = tiffImage(20, 10);
    // Makes sure that the source is not a PNG already; otherwise the conversion checked below
    // would prove nothing.
    ASSERT_FALSE(originalTiff.startsWith("\x89PNG"));
    RichText::Attachment reference;  // a reference without file contents is not an image
    reference.fileName = QStringLiteral("missing.png");

    const auto content = Builder()
                             .add(QStringLiteral("A "))
                             .add(imageAttachment(QStringLiteral("ID-1"), display))
                             .add(QStringLiteral(" B "))
                             .add(AttributedString::fromAttachment(reference, body()))
                             .add(QStringLiteral(" C "))
                             .add(imageAttachment(QStringLiteral("ID-2"), display))
                             .add(imageAttachment(QStringLiteral("ID-2"), display))  // the same image twice, side by side
                             .add(QStringLiteral(" D"))
                             .build();
    const QMap<QString, QByteArray> originals{{QStringLiteral("ID-1"), originalJpeg}, {QStringLiteral("ID-2"), originalTiff}};

    const auto images = NoteExporter::attachments(content, originals);
    // Three, not four: the reference without contents is skipped and uses up no number, so the
    // image after it is image-2.
    ASSERT_EQ(images.size(), 3);
    EXPECT_EQ(images[0].filename, QStringLiteral("image-1.jpg"));
    EXPECT_EQ(images[0].mimeType, QStringLiteral("image/jpeg"));
    // A JPEG is passed on byte for byte, without the loss of encoding it again.
    EXPECT_EQ(images[0].data, originalJpeg);
    EXPECT_EQ(images[1].filename, QStringLiteral("image-2.png"));
    EXPECT_EQ(images[1].mimeType, QStringLiteral("image/png"));
    // The TIFF is converted to PNG, and its 20 × 10 pixels show that the original was used, not
    // the 4 × 4 display copy.
    EXPECT_TRUE(images[1].data.startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(images[1].data).size(), QSize(20, 10));
    EXPECT_EQ(images[2].filename, QStringLiteral("image-3.png"));
    // An attachment takes one character, so two images side by side have adjacent locations. The
    // same image used twice also gets two numbers.
    EXPECT_EQ(images[2].range.location, images[1].range.location + 1);

    // The object replacement character that stands for an attachment in the text. The skipped
    // reference keeps it in both outputs, while each exported image has it replaced.
    const QString ffc(QChar(0xFFFC));
    EXPECT_EQ(plain(content, originals),
              QStringLiteral("A [Image: image-1.jpg] B ") + ffc + QStringLiteral(" C [Image: image-2.png][Image: image-3.png] D"));
    // Markdown embeds the images as data URIs, so the text needs no files beside it. The MIME type
    // follows the exported bytes: the former TIFF is announced as image/png.
    EXPECT_EQ(md(content, originals),
              QStringLiteral("A ![image-1.jpg](data:image/jpeg;base64,") + base64Text(originalJpeg)
                  + QStringLiteral(") B ") + ffc + QStringLiteral(" C ![image-2.png](data:image/png;base64,") + base64Text(images[1].data)
                  + QStringLiteral(")![image-3.png](data:image/png;base64,") + base64Text(images[2].data) + QStringLiteral(") D\n"));

    // Without originals the display copies are exported.
    const auto fromDisplay = NoteExporter::attachments(content, {});
    ASSERT_EQ(fromDisplay.size(), 3);
    // The display copy is a PNG already and comes through unchanged.
    EXPECT_EQ(fromDisplay[0].data, display);
}

TEST(NoteExportImages, IdentifiersSignaturesAndReEncoding)
{
    // Returns an optional, so a name without an identifier can be told from one whose identifier
    // is empty.
    const auto id = [](const QString &name) {
        RichText::Attachment attachment;
        attachment.fileName = name;
        return NoteExporter::attachmentID(attachment);
    };
    EXPECT_EQ(id(QStringLiteral("quillnest-image-ABC.png")), QStringLiteral("ABC"));
    // The extension goes first, which leaves "..ABC.", and then the dots at both ends are trimmed
    // to give "ABC". A remainder of nothing but dots therefore ends up empty, yet still counts as
    // found.
    EXPECT_EQ(id(QStringLiteral("quillnest-image-..ABC..png")), QStringLiteral("ABC"));
    EXPECT_EQ(id(QStringLiteral("quillnest-image-...")), QString());
    // The prefix may stand anywhere in the name; what comes before it is ignored.
    EXPECT_EQ(id(QStringLiteral("1__#$!@%!#__quillnest-image-XY.jpg")), QStringLiteral("XY"));
    EXPECT_FALSE(id(QStringLiteral("Pasted Graphic.png")).has_value());

    EXPECT_EQ(NoteExporter::imageExtension(gifImage()), QStringLiteral("gif"));
    EXPECT_EQ(NoteExporter::imageExtension(jpegImage(2, 2)), QStringLiteral("jpg"));
    EXPECT_EQ(NoteExporter::imageExtension(QByteArray("\x89P", 2)), QStringLiteral("png"));

    // A GIF is returned as it is, not converted to PNG as the TIFF above was.
    EXPECT_EQ(NoteExporter::webFriendlyImageData(gifImage()), gifImage());
    // Bytes that cannot be decoded give no value, and the caller decides what to do with them.
    EXPECT_FALSE(NoteExporter::webFriendlyImageData(QByteArray("not an image at all")).has_value());
    // Bytes that do not decode keep their bytes and are named and typed as PNG.
    const auto content = Builder().add(imageAttachment(QStringLiteral("Q"), QByteArray("garbage"))).build();
    const auto images = NoteExporter::attachments(content, {});
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images[0].data, QByteArray("garbage"));
    EXPECT_EQ(images[0].filename, QStringLiteral("image-1.png"));
}

TEST(NoteExportRichText, ImagesAreReplacedByTheirExportCopiesAndEverythingElseStays)
{
    // The original differs from the display copy in format and size, so both a swap that did not
    // happen and a wrong display size would show.
    const QByteArray original = jpegImage(30, 20);
    const auto content = Builder()
                             .add(QStringLiteral("Look "), bold())
                             .add(imageAttachment(QStringLiteral("ID"), pngImage(3, 2), QSizeF(120, 80)))
                             .add(QStringLiteral(" here"))
                             .build();
    const AttributedString document = NoteExporter::richTextDocument(content, {{QStringLiteral("ID"), original}});
    // The swap must not move any text, because the positions used below are counted in the
    // original string.
    ASSERT_EQ(document.string(), content.string());
    // "Look " takes positions 0 to 4, so the image stands at 5 and " here" begins at 6.
    const auto attributes = document.attributesAt(5);
    ASSERT_TRUE(attributes.attachment.has_value());
    EXPECT_EQ(attributes.attachment->fileName, QStringLiteral("image-1.jpg"));
    EXPECT_EQ(attributes.attachment->contents, original);
    // The display size belongs to the note and stays at 120 × 80, although the new image has 30 ×
    // 20 pixels.
    EXPECT_EQ(attributes.attachment->bounds.size(), QSizeF(120, 80));
    EXPECT_EQ(attributes.font, body().font);
    EXPECT_EQ(attributes.foregroundColor, body().foregroundColor);
    EXPECT_EQ(document.attributesAt(0), bold());
    EXPECT_EQ(document.attributesAt(7), body());
}

TEST(NoteExportWord, DocumentParagraphsRunsAndImages)
{
    using namespace WordDocument;
    const QString empty = documentXML(AttributedString(), {});
    // An empty note still yields one empty paragraph ahead of the section properties.
    EXPECT_TRUE(empty.contains(QStringLiteral("<w:body><w:p/><w:sectPr>"))) << empty.toStdString();

    const auto content = Builder()
                             .add(QStringLiteral("Plain "))
                             .add(QStringLiteral("Bold"), bold())
                             .add(QStringLiteral("\n\nTom & \"Jerry\" <3 'x'") + QChar(0x0B) + QStringLiteral("\n"))
                             .add(imageAttachment(QStringLiteral("A"), pngImage(1000, 500)))
                             .add(imageAttachment(QStringLiteral("B"), jpegImage(10, 10), QSizeF(1, 1)))
                             .build();
    // Here the names have no hyphen, "image1.png" against "image-1.png" in the other exports. The
    // same list goes into documentXML, whose drawings refer to these names.
    const auto images = imageAssets(content);
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[0].filename, QStringLiteral("image1.png"));
    EXPECT_EQ(images[1].filename, QStringLiteral("image2.jpg"));
    EXPECT_EQ(images[1].contentType, QStringLiteral("image/jpeg"));
    const QString xml = documentXML(content, images);
    // w:sz counts half points, so the 15 point body becomes 30.
    const QString font = QStringLiteral("<w:rFonts w:ascii=\"%1\" w:hAnsi=\"%1\"/><w:sz w:val=\"30\"/>").arg(RichText::Font::SystemFamily);
    // Each run becomes its own w:r with complete properties, and bold adds w:b after the size.
    // xml:space="preserve" keeps the space at the end of "Plain ", which Word would otherwise
    // drop. The two line feeds end the first paragraph and leave an empty one.
    EXPECT_TRUE(xml.contains(QStringLiteral("<w:p><w:r><w:rPr>") + font + QStringLiteral("</w:rPr><w:t xml:space=\"preserve\">Plain </w:t></w:r>"
                                                                                         "<w:r><w:rPr>") + font
                             + QStringLiteral("<w:b/></w:rPr><w:t xml:space=\"preserve\">Bold</w:t></w:r></w:p><w:p/><w:p>")))
        << xml.toStdString();
    // The closing tag directly after 'x' shows that the vertical tab is gone; XML 1.0 does not
    // allow that character. Apostrophes need no escaping in text and stay.
    EXPECT_TRUE(xml.contains(QStringLiteral(">Tom &amp; &quot;Jerry&quot; &lt;3 'x'</w:t>"))) << xml.toStdString();
    // Extents are in EMU, 12700 to the point. The image of 1000 × 500 pixels has no display size
    // of its own and comes out at 500 × 250 points (6350000 / 12700 = 500), with its proportions
    // kept.
    EXPECT_TRUE(xml.contains(QStringLiteral("<wp:extent cx=\"6350000\" cy=\"3175000\"/><wp:docPr id=\"1\" name=\"image1.png\"/>")));
    // An explicit display size is used as given: 1 × 1 point is 12700 each way, although the image
    // has 10 × 10 pixels.
    EXPECT_TRUE(xml.contains(QStringLiteral("<wp:extent cx=\"12700\" cy=\"12700\"/><wp:docPr id=\"2\" name=\"image2.jpg\"/>")));
    // Both attachment characters gave way to drawings; none is left behind as text.
    EXPECT_FALSE(xml.contains(QChar(0xFFFC)));
}
