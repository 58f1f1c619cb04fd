#include "Inkbay/Library/NoteStore.h"

#include "Inkbay/Library/NoteTitles.h"
#include "Inkbay/Platform/Parallel.h"
#include "Inkbay/Library/SearchFolding.h"
#include "Inkbay/Platform/LargeBuffers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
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

namespace {
// The folded text as UTF-8, holding no more memory than its bytes: the conversion reserves room for
// three bytes a character, and every note's fold is kept for as long as the library is open.
QByteArray compactFold(const QString &text)
{
    QByteArray bytes = SearchFolding::fold(text).toUtf8();
    bytes.squeeze();
    return bytes;
}
}  // namespace

NoteStore::FoldedNote NoteStore::FoldedNote::of(const Note &note)
{
    FoldedNote folded{note.text, note.richText.has_value(), note.deferredRichTextByteCount.has_value(), compactFold(note.text), std::nullopt};
    // Folding works character by character, so a title that is a piece of the text folds to a piece
    // of the folded text and needs no test of its own.
    const QString title = NoteTitles::title(note);
    if (!note.text.contains(title))
        folded.title = compactFold(title);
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
            LargeBuffers::giveFreedMemoryBack();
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
// A folded query, made ready to be looked for in many folds: its first and last bytes are compared
// sixteen places at a time, and only where both agree are the bytes between them compared.
class Needle {
public:
    explicit Needle(const QByteArray &bytes) : m_bytes(bytes.constData()), m_size(size_t(bytes.size())) {}

    bool isEmpty() const { return m_size == 0; }

    bool in(const char *haystack, size_t size) const
    {
        if (m_size == 1)
            return std::memchr(haystack, m_bytes[0], size) != nullptr;
        if (size < m_size)
            return false;
        size_t at = 0;
#ifdef __SSE2__
        const __m128i first = _mm_set1_epi8(m_bytes[0]);
        const __m128i last = _mm_set1_epi8(m_bytes[m_size - 1]);
        // Sixteen starting places at a time, as long as the last byte of the sixteenth is in the text.
        for (; at + m_size + 15 <= size; at += 16) {
            const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(haystack + at));
            const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i *>(haystack + at + m_size - 1));
            unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
            while (mask) {
                const unsigned bit = unsigned(__builtin_ctz(mask));
                if (std::memcmp(haystack + at + bit + 1, m_bytes + 1, m_size - 2) == 0)
                    return true;
                mask &= mask - 1;
            }
        }
#endif
        return ::memmem(haystack + at, size - at, m_bytes, m_size) != nullptr;
    }

    // What a place holds of the needle: 2 found in the text, 1 only in the title, 0 not at all.
    char heldBy(const char *text, qint32 textSize, const char *title, qint32 titleSize) const
    {
        if (m_size == 0)
            return 1;
        if (in(text, size_t(textSize)))
            return 2;
        return title && in(title, size_t(titleSize)) ? 1 : 0;
    }

private:
    const char *m_bytes;
    size_t m_size;
};
}  // namespace

const NoteStore::LastSearch &NoteStore::matchingNotes(const QByteArray &needle, bool archive) const
{
    const QList<Space> &spaces = m_library.spaces;
    bool narrowing = false;
    if (!m_lastSearch || m_lastSearch->archive != archive || !m_lastSearch->spaces.isSharedWith(spaces)) {
        // Another library, or another list of it: every note is listed afresh with its fold brought up
        // to date, and put in order of time, newest first (equal times keep library order).
        LastSearch fresh{spaces, archive, {}, {}, {}, {}};
        std::vector<double> times;
        for (qsizetype s = 0; s < spaces.size(); ++s) {
            const Space &space = spaces[s];
            if (space.isArchived != archive)
                continue;
            if (m_searchFoldsByPlace.size() <= size_t(s))
                m_searchFoldsByPlace.resize(size_t(s) + 1);
            std::vector<PlacedFold> &placedFolds = m_searchFoldsByPlace[size_t(s)];
            placedFolds.resize(size_t(space.notes.size()));
            fresh.places.reserve(fresh.places.size() + size_t(space.notes.size()));
            for (qsizetype n = 0; n < space.notes.size(); ++n) {
                const Note &note = space.notes[n];
                const FoldedNote &fold = foldedNoteAt(note, placedFolds, n);
                fresh.places.push_back({fold.text.constData(), fold.title ? fold.title->constData() : nullptr, qint32(fold.text.size()),
                                        fold.title ? qint32(fold.title->size()) : 0, qint32(s), qint32(n)});
                times.push_back(note.updatedAt.seconds);
            }
        }
        std::vector<qint32> order(fresh.places.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = qint32(i);
        std::stable_sort(order.begin(), order.end(), [&](qint32 a, qint32 b) { return times[size_t(a)] > times[size_t(b)]; });
        auto newestFirst = std::make_shared<std::vector<SearchResults::Place>>();
        newestFirst->reserve(order.size());
        for (const qint32 index : order)
            newestFirst->push_back({index, fresh.places[size_t(index)].space, fresh.places[size_t(index)].note});
        fresh.newestFirst = std::move(newestFirst);
        fresh.held.assign(fresh.places.size(), 1);  // as for an empty needle
        m_lastSearch = std::move(fresh);
    } else {
        // The same library as last time: every fold is still the fold of its note. A needle that holds
        // the last one can only be in notes that held that one.
        narrowing = needle.contains(m_lastSearch->needle);
    }
    LastSearch &last = *m_lastSearch;
    const Needle scan(needle);
    const ScanPlace *const places = last.places.data();
    char *const held = last.held.data();
    // The scan reads the folds only; nothing changes them while it runs. Each thread marks places of its
    // own range.
    Parallel::forRanges(qsizetype(last.places.size()), [&](qsizetype begin, qsizetype end) {
        constexpr qsizetype ahead = 16;
        for (qsizetype i = begin; i < end; ++i) {
            // The folds lie apart in memory: the one a few places on is fetched while this one is read.
            if (i + ahead < end && (!narrowing || held[i + ahead]))
                __builtin_prefetch(places[i + ahead].text);
            if (narrowing && !held[i])
                continue;
            const ScanPlace &place = places[i];
            held[i] = scan.heldBy(place.text, place.textSize, place.title, place.titleSize);
        }
    }, 8192);
    last.needle = needle;
    return last;
}

SearchResults NoteStore::searchResults(const QString &query, SearchFilter filter) const
{
    finishSearchFolds();
    const QByteArray needle = SearchFolding::fold(query.trimmed()).toUtf8();
    const bool archive = m_spaceNavigation == SpaceNavigation::archiveList || m_spaceNavigation == SpaceNavigation::archivedSpace;
    const LastSearch &found = matchingNotes(needle, archive);
    qsizetype count = 0;
    for (const char held : found.held)
        count += held != 0;
    // What each place held is copied (a byte a note): the next search marks the places again.
    SearchResults results(m_library.spaces, found.newestFirst, found.held, count, !needle.isEmpty());
    if (filter != SearchFilter::all) {
        results.filter([&](const SearchNoteResult &result) {
            const NoteContentIndicators indicators = contentIndicators(result.note());
            return (filter == SearchFilter::tasks && indicators.hasTask) || (filter == SearchFilter::links && indicators.hasLink)
                   || (filter == SearchFilter::images && indicators.hasImage);
        });
    }
    return results;
}

SearchResults::SearchResults(QList<Space> spaces, std::shared_ptr<const std::vector<Place>> newestFirst, std::vector<char> held,
                             qsizetype count, bool matchesText)
    : m_found(std::make_shared<Found>(Found{std::move(spaces), std::move(newestFirst), std::move(held), matchesText, {}, 0})),
      m_count(count)
{
}

void SearchResults::filter(const std::function<bool(const SearchNoteResult &)> &keep)
{
    if (!m_found)
        return;
    std::vector<qint32> kept;
    for (qsizetype i = 0; i < m_count; ++i)
        if (keep(at(i)))
            kept.push_back(m_found->found[size_t(i)]);
    m_found->found = std::move(kept);
    m_found->read = m_found->newestFirst->size();
    m_count = qsizetype(m_found->found.size());
}

const SearchResults::Place &SearchResults::placeOf(qsizetype index) const
{
    Found &f = *m_found;
    const std::vector<Place> &newest = *f.newestFirst;
    // Read on only as far as this result: the ones after it are made when they are read.
    while (f.found.size() <= size_t(index) && f.read < newest.size()) {
        if (f.held[size_t(newest[f.read].scanned)])
            f.found.push_back(qint32(f.read));
        ++f.read;
    }
    return newest[size_t(f.found[size_t(index)])];
}

SearchNoteResult SearchResults::at(qsizetype index) const
{
    Q_ASSERT(index >= 0 && index < m_count);
    const Place &place = placeOf(index);
    return SearchNoteResult(m_found->spaces, place.space, place.note, m_found->matchesText && m_found->held[size_t(place.scanned)] == 2);
}

}  // namespace Inkbay
