/*
 * Finds the attribute run at an index, or the stretches of runs sharing a display value, and
 * applies an edit paragraph by paragraph. Reading and editing each take one of two routes, picked
 * by a dynamic_cast: an AttributedStringText is read from a snapshot and edited through paragraph
 * copies, other text is asked and edited directly. Forward reads remember the last run found, so
 * that nearby indexes need no binary search.
 */
#include "Inkbay/Editor/Core/TextWalk.h"

namespace Inkbay::TextWalk {

QString paragraphText(const QString &string, Range paragraph)
{
    return paragraphView(string, paragraph).toString();
}

// Tries up to four runs from the one remembered in `last` before searching; `last` must point into
// this same run list.
RunIterator runAt(const RichText::AttributedString &text, qsizetype index, RunIterator *last)
{
    const auto &runs = text.runs();
    if (last && *last != runs.cend() && (*last)->range.location <= index) {
        auto run = *last;
        for (int step = 0; step < 4 && run != runs.cend() && run->range.location <= index; ++step, ++run)
            if (index < run->range.end())
                return *last = run;
    }
    // Steps back from the first run that starts past the index: with runs starting at 0, 5 and 9,
    // index 7 finds 9 and gives 5. The list must not be empty.
    const auto found = std::prev(std::upper_bound(runs.cbegin(), runs.cend(), index,
                                                  [](qsizetype i, const RichText::AttributedString::Run &run) { return i < run.range.location; }));
    if (last)
        *last = found;
    return found;
}

ForwardReader::ForwardReader(const RichText::MutableAttributedText &text)
    : m_text(text),
      m_value(dynamic_cast<const RichText::AttributedStringText *>(&text) != nullptr),
      m_snapshot(m_value ? text.snapshot() : RichText::AttributedString()),
      m_last(m_snapshot.runs().cbegin())
{
}

const RichText::Attributes &ForwardReader::at(qsizetype index)
{
    if (m_value)
        return attributesIn(m_snapshot, index, &m_last);
    // The reference given out here holds only until the next call overwrites it.
    m_asked = m_text.attributesAt(index);
    return m_asked;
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

void editParagraphs(RichText::MutableAttributedText &text, Range range,
                    const std::function<void(RichText::MutableAttributedText &, Range)> &edit)
{
    // Collected before editing, so that no edit changes the text under the walk.
    QList<Range> all;
    paragraphs(text, range, [&](const Range &p) { all.append(p); });
    editParagraphs(text, all, edit);
}

void editParagraphs(RichText::MutableAttributedText &text, const QList<Range> &paragraphs,
                    const std::function<void(RichText::MutableAttributedText &, Range)> &edit)
{
    if (paragraphs.isEmpty())
        return;
    auto *value = dynamic_cast<RichText::AttributedStringText *>(&text);
    if (!value) {
        // A live document: edited in place from the last paragraph up, so earlier ranges hold.
        RichText::EditBatch batch(text);
        for (auto it = paragraphs.crbegin(); it != paragraphs.crend(); ++it)
            edit(text, *it);
        return;
    }
    QList<RichText::TextReplacement> edited;
    edited.reserve(paragraphs.size());
    // Each edit gets a copy of one paragraph, starting at 0, so `p` keeps its place in the
    // unedited text until all are replaced together.
    for (const Range &p : paragraphs) {
        RichText::AttributedString part = text.substring(p);
        RichText::AttributedStringText partText(part);
        edit(partText, Range{0, part.length()});
        edited.append({p, std::move(part)});
    }
    value->replaceRanges(std::move(edited));
}

// Pairs are run indexes, end exclusive: runs with values A, A, none, B give {0, 2} and {3, 4}.
QList<std::pair<qsizetype, qsizetype>> displayKeyRuns(const QList<RichText::AttributedString::Run> &runs, const QString &key)
{
    QList<std::pair<qsizetype, qsizetype>> stretches;
    qsizetype start = -1;
    // The value of the stretch being walked; null where the key is absent or holds an invalid value,
    // which read alike.
    const QVariant *current = nullptr;
    // A valid but null value forms a stretch too, yet is left out of the result.
    const auto close = [&](qsizetype end) {
        if (start >= 0 && current && !current->isNull())
            stretches.append({start, end});
    };
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const QVariant *value = findDisplayKey(runs.at(i).attributes, key);
        if (value && !value->isValid())
            value = nullptr;
        if (start >= 0 && (value == current || (value && current && *value == *current)))
            continue;
        close(i);
        start = i;
        current = value;
    }
    close(runs.size());
    return stretches;
}

}  // namespace Inkbay::TextWalk
