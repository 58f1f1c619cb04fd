/*
 * Writes an attributed string as a Word document, which is a ZIP package of XML parts and media
 * files. write() lists the images once with imageAssets() and gives that same list to
 * documentXML() and packageEntries(). Ids and file names must agree between the body, the
 * relationships, the content types and the media entries, so they have to come from one list. The
 * body is built from paragraphs to segments, and a segment becomes either a text run or a picture.
 * Text and names pass through escaped() on their way into the XML.
 */
#include "Inkbay/Export/WordDocument.h"

#include "Inkbay/Export/ExportText.h"

#include <QBuffer>
#include <QImageReader>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace Inkbay::WordDocument {

namespace {

const QString xmlDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");

// XML 1.0 forbids control characters other than tab, line feed and carriage return, even when
// written as references, so they can only be left out. Surrogates are not judged here; escaped()
// deals with them first.
bool isXmlCharacter(char32_t c)
{
    if (c < 0x20)
        return c == 0x09 || c == 0x0A || c == 0x0D;
    return c != 0xFFFE && c != 0xFFFF;
}

qint64 roundedHalfAway(double value)
{
    return qint64(std::round(value));  // std::round takes halves away from zero
}

QSizeF naturalSize(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The header gives the size; pixels count as points, as for an image without resolution data.
    const QSize size = reader.canRead() ? reader.size() : QSize();
    // Falls back to a fixed size when the header cannot be read, so that the picture still gets a
    // positive extent.
    if (size.isValid() && size.width() > 0 && size.height() > 0)
        return QSizeF(size);
    return QSizeF(320, 180);
}

}  // namespace

QString escaped(QStringView text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A proper pair is copied whole, and the extra step of the index keeps its second half
        // from being met again as a lone surrogate. A high surrogate without its partner is
        // dropped, since it has no valid UTF-8 form.
        if (c.isHighSurrogate()) {
            if (i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                out.append(c);
                out.append(text[++i]);
            }
            continue;
        }
        if (c.isLowSurrogate() || !isXmlCharacter(c.unicode()))
            continue;
        switch (c.unicode()) {
        case u'&': out.append(QLatin1String("&amp;")); break;
        case u'<': out.append(QLatin1String("&lt;")); break;
        case u'>': out.append(QLatin1String("&gt;")); break;
        case u'"': out.append(QLatin1String("&quot;")); break;
        default: out.append(c);
        }
    }
    return out;
}

std::pair<QString, QString> imageType(QByteArrayView data)
{
    const auto starts = [&](std::initializer_list<unsigned char> signature) {
        // The length check has to come first, because the comparison reads as many bytes as the
        // signature has. Data shorter than that, including empty data, ends up as PNG.
        if (data.size() < qsizetype(signature.size()))
            return false;
        return std::equal(signature.begin(), signature.end(), reinterpret_cast<const unsigned char *>(data.data()));
    };
    if (starts({0xFF, 0xD8, 0xFF}))
        return {QStringLiteral("jpg"), QStringLiteral("image/jpeg")};
    if (starts({0x47, 0x49, 0x46, 0x38}))
        return {QStringLiteral("gif"), QStringLiteral("image/gif")};
    // PNG is the answer for unrecognised data too, so a result of PNG does not prove that the
    // bytes are one.
    return {QStringLiteral("png"), QStringLiteral("image/png")};
}

QString textRunXML(QStringView text, const RunStyle &style)
{
    QString properties;
    if (style.hasFont) {
        const QString name = escaped(style.fontName);
        // A size of 15 points is written as 30. Zero or a negative size becomes 1.
        properties += QStringLiteral("<w:rFonts w:ascii=\"%1\" w:hAnsi=\"%1\"/>").arg(name);
        // Half-points; the schema wants a positive size.
        properties += QStringLiteral("<w:sz w:val=\"%1\"/>").arg(std::max<qint64>(1, roundedHalfAway(style.pointSize * 2)));
        if (style.bold)
            properties += QLatin1String("<w:b/>");
        if (style.italic)
            properties += QLatin1String("<w:i/>");
    }
    if (style.underline)
        properties += QLatin1String("<w:u w:val=\"single\"/>");
    if (style.link)
        properties += QLatin1String("<w:color w:val=\"0563C1\"/><w:u w:val=\"single\"/>");

    QString run = QStringLiteral("<w:r>");
    if (!properties.isEmpty())
        run += QLatin1String("<w:rPr>") + properties + QLatin1String("</w:rPr>");
    // Without xml:space="preserve" Word may drop spaces at the ends of a run, and words would run
    // together where the style changes in mid-sentence.
    run += QLatin1String("<w:t xml:space=\"preserve\">") + escaped(text) + QLatin1String("</w:t></w:r>");
    return run;
}

QString imageRunXML(const ImageAsset &image)
{
    // The size set in the note wins only when both sides are positive; otherwise the image's own
    // pixel size is used.
    const QSizeF size = image.bounds.width() > 0 && image.bounds.height() > 0 ? image.bounds : naturalSize(image.data);
    // Limits the width to 500 points and never enlarges. An image of 1000 by 400 gets the factor
    // 0.5 for both sides, which keeps its proportions.
    const double scale = size.width() <= 1 ? 1.0 : std::min(500.0 / size.width(), 1.0);
    // Word measures pictures in EMU, 12700 to the point. The 1000 by 400 image above becomes
    // 6350000 by 2540000. The lower limit of one keeps a very flat image from getting an extent of
    // zero.
    const qint64 cx = std::max<qint64>(1, roundedHalfAway(size.width() * scale * 12700));
    const qint64 cy = std::max<qint64>(1, roundedHalfAway(size.height() * scale * 12700));
    const QString name = escaped(image.filename);
    const QString id = QString::number(image.id);
    // The call to arg() with all four values replaces them in a single pass, so a "%1" within a
    // file name is not taken for a placeholder. The "rId" number must match the one
    // documentRelationships() writes.
    return QStringLiteral("<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
                          "<wp:extent cx=\"%1\" cy=\"%2\"/><wp:docPr id=\"%3\" name=\"%4\"/>"
                          "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
                          "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"0\" name=\"%4\"/><pic:cNvPicPr/></pic:nvPicPr>"
                          "<pic:blipFill><a:blip r:embed=\"rId%3\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
                          "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"%1\" cy=\"%2\"/></a:xfrm>"
                          "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
                          "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>")
        .arg(QString::number(cx), QString::number(cy), id, name);
}

// Connects the "rId" references in the body to the media files. Targets are relative to the "word"
// folder, so "media/image1.png" is the entry that packageEntries() stores as
// "word/media/image1.png".
QString documentRelationships(const QList<ImageAsset> &images)
{
    QString xml = xmlDeclaration
                  + QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
    for (const ImageAsset &image : images) {
        xml += QStringLiteral("<Relationship Id=\"rId%1\" "
                              "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                              "Target=\"media/%2\"/>")
                   .arg(QString::number(image.id), escaped(image.filename));
    }
    return xml + QLatin1String("</Relationships>");
}

QString contentTypes(const QList<ImageAsset> &images)
{
    QString xml = xmlDeclaration
                  + QStringLiteral("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                   "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                                   "<Default Extension=\"xml\" ContentType=\"application/xml\"/>");
    QSet<QString> seen;
    for (const ImageAsset &image : images) {
        const QString extension = image.filename.section(QLatin1Char('.'), -1);
        // A package may declare an extension only once, so three PNG images still give a single
        // entry. The first image with an extension decides its content type.
        if (seen.contains(extension))
            continue;
        seen.insert(extension);
        xml += QStringLiteral("<Default Extension=\"%1\" ContentType=\"%2\"/>").arg(escaped(extension), escaped(image.contentType));
    }
    return xml + QStringLiteral("<Override PartName=\"/word/document.xml\" "
                                "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
                                "</Types>");
}

QString packageRelationships()
{
    // This "rId1" does not clash with the first image's, because relationship ids count only
    // within their own relationships part and the images are listed in another.
    return xmlDeclaration
           + QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" "
                            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                            "Target=\"word/document.xml\"/></Relationships>");
}

QString documentXMLFromParagraphs(const QStringList &paragraphs)
{
    QString xml = xmlDeclaration + QLatin1Char('\n')
                  + QStringLiteral("<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                                   "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                                   "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                                   "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>");
    // An empty text still gets one empty paragraph, so the body is not left with page settings
    // alone.
    if (paragraphs.isEmpty())
        xml += QLatin1String("<w:p/>");
    for (const QString &paragraph : paragraphs)
        xml += paragraph;
    // The section properties must be the last element of the body. Values are twentieths of a
    // point: 12240 by 15840 is US Letter, 8.5 by 11 inches, and 1440 is a margin of one inch.
    return xml + QStringLiteral("<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/>"
                                "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\"/>"
                                "</w:sectPr></w:body></w:document>");
}

QList<ZipArchive::Entry> packageEntries(const QString &documentXml, const QList<ImageAsset> &images)
{
    QList<ZipArchive::Entry> entries{
        {QStringLiteral("[Content_Types].xml"), contentTypes(images).toUtf8()},
        {QStringLiteral("_rels/.rels"), packageRelationships().toUtf8()},
        {QStringLiteral("word/document.xml"), documentXml.toUtf8()},
        {QStringLiteral("word/_rels/document.xml.rels"), documentRelationships(images).toUtf8()},
    };
    // The bytes go in unchanged under the name that the relationships refer to, so both must take
    // it from the same field.
    for (const ImageAsset &image : images)
        entries.append({QStringLiteral("word/media/") + image.filename, image.data});
    return entries;
}

RunStyle runStyle(const RichText::Attributes &attributes)
{
    RunStyle style;
    // Without a font, hasFont is not set here, and textRunXML() then writes no name, size, bold or
    // italic for a style that lacks one.
    if (attributes.font) {
        style.hasFont = true;
        style.fontName = attributes.font->family;
        style.pointSize = attributes.font->pointSize;
        style.bold = attributes.font->isBold();
        style.italic = attributes.font->italic;
    }
    style.underline = attributes.underlineStyle != RichText::LineStyle::None;
    style.link = attributes.link.has_value();
    return style;
}

QList<ImageAsset> imageAssets(const RichText::AttributedString &text)
{
    QList<ImageAsset> images;
    for (const ExportText::FileAttachment &found : ExportText::fileAttachments(text)) {
        ImageAsset image;
        // Ids start at one and make the file names unique, as in "image1.png" and "image2.jpg".
        // The attachment's own name is not used, so nothing from it reaches the package paths.
        image.id = int(images.size()) + 1;
        image.location = found.range.location;
        image.length = found.range.length;
        image.data = found.attachment.contents;
        const auto [extension, contentType] = imageType(image.data);
        image.filename = QStringLiteral("image%1.%2").arg(image.id).arg(extension);
        image.contentType = contentType;
        image.bounds = found.attachment.bounds.size();
        images.append(image);
    }
    return images;
}

QString paragraphXML(const RichText::AttributedString &text, RichText::Range range, const QMap<qsizetype, ImageAsset> &images)
{
    QSet<qsizetype> locations;
    for (auto it = images.keyBegin(); it != images.keyEnd(); ++it)
        locations.insert(*it);
    QString xml;
    // The image positions are passed along because the lookup below checks only where a segment
    // starts; an image in the middle of a segment would be written as plain text.
    ExportText::enumerateSegments(text, range, locations, [&](const RichText::Range &segment, const RichText::Attributes &attributes) {
        const auto image = images.constFind(segment.location);
        if (image != images.constEnd()) {
            xml += imageRunXML(*image);
            return;
        }
        xml += textRunXML(QStringView(text.string()).mid(segment.location, segment.length), runStyle(attributes));
    });
    return xml;
}

QString documentXML(const RichText::AttributedString &text, const QList<ImageAsset> &images)
{
    QMap<qsizetype, ImageAsset> byLocation;
    for (const ImageAsset &image : images)
        byLocation.insert(image.location, image);
    QStringList paragraphs;
    for (const ExportText::Paragraph &paragraph : ExportText::paragraphs(text)) {
        // An empty paragraph is still written, since it is a blank line in the note. Handling it
        // here also means that paragraphXML() gets only ranges with content.
        if (paragraph.content.isEmpty())
            paragraphs.append(QStringLiteral("<w:p/>"));
        else
            paragraphs.append(QLatin1String("<w:p>") + paragraphXML(text, paragraph.content, byLocation) + QLatin1String("</w:p>"));
    }
    return documentXMLFromParagraphs(paragraphs);
}

void write(const RichText::AttributedString &text, const QString &destination)
{
    const QList<ImageAsset> images = imageAssets(text);
    ZipArchive::write(packageEntries(documentXML(text, images), images), destination);
}

}  // namespace Inkbay::WordDocument
