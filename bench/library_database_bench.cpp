// Library database against bare SQLite doing the same row work, on a library of 10,000 notes (about
// 1 KiB of text and 4 KiB of rich text each) sharing 200 images. Prints each measured case and then
// the ratios against its bare baseline from the same run:
//   full save        <= 1.5x  bare transaction writing every row and the manifest
//   one note changed <= 2x    bare transaction writing one row and the manifest
//   load             <= 4x    bare SELECT of every row
// The folder is QUILLNEST_BENCH_DIR when set, else the system temporary folder; use a real disk.

#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Library/LibraryRecords.h"
#include "Inkbay/Platform/Identifiers.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

using namespace Inkbay;

namespace {

constexpr int kNotes = 10000;
constexpr int kImages = 200;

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

struct Fixture {
    QTemporaryDir dir{qEnvironmentVariable("QUILLNEST_BENCH_DIR", QDir::tempPath()) + QStringLiteral("/library-bench-XXXXXX")};
    Library library;
    // The same rows, already encoded, for the bare programs.
    QList<QByteArray> ids, details, richTexts;
    QByteArray manifest;

    Fixture()
    {
        QRandomGenerator random(42);
        QList<QByteArray> images;
        for (int i = 0; i < kImages; ++i) {
            QByteArray image(16 * 1024 + random.bounded(8 * 1024), Qt::Uninitialized);
            for (char &c : image)
                c = char(random.generate());
            images.append(image);
        }
        Space space;
        space.id = QUuid::createUuid();
        space.name = QStringLiteral("Bench");
        for (int i = 0; i < kNotes; ++i) {
            Note note = Note::make(QUuid::createUuid(), Timestamp{700000000.0 + i});
            note.text = randomText(random, 1024);
            note.richText = (QStringLiteral("{\\rtf1\\ansi ") + randomText(random, 4096 - 13) + QLatin1Char('}')).toUtf8();
            note.imageOriginals.insert(uuidText(QUuid::createUuid()), images[i % kImages]);
            space.notes.append(note);
        }
        library.spaces.append(space);
        library.selectedSpace = space.id;

        for (const Note &note : std::as_const(library.spaces[0].notes)) {
            ids.append(uuidText(note.id).toUtf8());
            LibraryRecords::NoteRecord record{note.id, note.text, note.updatedAt, note.appearance,
                                              {{note.imageOriginals.firstKey(), ImageAssetStore::nameOf(note.imageOriginals.first())}}};
            details.append(record.encode());
            richTexts.append(*note.richText);
        }
        manifest = LibraryRecords::Manifest::of(library).encode();
    }

    QString path() const { return LibraryDatabase::filePathIn(dir.path() + QStringLiteral("/Quillnest")); }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// ---- The bare programs: the same pragmas and statements, rows encoded beforehand.

struct Bare {
    sqlite3 *db = nullptr;
    explicit Bare(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
        sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS metadata (key TEXT PRIMARY KEY, value BLOB NOT NULL)", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS notes (id TEXT PRIMARY KEY, details BLOB NOT NULL, rich_text BLOB)", nullptr, nullptr, nullptr);
    }
    ~Bare() { sqlite3_close(db); }

    void write(const QList<int> &rows, const QByteArray &manifest)
    {
        const Fixture &f = fixture();
        if (sqlite3_exec(db, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO notes (id, details, rich_text) VALUES (?, ?, ?)", -1, &insert, nullptr);
        for (int i : rows) {
            sqlite3_reset(insert);
            sqlite3_bind_text(insert, 1, f.ids[i].constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_blob(insert, 2, f.details[i].constData(), int(f.details[i].size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(insert, 3, f.richTexts[i].constData(), int(f.richTexts[i].size()), SQLITE_TRANSIENT);
            if (sqlite3_step(insert) != SQLITE_DONE)
                std::abort();
        }
        sqlite3_finalize(insert);
        sqlite3_stmt *meta = nullptr;
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO metadata (key, value) VALUES ('manifest', ?)", -1, &meta, nullptr);
        sqlite3_bind_blob(meta, 1, manifest.constData(), int(manifest.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(meta) != SQLITE_DONE)
            std::abort();
        sqlite3_finalize(meta);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
    }

    qint64 readAll()
    {
        sqlite3_stmt *query = nullptr;
        sqlite3_prepare_v2(db, "SELECT id, details, rich_text FROM notes", -1, &query, nullptr);
        qint64 total = 0;
        while (sqlite3_step(query) == SQLITE_ROW) {
            const QByteArray id(static_cast<const char *>(sqlite3_column_blob(query, 0)), sqlite3_column_bytes(query, 0));
            const QByteArray details(static_cast<const char *>(sqlite3_column_blob(query, 1)), sqlite3_column_bytes(query, 1));
            const QByteArray rich(static_cast<const char *>(sqlite3_column_blob(query, 2)), sqlite3_column_bytes(query, 2));
            total += id.size() + details.size() + rich.size();
        }
        sqlite3_finalize(query);
        return total;
    }
};

QList<int> allRows()
{
    QList<int> rows;
    for (int i = 0; i < kNotes; ++i)
        rows.append(i);
    return rows;
}

// A database holding the whole library, written once per process.
void ensureSaved()
{
    static bool done = false;
    if (done)
        return;
    LibraryDatabase db(fixture().path());
    db.save(fixture().library);
    done = true;
}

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

void BM_FullSave_Bare(benchmark::State &state)
{
    ensureSaved();
    Bare bare(fixture().path());
    const QList<int> rows = allRows();
    timed(state, [&] { bare.write(rows, fixture().manifest); });
}

void BM_FullSave_LibraryDatabase(benchmark::State &state)
{
    ensureSaved();
    LibraryDatabase db(fixture().path());
    db.load();
    timed(state, [&] { db.save(fixture().library, true); });
}

void BM_OneNoteChanged_Bare(benchmark::State &state)
{
    ensureSaved();
    Bare bare(fixture().path());
    const QList<int> rows{kNotes / 2};
    timed(state, [&] { bare.write(rows, fixture().manifest); });
}

void BM_OneNoteChanged_LibraryDatabase(benchmark::State &state)
{
    ensureSaved();
    LibraryDatabase db(fixture().path());
    Library library = db.load();
    int round = 0;
    for (auto _ : state) {
        Note &note = library.spaces[0].notes[kNotes / 2];
        note.text = QStringLiteral("edit %1 ").arg(++round) + note.text.mid(12);
        note.updatedAt = Timestamp{note.updatedAt.seconds + 1};
        QElapsedTimer timer;
        timer.start();
        db.save(library);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

void BM_Load_Bare(benchmark::State &state)
{
    ensureSaved();
    Bare bare(fixture().path());
    timed(state, [&] { benchmark::DoNotOptimize(bare.readAll()); });
}

void BM_Load_LibraryDatabase(benchmark::State &state)
{
    ensureSaved();
    LibraryDatabase db(fixture().path());
    Library library;
    for (auto _ : state) {
        library = Library();  // freeing the previous result is not part of loading
        QElapsedTimer timer;
        timer.start();
        library = db.load();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(library.spaces.size());
    }
}

}  // namespace

BENCHMARK(BM_FullSave_Bare)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FullSave_LibraryDatabase)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OneNoteChanged_Bare)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OneNoteChanged_LibraryDatabase)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Load_Bare)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Load_LibraryDatabase)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char **argv)
{
    // Unless told otherwise: several repetitions, interleaved, so that a baseline and the case it is
    // compared with see the same conditions.
    std::vector<char *> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i)
        repetitionsGiven = repetitionsGiven || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    if (!repetitionsGiven) {
        args.push_back(repetitions);
        args.push_back(interleave);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const struct {
        const char *name, *ours, *bare;
        double limit;
    } ratios[] = {
        {"full save", "BM_FullSave_LibraryDatabase", "BM_FullSave_Bare", 1.5},
        {"one note changed", "BM_OneNoteChanged_LibraryDatabase", "BM_OneNoteChanged_Bare", 2.0},
        {"load", "BM_Load_LibraryDatabase", "BM_Load_Bare", 4.0},
    };
    std::printf("\nLibrary database against bare SQLite (%d notes, %d images):\n", kNotes, kImages);
    for (const auto &r : ratios) {
        const auto ours = reporter.seconds.find(r.ours);
        const auto bare = reporter.seconds.find(r.bare);
        if (ours == reporter.seconds.end() || bare == reporter.seconds.end() || bare->second <= 0)
            continue;
        const double ratio = ours->second / bare->second;
        std::printf("  %-18s %6.2fx  (target <= %.1fx) %s\n", r.name, ratio, r.limit, ratio <= r.limit ? "ok" : "OVER");
    }
    benchmark::Shutdown();
    return 0;
}
