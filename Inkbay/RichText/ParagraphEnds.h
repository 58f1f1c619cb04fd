#pragma once

#include <QString>

#include <algorithm>
#include <vector>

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

// A text document holds a CR LF paragraph end as one separator, where the text has two characters:
// positions in the text and in the document differ by the CR LF ends before them. Made from the
// text; identity (and free) for a text without carriage returns.
class LineEndPairs {
public:
    LineEndPairs() = default;
    explicit LineEndPairs(const QString &text)
    {
        for (qsizetype at = text.indexOf(u'\r'); at >= 0 && at + 1 < text.size(); at = text.indexOf(u'\r', at + 1)) {
            if (text.at(at + 1) == u'\n')
                m_carriageReturns.push_back(at);
        }
    }

    qsizetype count() const { return qsizetype(m_carriageReturns.size()); }

    // The text's characters [from, oldEnd) were replaced, giving `text`, where they are now
    // [from, newEnd): only the replaced part is searched again (and the character on either side, where a
    // pair may have been made or broken), so that an edit costs in proportion to what it changed.
    void replace(qsizetype from, qsizetype oldEnd, qsizetype newEnd, const QString &text)
    {
        const qsizetype delta = newEnd - oldEnd;
        std::vector<qsizetype> pairs;
        pairs.reserve(m_carriageReturns.size());
        auto it = m_carriageReturns.cbegin();
        for (; it != m_carriageReturns.cend() && *it < from - 1; ++it)
            pairs.push_back(*it);
        for (; it != m_carriageReturns.cend() && *it <= oldEnd; ++it) {
        }
        const qsizetype start = std::max<qsizetype>(from - 1, 0);
        const qsizetype last = std::min<qsizetype>(newEnd, text.size() - 2);  // a CR with a character after it
        const QStringView part = last >= start ? QStringView(text).mid(start, last - start + 1) : QStringView();
        for (qsizetype at = part.indexOf(u'\r'); at >= 0; at = part.indexOf(u'\r', at + 1)) {
            if (text.at(start + at + 1) == u'\n')
                pairs.push_back(start + at);
        }
        for (; it != m_carriageReturns.cend(); ++it)
            pairs.push_back(*it + delta);
        m_carriageReturns = std::move(pairs);
    }

    friend bool operator==(const LineEndPairs &, const LineEndPairs &) = default;

    // The document position of a text position; between the CR and the LF of a pair is before
    // the pair's separator.
    qsizetype documentPosition(qsizetype textPosition) const
    {
        // Pairs whose line feed lies before the position.
        const auto before = std::lower_bound(m_carriageReturns.begin(), m_carriageReturns.end(), textPosition - 1);
        return textPosition - qsizetype(before - m_carriageReturns.begin());
    }

    // The text position of a document position.
    qsizetype textPosition(qsizetype documentPosition) const
    {
        // Pair k's separator is at document position m_carriageReturns[k] - k.
        qsizetype low = 0, high = count();
        while (low < high) {
            const qsizetype middle = (low + high) / 2;
            if (m_carriageReturns[size_t(middle)] - middle < documentPosition)
                low = middle + 1;
            else
                high = middle;
        }
        return documentPosition + low;
    }

private:
    std::vector<qsizetype> m_carriageReturns;  // where each CR LF pair starts, in order
};

}  // namespace Inkbay::RichText
