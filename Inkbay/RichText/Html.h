#pragma once

#include "Inkbay/RichText/AttributedString.h"

#include <QString>

namespace Inkbay::RichText {

// Parses HTML (pasted or dropped) through a scratch QTextDocument. Only "data:" image resources
// are loaded; nothing is ever fetched from a file or the network.
AttributedString readHtml(const QString &html);

// A small, self-contained HTML fragment document for copied selections (attachments become
// data: images when they hold image bytes, else are left out).
QString writeHtml(const AttributedString &text);

}  // namespace Inkbay::RichText
