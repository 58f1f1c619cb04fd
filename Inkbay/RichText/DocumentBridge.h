#pragma once

#include "Inkbay/RichText/AttributedString.h"

#include <QFont>
#include <QTextBlockFormat>
#include <QTextCharFormat>

class QTextDocument;
class QTextCursor;

namespace Inkbay::RichText {

// AttributedString <-> QTextDocument, lossless for every attribute. Paragraph style lives on the
// block in Qt, so the paragraph style of a character is its block's format. Display-only keys are
// kept as QTextFormat::UserProperty + n, n from displayKeyProperty().
namespace DocumentBridge {

// Replaces the document's contents with the text.
void setDocumentText(QTextDocument &document, const AttributedString &text);
// The same a few paragraphs at a time, so that a long text is laid out in many short steps: a call
// from 0 empties the document first; each call appends the text from `from` to the end of the paragraph
// that holds `from + atLeast`, and returns where the next call starts (the text's length when done).
qsizetype appendParagraphs(QTextDocument &document, const AttributedString &text, qsizetype from, qsizetype atLeast);
// Where such a piece of `string` from `from` ends: after the paragraph end that follows `from + atLeast`.
qsizetype pieceEnd(const QString &string, qsizetype from, qsizetype atLeast);
// The whole document as an attributed string.
AttributedString attributedString(const QTextDocument &document);
// The part of the document between two positions.
AttributedString attributedString(const QTextDocument &document, int from, int to);
// The attributes last read back, and the formats they were read from.
struct LastRead {
    QTextCharFormat charFormat;
    QTextBlockFormat blockFormat;
    Attributes attributes;
};
// The characters at document positions [from, to), all in one paragraph and short of its end
// (empty otherwise): only they are read, with the paragraph's style. Given `last`, characters in the
// formats read last time are not read into attributes again (keys typed one after another).
AttributedString charactersInParagraph(const QTextDocument &document, int from, int to, std::optional<LastRead> *last = nullptr);
// Inserts the text at the cursor (replacing its selection), as one edit block.
void insertText(QTextCursor &cursor, const AttributedString &text);

// The QTextFormat property that holds a display-only key. Stable for the life of the process
// (the first key asked for gets UserProperty + 16, the next + 17, ...); the lower 16 are ours.
int displayKeyProperty(const QString &key);
// The display-only key of a property, or an empty string.
QString displayKeyForProperty(int property);

// Attachments whose attributes carry `displayKey` become inline objects of `objectType` (at least
// QTextFormat::UserObject) instead of images, so a view can draw them with its own handler. The key
// stays opaque here: whoever registers it knows what it means.
void registerAttachmentObjectType(const QString &displayKey, int objectType);

// Conversions of single values (what the editor needs for typing attributes).
QTextCharFormat charFormat(const Attributes &attributes);
Attributes attributes(const QTextCharFormat &format, const QTextBlockFormat &block);
QTextBlockFormat blockFormat(const std::optional<ParagraphStyle> &style);
std::optional<ParagraphStyle> paragraphStyle(const QTextBlockFormat &format);
// Gives the blocks meeting document positions [from, to] whose style leaves their direction to their
// text the direction their text now gives, as filling a document does: an edit may have changed it.
// Laying out a block whose direction is known does not search its text for it.
void settleDirections(QTextDocument &document, int from, int to);
// A paragraph separator given new character attributes keeps the paragraph end it stands for
// (CR, CR LF or U+2029, taken from its format before); both characters of CR LF take the new ones.
void keepParagraphEnd(QTextCharFormat &format, const QTextCharFormat &separator);

// Sets the margins of the document's root frame. The document reports that as a change of all its
// contents, though no character or format of the text changed; while it reports it,
// isReportingFrameChange(document) holds, so that what mirrors the text can pass the report over.
// (Inside an edit block the report comes at the block's end, merged with the block's own changes,
// and is then no such report.)
void setFrameMargins(QTextDocument &document, double horizontal, double vertical);
bool isReportingFrameChange(const QTextDocument &document);
// A QFont for drawing (system families resolve to the host's system fonts).
QFont qFont(const Font &font);

}  // namespace DocumentBridge
}  // namespace Inkbay::RichText
