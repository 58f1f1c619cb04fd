#pragma once

#include "Inkbay/RichText/MutableAttributedText.h"
#include "Inkbay/RichText/ParagraphEnds.h"

#include <QVariant>

#include <functional>

// Small walks over rich text that the block rules share.
namespace Inkbay::TextWalk {

using RichText::Range;

// Calls `visit` with each paragraph range that meets `range`, from its start; stops at an empty
// paragraph, at the range's end, or when a paragraph does not advance.
// Calls `edit` for every paragraph that meets `range`; each edit reads and changes its own paragraph
// only (it may change its length). Over a plain attributed string the paragraphs are edited apart
// and put back together at once, so that no edit has to move the runs of every later paragraph.
void editParagraphs(RichText::MutableAttributedText &text, Range range,
                    const std::function<void(RichText::MutableAttributedText &, Range)> &edit);
// The same for the given paragraphs only (whole paragraphs, in text order); over a plain attributed
// string the text is rebuilt once, the paragraphs between them kept as they are.
void editParagraphs(RichText::MutableAttributedText &text, const QList<Range> &paragraphs,
                    const std::function<void(RichText::MutableAttributedText &, Range)> &edit);

template <typename Visit>
void paragraphs(const RichText::MutableAttributedText &text, Range range, Visit &&visit)
{
    qsizetype location = range.location;
    const qsizetype end = range.end();
    while (true) {
        const Range paragraph = text.paragraphRange(Range{location, 0});
        if (paragraph.isEmpty())
            return;
        visit(paragraph);
        const qsizetype next = paragraph.end();
        if (next <= location || next >= end)
            return;
        location = next;
    }
}

// Every paragraph of the whole text (a MutableAttributedText or an AttributedString), the empty
// last one excluded.
template <typename Text, typename Visit>
void allParagraphs(const Text &text, Visit &&visit)
{
    const qsizetype length = text.length();
    qsizetype location = 0;
    while (location < length) {
        const Range paragraph = text.paragraphRange(Range{location, 0});
        if (paragraph.end() <= location)
            return;
        visit(paragraph);
        location = paragraph.end();
    }
}

// Every paragraph of a string, its terminator included and the empty last one excluded, as a text's
// paragraph ranges give them (a CR LF pair ends one paragraph), read straight from the characters.
template <typename Visit>
void eachParagraph(const QString &string, Visit &&visit)
{
    const RichText::ParagraphEnds ends(string);
    const qsizetype length = string.size();
    for (qsizetype location = 0; location < length;) {
        qsizetype end = ends.next(location);
        if (end < length)
            end += ends.terminatorLength(end);
        visit(Range{location, end - location});
        location = end;
    }
}

// Every paragraph of the whole text, the empty last one excluded, as allParagraphs gives them;
// `string` is the text's string. A value's paragraphs are found in one scan of its characters rather
// than one query each.
template <typename Visit>
void eachParagraph(const RichText::MutableAttributedText &text, const QString &string, Visit &&visit)
{
    if (!dynamic_cast<const RichText::AttributedStringText *>(&text)) {
        allParagraphs(text, visit);
        return;
    }
    eachParagraph(string, visit);
}

// A paragraph's text without its terminator.
QString paragraphText(const QString &string, Range paragraph);
inline QStringView paragraphView(const QString &string, Range paragraph)
{
    qsizetype end = paragraph.end();
    while (end > paragraph.location && (string.at(end - 1) == u'\n' || string.at(end - 1) == u'\r' || string.at(end - 1) == QChar(0x2029)))
        --end;
    return QStringView(string).mid(paragraph.location, end - paragraph.location);
}

// The value a run holds under a display key, read in place; null where the key is absent. A run
// holds a handful of keys whose lengths nearly all differ, so looking along them comparing lengths
// first costs less than the sorted search, which compares whole strings at every step.
inline const QVariant *findDisplayKey(const RichText::Attributes &attributes, const QString &key)
{
    for (auto it = attributes.display.cbegin(); it != attributes.display.cend(); ++it) {
        const QString &k = it.key();
        if (k.size() == key.size() && (k.constData() == key.constData() || k == key))
            return &*it;
    }
    return nullptr;
}

// The characters runs `first` up to (not including) `end` cover, runs in a row of one text.
inline Range runsRange(const QList<RichText::AttributedString::Run> &runs, qsizetype first, qsizetype end)
{
    const qsizetype location = runs.at(first).range.location;
    return Range{location, runs.at(end - 1).range.end() - location};
}

// The stretches of runs over which a display key keeps one value that is neither absent nor null,
// each as its first run and the run after its last (the ranges a text's enumerateDisplayKey gives
// with such a value), read in place.
QList<std::pair<qsizetype, qsizetype>> displayKeyRuns(const QList<RichText::AttributedString::Run> &runs, const QString &key);

// Read in place: asked of every run by several passes, so the value is not copied out.
inline bool hasDisplayKey(const RichText::Attributes &attributes, const QString &key)
{
    const QVariant *found = findDisplayKey(attributes, key);
    return found && found->isValid() && !found->isNull();
}

using RunIterator = QList<RichText::AttributedString::Run>::const_iterator;

// The run of a value that holds a character (0 <= index < length). A walk forward through the value
// passes the run it found last: the next is mostly that one or one of the few after it.
RunIterator runAt(const RichText::AttributedString &text, qsizetype index, RunIterator *last = nullptr);

// The attributes of a character of a value, read in place.
inline const RichText::Attributes &attributesIn(const RichText::AttributedString &text, qsizetype index, RunIterator *last = nullptr)
{
    return runAt(text, index, last)->attributes;
}

// Reads the attributes of characters in text order: a value's in place, walking its runs along, a
// document's by asking it. The text must not change while the reader lives.
class ForwardReader {
public:
    explicit ForwardReader(const RichText::MutableAttributedText &text);
    const RichText::Attributes &at(qsizetype index);

private:
    const RichText::MutableAttributedText &m_text;
    const bool m_value;
    const RichText::AttributedString m_snapshot;  // a value's runs, shared
    RunIterator m_last;
    RichText::Attributes m_asked;
};

// Trimmed of white space and line breaks.
QString trimmed(const QString &text);

inline double ceilPoints(double x) { return std::ceil(x - 1e-9); }

}  // namespace Inkbay::TextWalk
