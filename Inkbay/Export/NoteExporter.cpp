/*
 * Turns a note into Markdown, plain text, an RTFD package or a Word document. The note is first
 * read into one attributed string by attributedContent(), and attachments() then chooses bytes,
 * type and an ordinal name for its images. Markdown and plain text render that string as
 * characters with the images written into the line, while RTFD and Word share richTextDocument(),
 * which puts the prepared images back into the string. write() picks the route and with it how an
 * existing item at the destination is treated. Image positions are offsets into the unmodified
 * string, so edits to it run from the back.
 */
#include "Inkbay/Export/NoteExporter.h"

#include "Inkbay/Export/ExportText.h"
#include "Inkbay/Export/FileReplacement.h"
#include "Inkbay/Export/WordDocument.h"
#include "Inkbay/Library/NoteBlockPatterns.h"
#include "Inkbay/Platform/Bytes.h"
#include "Inkbay/Platform/Error.h"
#include "Inkbay/RichText/Rtf.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace Inkbay {

using RichText::AttributedString;
using RichText::Attributes;
using RichText::Range;

namespace NoteExportFormats {

QList<NoteExportFormat> all()
{
    return {NoteExportFormat::markdown, NoteExportFormat::plainText, NoteExportFormat::richText, NoteExportFormat::word};
}

QString rawValue(NoteExportFormat format)
{
    switch (format) {
    case NoteExportFormat::markdown: return QStringLiteral("markdown");
    case NoteExportFormat::plainText: return QStringLiteral("plainText");
    case NoteExportFormat::richText: return QStringLiteral("richText");
    case NoteExportFormat::word: return QStringLiteral("word");
    }
    return {};
}

// Compares against rawValue() of the formats in all(), so the two directions cannot drift apart.
// The match is exact and case-sensitive: "Markdown" gives nothing. A new format has to be added to
// all() as well, or its raw value will not be recognised here.
std::optional<NoteExportFormat> fromRawValue(const QString &value)
{
    for (NoteExportFormat format : all()) {
        if (rawValue(format) == value)
            return format;
    }
    return std::nullopt;
}

QString fileExtension(NoteExportFormat format)
{
    switch (format) {
    case NoteExportFormat::markdown: return QStringLiteral("md");
    case NoteExportFormat::plainText: return QStringLiteral("txt");
    case NoteExportFormat::richText: return QStringLiteral("rtfd");
    case NoteExportFormat::word: return QStringLiteral("docx");
    }
    return {};
}

QString title(NoteExportFormat format)
{
    switch (format) {
    case NoteExportFormat::markdown: return QStringLiteral("Markdown");
    case NoteExportFormat::plainText: return QStringLiteral("Plain Text");
    case NoteExportFormat::richText: return QStringLiteral("Rich Text");
    case NoteExportFormat::word: return QStringLiteral("Word Document");
    }
    return {};
}

QString contentType(NoteExportFormat format)
{
    // MatchExtension looks at the name alone, so no file called "export.md" has to exist.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("export.") + fileExtension(format),
                                                           QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QStringLiteral("application/octet-stream");
    return type.name();
}

}  // namespace NoteExportFormats

namespace NoteExporter {

namespace {

const QString imagePrefix = QStringLiteral("quillnest-image-");

// Keys the images by the offset of their attachment character, which lets the writers ask "does an
// image start here?" while walking the text.
QMap<qsizetype, ExportAttachment> byLocation(const QList<ExportAttachment> &images)
{
    QMap<qsizetype, ExportAttachment> map;
    for (const ExportAttachment &image : images)
        map.insert(image.range.location, image);
    return map;
}

QSet<qsizetype> locationsOf(const QMap<qsizetype, ExportAttachment> &images)
{
    QSet<qsizetype> locations;
    for (auto it = images.keyBegin(); it != images.keyEnd(); ++it)
        locations.insert(*it);
    return locations;
}

// The fence must be longer than any run of grave accents inside the block.
QString codeFence(const QStringList &lines)
{
    // The minimum is three. A block whose longest run is two still gets three, and one with a run
    // of four gets five. The run restarts with every line, since a run cannot span a line break.
    qsizetype longest = 0;
    for (const QString &line : lines) {
        qsizetype run = 0;
        for (QChar c : line) {
            run = c == u'`' ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return QString(std::max<qsizetype>(3, longest + 1), QLatin1Char('`'));
}

// Code keeps its characters as they are; an image inside code is named like in plain text.
QString codeLine(const AttributedString &text, Range range, const QMap<qsizetype, ExportAttachment> &images)
{
    QString line;
    // Walks single characters rather than attribute runs, because styling inside code is dropped
    // and only the image positions matter.
    for (qsizetype i = range.location; i < range.end(); ++i) {
        const auto image = images.constFind(i);
        if (image != images.constEnd())
            line += QStringLiteral("[Image: ") + image->filename + QLatin1Char(']');
        else
            line += text.string().at(i);
    }
    return line;
}

}  // namespace

bool isCodeStorageMarker(const std::optional<RichText::Color> &color)
{
    // Gray is ruled out first, so only a colour given by red, green and blue is compared. The
    // alpha test keeps a visible background of the same hue from being taken for code.
    if (!color || color->space == RichText::Color::Space::Gray)
        return false;
    // The tolerance absorbs the rounding of a colour that went through RTF.
    return color->alpha < 0.001 && std::abs(color->red - 0.137) < 0.005 && std::abs(color->green - 0.291) < 0.005
           && std::abs(color->blue - 0.719) < 0.005;
}

// Only Inkbay::Error is caught, so other exceptions pass on to the caller. The fallback has no
// attributes, which means no headings, emphasis, images or code blocks in the export.
AttributedString attributedContent(const ExportedNote &note)
{
    if (note.richText) {
        try {
            return RichText::readRtfd(*note.richText);
        } catch (const Error &) {
            // Unreadable rich text is not an export failure: the plain text stands in for it.
        }
    }
    return AttributedString(note.text);
}

std::optional<QString> attachmentID(const RichText::Attachment &attachment)
{
    const QString name = attachment.displayFileName();
    if (!name.startsWith(imagePrefix))
        return std::nullopt;
    // For "quillnest-image-abc.png" the rest is "abc.png" and the first piece "abc" is the id. A
    // name that ends right after the prefix gives an empty id, not nothing, so callers must tell
    // the two results apart.
    const QStringList pieces = name.mid(imagePrefix.size()).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.first();
}

QString imageExtension(QByteArrayView data)
{
    return WordDocument::imageType(data).first;
}

std::optional<QByteArray> webFriendlyImageData(const QByteArray &data)
{
    // Data with a known signature goes back byte for byte without being decoded, which avoids a
    // lossy or pointless second encoding and keeps the frames of an animated GIF.
    for (const char *signature : {"\x89PNG", "\xFF\xD8\xFF", "GIF8"}) {
        if (data.startsWith(signature))
            return data;
    }
    // The reader and the writer only hold pointers to these buffers, so each buffer is declared
    // before the object that uses it and outlives it.
    QBuffer input;
    input.setData(data);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);  // Qt's allocation limit refuses images too large to decode safely
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer output(&png);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "png");
    if (!writer.write(image))
        return std::nullopt;
    return png;
}

QList<ExportAttachment> attachments(const AttributedString &text, const QMap<QString, QByteArray> &originals)
{
    QList<ExportAttachment> result;
    for (const ExportText::FileAttachment &found : ExportText::fileAttachments(text)) {
        // Numbering starts at one and follows the order in which the attachments are found.
        // Nothing in the loop is skipped, so the numbers have no gaps.
        const int ordinal = int(result.size()) + 1;
        QByteArray data = found.attachment.contents;
        if (const auto id = attachmentID(found.attachment)) {
            // An empty original is a damaged one; the display copy is the better image then.
            const QByteArray original = originals.value(*id);
            if (!original.isEmpty())
                data = original;
        }
        // When conversion fails, the bytes stay as they were and the attachment is still exported,
        // so undecodable data does not make an image vanish from the note.
        if (auto friendly = webFriendlyImageData(data))
            data = *friendly;
        // The type is read after the conversion. A TIFF turned into PNG must be named and declared
        // as PNG, not by what it was before.
        const auto [extension, mimeType] = WordDocument::imageType(data);
        result.append(ExportAttachment{found.range, found.attachment, QStringLiteral("image-%1.%2").arg(ordinal).arg(extension),
                                       data, mimeType});
    }
    return result;
}

QString escapedMarkdown(QStringView text)
{
    QString out;
    // Reserves for the common case without escapes; the string grows by itself when backslashes
    // are added.
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'\\' || c == u'*' || c == u'_' || c == u'[' || c == u']')
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString markdownInline(const AttributedString &text, Range range, const QMap<qsizetype, ExportAttachment> &images)
{
    // An image is looked up only at the start of the range, so the caller has to pass a range that
    // begins at the attachment character. The image is embedded as a data URI, which keeps the
    // Markdown a single file.
    const auto image = images.constFind(range.location);
    if (image != images.constEnd()) {
        return QStringLiteral("![") + escapedMarkdown(image->filename) + QStringLiteral("](data:") + image->mimeType
               + QStringLiteral(";base64,") + base64Text(image->data) + QLatin1Char(')');
    }
    // Escaping comes before the wrapping below, otherwise the asterisks and brackets added as
    // markup would be escaped too.
    QString result = escapedMarkdown(QStringView(text.string()).mid(range.location, range.length));
    if (result.isEmpty())
        return {};
    const Attributes attributes = text.attributesAt(range.location);
    // A link returns early, so bold, italic and underline on linked text are not written.
    if (attributes.link)
        return QLatin1Char('[') + result + QStringLiteral("](") + *attributes.link + QLatin1Char(')');
    // Italic is applied first and bold around it, so text with both becomes ***text***. Underline
    // goes outermost as an HTML tag because Markdown has no mark for it.
    if (attributes.font) {
        if (attributes.font->italic)
            result = QLatin1Char('*') + result + QLatin1Char('*');
        if (attributes.font->isBold())
            result = QStringLiteral("**") + result + QStringLiteral("**");
    }
    if (attributes.underlineStyle != RichText::LineStyle::None)
        result = QStringLiteral("<u>") + result + QStringLiteral("</u>");
    return result;
}

QString markdownBlock(const QString &inlineMarkdown, const Attributes &attributes, double bodyFontSize)
{
    QString line = inlineMarkdown;
    // Bullets and check boxes are rewritten to their Markdown form, with the length of the stored
    // marker cut off the front. A numbered marker keeps its text as it stands.
    if (const auto marker = NoteBlockPatterns::markerAt(line); marker && marker->kind != NoteBlockPatterns::MarkerKind::numbered) {
        const QString markdown = marker->kind == NoteBlockPatterns::MarkerKind::bullet ? QStringLiteral("- ")
            : marker->kind == NoteBlockPatterns::MarkerKind::open                      ? QStringLiteral("- [ ] ")
                                                                                       : QStringLiteral("- [x] ");
        line = markdown + line.mid(marker->length);
    }
    if (!line.isEmpty() && attributes.font) {
        const double size = attributes.font->pointSize;
        // With the body size of 15, 22 points gives 1.47 and a first-level heading, 18 gives 1.2
        // and a second, 17 gives 1.13 and a third, while 16 gives 1.067 and stays body text. The
        // limits are tested from the largest down, so the first hit is the right level. A body
        // size of one or less is not divided by.
        const double ratio = bodyFontSize > 1 ? size / bodyFontSize : size;
        if (ratio >= 1.42)
            return QStringLiteral("# ") + line;
        if (ratio >= 1.18)
            return QStringLiteral("## ") + line;
        if (ratio >= 1.07)
            return QStringLiteral("### ") + line;
    }
    return line;
}

QString markdown(const ExportedNote &note)
{
    return markdown(attributedContent(note), note.imageOriginals);
}

QString markdown(const AttributedString &content, const QMap<QString, QByteArray> &imageOriginals)
{
    // Returns before the final newline is added, so an empty note gives an empty file and not a
    // blank line.
    if (content.isEmpty())
        return {};
    const QMap<qsizetype, ExportAttachment> images = byLocation(attachments(content, imageOriginals));
    const QSet<qsizetype> imageLocations = locationsOf(images);

    QStringList lines;
    QStringList code;  // consecutive code paragraphs share one fence
    const auto flushCode = [&] {
        if (code.isEmpty())
            return;
        const QString fence = codeFence(code);
        lines << fence << code << fence;
        code.clear();
    };
    for (const ExportText::Paragraph &paragraph : ExportText::paragraphs(content)) {
        // Tested before the empty-paragraph case, so a blank line marked as code stays inside the
        // fence instead of ending it.
        if (isCodeStorageMarker(content.attributesAt(paragraph.range.location).backgroundColor)) {
            code << codeLine(content, paragraph.content, images);
            continue;
        }
        // Any paragraph that is not code ends the pending block. This has to come before its own
        // line is added, or the code would land after the text that follows it.
        flushCode();
        if (paragraph.content.isEmpty()) {
            lines << QString();
            continue;
        }
        QString inlineMarkdown;
        ExportText::enumerateSegments(content, paragraph.content, imageLocations, [&](const Range &segment, const Attributes &) {
            inlineMarkdown += markdownInline(content, segment, images);
        });
        // The attributes of the first character decide the heading level for the whole paragraph.
        lines << markdownBlock(inlineMarkdown, content.attributesAt(paragraph.content.location), storedBodyFontSize);
    }
    // A note that ends in code has no later paragraph to close the block, so without this call its
    // last code lines would be lost.
    flushCode();
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString plainText(const ExportedNote &note)
{
    return plainText(attributedContent(note), note.imageOriginals);
}

QString plainText(const AttributedString &content, const QMap<QString, QByteArray> &imageOriginals)
{
    QString text = content.string();
    const QList<ExportAttachment> images = attachments(content, imageOriginals);
    // Goes from the last image to the first so that the offsets still to be used stay valid.
    // "[Image: image-1.png]" is 20 characters in place of one; replacing an image at 3 first would
    // move one at 10 to 29.
    for (auto it = images.crbegin(); it != images.crend(); ++it)
        text.replace(it->range.location, it->range.length, QStringLiteral("[Image: ") + it->filename + QLatin1Char(']'));
    return text;
}

AttributedString richTextDocument(const ExportedNote &note)
{
    return richTextDocument(attributedContent(note), note.imageOriginals);
}

AttributedString richTextDocument(AttributedString document, const QMap<QString, QByteArray> &imageOriginals)
{
    if (document.isEmpty())
        return document;
    const QList<ExportAttachment> images = attachments(document, imageOriginals);
    // Also runs from the back, so that a replacement whose length differed from the original range
    // could not shift the images still waiting.
    for (auto it = images.crbegin(); it != images.crend(); ++it) {
        Attributes attributes = document.attributesAt(it->range.location);
        // The old attachment is removed from the copied attributes so that they carry only the
        // styling, such as a link or font. The replacement brings the new name and bytes but keeps
        // the display bounds from the note.
        attributes.attachment.reset();
        const RichText::Attachment replacement{it->filename, it->data, it->attachment.bounds};
        document.replaceCharacters(it->range, AttributedString::fromAttachment(replacement, attributes));
    }
    return document;
}

bool isSafeFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) {
        return c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F;
    });
}

void writeRTFD(const ExportedNote &note, const QString &destination)
{
    writeRTFDPackage(richTextDocument(note), destination);
}

void writeRTFDPackage(const AttributedString &source, const QString &destination)
{
    // Attachments that were not taken as images keep the name they came with; that name is
    // outside data, so it is cut down to one safe component before anything refers to it.
    AttributedString document = source;
    // The names are cleaned on the document before rtfdFiles() derives the package from it, so the
    // RTF text and the files beside it come from the same names.
    document.modifyAttributes(Range{0, document.length()}, [](Attributes &attributes) {
        if (!attributes.attachment)
            return;
        const QString name = RichText::safeAttachmentName(attributes.attachment->fileName);
        attributes.attachment->fileName = isSafeFileName(name) ? name : QStringLiteral("attachment");
    });
    const RichText::RtfdFiles files = RichText::rtfdFiles(document);

    FileReplacement::writeFolder(destination, [&](const QString &folder) {
        static const QString textName = QStringLiteral("TXT.rtf");
        // Starts with the text file's own name, so an attachment called "TXT.rtf" is refused
        // rather than colliding with the note's text.
        QSet<QString> written{textName};
        FileReplacement::createFile(folder + QLatin1Char('/') + textName, files.rtf);
        for (const RichText::RtfdFiles::File &file : files.files) {
            // An attachment that arrived without its file stays a reference; an empty file in
            // its place would only mislead.
            if (file.contents.isEmpty())
                continue;
            // Every name must be one safe component that no other file of the package uses; the
            // files are created new in a folder of our own, so nothing outside it can be reached.
            if (!isSafeFileName(file.name) || written.contains(file.name))
                throw Error(QStringLiteral("Quillnest.File"), EINVAL,
                            QStringLiteral("Could not write “%1”: the attachment name “%2” cannot be used in a package.")
                                .arg(QFileInfo(destination).fileName(), file.name));
            written.insert(file.name);
            FileReplacement::createFile(folder + QLatin1Char('/') + file.name, file.contents);
        }
    });
}

void write(const ExportedNote &note, NoteExportFormat format, const QString &destination)
{
    switch (format) {
    case NoteExportFormat::markdown:
        // The complete text is built before replaceFile() is called, so a failure while rendering
        // happens before the destination is involved.
        FileReplacement::replaceFile(destination, FileReplacement::utf8WithoutLoneSurrogates(markdown(note)));
        return;
    case NoteExportFormat::plainText:
        FileReplacement::replaceFile(destination, FileReplacement::utf8WithoutLoneSurrogates(plainText(note)));
        return;
    case NoteExportFormat::richText:
        writeRTFD(note, destination);
        return;
    case NoteExportFormat::word:
        WordDocument::write(richTextDocument(note), destination);
        return;
    }
}

}  // namespace NoteExporter

}  // namespace Inkbay
