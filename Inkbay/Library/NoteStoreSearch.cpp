#include "Inkbay/Library/NoteStore.h"

#include "Inkbay/Library/NoteTitles.h"
#include "Inkbay/Library/Parallel.h"
#include "Inkbay/Library/SearchFolding.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <malloc.h>
#include <system_error>
#include <thread>
#include <utility>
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
                      SearchFolding::fold(note.text).toUtf8(), std::nullopt};
    // Folding works character by character, so a title that is a piece of the text folds to a piece
    // of the folded text and needs no test of its own.
    const QString title = NoteTitles::title(note);
    if (!note.text.contains(title))
        folded.title = SearchFolding::fold(title).toUtf8();
    return folded;
}

const NoteStore::FoldedNote &NoteStore::foldedNote(const Note &note) const
{
    auto it = m_searchFoldCache.find(note.id);
    if (it == m_searchFoldCache.end() || !it->isFoldOf(note))
        it = m_searchFoldCache.insert(note.id, FoldedNote::of(note));
    return *it;
}

const NoteStore::FoldedNote &NoteStore::foldedNoteAt(const Note &note, std::vector<PlacedFold> &places, qsizetype index) const
{
    PlacedFold &place = places[size_t(index)];
    if (place.id != note.id || !place.fold.isFoldOf(note))
        place = PlacedFold{note.id, foldedNote(note)};
    return place.fold;
}

namespace {
// The notes whose folds are missing or out of date. They are copies that share their text with the
// library, so that workers folding them read no member of the store.
template <typename FoldCache>
std::vector<Note> notesToFold(const Library &library, const FoldCache &cache)
{
    std::vector<Note> notes;
    qsizetype count = 0;
    for (const Space &space : library.spaces)
        count += space.notes.size();
    notes.reserve(size_t(count));
    for (const Space &space : library.spaces)
        for (const Note &note : space.notes) {
            const auto known = cache.constFind(note.id);
            if (known == cache.cend() || !known->isFoldOf(note))
                notes.push_back(note);
        }
    return notes;
}

// Folds the notes into `folded` (as many places), on a few threads; stops early once `abandoned` is set.
template <typename Folded>
void foldNotes(const std::vector<Note> &notes, std::vector<Folded> &folded, const std::atomic<bool> *abandoned = nullptr)
{
    Parallel::forRanges(qsizetype(notes.size()), [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end && !(abandoned && abandoned->load(std::memory_order_relaxed)); ++i)
            folded[size_t(i)] = Folded::of(notes[size_t(i)]);
    }, 256);
}
}  // namespace

struct NoteStore::PendingFolds {
    std::vector<Note> notes;
    std::vector<FoldedNote> folded;
    std::atomic<bool> abandoned{false};
    std::thread worker;
};

void NoteStore::PendingFoldsEnd::operator()(PendingFolds *pending) const
{
    // A store that goes away, or reloads its library, does not wait for folds it no longer needs.
    pending->abandoned = true;
    if (pending->worker.joinable())
        pending->worker.join();
    delete pending;
}

void NoteStore::prepareSearchFolds()
{
    m_pendingFolds.reset();
    m_searchFoldsStarted = true;
    std::vector<Note> notes = notesToFold(m_library, m_searchFoldCache);
    std::vector<FoldedNote> folded(notes.size());
    foldNotes(notes, folded);
    adoptSearchFolds(notes, folded);
}

void NoteStore::startSearchFolds()
{
    if (m_searchFoldsStarted || m_loadFailed)
        return;
    m_searchFoldsStarted = true;
    std::unique_ptr<PendingFolds, PendingFoldsEnd> pending(new PendingFolds);
    pending->notes = notesToFold(m_library, m_searchFoldCache);
    pending->folded.resize(pending->notes.size());
    try {
        pending->worker = std::thread([work = pending.get()] {
            // A store that went away before this thread got going starts no helpers.
            if (work->abandoned.load(std::memory_order_relaxed))
                return;
            foldNotes(work->notes, work->folded, &work->abandoned);
            // The load and the folds leave freed memory in the allocator's per-thread pools, where
            // it would stay for as long as the program runs; it goes back to the system now that the
            // start is over.
            malloc_trim(0);
        });
    } catch (const std::system_error &) {
        // No thread to be had: the folds are made here and now, as at load.
        prepareSearchFolds();
        return;
    }
    m_pendingFolds = std::move(pending);
}

void NoteStore::finishSearchFolds() const
{
    if (!m_pendingFolds)
        return;
    m_pendingFolds->worker.join();
    const auto pending = std::move(m_pendingFolds);
    adoptSearchFolds(pending->notes, pending->folded);
}

void NoteStore::adoptSearchFolds(const std::vector<Note> &notes, std::vector<FoldedNote> &folded) const
{
    // A fold already in the cache was made later, on demand, and stays; a fold of a note that changed
    // since it was made is never used, as each use checks it against the note as it is.
    m_searchFoldCache.reserve(m_searchFoldCache.size() + qsizetype(notes.size()));
    for (size_t i = 0; i < notes.size(); ++i)
        if (!m_searchFoldCache.contains(notes[i].id))
            m_searchFoldCache.insert(notes[i].id, std::move(folded[i]));
    // The folds by place now follow the library as it is, which the last search may not have seen.
    m_lastSearch.reset();
    m_searchFoldsByPlace.resize(size_t(m_library.spaces.size()));
    for (qsizetype s = 0; s < m_library.spaces.size(); ++s) {
        const QList<Note> &spaceNotes = std::as_const(m_library.spaces)[s].notes;
        std::vector<PlacedFold> &places = m_searchFoldsByPlace[size_t(s)];
        places.resize(size_t(spaceNotes.size()));
        for (qsizetype n = 0; n < spaceNotes.size(); ++n)
            foldedNoteAt(spaceNotes[n], places, n);
    }
}

namespace {
bool holds(const QByteArray &haystack, const QByteArray &needle)
{
    if (needle.size() == 1)
        return std::memchr(haystack.constData(), needle.front(), size_t(haystack.size())) != nullptr;
    return ::memmem(haystack.constData(), size_t(haystack.size()), needle.constData(), size_t(needle.size())) != nullptr;
}

// What a fold holds of a needle: 2 found in the text, 1 only in the title, 0 not at all.
char holding(const QByteArray &text, const std::optional<QByteArray> &title, const QByteArray &needle)
{
    if (needle.isEmpty())
        return 1;
    if (holds(text, needle))
        return 2;
    return title && holds(*title, needle) ? 1 : 0;
}
}  // namespace

const std::vector<NoteStore::SearchMatch> &NoteStore::matchingNotes(const QByteArray &needle, bool archive) const
{
    const QList<Space> &spaces = m_library.spaces;
    if (!m_lastSearch || m_lastSearch->archive != archive || !m_lastSearch->spaces.isSharedWith(spaces)) {
        // Another library, or another list of it: every note is listed afresh, its fold brought up to
        // date, newest first (equal times keep library order, the order they are listed in).
        LastSearch fresh{spaces, archive, {}, {}, {}};
        for (qsizetype s = 0; s < spaces.size(); ++s) {
            const Space &space = spaces[s];
            if (space.isArchived != archive)
                continue;
            if (m_searchFoldsByPlace.size() <= size_t(s))
                m_searchFoldsByPlace.resize(size_t(s) + 1);
            std::vector<PlacedFold> &placedFolds = m_searchFoldsByPlace[size_t(s)];
            placedFolds.resize(size_t(space.notes.size()));
            fresh.all.reserve(fresh.all.size() + size_t(space.notes.size()));
            for (qsizetype n = 0; n < space.notes.size(); ++n) {
                const Note &note = space.notes[n];
                foldedNoteAt(note, placedFolds, n);
                fresh.all.push_back({note.updatedAt.seconds, qint32(s), qint32(n), false});
            }
        }
        std::stable_sort(fresh.all.begin(), fresh.all.end(),
                         [](const SearchMatch &a, const SearchMatch &b) { return a.updatedAt > b.updatedAt; });
        fresh.matches = fresh.all;
        m_lastSearch = std::move(fresh);
    }
    // The same library as last time: every fold is still the fold of its note. A needle that holds the
    // last one can only be in notes that held that one.
    const std::vector<SearchMatch> &candidates = needle.contains(m_lastSearch->needle) ? m_lastSearch->matches : m_lastSearch->all;
    // Scratch kept from one keystroke to the next: lists this long would otherwise be mapped afresh
    // and their pages faulted in on every search.
    thread_local std::vector<char> held;
    thread_local std::vector<SearchMatch> spare;
    held.assign(candidates.size(), 0);
    // The scan reads the folds only; nothing changes them while it runs. The helper threads write
    // into this thread's list: named inside them, `held` would be each helper's own, empty one.
    std::vector<char> &found = held;
    Parallel::forRanges(qsizetype(candidates.size()), [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            const SearchMatch &candidate = candidates[size_t(i)];
            const FoldedNote &fold = m_searchFoldsByPlace[size_t(candidate.space)][size_t(candidate.note)].fold;
            found[size_t(i)] = holding(fold.text, fold.title, needle);
        }
    }, 2048);
    std::vector<SearchMatch> matches = std::move(spare);
    matches.clear();
    matches.reserve(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i)
        if (held[i]) {
            matches.push_back(candidates[i]);
            matches.back().matchedText = held[i] == 2 && !needle.isEmpty();
        }
    m_lastSearch->needle = needle;
    spare = std::exchange(m_lastSearch->matches, std::move(matches));
    return m_lastSearch->matches;
}

QList<SearchNoteResult> NoteStore::searchResults(const QString &query, SearchFilter filter) const
{
    finishSearchFolds();
    const QByteArray needle = SearchFolding::fold(query.trimmed()).toUtf8();
    const bool archive = m_spaceNavigation == SpaceNavigation::archiveList || m_spaceNavigation == SpaceNavigation::archivedSpace;
    const QList<Space> &spaces = m_library.spaces;
    const std::vector<SearchMatch> &matches = matchingNotes(needle, archive);
    QList<SearchNoteResult> results;
    results.reserve(qsizetype(matches.size()));
    for (const SearchMatch &match : matches) {
        if (filter != SearchFilter::all) {
            const NoteContentIndicators indicators = contentIndicators(spaces[match.space].notes[match.note]);
            const bool passes = (filter == SearchFilter::tasks && indicators.hasTask)
                                || (filter == SearchFilter::links && indicators.hasLink)
                                || (filter == SearchFilter::images && indicators.hasImage);
            if (!passes)
                continue;
        }
        results.emplaceBack(spaces, match.space, match.note, match.matchedText);
    }
    return results;
}

}  // namespace Inkbay
