#include "Inkbay/RichText/Html.h"
#include "Inkbay/RichText/DocumentBridge.h"
#include "Inkbay/RichText/Rtf.h"

#include "Inkbay/Platform/Bytes.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextList>
#include <QUrl>

namespace Inkbay::RichText {

namespace {

constexpr qsizetype MaximumDataResource = qsizetype(32) << 20;
constexpr qint64 MaximumImagePixels = 64LL * 1024 * 1024;

struct DataResource {
    QByteArray bytes;
    QString mimeType;
};

// Decodes a "data:" URL; anything else is refused.
std::optional<DataResource> dataResource(const QString &url)
{
    if (!url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return std::nullopt;
    const qsizetype comma = url.indexOf(u',');
    if (comma < 0 || url.size() - comma > MaximumDataResource * 4 / 3 + 4)
        return std::nullopt;
    const QString header = url.mid(5, comma - 5);
    const QStringList parts = header.split(u';');
    DataResource resource;
    resource.mimeType = parts.value(0).trimmed().toLower();
    const QByteArray payload = url.mid(comma + 1).toLatin1();
    if (parts.contains(QLatin1String("base64"), Qt::CaseInsensitive)) {
        auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromPercentEncoding(payload), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        resource.bytes = *decoded;
    } else {
        resource.bytes = QByteArray::fromPercentEncoding(payload);
    }
    return resource;
}

// Image size from the header only; nothing is decoded.
std::optional<QSize> imageSize(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > MaximumImagePixels)
        return std::nullopt;
    return size;
}

// A scratch document that loads only data: resources and never touches files or the network.
class ScratchDocument : public QTextDocument {
public:
    QHash<QString, DataResource> loaded;

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        const QString url = name.toString(QUrl::FullyEncoded);
        auto resource = dataResource(name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0 ? url : QString());
        if (!resource)
            return {};
        if (type == QTextDocument::ImageResource && !imageSize(resource->bytes))
            return {};
        loaded.insert(name.toString(), *resource);
        return resource->bytes;
    }
};

QString extensionFor(const QString &mimeType, const QByteArray &bytes)
{
    if (mimeType == QLatin1String("image/jpeg") || bytes.startsWith("\xff\xd8"))
        return QStringLiteral("jpg");
    if (mimeType == QLatin1String("image/gif") || bytes.startsWith("GIF8"))
        return QStringLiteral("gif");
    if (mimeType == QLatin1String("image/tiff"))
        return QStringLiteral("tiff");
    if (mimeType == QLatin1String("image/webp"))
        return QStringLiteral("webp");
    return QStringLiteral("png");
}

QString cssNumber(double value)
{
    return QString::number(value, 'g', 6);
}

QString cssColor(const Color &c)
{
    const QColor q = c.toQColor();
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(q.red()).arg(q.green()).arg(q.blue()).arg(cssNumber(q.alphaF()));
}

QString cssFamily(const QString &family)
{
    if (family == Font::SystemFamily)
        return QStringLiteral("system-ui, sans-serif");
    if (family == Font::SystemMonospacedFamily)
        return QStringLiteral("ui-monospace, monospace");
    QString quoted = family;
    quoted.remove(u'\'').remove(u'"').remove(u';').remove(u'<').remove(u'>');
    return u'\'' + quoted + u'\'';
}

QString spanStyle(const Attributes &a)
{
    QStringList style;
    if (a.font) {
        style << QStringLiteral("font-family: ") + cssFamily(a.font->family);
        style << QStringLiteral("font-size: ") + cssNumber(a.font->pointSize) + QStringLiteral("pt");
        if (a.font->weight != Font::Regular)
            style << QStringLiteral("font-weight: ") + QString::number(a.font->weight);
        if (a.font->italic)
            style << QStringLiteral("font-style: italic");
    }
    if (a.foregroundColor)
        style << QStringLiteral("color: ") + cssColor(*a.foregroundColor);
    if (a.backgroundColor)
        style << QStringLiteral("background-color: ") + cssColor(*a.backgroundColor);
    if (a.kern && *a.kern != 0)
        style << QStringLiteral("letter-spacing: ") + cssNumber(*a.kern) + QStringLiteral("pt");
    QStringList decorations;
    if (a.underlineStyle != LineStyle::None)
        decorations << QStringLiteral("underline");
    if (a.strikethroughStyle != LineStyle::None)
        decorations << QStringLiteral("line-through");
    if (!decorations.isEmpty())
        style << QStringLiteral("text-decoration: ") + decorations.join(u' ');
    if (a.baselineOffset && *a.baselineOffset != 0)
        style << QStringLiteral("vertical-align: ") + cssNumber(*a.baselineOffset) + QStringLiteral("pt");
    return style.join(QStringLiteral("; "));
}

QString paragraphStyleCss(const std::optional<ParagraphStyle> &style)
{
    QStringList css{QStringLiteral("margin: 0")};
    if (!style)
        return css.join(QStringLiteral("; "));
    const ParagraphStyle &s = *style;
    switch (s.alignment) {
    case TextAlignment::Center: css << QStringLiteral("text-align: center"); break;
    case TextAlignment::Right: css << QStringLiteral("text-align: right"); break;
    case TextAlignment::Justified: css << QStringLiteral("text-align: justify"); break;
    case TextAlignment::Left: css << QStringLiteral("text-align: left"); break;
    case TextAlignment::Natural: break;
    }
    if (s.headIndent != 0)
        css << QStringLiteral("margin-left: ") + cssNumber(s.headIndent) + QStringLiteral("pt");
    if (s.firstLineHeadIndent != s.headIndent)
        css << QStringLiteral("text-indent: ") + cssNumber(s.firstLineHeadIndent - s.headIndent) + QStringLiteral("pt");
    if (s.tailIndent < 0)
        css << QStringLiteral("margin-right: ") + cssNumber(-s.tailIndent) + QStringLiteral("pt");
    if (s.paragraphSpacingBefore != 0)
        css << QStringLiteral("margin-top: ") + cssNumber(s.paragraphSpacingBefore) + QStringLiteral("pt");
    if (s.paragraphSpacing != 0)
        css << QStringLiteral("margin-bottom: ") + cssNumber(s.paragraphSpacing) + QStringLiteral("pt");
    if (s.lineHeightMultiple > 0)
        css << QStringLiteral("line-height: ") + cssNumber(s.lineHeightMultiple * 100) + u'%';
    else if (s.minimumLineHeight > 0)
        css << QStringLiteral("line-height: ") + cssNumber(s.minimumLineHeight) + QStringLiteral("pt");
    if (s.baseWritingDirection == WritingDirection::RightToLeft)
        css << QStringLiteral("direction: rtl");
    return css.join(QStringLiteral("; "));
}

QString escaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'<': out += QStringLiteral("&lt;"); break;
        case u'>': out += QStringLiteral("&gt;"); break;
        case u'&': out += QStringLiteral("&amp;"); break;
        case u'"': out += QStringLiteral("&quot;"); break;
        case 0x2028: out += QStringLiteral("<br>"); break;
        default: out += c; break;
        }
    }
    return out;
}

// Web pages size their text in CSS pixels, keywords and relative units. Qt keeps pixels and the
// keyword steps (which it also gives <h1> to <h5>) but no point size, and drops relative units;
// what reads the text afterwards, heading detection above all, knows point sizes only. A CSS pixel is
// 0.75 pt, and "medium", the size of text that names none, is 16 px (the 12 pt of unsized text).
constexpr double PointsPerCssPixel = 0.75;
constexpr double MediumPixels = 16;

// Relative sizes (em, rem, %) as pixels of the medium size, before Qt parses the page and drops them.
// A relative size inside another sized element is read against the medium size too: pages copied from
// a browser carry the computed pixel sizes, so this is the rare case.
QString withPixelFontSizes(const QString &html)
{
    static const QRegularExpression relative(QStringLiteral("(font-size\\s*:\\s*)([0-9]*\\.?[0-9]+)\\s*(r?em|%)"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (!html.contains(QLatin1String("font-size"), Qt::CaseInsensitive))
        return html;
    QString out;
    qsizetype last = 0;
    for (auto it = relative.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const double factor = match.captured(3) == u'%' ? match.captured(2).toDouble() / 100 : match.captured(2).toDouble();
        out += QStringView(html).mid(last, match.capturedStart() - last);
        out += match.captured(1) + QString::number(factor * MediumPixels, 'g', 6) + QStringLiteral("px");
        last = match.capturedEnd();
    }
    out += QStringView(html).mid(last);
    return out;
}

// Every piece of text gets the point size a browser draws it at: unsized text too, so that a heading
// has body text to be measured against.
void givePointSizes(QTextDocument &document)
{
    static constexpr double keywordPixels[] = {9, 10, 13, 16, 18, 24, 32, 48};  // steps -3 (xx-small) to 4 (xxx-large)
    struct Sized {
        int from, to;
        double points;
    };
    QList<Sized> sized;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            if (!fragment.isValid() || f.hasProperty(QTextFormat::FontPointSize))
                continue;
            double points = 0;
            if (const int pixels = f.intProperty(QTextFormat::FontPixelSize); pixels > 0)
                points = pixels * PointsPerCssPixel;
            else if (f.hasProperty(QTextFormat::FontSizeAdjustment))
                points = keywordPixels[std::clamp(f.intProperty(QTextFormat::FontSizeAdjustment), -3, 4) + 3] * PointsPerCssPixel;
            else
                points = MediumPixels * PointsPerCssPixel;  // the body text a heading is measured against
            // Neighbours of one size are given it at once: a page of coloured code is a piece for
            // every token, all of the size of the text around them.
            if (!sized.isEmpty() && sized.last().to == fragment.position() && sized.last().points == points)
                sized.last().to += fragment.length();
            else
                sized.append({fragment.position(), fragment.position() + fragment.length(), points});
        }
    }
    // One cursor in one edit block: a cursor placed outside one measures where its line is, which lays
    // out its whole block again after every change, and a page of coloured code is one block of
    // thousands of pieces. Nothing here is undone.
    document.setUndoRedoEnabled(false);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (const Sized &s : sized) {
        cursor.setPosition(s.from);
        cursor.setPosition(s.to, QTextCursor::KeepAnchor);
        QTextCharFormat size;
        size.setFontPointSize(s.points);
        cursor.mergeCharFormat(size);
    }
    cursor.endEditBlock();
}

}  // namespace

AttributedString readHtml(const QString &html)
{
    ScratchDocument document;
    document.setHtml(withPixelFontSizes(html));
    givePointSizes(document);
    AttributedString text = DocumentBridge::attributedString(document);

    // Images: those that came from data: URLs become attachments holding their bytes; any other
    // picture was never loaded and is left out.
    QList<Range> unusable;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            const Range range{fragment.position(), fragment.length()};
            if (text.attributesAt(range.location).attachment)
                continue;
            const QTextImageFormat image = fragment.charFormat().toImageFormat();
            document.resource(QTextDocument::ImageResource, QUrl(image.name()));  // loads it when it may be loaded
            const auto found = document.loaded.constFind(QUrl(image.name()).toString());
            if (found == document.loaded.constEnd()) {
                unusable.append(range);
                continue;
            }
            Attachment attachment;
            attachment.contents = found->bytes;
            attachment.fileName = QStringLiteral("image.") + extensionFor(found->mimeType, found->bytes);
            const QSize natural = imageSize(found->bytes).value_or(QSize());
            const double width = image.width() > 0 ? image.width() : natural.width();
            const double height = image.height() > 0 ? image.height()
                : (natural.width() > 0 ? natural.height() * width / natural.width() : natural.height());
            attachment.bounds = QRectF(0, 0, width, height);
            text.modifyAttributes(range, [&](Attributes &a) { a.attachment = attachment; });
        }
    }
    // List items get their marker as text between tabs and the list in their paragraph style, as
    // rich text from other programs has them, so that one rule normalises both. Every edit is known
    // first (positions are the document's), and the text is then built anew once: an item a list,
    // nested lists one level to an item, would otherwise move all the text after it for every item.
    // The pictures left out go in the same pass.
    QList<TextReplacement> replacements;
    qsizetype nextUnusable = 0;
    const auto deleteUnusableBefore = [&](qsizetype position) {
        for (; nextUnusable < unusable.size() && unusable.at(nextUnusable).location < position; ++nextUnusable)
            replacements.append(TextReplacement{unusable.at(nextUnusable), {}});
    };
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextList *list = block.textList();
        if (!list)
            continue;
        const QTextListFormat format = list->format();
        QString marker;
        QString markerFormat;
        switch (format.style()) {
        case QTextListFormat::ListCircle: marker = QStringLiteral("◦"); markerFormat = QStringLiteral("{circle}"); break;
        case QTextListFormat::ListSquare: marker = QStringLiteral("▪"); markerFormat = QStringLiteral("{square}"); break;
        case QTextListFormat::ListDecimal: markerFormat = QStringLiteral("{decimal}."); break;
        case QTextListFormat::ListLowerAlpha: markerFormat = QStringLiteral("{lower-alpha}."); break;
        case QTextListFormat::ListUpperAlpha: markerFormat = QStringLiteral("{upper-alpha}."); break;
        case QTextListFormat::ListLowerRoman: markerFormat = QStringLiteral("{lower-roman}."); break;
        case QTextListFormat::ListUpperRoman: markerFormat = QStringLiteral("{upper-roman}."); break;
        default: marker = QStringLiteral("•"); markerFormat = QStringLiteral("{disc}"); break;
        }
        if (marker.isEmpty())
            marker = list->itemText(block);
        const qsizetype position = block.position();
        const qsizetype end = std::min<qsizetype>(position + block.length(), text.length());
        deleteUnusableBefore(position);
        ParagraphStyle style = text.attributesAt(position).paragraphStyle.value_or(ParagraphStyle{});
        style.textLists.clear();
        for (int level = 0; level < std::clamp(format.indent(), 1, 9); ++level)
            style.textLists.append(TextList{markerFormat, 1, false});
        Attributes attributes = text.attributesAt(position < text.length() ? position : text.length() - 1);
        attributes.attachment.reset();
        attributes.link.reset();
        attributes.paragraphStyle = style;
        AttributedString item(QStringLiteral("\t") + marker + QStringLiteral("\t"), attributes);
        // The item's paragraph in the list's style, without the pictures left out.
        AttributedString paragraph;
        qsizetype at = position;
        for (; nextUnusable < unusable.size() && unusable.at(nextUnusable).location < end; ++nextUnusable) {
            paragraph.appendPart(text, Range{at, unusable.at(nextUnusable).location - at});
            at = unusable.at(nextUnusable).end();
        }
        paragraph.appendPart(text, Range{at, end - at});
        paragraph.setParagraphStyle(Range{0, paragraph.length()}, style);
        item.append(std::move(paragraph));
        replacements.append(TextReplacement{Range{position, std::max<qsizetype>(end - position, 0)}, std::move(item)});
    }
    deleteUnusableBefore(text.length() + 1);
    if (!replacements.isEmpty())
        text.replaceRanges(std::move(replacements));
    return text;
}

QString writeHtml(const AttributedString &text)
{
    QString html = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head>"
                                  "<body style=\"white-space: pre-wrap\">");
    const QString &string = text.string();
    qsizetype at = 0;
    while (at < string.size()) {
        qsizetype end = string.indexOf(u'\n', at);
        const bool lastParagraph = end < 0;
        if (lastParagraph)
            end = string.size();
        html += QStringLiteral("<p style=\"") + paragraphStyleCss(text.attributesAt(at).paragraphStyle) + QStringLiteral("\">");
        if (end == at)
            html += QStringLiteral("<br>");
        text.enumerateRuns(Range{at, end - at}, [&](const Range &range, const Attributes &a) {
            QString content;
            if (a.attachment) {
                for (qsizetype i = range.location; i < range.end(); ++i) {
                    if (string.at(i) != AttachmentCharacter) {
                        content += escaped(QStringView(string).mid(i, 1));
                        continue;
                    }
                    if (!imageSize(a.attachment->contents))
                        continue;  // only pictures travel in HTML
                    const QString extension = a.attachment->fileName.section(u'.', -1).toLower();
                    const QString mime = extension == QLatin1String("jpg") || extension == QLatin1String("jpeg")
                        ? QStringLiteral("image/jpeg") : extension == QLatin1String("gif") ? QStringLiteral("image/gif")
                                                                                              : QStringLiteral("image/png");
                    content += QStringLiteral("<img src=\"data:") + mime + QStringLiteral(";base64,") + base64Text(a.attachment->contents) + u'"';
                    if (a.attachment->bounds.width() > 0)
                        content += QStringLiteral(" width=\"") + cssNumber(a.attachment->bounds.width()) + u'"';
                    if (a.attachment->bounds.height() > 0)
                        content += QStringLiteral(" height=\"") + cssNumber(a.attachment->bounds.height()) + u'"';
                    content += QStringLiteral(" alt=\"") + escaped(a.attachment->displayFileName()) + QStringLiteral("\">");
                }
            } else {
                content = escaped(QStringView(string).mid(range.location, range.length));
            }
            const QString style = spanStyle(a);
            if (!style.isEmpty())
                content = QStringLiteral("<span style=\"") + escaped(style) + QStringLiteral("\">") + content + QStringLiteral("</span>");
            if (a.link)
                content = QStringLiteral("<a href=\"") + escaped(*a.link) + QStringLiteral("\">") + content + QStringLiteral("</a>");
            html += content;
        });
        html += QStringLiteral("</p>");
        at = end + 1;
        if (lastParagraph)
            break;
    }
    html += QStringLiteral("</body></html>");
    return html;
}

}  // namespace Inkbay::RichText
