#include "Inkbay/MainWindow/List/SearchResultExcerpt.h"

#include "Inkbay/Library/SearchFolding.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace Inkbay::MainWindow {

namespace {

// A text as its user-perceived characters, each with its folded form laid end to end, so a match in
// the folded text can be mapped back to whole characters of the source.
struct FoldedGraphemes {
    QString text;
    QList<qsizetype> bounds;  // where each character starts in `text`; one extra entry at the end
    QString folded;           // the folds, concatenated
    QList<qsizetype> starts;  // where each character's fold starts in `folded`; one extra entry at the end

    void append(QStringView grapheme)
    {
        bounds.append(text.size());
        starts.append(folded.size());
        text.append(grapheme);
        // Plain ASCII folds to its lower case; everything else takes the full fold.
        if (grapheme.size() == 1 && grapheme[0].unicode() < 0x80)
            folded.append(grapheme[0].toLower());
        else
            folded.append(SearchFolding::fold(grapheme.toString()));
    }
    void finish()
    {
        bounds.append(text.size());
        starts.append(folded.size());
    }

    static FoldedGraphemes of(const QString &source)
    {
        FoldedGraphemes result;
        result.text.reserve(source.size());
        result.folded.reserve(source.size());
        result.bounds.reserve(source.size() + 1);
        result.starts.reserve(source.size() + 1);
        const bool ascii = std::all_of(source.cbegin(), source.cend(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii) {
            // Between two ASCII characters there is always a boundary except inside CR LF, and the
            // compact text has no line breaks.
            for (qsizetype i = 0; i < source.size(); ++i)
                result.append(QStringView(source).mid(i, 1));
        } else {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, source);
            qsizetype start = 0;
            while (finder.toNextBoundary() != -1) {
                const qsizetype end = finder.position();
                result.append(QStringView(source).mid(start, end - start));
                start = end;
            }
        }
        result.finish();
        return result;
    }

    qsizetype count() const { return bounds.size() - 1; }
    QStringView grapheme(qsizetype i) const { return QStringView(text).mid(bounds[i], bounds[i + 1] - bounds[i]); }

    // The first whole-character occurrence of `needle` (folded) starting at or after character `from`,
    // as [first, last) character indexes.
    std::optional<std::pair<qsizetype, qsizetype>> find(const QString &needle, qsizetype from) const
    {
        if (needle.isEmpty() || from > count())
            return std::nullopt;
        qsizetype at = starts[from];
        while ((at = folded.indexOf(needle, at)) != -1) {
            const auto first = std::lower_bound(starts.cbegin(), starts.cend(), at);
            const auto last = std::lower_bound(first, starts.cend(), at + needle.size());
            // Both ends must fall on character boundaries: "s" does not match half of the "ss" of ß.
            // Characters that fold to nothing sit on the same start; take the first of them.
            if (first != starts.cend() && *first == at && last != starts.cend() && *last == at + needle.size()) {
                const qsizetype firstIndex = first - starts.cbegin();
                const qsizetype lastIndex = last - starts.cbegin();
                if (lastIndex > firstIndex && lastIndex <= count())
                    return std::pair{firstIndex, lastIndex};
            }
            ++at;
        }
        return std::nullopt;
    }

    QString join(qsizetype first, qsizetype last) const { return text.mid(bounds[first], bounds[last] - bounds[first]); }
};

QString compactText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool pendingBlank = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            pendingBlank = !out.isEmpty();
            continue;
        }
        if (pendingBlank)
            out += QLatin1Char(' ');
        pendingBlank = false;
        out += c;
    }
    return out;
}

}  // namespace

std::optional<QList<SearchResultExcerpt::Segment>> SearchResultExcerpt::segments(const QString &text, const QString &query,
                                                                                int maximumLength)
{
    const QString needle = SearchFolding::fold(query.trimmed());
    if (needle.isEmpty())
        return std::nullopt;
    const FoldedGraphemes compact = FoldedGraphemes::of(compactText(text));
    const auto first = compact.find(needle, 0);
    if (!first)
        return std::nullopt;

    const qsizetype start = std::max<qsizetype>(0, first->first - leadingContext);
    const qsizetype end = std::min<qsizetype>(compact.count(), start + std::max(maximumLength, 0));
    FoldedGraphemes excerpt;
    const QString ellipsis(QChar(0x2026));
    const QString blank(QLatin1Char(' '));
    excerpt.text.reserve(compact.bounds[end] - compact.bounds[start] + 4);
    if (start > 0) {
        excerpt.append(ellipsis);
        excerpt.append(blank);
    }
    for (qsizetype i = start; i < end; ++i)
        excerpt.append(compact.grapheme(i));
    if (end < compact.count()) {
        excerpt.append(blank);
        excerpt.append(ellipsis);
    }
    excerpt.finish();

    QList<Segment> result;
    qsizetype position = 0;
    while (const auto match = excerpt.find(needle, position)) {
        if (match->first > position)
            result.append({excerpt.join(position, match->first), false});
        result.append({excerpt.join(match->first, match->second), true});
        position = match->second;
    }
    if (position < excerpt.count())
        result.append({excerpt.join(position, excerpt.count()), false});
    return result;
}

std::optional<EmptySearchFilterPreview> emptySearchFilterPreview(const NoteCardPresentation &presentation,
                                                                 const std::optional<QString> &query, SearchFilter filter)
{
    if (!query || !query->trimmed().isEmpty())
        return std::nullopt;
    switch (filter) {
    case SearchFilter::tasks:
        if (presentation.taskPreviews.isEmpty())
            return std::nullopt;
        return EmptySearchFilterPreview{EmptySearchFilterPreview::Tasks{presentation.taskPreviews.mid(0, 3)}};
    case SearchFilter::links:
        if (presentation.linkPreviews.isEmpty())
            return std::nullopt;
        return EmptySearchFilterPreview{EmptySearchFilterPreview::Links{presentation.linkPreviews.mid(0, 2)}};
    case SearchFilter::all:
    case SearchFilter::images:
        break;
    }
    return std::nullopt;
}

}  // namespace Inkbay::MainWindow
