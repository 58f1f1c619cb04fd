/*
 * Checks the XML and the package parts from which a Word document is put together, by comparing
 * strings and without opening Word. Text runs and escaping are compared whole, while image markup
 * is searched for the elements that matter. An image's id ties the parts together: the same number
 * appears in its drawing, its relationship and its file name. The last test follows a list of
 * images through relationships and content types to the ordered list of package entries.
 */
#include "Inkbay/Export/WordDocument.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace Inkbay;
using namespace Inkbay::WordDocument;

namespace {

// Gives real PNG data whose decoded size is known, for the cases in which the extent has to come
// from the image itself.
QByteArray pngOfSize(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The default data cannot be decoded, so a test that passes none gets its extent from the bounds
// or from the fixed fallback. File name and content type say PNG whatever the data is; a test that
// needs another type overwrites both.
ImageAsset asset(int id, QSizeF bounds, QByteArray data = QByteArray("not an image"))
{
    ImageAsset image;
    image.id = id;
    image.filename = QStringLiteral("image%1.png").arg(id);
    image.data = std::move(data);
    image.contentType = QStringLiteral("image/png");
    image.bounds = bounds;
    return image;
}

}  // namespace

TEST(WordDocumentXml, EscapingKeepsApostrophesAndDropsWhatXmlCannotCarry)
{
    EXPECT_EQ(escaped(u"a & b <c> \"d\" 'e'"), QStringLiteral("a &amp; b &lt;c&gt; &quot;d&quot; 'e'"));
    // Tab, line feed and carriage return are the only control characters XML 1.0 allows, so these
    // three stay and the six characters appended here disappear.
    const QString controls = QStringLiteral("a\tb\nc\rd") + QChar(0x0B) + QChar(0x0C) + QChar(0x00) + QChar(0x1F) + QChar(0xFFFE)
                             + QChar(0xFFFF) + QStringLiteral("e");
    EXPECT_EQ(escaped(controls), QStringLiteral("a\tb\nc\rde"));
    const QString emoji = QStringLiteral("😀");
    // The "x" separates the high surrogate from the low one, so neither forms a pair and both are
    // dropped. The emoji above is a proper pair and must survive whole.
    const QString loneSurrogates = QString(QChar(0xD83D)) + QStringLiteral("x") + QChar(0xDE00);
    EXPECT_EQ(escaped(emoji), emoji);
    EXPECT_EQ(escaped(loneSurrogates), QStringLiteral("x"));
}

TEST(WordDocumentXml, TextRunProperties)
{
    struct Case {
        RunStyle style;
        const char *expected;
    };
    // Word counts font sizes in half points: 14 becomes 28, and 12.25 gives 24.5, which is rounded
    // to 25. A default style writes no w:rPr element at all, and the font name is escaped like any
    // other text.
    const Case cases[] = {
        {RunStyle{}, "<w:r><w:t xml:space=\"preserve\">x</w:t></w:r>"},
        {RunStyle{true, QStringLiteral("Helvetica"), 14, false, false, false, false},
         "<w:r><w:rPr><w:rFonts w:ascii=\"Helvetica\" w:hAnsi=\"Helvetica\"/><w:sz w:val=\"28\"/></w:rPr>"
         "<w:t xml:space=\"preserve\">x</w:t></w:r>"},
        {RunStyle{true, QStringLiteral("A&B"), 12.25, true, true, false, false},
         "<w:r><w:rPr><w:rFonts w:ascii=\"A&amp;B\" w:hAnsi=\"A&amp;B\"/><w:sz w:val=\"25\"/><w:b/><w:i/></w:rPr>"
         "<w:t xml:space=\"preserve\">x</w:t></w:r>"},
        {RunStyle{false, {}, 0, false, false, true, true},
         "<w:r><w:rPr><w:u w:val=\"single\"/><w:color w:val=\"0563C1\"/><w:u w:val=\"single\"/></w:rPr>"
         "<w:t xml:space=\"preserve\">x</w:t></w:r>"},
        {RunStyle{false, {}, 0, false, false, false, true},
         "<w:r><w:rPr><w:color w:val=\"0563C1\"/><w:u w:val=\"single\"/></w:rPr><w:t xml:space=\"preserve\">x</w:t></w:r>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(textRunXML(u"x", c.style), QString::fromUtf8(c.expected));
}

TEST(WordDocumentXml, ImageExtentsAreCappedAt500PointsAndNeverZero)
{
    struct Case {
        QSizeF bounds;
        QByteArray data;
        const char *cx;
        const char *cy;
    };
    // Extents are in EMU, 12700 to the point. A width of 1000 is halved to 500 and the height with
    // it: 500 becomes 250, or 3175000. A size of 0.00001 points would be 0.127 EMU and is raised
    // to 1. Without usable bounds a pixel counts as a point, so 200 × 100 gives 2540000 by
    // 1270000.
    const Case cases[] = {
        {QSizeF(1000, 500), {}, "6350000", "3175000"},
        {QSizeF(1, 40), {}, "12700", "508000"},
        {QSizeF(0.01, 0.01), {}, "127", "127"},
        {QSizeF(0.00001, 0.00001), {}, "1", "1"},
        {QSizeF(), {}, "4064000", "2286000"},                       // undecodable: 320 × 180
        {QSizeF(0, 20), pngOfSize(200, 100), "2540000", "1270000"},  // no usable bounds: the image's own size
        {QSizeF(), pngOfSize(1500, 300), "6350000", "1270000"},
    };
    for (const Case &c : cases) {
        // An empty data field in the table stands for undecodable bytes, not for an empty image.
        const QString xml = imageRunXML(asset(2, c.bounds, c.data.isEmpty() ? QByteArray("not an image") : c.data));
        const QString extent = QStringLiteral("<wp:extent cx=\"%1\" cy=\"%2\"/>").arg(QLatin1String(c.cx), QLatin1String(c.cy));
        const QString ext = QStringLiteral("<a:ext cx=\"%1\" cy=\"%2\"/>").arg(QLatin1String(c.cx), QLatin1String(c.cy));
        // The size appears twice in the drawing, in wp:extent and in a:ext, and both must agree.
        EXPECT_TRUE(xml.contains(extent)) << xml.toStdString();
        EXPECT_TRUE(xml.contains(ext)) << xml.toStdString();
        EXPECT_TRUE(xml.contains(QStringLiteral("<wp:docPr id=\"2\" name=\"image2.png\"/>")));
        EXPECT_TRUE(xml.contains(QStringLiteral("<a:blip r:embed=\"rId2\"/>")));
    }
}

TEST(WordDocumentXml, ImageTypesRelationshipsAndContentTypes)
{
    EXPECT_EQ(imageType(QByteArray("\xFF\xD8\xFF\xE0", 4)).first, QStringLiteral("jpg"));
    EXPECT_EQ(imageType(QByteArray("GIF89a")).second, QStringLiteral("image/gif"));
    // Two bytes are too few to be recognised as JPEG. Unrecognised and empty data are both treated
    // as PNG.
    EXPECT_EQ(imageType(QByteArray("\xFF\xD8", 2)).first, QStringLiteral("png"));
    EXPECT_EQ(imageType(QByteArray()).second, QStringLiteral("image/png"));

    QList<ImageAsset> images{asset(1, {}), asset(2, {}), asset(3, {})};
    // Name and content type are changed together, because the relationship target uses the one and
    // the content types the other.
    images[2].filename = QStringLiteral("image3.jpg");
    images[2].contentType = QStringLiteral("image/jpeg");
    const QString relationships = documentRelationships(images);
    // These are the ids the a:blip element refers to; an image without a matching relationship
    // could not be resolved.
    for (int id = 1; id <= 3; ++id)
        EXPECT_TRUE(relationships.contains(QStringLiteral("<Relationship Id=\"rId%1\" ").arg(id)));
    EXPECT_TRUE(relationships.contains(QStringLiteral("Target=\"media/image3.jpg\"/>")));
    const QString types = contentTypes(images);
    // Two PNG images share one entry, since an extension is declared once for the package.
    EXPECT_EQ(types.count(QStringLiteral("<Default Extension=\"png\" ContentType=\"image/png\"/>")), 1);
    EXPECT_EQ(types.count(QStringLiteral("<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>")), 1);
    // The png and jpg entries, and two that do not come from the images.
    EXPECT_EQ(types.count(QStringLiteral("<Default Extension=")), 4);

    const auto entries = packageEntries(documentXMLFromParagraphs({}), images);
    QStringList names;
    for (const auto &entry : entries)
        names.append(entry.name);
    EXPECT_EQ(names, (QStringList{QStringLiteral("[Content_Types].xml"), QStringLiteral("_rels/.rels"),
                                  QStringLiteral("word/document.xml"), QStringLiteral("word/_rels/document.xml.rels"),
                                  QStringLiteral("word/media/image1.png"), QStringLiteral("word/media/image2.png"),
                                  QStringLiteral("word/media/image3.jpg")}));
    // Entry 2 is the document part in the order checked above. With no paragraphs given, the body
    // still gets one empty paragraph before the section properties.
    EXPECT_TRUE(QString::fromUtf8(entries[2].contents).contains(QStringLiteral("<w:body><w:p/><w:sectPr>")));
}
