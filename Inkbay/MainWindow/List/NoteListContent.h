#pragma once

#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/MainWindow/Core/ContentState.h"
#include "Inkbay/MainWindow/List/NoteListLayout.h"
#include "Inkbay/MainWindow/List/SearchResultExcerpt.h"

#include <QHash>
#include <optional>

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
// share one search per keystroke.
class SearchResultsCache {
public:
    const QList<SearchResultEntry> &results(const NoteStore &store, const QString &query, SearchFilter filter);
    int searchesRun() const { return m_searches; }
    // The excerpt of the result at `index` of the last results, cut once.
    const std::optional<QList<SearchResultExcerpt::Segment>> &excerpt(qsizetype index);

private:
    struct Key {
        QString query;
        SearchFilter filter = SearchFilter::all;
        quint64 revision = 0;
        SpaceNavigation navigation = SpaceNavigation::active;
        friend bool operator==(const Key &, const Key &) = default;
    };
    std::optional<Key> m_key;
    QList<SearchResultEntry> m_results;
    QHash<qsizetype, std::optional<QList<SearchResultExcerpt::Segment>>> m_excerpts;
    int m_searches = 0;
};

// What the note list shows: search results while searching, else the current space's ungrouped notes
// followed by its group sections (cards of collapsed groups left out).
namespace NoteListContent {

// The position of a note among the current space's notes, or 0: the entrance index of its card.
int noteListIndex(const Space &space, const QUuid &noteID);

QList<NoteListItem> spaceItems(const NoteStore &store);
QList<NoteListItem> searchItems(const QList<SearchResultEntry> &results, bool subtitles);

// The list's items for the current state.
QList<NoteListItem> items(const NoteStore &store, const ContentState &state, SearchResultsCache &cache);
// The note of a card of the current space, found at its entrance index or else by its id; null when gone.
const Note *spaceNote(const NoteStore &store, const QUuid &noteID, int index);
// Reads whether a card of those items has a subtitle, from the store as it is when the card is built.
NoteListLayout::SubtitleResolver subtitleResolver(const NoteStore &store, const ContentState &state, SearchResultsCache &cache);

// Whether the page has notes to list (else one of the empty states shows).
bool hasVisibleNotes(const NoteStore &store, const ContentState &state, SearchResultsCache &cache);

}  // namespace NoteListContent

}  // namespace Inkbay::MainWindow
