#pragma once

#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/MainWindow/Core/ContentState.h"
#include "Inkbay/MainWindow/List/NoteListLayout.h"
#include "Inkbay/MainWindow/List/SearchResultExcerpt.h"

#include <QHash>
#include <optional>
#include <unordered_map>

namespace Inkbay::MainWindow {

// Card identities: a note's card in the space list and its card among the search results are
// different items, so entering or leaving search inserts and removes cards.
QString spaceCardIdentity(const QUuid &noteID);
QString searchCardIdentity(const QUuid &noteID);
QString groupHeaderIdentity(const QUuid &groupID);

// One search result with what its card shows under the title. The card's arrangement is known from
// the search (a note found in its text has an excerpt); the excerpt itself is cut when the card is
// first drawn, so typing does not cut one for every result.
struct SearchResultEntry {
    SearchNoteResult result;
    bool hasExcerpt = false;
    std::optional<EmptySearchFilterPreview> filterPreview;
};

// The results of one (query, filter, library revision), so the page choice, the list and its layout
// share one search per keystroke. The store's results are read as they are asked for: an entry is made
// for the results the list shows, not for every note the search found.
class SearchResultsCache {
public:
    // How many notes the search finds (searching again when the query, the filter or the library changed).
    qsizetype count(const NoteStore &store, const QString &query, SearchFilter filter);
    // The result at `index` (below count()) of the last search, made when first asked for. The
    // reference stays valid until the next search.
    const SearchResultEntry &entry(const NoteStore &store, qsizetype index);
    // Where the last search placed a note, or -1; no entry is made.
    qsizetype indexOf(const QUuid &noteID) const;
    int searchesRun() const { return m_searches; }
    // How many entries the last search has made.
    int entriesMade() const { return int(m_entries.size()); }
    // The excerpt of the result at `index` of the last results, cut once.
    const std::optional<QList<SearchResultExcerpt::Segment>> &excerpt(const NoteStore &store, qsizetype index);

private:
    struct Key {
        QString query;
        SearchFilter filter = SearchFilter::all;
        quint64 revision = 0;
        SpaceNavigation navigation = SpaceNavigation::active;
        friend bool operator==(const Key &, const Key &) = default;
    };
    std::optional<Key> m_key;
    SearchResults m_found;
    bool m_previews = false;  // a blank query with the tasks or links chip: cards preview their rows
    std::unordered_map<qsizetype, SearchResultEntry> m_entries;  // node-based: references stay valid
    QHash<qsizetype, std::optional<QList<SearchResultExcerpt::Segment>>> m_excerpts;
    int m_searches = 0;
};

// What the note list shows: search results while searching, else the current space's ungrouped notes
// followed by its group sections (cards of collapsed groups left out).
namespace NoteListContent {

// The position of a note among the current space's notes, or 0: the entrance index of its card.
int noteListIndex(const Space &space, const QUuid &noteID);

QList<NoteListItem> spaceItems(const NoteStore &store);
// The card of the search result at `position`.
NoteListItem searchItem(const SearchResultEntry &entry, int position, bool subtitles);

// The list's items for the current state, every one of them (the list itself makes a layout()).
QList<NoteListItem> items(const NoteStore &store, const ContentState &state, SearchResultsCache &cache);
// The list laid out for the current state. Search results are made as the layout reads them, so a
// search that finds most of the library costs the list only the cards it shows; `cache` and `store`
// must outlive the layout.
NoteListLayout layout(const NoteStore &store, const ContentState &state, SearchResultsCache &cache, const NoteListLayoutInput &input);
// The note of a card of the current space, found at its entrance index or else by its id; null when gone.
const Note *spaceNote(const NoteStore &store, const QUuid &noteID, int index);
// Reads whether a card of those items has a subtitle, from the store as it is when the card is built.
NoteListLayout::SubtitleResolver subtitleResolver(const NoteStore &store, const ContentState &state, SearchResultsCache &cache);

// Whether the page has notes to list (else one of the empty states shows).
bool hasVisibleNotes(const NoteStore &store, const ContentState &state, SearchResultsCache &cache);

}  // namespace NoteListContent

}  // namespace Inkbay::MainWindow
