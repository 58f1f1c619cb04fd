/*
 * Builds the items the list shows: the current space's cards with their group headers, or the
 * search results. A space's items are made all at once, while a search layout receives functions
 * that make an item when asked for it. Search data passes through SearchResultsCache, where count
 * must run first: it searches again when the query, the filter or the store has changed, and
 * entry, indexOf and excerpt then read what it found. Whether a card has a subtitle is also
 * settled late, by the function from subtitleResolver.
 */
#include "Inkbay/MainWindow/List/NoteListContent.h"

#include "Inkbay/Library/NoteTitles.h"
#include "Inkbay/Library/SearchFolding.h"

#include <algorithm>

namespace Inkbay::MainWindow {

namespace {

// The prefix followed by uuidText(id), made with one allocation: the list names every card anew
// whenever it is rebuilt.
QString prefixedUuidText(QLatin1StringView prefix, const QUuid &id)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    // The 36 places are 32 hex digits and 4 dashes. The text starts uninitialized, so the writes
    // below have to fill it exactly.
    QString text(prefix.size() + 36, Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : prefix)
        *out++ = QLatin1Char(c);
    // Writes the digits from the last to the first, which pads with zeros on the left: 0x2F with a
    // count of 4 becomes "002F".
    const auto hex = [&](quint64 value, int count) {
        for (int i = count - 1; i >= 0; --i, value >>= 4)
            out[i] = QLatin1Char(digits[value & 0xF]);
        out += count;
    };
    const auto dash = [&] { *out++ = QLatin1Char('-'); };
    hex(id.data1, 8);
    dash();
    hex(id.data2, 4);
    dash();
    hex(id.data3, 4);
    dash();
    // The first two bytes of data4 form the fourth block, so 0x8A and 0x3C give "8A3C".
    hex(quint64(id.data4[0]) << 8 | id.data4[1], 4);
    dash();
    // The other six bytes are packed into 48 bits and written as one block of 12 digits.
    quint64 node = 0;
    for (int i = 2; i < 8; ++i)
        node = node << 8 | id.data4[i];
    hex(node, 12);
    return text;
}

}  // namespace

QString spaceCardIdentity(const QUuid &noteID)
{
    return prefixedUuidText(QLatin1StringView("space-"), noteID);
}

QString searchCardIdentity(const QUuid &noteID)
{
    return prefixedUuidText(QLatin1StringView("search-"), noteID);
}

QString groupHeaderIdentity(const QUuid &groupID)
{
    return prefixedUuidText(QLatin1StringView("group-"), groupID);
}

// The prefixes keep a note's card in its space apart from the same note's card among the results,
// although both carry the same note id.
QString NoteListItem::identity() const
{
    if (kind == Kind::groupHeader)
        return groupHeaderIdentity(groupID);
    return searchResult ? searchCardIdentity(noteID) : spaceCardIdentity(noteID);
}

qsizetype SearchResultsCache::count(const NoteStore &store, const QString &query, SearchFilter filter)
{
    // The store's change count and space navigation belong to the key, so an edit or a change of
    // space makes the results stale even when the query stays the same.
    const Key key{query, filter, store.changeCount(), store.spaceNavigation()};
    if (m_key == key)
        return m_found.size();
    m_key = key;
    ++m_searches;
    // Entries and excerpts are filed by position in the results, so they mean nothing once the
    // results are replaced.
    m_entries.clear();
    m_excerpts.clear();
    m_found = store.searchResults(query, filter);
    // Filter previews only show for a blank query with the tasks or links chip.
    m_previews = query.trimmed().isEmpty() && (filter == SearchFilter::tasks || filter == SearchFilter::links);
    return m_found.size();
}

// Makes an entry on first request and keeps it. The index must come from the current results, and
// the reference lasts only until count searches again.
const SearchResultEntry &SearchResultsCache::entry(const NoteStore &store, qsizetype index)
{
    Q_ASSERT(m_key && index >= 0 && index < m_found.size());
    auto made = m_entries.find(index);
    if (made == m_entries.end()) {
        const SearchNoteResult result = m_found.at(index);
        SearchResultEntry entry{result, result.matchedText, std::nullopt};
        if (!entry.hasExcerpt && m_previews)
            entry.filterPreview = emptySearchFilterPreview(store.cardPresentation(result.note()), m_key->query, m_key->filter);
        made = m_entries.emplace(index, std::move(entry)).first;
    }
    return made->second;
}

qsizetype SearchResultsCache::indexOf(const QUuid &noteID) const
{
    for (qsizetype i = 0; i < m_found.size(); ++i)
        if (m_found.at(i).id() == noteID)
            return i;
    return -1;
}

// Unlike entry, an index out of range is allowed and gives no excerpt. A missing excerpt is
// remembered too, so the text is cut into segments once per index. The reference points into the
// cache and should not be held across further calls.
const std::optional<QList<SearchResultExcerpt::Segment>> &SearchResultsCache::excerpt(const NoteStore &store, qsizetype index)
{
    auto known = m_excerpts.constFind(index);
    if (known == m_excerpts.cend()) {
        std::optional<QList<SearchResultExcerpt::Segment>> segments;
        if (m_key && index >= 0 && index < m_found.size()) {
            const SearchResultEntry &result = entry(store, index);
            if (result.hasExcerpt)
                segments = SearchResultExcerpt::segments(result.result.note().text, m_key->query);
        }
        known = m_excerpts.insert(index, segments);
    }
    return *known;
}

// An unknown note gives 0, the same as the first note of the space.
int NoteListContent::noteListIndex(const Space &space, const QUuid &noteID)
{
    for (qsizetype i = 0; i < space.notes.size(); ++i)
        if (space.notes[i].id == noteID)
            return int(i);
    return 0;
}

// With notes A, B, C, D and a group that lists D and B, the items are A, C, the group's header, B,
// D. A collapsed or empty group still gets its header.
QList<NoteListItem> NoteListContent::spaceItems(const NoteStore &store)
{
    QList<NoteListItem> items;
    if (store.library().spaces.isEmpty())
        return items;
    const Space &space = store.currentSpace();
    const QList<Note> &notes = space.notes;
    const bool subtitles = store.showNoteSubtitles();
    const auto card = [&](int index, const QUuid &groupID) {
        const Note &note = notes[index];
        NoteListItem item;
        item.noteID = note.id;
        item.spaceID = space.id;
        item.groupID = groupID;
        item.index = index;
        // Whether the card has a subtitle is read when the list builds the card.
        item.subtitleKnown = !subtitles;
        return item;
    };
    items.reserve(notes.size() + space.groups.size());
    // Cards come in the space's note order, ungrouped ones first, then each section's (as the store's
    // ungroupedNotes and notes(group) give them); the notes themselves are read in place.
    QHash<QUuid, int> grouped;  // note id → index in the space, for notes some group holds
    if (!space.groups.isEmpty()) {
        // Collecting the member ids first lets one pass over the notes find their places, instead
        // of searching the notes for each id.
        QSet<QUuid> members;
        for (const NoteGroup &group : space.groups)
            for (const QUuid &id : group.noteIDs)
                members.insert(id);
        for (qsizetype i = 0; i < notes.size(); ++i)
            if (members.contains(notes[i].id))
                grouped.insert(notes[i].id, int(i));
    }
    // A null group id marks a card as ungrouped.
    for (qsizetype i = 0; i < notes.size(); ++i)
        if (grouped.isEmpty() || !grouped.contains(notes[i].id))
            items.append(card(int(i), QUuid()));
    for (const NoteGroup &group : space.groups) {
        NoteListItem header;
        header.kind = NoteListItem::Kind::groupHeader;
        header.groupID = group.id;
        header.spaceID = space.id;
        header.groupCollapsed = group.isCollapsed;
        items.append(header);
        if (group.isCollapsed)
            continue;
        QList<int> indexes;
        indexes.reserve(group.noteIDs.size());
        for (const QUuid &id : group.noteIDs) {
            const auto found = grouped.constFind(id);
            // An id whose note is not in the space gets no card.
            if (found != grouped.cend())
                indexes.append(*found);
        }
        // Sorting puts the cards in the space's order and brings repeated ids together, which
        // unique needs to remove them: 5, 2, 5 becomes 2, 5.
        std::sort(indexes.begin(), indexes.end());
        indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
        for (const int index : std::as_const(indexes))
            items.append(card(index, group.id));
    }
    return items;
}

NoteListItem NoteListContent::searchItem(const SearchResultEntry &entry, int position, bool subtitles)
{
    NoteListItem item;
    item.searchResult = true;
    item.noteID = entry.result.note().id;
    item.spaceID = entry.result.space().id;
    item.index = position;
    item.hasSpaceName = true;
    // An excerpt wins over a filter preview, and only a card with neither can have a subtitle.
    if (entry.hasExcerpt) {
        item.layout = CardLayoutKind::excerpt;
    } else if (entry.filterPreview) {
        item.layout = CardLayoutKind::filterPreview;
        if (const auto *links = std::get_if<EmptySearchFilterPreview::Links>(&entry.filterPreview->value)) {
            item.linkPreview = true;
            item.previewRows = int(links->items.size());
        } else {
            // A preview that holds no links must hold tasks, as std::get throws otherwise.
            item.previewRows = int(std::get<EmptySearchFilterPreview::Tasks>(entry.filterPreview->value).items.size());
        }
    } else {
        // With subtitles switched off the answer is already known, and the resolver need not be
        // asked.
        item.subtitleKnown = !subtitles;
    }
    return item;
}

QList<NoteListItem> NoteListContent::items(const NoteStore &store, const ContentState &state, SearchResultsCache &cache)
{
    if (!state.searching)
        return spaceItems(store);
    QList<NoteListItem> items;
    const qsizetype count = cache.count(store, state.query, state.searchFilter);
    items.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        items.append(searchItem(cache.entry(store, i), int(i), store.showNoteSubtitles()));
    return items;
}

NoteListLayout NoteListContent::layout(const NoteStore &store, const ContentState &state, SearchResultsCache &cache,
                                       const NoteListLayoutInput &input)
{
    if (!state.searching)
        return NoteListLayout::make(spaceItems(store), input, subtitleResolver(store, state, cache));
    // Only the number of results is needed here; the entries are made later, through the source
    // below.
    const qsizetype count = cache.count(store, state.query, state.searchFilter);
    const bool subtitles = store.showNoteSubtitles();
    // What most results look like: a note found in its text shows an excerpt; with a blank query, the
    // tasks and links chips preview a row or more, and other cards are plain.
    NoteListItem typical;
    typical.searchResult = true;
    typical.hasSpaceName = true;
    // Folding decides what counts as blank, so a query that folds to nothing is treated like an
    // empty one.
    if (!SearchFolding::fold(state.query.trimmed()).isEmpty()) {
        typical.layout = CardLayoutKind::excerpt;
    } else if (state.searchFilter == SearchFilter::tasks || state.searchFilter == SearchFilter::links) {
        typical.layout = CardLayoutKind::filterPreview;
        typical.linkPreview = state.searchFilter == SearchFilter::links;
        typical.previewRows = 1;
    } else {
        typical.subtitleKnown = !subtitles;
    }
    // The query and filter are copied but the store and cache are held by reference, so both must
    // outlive the layout.
    auto source = [&store, &cache, query = state.query, filter = state.searchFilter, subtitles](int index) {
        // The layout is made anew whenever the library or the query changes; until then the cache
        // holds the same search.
        if (index < 0 || index >= cache.count(store, query, filter))
            return NoteListItem{};
        return searchItem(cache.entry(store, index), index, subtitles);
    };
    auto finder = [&store, &cache, query = state.query, filter = state.searchFilter](const QUuid &noteID) {
        // Makes sure the cache holds this search before it is looked through; a note not found
        // comes back as -1.
        cache.count(store, query, filter);
        return int(cache.indexOf(noteID));
    };
    return NoteListLayout::make(int(count), std::move(source), typical, input, subtitleResolver(store, state, cache), std::move(finder));
}

NoteListLayout::SubtitleResolver NoteListContent::subtitleResolver(const NoteStore &store, const ContentState &state,
                                                                   SearchResultsCache &cache)
{
    if (state.searching)
        return [&store, &cache, query = state.query, filter = state.searchFilter](const NoteListItem &item) {
            if (item.index < 0 || item.index >= cache.count(store, query, filter))
                return false;
            const Note &note = cache.entry(store, item.index).result.note();
            // The id is compared because the item may have been made from earlier results, with
            // another note now at its index.
            return note.id == item.noteID && NoteTitles::hasSubtitle(note);
        };
    return [&store](const NoteListItem &item) {
        const Note *note = spaceNote(store, item.noteID, item.index);
        return note && NoteTitles::hasSubtitle(*note);
    };
}

const Note *NoteListContent::spaceNote(const NoteStore &store, const QUuid &noteID, int index)
{
    if (store.library().spaces.isEmpty())
        return nullptr;
    // A card's entrance index is its note's place in the space as the list was made; the notes may
    // have moved since.
    const QList<Note> &notes = store.currentSpace().notes;
    // The remembered index is tried first, and the whole space is searched only when the note is
    // no longer there. The pointer leads into the store's list, so it must not be kept across
    // changes to the notes.
    if (index >= 0 && index < notes.size() && notes[index].id == noteID)
        return &notes[index];
    for (const Note &note : notes)
        if (note.id == noteID)
            return &note;
    return nullptr;
}

bool NoteListContent::hasVisibleNotes(const NoteStore &store, const ContentState &state, SearchResultsCache &cache)
{
    // The search made here stays in the cache, so a layout for the same query and filter reuses it
    // while the store is unchanged.
    if (state.searching)
        return cache.count(store, state.query, state.searchFilter) > 0;
    return !store.library().spaces.isEmpty() && !store.currentSpace().notes.isEmpty();
}

}  // namespace Inkbay::MainWindow
