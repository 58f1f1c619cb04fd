#include "Inkbay/Library/NoteStore.h"

#include "Inkbay/Library/NoteTitles.h"
#include "Inkbay/Library/SearchFolding.h"

namespace Inkbay {

const QString &NoteStore::foldedSearchText(const Note &note) const
{
    // Folding costs more than the comparison; keep it per note until the note's text changes.
    auto it = m_searchFoldCache.find(note.id);
    if (it == m_searchFoldCache.end() || it->sourceText != note.text || it->sourceHasRichText != note.richText.has_value()
        || it->sourceDeferred != note.deferredRichTextByteCount.has_value()) {
        FoldedNote folded{note.text, note.richText.has_value(), note.deferredRichTextByteCount.has_value(),
                          SearchFolding::fold(note.text), SearchFolding::fold(NoteTitles::title(note))};
        it = m_searchFoldCache.insert(note.id, folded);
    }
    return it->text;
}

QList<SearchNoteResult> NoteStore::searchResults(const QString &query, SearchFilter filter) const
{
    const QString trimmed = query.trimmed();
    const QString needle = SearchFolding::fold(trimmed);
    const bool archive = m_spaceNavigation == SpaceNavigation::archiveList || m_spaceNavigation == SpaceNavigation::archivedSpace;
    QList<SearchNoteResult> results;
    for (const Space &space : m_library.spaces) {
        if (space.isArchived != archive)
            continue;
        for (const Note &note : space.notes) {
            if (!needle.isEmpty()) {
                const bool inText = foldedSearchText(note).contains(needle);
                if (!inText && !m_searchFoldCache.value(note.id).title.contains(needle))
                    continue;
            }
            if (filter != SearchFilter::all) {
                const NoteContentIndicators indicators = cardPresentation(note).indicators;
                const bool passes = (filter == SearchFilter::tasks && indicators.hasTask)
                                    || (filter == SearchFilter::links && indicators.hasLink)
                                    || (filter == SearchFilter::images && indicators.hasImage);
                if (!passes)
                    continue;
            }
            results.append(SearchNoteResult{note, space});
        }
    }
    std::stable_sort(results.begin(), results.end(), [](const SearchNoteResult &a, const SearchNoteResult &b) {
        return a.note.updatedAt > b.note.updatedAt;
    });
    return results;
}

}  // namespace Inkbay
