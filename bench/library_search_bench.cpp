// Note store search against a prepared baseline doing the same work, at 10,000 and 100,000 notes
// (about 1 KiB of text each, with accented words). The baseline folds each text once with
// QString::normalized(NFD) + toCaseFolded(), as the store's cache does, and per query folds the query,
// tests every text, collects the hits and orders them newest first. Prints each case and the ratios:
//   folding 10k note texts          <= 1.2x  normalized(NFD) + toCaseFolded() of the same texts
//   first search after launch, 10k  <= 2x    the prepared baseline; the longest first search < 50 ms
//   warm search, every query kind   <= 1.5x  the prepared baseline (everywhere, nowhere, 1 % of notes)
//   typing a word, 100,000 notes    <= 0.25x the prepared baseline on one thread, per keystroke: each
//                                            prefix of an eight-letter word in turn, as the search field
//                                            sends them, into the window's state with the note list of a
//                                            panel-sized window listening (the keystroke ends when the list
//                                            is laid out and the cards in view are built), against the
//                                            baseline's keystroke for the same prefix; every prefix (with
//                                            the store's search alone beside it), the median and the worst;
//                                            once on a quiet machine, once with every other core kept busy
//                                            by a spinning thread (the store's search is then left one core)
// With --keystrokes only the typing rows run (for a quick run of every row).

#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/MainWindow/Core/ContentController.h"
#include "Inkbay/MainWindow/List/NoteListView.h"
#include "Inkbay/Platform/Parallel.h"
#include "Inkbay/Platform/Scheduler.h"
#include "Inkbay/Library/SearchFolding.h"
#include "Inkbay/Platform/Json.h"

#include "BenchRatio.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Inkbay;

namespace {

constexpr int kSizes[] = {10000, 100000};

// Every note holds "note"; one in a hundred holds "Zoë".
const QString kEverywhere = QStringLiteral("NOTE");
const QString kNowhere = QStringLiteral("quixotry");
const QString kOnePercent = QStringLiteral("zoe");

QString randomText(QRandomGenerator &random, bool marked)
{
    static const QStringList words = {QStringLiteral("note"), QStringLiteral("café"), QStringLiteral("meeting"),
                                      QStringLiteral("Straße"), QStringLiteral("idea"), QStringLiteral("list"),
                                      QStringLiteral("garden"), QStringLiteral("résumé"), QStringLiteral("plan")};
    QString text = QStringLiteral("note ");
    while (text.size() < 1024) {
        text += words.at(random.bounded(int(words.size()))) + QLatin1Char(' ');
        if (marked && text.size() > 500 && !text.contains(QStringLiteral("Zoë")))
            text += QStringLiteral("Zoë ");
    }
    return text;
}

// A library folder with `count` notes in ten spaces; the store is opened from it on demand.
struct Setup {
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    QString folder;
    std::vector<QString> texts;
    std::vector<double> dates;

    explicit Setup(int count)
    {
        QRandomGenerator random(42);
        Library library = Library::makeDefault();
        const int perSpace = count / 10;
        for (int s = 0; s < 10; ++s) {
            Space space;
            space.id = QUuid::createUuid();
            space.name = QStringLiteral("Space %1").arg(s);
            for (int n = 0; n < perSpace; ++n) {
                Note note = Note::make(QUuid::createUuid(), Timestamp{double(random.bounded(1000000))});
                note.text = randomText(random, (s * perSpace + n) % 100 == 0);
                texts.push_back(note.text);
                dates.push_back(note.updatedAt.seconds);
                space.notes.append(note);
            }
            library.spaces.append(space);
        }
        library.selectedSpace = library.spaces.first().id;
        folder = dir.filePath(QStringLiteral("lib"));
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(QStringLiteral("library.json")));
        file.open(QIODevice::WriteOnly);
        file.write(Json::write(library.toJson()));
        file.close();
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        open().reset();  // migrates the legacy file once
    }

    std::unique_ptr<NoteStore> open() { return std::make_unique<NoteStore>(folder, *defaults, false, 0x1000000, 0x1800000); }
};

Setup &setup(int count)
{
    static std::map<int, std::unique_ptr<Setup>> setups;
    auto &s = setups[count];
    if (!s)
        s = std::make_unique<Setup>(count);
    return *s;
}

NoteStore &warmStore(int count)
{
    static std::map<int, std::unique_ptr<NoteStore>> stores;
    auto &store = stores[count];
    if (!store) {
        store = setup(count).open();
        store->searchResults(QStringLiteral("warm"), SearchFilter::all);
    }
    return *store;
}

QString baselineFold(const QString &text)
{
    return text.normalized(QString::NormalizationForm_D).toCaseFolded();
}

// The prepared baseline: folded texts and dates, searched the way a simple search would be.
struct Prepared {
    std::vector<QString> folded;
    std::vector<double> dates;
    explicit Prepared(const Setup &s) : dates(s.dates)
    {
        folded.reserve(s.texts.size());
        for (const QString &t : s.texts)
            folded.push_back(baselineFold(t));
    }
    std::vector<std::pair<QString, double>> search(const QString &query) const
    {
        const QString needle = baselineFold(query.trimmed());
        std::vector<size_t> hits;
        for (size_t i = 0; i < folded.size(); ++i)
            if (folded[i].contains(needle))
                hits.push_back(i);
        std::stable_sort(hits.begin(), hits.end(), [&](size_t a, size_t b) { return dates[a] > dates[b]; });
        std::vector<std::pair<QString, double>> results;
        results.reserve(hits.size());
        for (size_t i : hits)
            results.emplace_back(folded[i], dates[i]);
        return results;
    }
};

const Prepared &prepared(int count)
{
    static std::map<int, std::unique_ptr<Prepared>> all;
    auto &p = all[count];
    if (!p)
        p = std::make_unique<Prepared>(setup(count));
    return *p;
}

const QString &queryOf(int kind)
{
    static const QString queries[] = {kEverywhere, kNowhere, kOnePercent};
    return queries[kind];
}

void BM_Fold_Baseline(benchmark::State &state)
{
    const Setup &s = setup(10000);
    for (auto _ : state)
        for (const QString &t : s.texts)
            benchmark::DoNotOptimize(baselineFold(t));
}

void BM_Fold_Store(benchmark::State &state)
{
    const Setup &s = setup(10000);
    for (auto _ : state)
        for (const QString &t : s.texts)
            benchmark::DoNotOptimize(SearchFolding::fold(t));
}

void BM_Search_Baseline(benchmark::State &state)
{
    const Prepared &p = prepared(int(state.range(0)));
    const QString &query = queryOf(int(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(p.search(query));
}

void BM_Search_Store(benchmark::State &state)
{
    NoteStore &store = warmStore(int(state.range(0)));
    const QString &query = queryOf(int(state.range(1)));
    for (auto _ : state) {
        // A fresh query every round, as a user types one: the store narrows a search that holds the
        // last one to the notes that matched it, which a repeated query would time instead.
        state.PauseTiming();
        benchmark::DoNotOptimize(store.searchResults(QStringLiteral("\u00a7unrelated"), SearchFilter::all));
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.searchResults(query, SearchFilter::all));
    }
}

double g_longestFirstSearch = 0;

// A store opened afresh for every iteration; only its first search is timed.
void BM_FirstSearch_Store(benchmark::State &state)
{
    Setup &s = setup(10000);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<NoteStore> store = s.open();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(store->searchResults(kOnePercent, SearchFilter::all));
        g_longestFirstSearch = std::max(g_longestFirstSearch, double(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}

void searchCases(benchmark::internal::Benchmark *b)
{
    for (int size : kSizes)
        for (int kind = 0; kind < 3; ++kind)
            b->Args({size, kind});
    b->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

// Each prefix of the word in turn, timed one keystroke at a time, the baseline's keystroke and the
// program's interleaved; per prefix the median over the rounds, of the program, of the store's search
// alone and of the baseline.
struct KeystrokeTimes {
    QStringList prefixes;
    std::vector<double> ours, store, base;
};

KeystrokeTimes typeWord(const QString &word, int count, int rounds)
{
    NoteStore &store = warmStore(count);
    const Prepared &p = prepared(count);
    // The search field writes the query into the window's state; the note list of a panel-sized window
    // listens, searches through its cache and lays the results out, building the cards in view.
    FakeScheduler scheduler;
    MainWindow::ContentController controller(store, scheduler);
    MainWindow::NoteListView list(controller);
    list.resize(380, 600);
    controller.showSearch();
    const auto type = [&](const QString &query) { controller.edit([&](MainWindow::ContentState &s) { s.query = query; }); };
    std::vector<std::vector<double>> ours(size_t(word.size())), alone(size_t(word.size())), base(size_t(word.size()));
    for (int round = 0; round < rounds; ++round) {
        type(QString());  // the field opens empty
        for (qsizetype k = 1; k <= word.size(); ++k) {
            const QString query = word.left(k);
            QElapsedTimer timer;
            timer.start();
            benchmark::DoNotOptimize(p.search(query));
            base[size_t(k - 1)].push_back(double(timer.nsecsElapsed()) / 1e6);
            // The store alone, from the previous prefix as the list left it.
            benchmark::DoNotOptimize(store.searchResults(k == 1 ? QString() : word.left(k - 1), SearchFilter::all));
            timer.restart();
            benchmark::DoNotOptimize(store.searchResults(query, SearchFilter::all));
            alone[size_t(k - 1)].push_back(double(timer.nsecsElapsed()) / 1e6);
            benchmark::DoNotOptimize(store.searchResults(k == 1 ? QString() : word.left(k - 1), SearchFilter::all));
            timer.restart();
            type(query);
            ours[size_t(k - 1)].push_back(double(timer.nsecsElapsed()) / 1e6);
            if (list.layout().size() > 0 && list.layout().builtCards() == 0)
                qFatal("the list built no card for \"%s\"", qPrintable(query));
        }
    }
    KeystrokeTimes result;
    for (qsizetype k = 1; k <= word.size(); ++k) {
        result.prefixes.append(word.left(k));
        result.ours.push_back(RatioReporter::median(ours[size_t(k - 1)]));
        result.store.push_back(RatioReporter::median(alone[size_t(k - 1)]));
        result.base.push_back(RatioReporter::median(base[size_t(k - 1)]));
    }
    return result;
}

// Keeps every core but one busy for as long as it lives, as other programs would: one spinning
// thread a core.
class BusyCores {
public:
    BusyCores()
    {
        for (qsizetype i = 1; i < Parallel::usableCores(); ++i)
            m_threads.emplace_back([this] {
                unsigned long long spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    benchmark::DoNotOptimize(++spin);
            });
    }
    ~BusyCores()
    {
        m_stop = true;
        for (std::thread &thread : m_threads)
            thread.join();
    }
    size_t count() const { return m_threads.size(); }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// Every prefix against the baseline's keystroke for the same prefix, then the median keystroke and
// the prefix furthest from its baseline.
void printKeystrokes(const char *when, const KeystrokeTimes &typed)
{
    std::vector<double> ratios;
    for (size_t k = 0; k < typed.ours.size(); ++k) {
        const double r = typed.ours[k] / typed.base[k];
        ratios.push_back(r);
        std::printf("  typing \"%-8s\", 100000 notes %-14s %6.1f ms against %6.1f ms  %5.2fx  (target <= 0.25x) %s;"
                    " the store's search alone %.1f ms, %.2fx\n",
                    qPrintable(typed.prefixes[qsizetype(k)]), when, typed.ours[k], typed.base[k], r, r <= 0.25 ? "ok" : "OVER",
                    typed.store[k], typed.store[k] / typed.base[k]);
    }
    const size_t worst = size_t(std::max_element(ratios.begin(), ratios.end()) - ratios.begin());
    std::printf("  typing, median keystroke %-14s %6.1f ms against %6.1f ms  %5.2fx  (target <= 0.25x) %s\n", when,
                RatioReporter::median(typed.ours), RatioReporter::median(typed.base), RatioReporter::median(ratios),
                RatioReporter::median(ratios) <= 0.25 ? "ok" : "OVER");
    std::printf("  typing, worst prefix \"%s\" %-14s %5.2fx  (target <= 0.25x) %s\n", qPrintable(typed.prefixes[qsizetype(worst)]), when,
                ratios[worst], ratios[worst] <= 0.25 ? "ok" : "OVER");
}

void typeWordQuietAndBusy()
{
    printKeystrokes("", typeWord(QStringLiteral("meetings"), 100000, 7));
    BusyCores busy;
    char when[32];
    std::snprintf(when, sizeof when, "%zu cores busy", busy.count());
    printKeystrokes(when, typeWord(QStringLiteral("meetings"), 100000, 7));
}

}  // namespace

BENCHMARK(BM_Fold_Baseline)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Fold_Store)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Search_Baseline)->Apply(searchCases);
BENCHMARK(BM_Search_Store)->Apply(searchCases);
BENCHMARK(BM_FirstSearch_Store)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    // The note list is laid out off screen: no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--keystrokes") == 0) {
        std::printf("Search per keystroke against a one-thread scan of the prepared baseline:\n");
        typeWordQuietAndBusy();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [&](const char *label, const std::string &ours, const std::string &base, double limit) {
        const double a = reporter.seconds[ours];
        const double b = reporter.seconds[base];
        if (a > 0 && b > 0)
            std::printf("  %-40s %6.2fx  (target <= %.1fx) %s\n", label, a / b, limit, a / b <= limit ? "ok" : "OVER");
    };
    std::printf("\nSearch against the prepared baseline:\n");
    ratio("folding 10000 note texts", "BM_Fold_Store", "BM_Fold_Baseline", 1.2);
    ratio("first search after launch, 10000 notes", "BM_FirstSearch_Store", "BM_Search_Baseline/10000/2", 2.0);
    std::printf("  %-40s %6.1f ms (target < 50 ms) %s\n", "longest first search", g_longestFirstSearch,
                g_longestFirstSearch < 50 ? "ok" : "OVER");
    const char *kinds[] = {"everywhere", "nowhere", "1 % of notes"};
    for (int size : kSizes)
        for (int kind = 0; kind < 3; ++kind) {
            char args[32];
            std::snprintf(args, sizeof args, "/%d/%d", size, kind);
            char label[96];
            std::snprintf(label, sizeof label, "warm search, %d notes, %s", size, kinds[kind]);
            ratio(label, std::string("BM_Search_Store") + args, std::string("BM_Search_Baseline") + args, 1.5);
        }
    typeWordQuietAndBusy();
    return 0;
}
