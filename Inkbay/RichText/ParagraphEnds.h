#pragma once

#include <QString>

namespace Inkbay::RichText {

// A paragraph ends with a line feed, a carriage return (a CR LF pair ends one paragraph) or U+2029.
inline bool isParagraphTerminator(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2029);
}

// Where the paragraphs of a string end. Most texts end their paragraphs with line feeds alone: their
// ends are then found by the string's own search, which reads many characters at a time.
class ParagraphEnds {
public:
    explicit ParagraphEnds(const QString &string)
        : m_string(string), m_lineFeedsOnly(!string.contains(u'\r') && !string.contains(QChar(0x2029)))
    {
    }

    // The first terminator at or after `from` (the string's length when there is none).
    qsizetype next(qsizetype from) const
    {
        if (m_lineFeedsOnly) {
            const qsizetype at = m_string.indexOf(u'\n', from);
            return at < 0 ? m_string.size() : at;
        }
        const QChar *characters = m_string.constData();
        qsizetype at = from;
        while (at < m_string.size() && !isParagraphTerminator(characters[at]))
            ++at;
        return at;
    }

    // How many characters the terminator at `end` takes: two for CR LF, else one.
    qsizetype terminatorLength(qsizetype end) const
    {
        return m_string.at(end) == u'\r' && end + 1 < m_string.size() && m_string.at(end + 1) == u'\n' ? 2 : 1;
    }

private:
    const QString &m_string;
    bool m_lineFeedsOnly;
};

}  // namespace Inkbay::RichText
