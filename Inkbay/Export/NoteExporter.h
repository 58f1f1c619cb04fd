#pragma once

#include "Inkbay/RichText/AttributedString.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace Inkbay {

enum class NoteExportFormat { markdown, plainText, richText, word };

namespace NoteExportFormats {
// Every format, in the order the export menu lists them.
QList<NoteExportFormat> all();
QString rawValue(NoteExportFormat format);
// Accepts exactly the four raw values.
std::optional<NoteExportFormat> fromRawValue(const QString &rawValue);
// "md", "txt", "rtfd", "docx".
QString fileExtension(NoteExportFormat format);
// "Markdown", "Plain Text", "Rich Text", "Word Document".
QString title(NoteExportFormat format);
// The MIME type the system gives the file extension, or "application/octet-stream" when it knows none.
QString contentType(NoteExportFormat format);
}  // namespace NoteExportFormats

// What export reads of a note: its plain text, its stored rich text (flattened RTFD of the stored
// form, absent when the note has none) and the original bytes of its images by image id.
// Deferred (not yet loaded) content must be loaded before a note is exported.
struct ExportedNote {
    QString text;
    std::optional<QByteArray> richText;
    QMap<QString, QByteArray> imageOriginals;
};

// One image of a note prepared for export.
struct ExportAttachment {
    RichText::Range range;            // the attachment character
    RichText::Attachment attachment;  // as found in the note
    QString filename;                 // "image-" + ordinal + "." + extension
    QByteArray data;                  // the original when known, else the display copy; PNG, JPEG or GIF where possible
    QString mimeType;                 // "image/jpeg", "image/gif" or "image/png"
};

namespace NoteExporter {

// Writes the note in the format at the destination. Markdown and plain text replace a regular file
// only: anything else there (a folder above all) is refused with an error and left untouched. RTFD
// and Word replace whatever item is there, without following a link. Throws NoteExportError (Word
// package too large) and Inkbay::Error for file failures; an earlier file at the destination survives
// every failure.
void write(const ExportedNote &note, NoteExportFormat format, const QString &destination);

QString markdown(const ExportedNote &note);
QString plainText(const ExportedNote &note);
// The note's rich text with every image replaced by its export copy; what the RTFD and Word
// writers take.
RichText::AttributedString richTextDocument(const ExportedNote &note);
void writeRTFD(const ExportedNote &note, const QString &destination);

// The same over content already read, with the note's image originals.
QString markdown(const RichText::AttributedString &content, const QMap<QString, QByteArray> &imageOriginals);
QString plainText(const RichText::AttributedString &content, const QMap<QString, QByteArray> &imageOriginals);
RichText::AttributedString richTextDocument(RichText::AttributedString content, const QMap<QString, QByteArray> &imageOriginals);
// Writes a document from richTextDocument() as an RTFD package folder.
void writeRTFDPackage(const RichText::AttributedString &document, const QString &destination);

// One name for a file inside a package: not empty, not "." or "..", no separator or control
// character.
bool isSafeFileName(const QString &name);

// The stored rich text, or the plain text when there is none or it cannot be read.
RichText::AttributedString attributedContent(const ExportedNote &note);
QList<ExportAttachment> attachments(const RichText::AttributedString &text, const QMap<QString, QByteArray> &originals);
// The image id in a "quillnest-image-<id>.<ext>" attachment name.
std::optional<QString> attachmentID(const RichText::Attachment &attachment);
// "png", "jpg" or "gif" by the data's signature; "png" for anything else.
QString imageExtension(QByteArrayView data);
// PNG bytes for an image that is not already PNG, JPEG or GIF; nothing when the data does not
// decode as an image.
std::optional<QByteArray> webFriendlyImageData(const QByteArray &data);

// The body text size of the stored form, which headings are measured against.
inline constexpr double storedBodyFontSize = 15;

// One paragraph's Markdown line from its inline Markdown and the attributes of its first character.
QString markdownBlock(const QString &inlineMarkdown, const RichText::Attributes &attributes, double bodyFontSize);
// The inline Markdown of one attribute run (an image when the run is one).
QString markdownInline(const RichText::AttributedString &text, RichText::Range range, const QMap<qsizetype, ExportAttachment> &images);
// Backslash before every backslash, asterisk, underscore and square bracket.
QString escapedMarkdown(QStringView text);

// Whether a background colour is the transparent marker with which the stored form tags code.
bool isCodeStorageMarker(const std::optional<RichText::Color> &color);

}  // namespace NoteExporter

}  // namespace Inkbay
