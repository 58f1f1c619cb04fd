#include "Inkbay/MainWindow/List/NoteListContent.h"

#include "Inkbay/Library/NoteTitles.h"
#include "Inkbay/Platform/Identifiers.h"

namespace Inkbay::MainWindow {

QString spaceCardIdentity(const QUuid &noteID)
{
    return QStringLiteral("space-") + uuidText(noteID);
}

QString searchCardIdentity(const QUuid &noteID)
{
    return QStringLiteral("search-") + uuidText(noteID);
}

QString groupHeaderIdentity(const QUuid &groupID)
{
    return QStringLiteral("group-") + uuidText(groupID);
}

const QList<SearchResultEntry> &SearchResultsCache::results(const NoteStore &store, const QString &query, SearchFilter filter)
{
    const Key key{query, filter, store.changeCount(), store.spaceNavigation()};
    if (m_key == key)
        return m_results;
    m_key = key;
    ++m_searches;
    m_results.clear();
    m_excerpts.clear();
    const QList<SearchNoteResult> found = store.searchResults(query, filter);
    m_results.reserve(found.size());
    // Filter previews only show for a blank query with the tasks or links chip.
    const bool previews = query.trimmed().isEmpty() && (filter == SearchFilter::tasks || filter == SearchFilter::links);
    for (const SearchNoteResult &result : found) {
        SearchResultEntry entry{result, result.matchedText, std::nullopt};
        if (!entry.hasExcerpt && previews)
            entry.filterPreview = emptySearchFilterPreview(store.cardPresentation(result.note()), query, filter);
        m_results.append(std::move(entry));
    }
    return m_results;
}

const std::optional<QList<SearchResultExcerpt::Segment>> &SearchResultsCache::excerpt(qsizetype index)
{
    auto known = m_excerpts.constFind(index);
    if (known == m_excerpts.cend()) {
        std::optional<QList<SearchResultExcerpt::Segment>> segments;
        if (m_key && index >= 0 && index < m_results.size() && m_results[index].hasExcerpt)
            segments = SearchResultExcerpt::segments(m_results[index].result.note().text, m_key->query);
        known = m_excerpts.insert(index, segments);
    }
    return *known;
}

int NoteListContent::noteListIndex(const Space &space, const QUuid &noteID)
{
    for (qsizetype i = 0; i < space.notes.size(); ++i)
        if (space.notes[i].id == noteID)
            return int(i);
    return 0;
}

QList<NoteListItem> NoteListContent::spaceItems(const NoteStore &store)
{
    QList<NoteListItem> items;
    if (store.library().spaces.isEmpty())
        return items;
    const Space &space = store.currentSpace();
    const bool subtitles = store.showNoteSubtitles();
    QHash<QUuid, int> indexes;
    indexes.reserve(space.notes.size());
    for (qsizetype i = 0; i < space.notes.size(); ++i)
        indexes.insert(space.notes[i].id, int(i));
    const auto card = [&](const Note &note, const QUuid &groupID) {
        NoteListItem item;
        item.identity = spaceCardIdentity(note.id);
        item.noteID = note.id;
        item.spaceID = space.id;
        item.groupID = groupID;
        item.index = indexes.value(note.id, 0);
        item.hasSubtitle = subtitles && NoteTitles::hasSubtitle(note);
        return item;
    };
    items.reserve(space.notes.size() + space.groups.size());
    for (const Note &note : store.ungroupedNotes())
        items.append(card(note, QUuid()));
    for (const NoteGroup &group : space.groups) {
        NoteListItem header;
        header.kind = NoteListItem::Kind::groupHeader;
        header.identity = groupHeaderIdentity(group.id);
        header.groupID = group.id;
        header.spaceID = space.id;
        header.groupCollapsed = group.isCollapsed;
        items.append(header);
        if (group.isCollapsed)
            continue;
        for (const Note &note : store.notes(group))
            items.append(card(note, group.id));
    }
    return items;
}

QList<NoteListItem> NoteListContent::searchItems(const QList<SearchResultEntry> &results, bool subtitles)
{
    QList<NoteListItem> items;
    items.reserve(results.size());
    int position = 0;
    for (const SearchResultEntry &entry : results) {
        NoteListItem item;
        item.identity = searchCardIdentity(entry.result.note().id);
        item.noteID = entry.result.note().id;
        item.spaceID = entry.result.space().id;
        item.index = position++;
        item.hasSpaceName = true;
        if (entry.hasExcerpt) {
            item.layout = CardLayoutKind::excerpt;
        } else if (entry.filterPreview) {
            item.layout = CardLayoutKind::filterPreview;
            if (const auto *links = std::get_if<EmptySearchFilterPreview::Links>(&entry.filterPreview->value)) {
                item.linkPreview = true;
                item.previewRows = int(links->items.size());
            } else {
                item.previewRows = int(std::get<EmptySearchFilterPreview::Tasks>(entry.filterPreview->value).items.size());
            }
        } else {
            item.hasSubtitle = subtitles && NoteTitles::hasSubtitle(entry.result.note());
        }
        items.append(item);
    }
    return items;
}

QList<NoteListItem> NoteListContent::items(const NoteStore &store, const ContentState &state, SearchResultsCache &cache)
{
    if (state.searching)
        return searchItems(cache.results(store, state.query, state.searchFilter), store.showNoteSubtitles());
    return spaceItems(store);
}

bool NoteListContent::hasVisibleNotes(const NoteStore &store, const ContentState &state, SearchResultsCache &cache)
{
    if (state.searching)
        return !cache.results(store, state.query, state.searchFilter).isEmpty();
    return !store.library().spaces.isEmpty() && !store.currentSpace().notes.isEmpty();
}

}  // namespace Inkbay::MainWindow
