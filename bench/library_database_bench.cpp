// Library database against bare SQLite doing the same row work, at 1,000, 10,000 and 100,000 notes
// (about 256 characters of text and 1 KiB of rich text each, sharing 200 images). Both sides do their
// whole job inside the timed part, freeing what they read included. Prints each measured case and
// then the ratios against the bare baseline of the same size from the same run:
//   full save, 10k notes          <= 1.3x  bare transaction writing every row and the manifest
//   one changed note, every size  <= 1.3x  bare transaction writing one row and the manifest
//   load, one core                <= 1.5x  bare SELECT of every row, each record parsed with QJsonDocument
//   load, all cores                        (printed for comparison)
//   load, one core, normalised library     (printed for comparison: the path every launch after the
//                                           first takes, which also measures the asset folder and the
//                                           rich text, and defers rich text above its threshold)
// The folder is QUILLNEST_BENCH_DIR when set, else the system temporary folder; use a real disk.

#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Library/LibraryRecords.h"
#include "Inkbay/Platform/Identifiers.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>
#include <sched.h>
#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

using namespace Inkbay;

namespace {

// Note i takes image i % 200, so at 1,000 notes each image serves five notes and at 100,000 it
// serves 500. The distinct image data therefore stays between about 3.1 and 4.7 MiB at every size.
constexpr int kImages = 200;
// Both the registration in sizes() and the names looked up in main are built from this list, so
// they stay in step. The full save is the exception: its 10000 is written out in both places.
constexpr int kSizes[] = {1000, 10000, 100000};

// Adds whole words until the text is long enough, then cuts it, so the result has exactly `length`
// characters and may end inside a word. The words are plain ASCII, so the UTF-8 form has as many
// bytes.
QString randomText(QRandomGenerator &random, int length)
{
    static const QStringList words = QStringLiteral("note idea plan draft meeting list garden travel book music code review call "
                                                    "budget recipe photo shop read write think later today week")
                                         .split(QLatin1Char(' '));
    QString text;
    while (text.size() < length)
        text += words[random.bounded(int(words.size()))] + QLatin1Char(' ');
    text.truncate(length);
    return text;
}

// One library of `count` notes in a database of its own, and the same rows encoded for the bare side.
struct Fixture {
    QTemporaryDir dir{qEnvironmentVariable("QUILLNEST_BENCH_DIR", QDir::tempPath()) + QStringLiteral("/library-bench-XXXXXX")};
    int count;
    Library library;
    // Parallel lists: index i in each belongs to note i of library.spaces[0]. Bare::write relies
    // on that.
    QList<QByteArray> ids, details, richTexts;
    QByteArray manifest;

    Fixture(int notes, bool normalized) : count(notes)
    {
        // The fixed seed gives the same texts and image bytes in every run. The identifiers come
        // from createUuid and still differ.
        QRandomGenerator random(42);
        QList<QByteArray> images;
        for (int i = 0; i < kImages; ++i) {
            // Sizes run from 16,384 to 24,575 bytes, since bounded() excludes its limit. The
            // buffer starts uninitialised, so the loop below has to fill every byte.
            QByteArray image(16 * 1024 + random.bounded(8 * 1024), Qt::Uninitialized);
            for (char &c : image)
                c = char(random.generate());
            images.append(image);
        }
        Space space;
        space.id = QUuid::createUuid();
        space.name = QStringLiteral("Bench");
        space.notes.reserve(count);
        for (int i = 0; i < count; ++i) {
            Note note = Note::make(QUuid::createUuid(), Timestamp{700000000.0 + i});
            note.text = randomText(random, 256);
            // The opening group takes 12 characters and the closing brace one, so 1,011 characters
            // of text bring the whole to exactly 1,024 bytes.
            note.richText = (QStringLiteral("{\\rtf1\\ansi ") + randomText(random, 1024 - 13) + QLatin1Char('}')).toUtf8();
            // The key is new for each note while the bytes repeat: notes 0, 200 and 400 carry the
            // same image under three different keys.
            note.imageOriginals.insert(uuidText(QUuid::createUuid()), images[i % kImages]);
            space.notes.append(note);
        }
        library.spaces.append(space);
        library.selectedSpace = space.id;

        for (const Note &note : std::as_const(library.spaces[0].notes)) {
            ids.append(uuidText(note.id).toUtf8());
            // The record refers to the image by the name derived from its bytes, so the bare side
            // writes no image data. Taking the first entry is enough because each note was given
            // exactly one.
            LibraryRecords::NoteRecord record{note.id, note.text, note.updatedAt, note.appearance,
                                              {{note.imageOriginals.firstKey(), ImageAssetStore::nameOf(note.imageOriginals.first())}}};
            details.append(record.encode());
            richTexts.append(*note.richText);
        }
        // Built from the whole library, so the space, its notes and the selection must be in place
        // by now.
        manifest = LibraryRecords::Manifest::of(library).encode();
        // This save must come before any Bare opens the file: Bare creates no tables and counts on
        // finding notes and metadata there.
        LibraryDatabase db(path());
        db.save(library);
        if (normalized)
            db.markLegacyImagesNormalized();
    }

    QString path() const { return LibraryDatabase::filePathIn(dir.path() + QStringLiteral("/Quillnest")); }
};

// Builds a fixture on first request and keeps it until the program ends, so references to it stay
// valid. Callers fetch it before their timed loop. The flag is part of the key: the normalised
// library of 1,000 notes has its own database, and the plain cases never see its mark. Cases with
// the same key share one file, including what earlier cases wrote to it.
Fixture &fixture(int count, bool normalized = false)
{
    static std::map<std::pair<int, bool>, std::unique_ptr<Fixture>> fixtures;
    auto &f = fixtures[{count, normalized}];
    if (!f)
        f = std::make_unique<Fixture>(count, normalized);
    return *f;
}

// ---- The bare programs: the same pragmas and statements, rows encoded beforehand.

struct Bare {
    const Fixture &f;
    sqlite3 *db = nullptr;
    explicit Bare(const Fixture &fixture) : f(fixture)
    {
        sqlite3_open_v2(f.path().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
        // With a rollback journal and FULL synchronisation, a commit waits for the disk, so the
        // baseline's write times include that wait.
        sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    }
    ~Bare() { sqlite3_close(db); }

    // Writes the given note indices and the manifest in one transaction, so 10,000 rows still cost
    // a single commit. A failed begin, step or commit aborts the program, so no time is reported
    // for a partial write.
    void write(const std::vector<int> &rows)
    {
        // IMMEDIATE takes the write lock at once, so a competing writer shows up here and not
        // halfway through the rows.
        if (sqlite3_exec(db, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
        sqlite3_stmt *insert = nullptr;
        // Prepared once and reused for all rows. The fixture has already saved these notes, so OR
        // REPLACE is needed to write them again under the same ids.
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO notes (id, details, rich_text) VALUES (?, ?, ?)", -1, &insert, nullptr);
        for (int i : rows) {
            // SQLite refuses new bindings on a statement that has been stepped and not reset. On
            // the first pass the reset does nothing.
            sqlite3_reset(insert);
            // The id is text without null bytes, so -1 lets SQLite find its end; the blobs pass
            // their sizes. SQLITE_TRANSIENT makes SQLite copy each value during the call, and that
            // copying counts towards the baseline.
            sqlite3_bind_text(insert, 1, f.ids[i].constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_blob(insert, 2, f.details[i].constData(), int(f.details[i].size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(insert, 3, f.richTexts[i].constData(), int(f.richTexts[i].size()), SQLITE_TRANSIENT);
            if (sqlite3_step(insert) != SQLITE_DONE)
                std::abort();
        }
        sqlite3_finalize(insert);
        sqlite3_stmt *meta = nullptr;
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO metadata (key, value) VALUES ('manifest', ?)", -1, &meta, nullptr);
        sqlite3_bind_blob(meta, 1, f.manifest.constData(), int(f.manifest.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(meta) != SQLITE_DONE)
            std::abort();
        sqlite3_finalize(meta);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
    }

    // Every row read and its record parsed into a JSON object; all of it kept until the end, as a load
    // keeps what it reads, and freed before returning.
    qint64 readAll()
    {
        struct Row {
            QByteArray id;
            QJsonObject record;
            QByteArray richText;
        };
        std::vector<Row> rows;
        sqlite3_stmt *query = nullptr;
        sqlite3_prepare_v2(db, "SELECT id, details, rich_text FROM notes", -1, &query, nullptr);
        while (sqlite3_step(query) == SQLITE_ROW) {
            Row row;
            // The bytes are copied because SQLite's pointer is valid only until the next step.
            row.id = QByteArray(static_cast<const char *>(sqlite3_column_blob(query, 0)), sqlite3_column_bytes(query, 0));
            // Lives for one pass only: the parsed object is kept, the encoded record is not.
            const QByteArray details(static_cast<const char *>(sqlite3_column_blob(query, 1)), sqlite3_column_bytes(query, 1));
            row.record = QJsonDocument::fromJson(details).object();
            row.richText = QByteArray(static_cast<const char *>(sqlite3_column_blob(query, 2)), sqlite3_column_bytes(query, 2));
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(query);
        return qint64(rows.size());
    }
};

// Times each run of `work` by wall clock and hands the seconds to the library, so cases using it
// must be registered with UseManualTime. The clock is read after `work` returns, so destroying its
// locals is included.
template <typename F>
void timed(benchmark::State &state, F &&work)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        work();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

// Pins the calling thread (and the threads it starts) to one core for the duration of a benchmark.
struct OneCore {
    cpu_set_t before;
    bool pinned = false;
    // If pinning is not wanted or either affinity call fails, `pinned` stays false, the benchmark
    // runs unpinned and the destructor changes nothing.
    explicit OneCore(bool pin)
    {
        if (!pin || sched_getaffinity(0, sizeof before, &before) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        // Takes the lowest core the thread may already use, as core 0 may not be among them: with
        // cores 4 to 7 allowed, it picks 4.
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &before)) {
                CPU_SET(cpu, &one);
                break;
            }
        pinned = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneCore()
    {
        if (pinned)
            sched_setaffinity(0, sizeof before, &before);
    }
};

std::vector<int> allRows(int count)
{
    std::vector<int> rows(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        rows[size_t(i)] = i;
    return rows;
}

void BM_FullSave_Bare(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    Bare bare(f);
    const std::vector<int> rows = allRows(f.count);
    timed(state, [&] { bare.write(rows); });
}

void BM_FullSave_LibraryDatabase(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    LibraryDatabase db(f.path());
    // Done before the timer starts, so reading the existing library is not counted as part of the
    // save.
    db.load();
    timed(state, [&] { db.save(f.library, true); });
}

void BM_OneNoteChanged_Bare(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    Bare bare(f);
    // The middle note, index 500 of 1,000, which is also the one the library side edits.
    const std::vector<int> rows{f.count / 2};
    timed(state, [&] { bare.write(rows); });
}

// Has its own loop in place of timed(), because the edit before each save must stay outside the
// clock. It edits the library it loaded, so the fixture's copy in memory stays as built.
void BM_OneNoteChanged_LibraryDatabase(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    LibraryDatabase db(f.path());
    Library library = db.load();
    int round = 0;
    for (auto _ : state) {
        Note &note = library.spaces[0].notes[f.count / 2];
        // The round number makes the text differ each time, so every save has a real change to
        // write.
        note.text = QStringLiteral("edit %1 ").arg(++round) + note.text.mid(12);
        note.updatedAt = Timestamp{note.updatedAt.seconds + 1};
        QElapsedTimer timer;
        timer.start();
        db.save(library, false, {note.id});
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

void loadBare(benchmark::State &state, bool oneCore)
{
    Fixture &f = fixture(int(state.range(0)));
    Bare bare(f);
    // Declared after the fixture and the connection, so building and opening are not held to one
    // core.
    const OneCore pin(oneCore);
    timed(state, [&] { benchmark::DoNotOptimize(bare.readAll()); });
}

void loadLibraryDatabase(benchmark::State &state, bool oneCore, bool normalized = false)
{
    Fixture &f = fixture(int(state.range(0)), normalized);
    LibraryDatabase db(f.path());
    const OneCore pin(oneCore);
    timed(state, [&] {
        // Local to the timed work, so freeing the library is measured, just as readAll frees its
        // rows before returning.
        const Library library = db.load();
        benchmark::DoNotOptimize(library.spaces.size());
    });
}

void BM_Load_Bare_OneCore(benchmark::State &state) { loadBare(state, true); }
void BM_Load_LibraryDatabase_OneCore(benchmark::State &state) { loadLibraryDatabase(state, true); }
// readAll runs on the calling thread alone, so for the bare side this differs from the one-core
// case only in not being pinned.
void BM_Load_Bare_AllCores(benchmark::State &state) { loadBare(state, false); }
void BM_Load_LibraryDatabase_AllCores(benchmark::State &state) { loadLibraryDatabase(state, false); }
void BM_Load_LibraryDatabase_Normalised_OneCore(benchmark::State &state) { loadLibraryDatabase(state, true, true); }

void sizes(benchmark::internal::Benchmark *b)
{
    for (int size : kSizes)
        b->Arg(size);
    // Manual time is required here, since these cases report through SetIterationTime. MinTime
    // repeats a case until its measured time adds up to about half a second.
    b->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

}  // namespace

BENCHMARK(BM_FullSave_Bare)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_FullSave_LibraryDatabase)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_OneNoteChanged_Bare)->Apply(sizes);
BENCHMARK(BM_OneNoteChanged_LibraryDatabase)->Apply(sizes);
BENCHMARK(BM_Load_Bare_OneCore)->Apply(sizes);
BENCHMARK(BM_Load_LibraryDatabase_OneCore)->Apply(sizes);
BENCHMARK(BM_Load_Bare_AllCores)->Apply(sizes);
BENCHMARK(BM_Load_LibraryDatabase_AllCores)->Apply(sizes);
BENCHMARK(BM_Load_LibraryDatabase_Normalised_OneCore)->Apply(sizes);

int main(int argc, char **argv)
{
    initializeInterleaved(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // `ours` and `bare` are keys into the reporter's results: the function name, a slash and the
    // size. Renaming a benchmark means changing its key here too, or its line silently disappears.
    struct Ratio {
        std::string name, ours, bare;
        double limit;  // 0: printed for comparison only
    };
    std::vector<Ratio> ratios{{"full save, 10000 notes", "BM_FullSave_LibraryDatabase/10000", "BM_FullSave_Bare/10000", 1.3}};
    for (int size : kSizes) {
        const std::string n = std::to_string(size);
        ratios.push_back({"one changed note, " + n + " notes", "BM_OneNoteChanged_LibraryDatabase/" + n, "BM_OneNoteChanged_Bare/" + n, 1.3});
    }
    for (int size : kSizes) {
        const std::string n = std::to_string(size);
        ratios.push_back({"load one core, " + n + " notes", "BM_Load_LibraryDatabase_OneCore/" + n, "BM_Load_Bare_OneCore/" + n, 1.5});
        ratios.push_back({"load all cores, " + n + " notes", "BM_Load_LibraryDatabase_AllCores/" + n, "BM_Load_Bare_AllCores/" + n, 0});
    }
    for (int size : kSizes) {
        const std::string n = std::to_string(size);
        // Measured against the ordinary one-core baseline, as there is no bare case on the
        // normalised library.
        ratios.push_back({"load one core, normalised, " + n, "BM_Load_LibraryDatabase_Normalised_OneCore/" + n, "BM_Load_Bare_OneCore/" + n, 0});
    }
    std::printf("\nLibrary database against bare SQLite (%d images shared by the notes):\n", kImages);
    for (const Ratio &r : ratios) {
        const auto ours = reporter.seconds.find(r.ours);
        const auto bare = reporter.seconds.find(r.bare);
        // A case that did not run, for example because of a filter, has no entry and its line is
        // left out. The last test avoids dividing by zero.
        if (ours == reporter.seconds.end() || bare == reporter.seconds.end() || bare->second <= 0)
            continue;
        const double ratio = ours->second / bare->second;
        // The unrounded ratio is compared, so 130.2 ms against 100 ms prints 1.30x and still says
        // OVER. The verdict is only printed; the exit code stays 0.
        if (r.limit > 0)
            std::printf("  %-34s %8.2f ms against %8.2f ms  %6.2fx  (target <= %.1fx) %s\n", r.name.c_str(), ours->second * 1000,
                        bare->second * 1000, ratio, r.limit, ratio <= r.limit ? "ok" : "OVER");
        else
            std::printf("  %-34s %8.2f ms against %8.2f ms  %6.2fx\n", r.name.c_str(), ours->second * 1000, bare->second * 1000, ratio);
    }
    benchmark::Shutdown();
    return 0;
}
