#include "Inkbay/Library/NoteStore.h"

#include "Inkbay/Library/NoteTitles.h"
#include "Inkbay/Library/SearchFolding.h"

#include <QMetaObject>

#include <algorithm>
#include <atomic>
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

const NoteStore::FoldedNote &NoteStore::foldedNoteAt(const Note &note, std::vector<PlacedFold> &places, qsizetype index) const
{
    PlacedFold &place = places[size_t(index)];
    if (place.id != note.id || !place.fold.isFoldOf(note))
        place = PlacedFold{note.id, foldedNote(note)};
    return place.fold;
}

// Folds a snapshot of the library on a few threads of their own. The snapshot shares the library's
// data and is never written (a change to the library copies it away), so the threads read nothing of
// the store. The notes are handed out in small batches, so that a search which needs the folds before
// they are all made takes batches too instead of waiting idle.
struct NoteStore::PreparedSearchFolds {
    static constexpr qsizetype batch = 64;

    QList<Space> spaces;
    std::vector<const Note *> notes;  // every note of the snapshot, space after space
    std::vector<PlacedFold> folds;    // by the same position
    std::atomic<qsizetype> next{0};
    std::atomic<int> running{0};
    std::atomic<bool> cancelled{false};
    std::vector<std::thread> threads;

    explicit PreparedSearchFolds(const QList<Space> &library) : spaces(library)
    {
        for (const Space &space : std::as_const(spaces))
            for (const Note &note : space.notes)
                notes.push_back(&note);
        folds.resize(notes.size());
    }

    ~PreparedSearchFolds()
    {
        cancelled = true;
        finish();
    }

    void foldBatches()
    {
        const qsizetype count = qsizetype(notes.size());
        for (qsizetype begin = next.fetch_add(batch); begin < count && !cancelled; begin = next.fetch_add(batch))
            for (qsizetype i = begin; i < std::min(count, begin + batch); ++i)
                folds[size_t(i)] = PlacedFold{notes[size_t(i)]->id, FoldedNote::of(*notes[size_t(i)])};
    }

    void finish()
    {
        for (std::thread &thread : threads)
            if (thread.joinable())
                thread.join();
    }
};

void NoteStore::PreparedSearchFoldsDeleter::operator()(PreparedSearchFolds *prepared) const
{
    delete prepared;
}

void NoteStore::prepareSearchFolds()
{
    m_preparedSearchFolds.reset();
    std::unique_ptr<PreparedSearchFolds, PreparedSearchFoldsDeleter> prepared(new PreparedSearchFolds(m_library.spaces));
    const quint64 generation = ++m_searchFoldGeneration;
    const qsizetype cores = qsizetype(std::max(1u, std::thread::hardware_concurrency()));
    const qsizetype count = std::min<qsizetype>({cores, 8, qsizetype(prepared->notes.size()) / 256 + 1});
    PreparedSearchFolds *job = prepared.get();
    // The last one out of the threads and this starter tells the store, which takes the folds in on its
    // own thread.
    const auto leave = [job, store = this, generation] {
        if (--job->running == 0 && !job->cancelled)
            QMetaObject::invokeMethod(store, [store, generation] {
                if (store->m_searchFoldGeneration == generation)
                    store->adoptPreparedSearchFolds();
            }, Qt::QueuedConnection);
    };
    job->running = 1;
    try {
        for (qsizetype i = 0; i < count; ++i) {
            ++job->running;
            try {
                job->threads.emplace_back([job, leave] {
                    job->foldBatches();
                    leave();
                });
            } catch (...) {
                --job->running;
                throw;
            }
        }
    } catch (const std::system_error &) {
        // No more threads to be had: whatever the started ones leave is folded when first needed.
    }
    leave();
    m_preparedSearchFolds = std::move(prepared);
}

void NoteStore::adoptPreparedSearchFolds() const
{
    if (!m_preparedSearchFolds)
        return;
    const std::unique_ptr<PreparedSearchFolds, PreparedSearchFoldsDeleter> prepared = std::move(m_preparedSearchFolds);
    prepared->foldBatches();
    prepared->finish();
    // The folds are of the library as it was when they were started. A note folded since has a newer
    // fold already; places that no longer hold the note they were folded for are refilled when searched.
    m_searchFoldCache.reserve(m_searchFoldCache.size() + qsizetype(prepared->folds.size()));
    for (const PlacedFold &place : prepared->folds)
        if (!m_searchFoldCache.contains(place.id))
            m_searchFoldCache.insert(place.id, place.fold);
    m_searchFoldsByPlace.resize(std::max(m_searchFoldsByPlace.size(), size_t(prepared->spaces.size())));
    auto from = prepared->folds.begin();
    for (qsizetype s = 0; s < prepared->spaces.size(); ++s) {
        const auto to = from + prepared->spaces[s].notes.size();
        std::vector<PlacedFold> &places = m_searchFoldsByPlace[size_t(s)];
        if (places.empty())
            places.assign(std::make_move_iterator(from), std::make_move_iterator(to));
        from = to;
    }
}

QList<SearchNoteResult> NoteStore::searchResults(const QString &query, SearchFilter filter) const
{
    const QString needle = SearchFolding::fold(query.trimmed());
    if (!needle.isEmpty())
        adoptPreparedSearchFolds();
    const bool archive = m_spaceNavigation == SpaceNavigation::archiveList || m_spaceNavigation == SpaceNavigation::archivedSpace;
    // A hit is its note's time and its place in the library, packed so that ordering the hits moves
    // sixteen bytes each and reads no note; the place breaks ties, keeping library order for equal times.
    struct Hit {
        double updatedAt;
        quint32 place;  // running position among the found notes
        bool matchedText;
    };
    static_assert(sizeof(Hit) == 16);
    std::vector<Hit> hits;
    std::vector<std::pair<qint32, qint32>> places;  // space and note index of each place
    const QList<Space> &spaces = m_library.spaces;
    for (qsizetype s = 0; s < spaces.size(); ++s) {
        const Space &space = spaces[s];
        if (space.isArchived != archive)
            continue;
        hits.reserve(hits.size() + size_t(space.notes.size()));
        if (m_searchFoldsByPlace.size() <= size_t(s))
            m_searchFoldsByPlace.resize(size_t(s) + 1);
        std::vector<PlacedFold> &placedFolds = m_searchFoldsByPlace[size_t(s)];
        if (!needle.isEmpty())
            placedFolds.resize(size_t(space.notes.size()));
        for (qsizetype n = 0; n < space.notes.size(); ++n) {
            const Note &note = space.notes[n];
            bool matchedText = false;
            if (!needle.isEmpty()) {
                const FoldedNote &folded = foldedNoteAt(note, placedFolds, n);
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
            hits.push_back({note.updatedAt.seconds, quint32(places.size()), matchedText});
            places.emplace_back(qint32(s), qint32(n));
        }
    }
    std::sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
        return a.updatedAt > b.updatedAt || (a.updatedAt == b.updatedAt && a.place < b.place);
    });
    QList<SearchNoteResult> results;
    results.reserve(qsizetype(hits.size()));
    for (const Hit &hit : hits)
        results.emplaceBack(spaces, places[hit.place].first, places[hit.place].second, hit.matchedText);
    return results;
}

}  // namespace Inkbay
