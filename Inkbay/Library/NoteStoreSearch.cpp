#include "Inkbay/Library/NoteStore.h"

#include "Inkbay/Library/NoteTitles.h"
#include "Inkbay/Library/Parallel.h"
#include "Inkbay/Library/SearchFolding.h"

#include <vector>

namespace Inkbay {

bool NoteStore::FoldedNote::isFoldOf(const Note &note) const
{
    if (sourceHasRichText != note.richText.has_value() || sourceDeferred != note.deferredRichTextByteCount.has_value())
        return false;
    // Texts that share one buffer (the usual case) are equal without comparing their characters.
    return sourceText.size() == note.text.size() && (sourceText.constData() == note.text.constData() || sourceText == note.text);
}

NoteStore::FoldedNote NoteStore::FoldedNote::of(const Note &note)
{
    FoldedNote folded{note.text, note.richText.has_value(), note.deferredRichTextByteCount.has_value(),
                      SearchFolding::fold(note.text), std::nullopt};
    // Folding works character by character, so a title that is a piece of the text folds to a piece
    // of the folded text and needs no test of its own.
    const QString title = NoteTitles::title(note);
    if (!note.text.contains(title))
        folded.title = SearchFolding::fold(title);
    return folded;
}

const NoteStore::FoldedNote &NoteStore::foldedNote(const Note &note) const
{
    auto it = m_searchFoldCache.find(note.id);
    if (it == m_searchFoldCache.end() || !it->isFoldOf(note))
        it = m_searchFoldCache.insert(note.id, FoldedNote::of(note));
    return *it;
}

void NoteStore::prepareSearchFolds()
{
    // The notes are copies that share their text with the library, so the workers read no member.
    std::vector<Note> notes;
    for (const Space &space : std::as_const(m_library.spaces))
        for (const Note &note : space.notes) {
            const auto known = m_searchFoldCache.constFind(note.id);
            if (known == m_searchFoldCache.cend() || !known->isFoldOf(note))
                notes.push_back(note);
        }
    std::vector<FoldedNote> folded(notes.size());
    Parallel::forRanges(qsizetype(notes.size()), [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            folded[size_t(i)] = FoldedNote::of(notes[size_t(i)]);
    }, 256);
    m_searchFoldCache.reserve(m_searchFoldCache.size() + qsizetype(notes.size()));
    for (size_t i = 0; i < notes.size(); ++i)
        m_searchFoldCache.insert(notes[i].id, std::move(folded[i]));
}

QList<SearchNoteResult> NoteStore::searchResults(const QString &query, SearchFilter filter) const
{
    const QString needle = SearchFolding::fold(query.trimmed());
    const bool archive = m_spaceNavigation == SpaceNavigation::archiveList || m_spaceNavigation == SpaceNavigation::archivedSpace;
    // The hits are ordered as pointers into the library; only the ordered results are copied.
    struct Hit {
        const Note *note;
        const Space *space;
        bool matchedText;
    };
    std::vector<Hit> hits;
    for (const Space &space : m_library.spaces) {
        if (space.isArchived != archive)
            continue;
        for (const Note &note : space.notes) {
            bool matchedText = false;
            if (!needle.isEmpty()) {
                const FoldedNote &folded = foldedNote(note);
                matchedText = folded.text.contains(needle);
                if (!matchedText && !(folded.title && folded.title->contains(needle)))
                    continue;
            }
            if (filter != SearchFilter::all) {
                const NoteContentIndicators indicators = contentIndicators(note);
                const bool passes = (filter == SearchFilter::tasks && indicators.hasTask)
                                    || (filter == SearchFilter::links && indicators.hasLink)
                                    || (filter == SearchFilter::images && indicators.hasImage);
                if (!passes)
                    continue;
            }
            hits.push_back({&note, &space, matchedText});
        }
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.note->updatedAt > b.note->updatedAt; });
    QList<SearchNoteResult> results;
    results.reserve(qsizetype(hits.size()));
    for (const Hit &hit : hits)
        results.append(SearchNoteResult{*hit.note, *hit.space, hit.matchedText});
    return results;
}

}  // namespace Inkbay
