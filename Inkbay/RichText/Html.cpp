#include "Inkbay/RichText/Html.h"

namespace Inkbay::RichText {

AttributedString readHtml(const QString &html) { return AttributedString(html); }
QString writeHtml(const AttributedString &text) { return text.string().toHtmlEscaped(); }

}  // namespace Inkbay::RichText
