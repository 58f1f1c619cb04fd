/*
 * Cuts line ends or blanks off a piece of text by moving two indexes inward and copying what lies
 * between.
 */
#include "Inkbay/Editor/TextWalk.h"

namespace Inkbay::TextWalk {

QString paragraphText(const QString &string, Range paragraph)
{
    // The loop stops at paragraph.location, so "ab\r\n" gives "ab" and a paragraph of line ends
    // alone gives an empty string.
    qsizetype end = paragraph.end();
    while (end > paragraph.location && (string.at(end - 1) == u'\n' || string.at(end - 1) == u'\r' || string.at(end - 1) == QChar(0x2029)))
        --end;
    return string.mid(paragraph.location, end - paragraph.location);
}

QString trimmed(const QString &text)
{
    auto isBlank = [](QChar c) { return c.isSpace() || c == u'\n' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

}  // namespace Inkbay::TextWalk
