#include "Inkbay/RichText/DocumentBridge.h"

#include <QTextCursor>
#include <QTextDocument>

namespace Inkbay::RichText::DocumentBridge {

void setDocumentText(QTextDocument &document, const AttributedString &text) { document.setPlainText(text.string()); }
AttributedString attributedString(const QTextDocument &document) { return AttributedString(document.toPlainText()); }
AttributedString attributedString(const QTextDocument &document, int from, int to)
{
    return AttributedString(document.toPlainText().mid(from, to - from));
}
void insertText(QTextCursor &cursor, const AttributedString &text) { cursor.insertText(text.string()); }
int displayKeyProperty(const QString &) { return QTextFormat::UserProperty + 16; }
QString displayKeyForProperty(int) { return {}; }
QTextCharFormat charFormat(const Attributes &) { return {}; }
Attributes attributes(const QTextCharFormat &, const QTextBlockFormat &) { return {}; }
QTextBlockFormat blockFormat(const std::optional<ParagraphStyle> &) { return {}; }
std::optional<ParagraphStyle> paragraphStyle(const QTextBlockFormat &) { return std::nullopt; }
QFont qFont(const Font &) { return {}; }

}  // namespace Inkbay::RichText::DocumentBridge
