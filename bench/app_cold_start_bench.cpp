// A cold start of the real program on a library of 10,000 notes, up to the panel's first paint,
// against a bare process that opens the same database and reads every row. Both are whole processes
// started the same way. Prints the ratio (target <= 2x) and the program's own time to first paint, and,
// as information only, the toolkit's own floor: a minimal window program started the same way.
// The folder is QUILLNEST_BENCH_DIR when set, else the system temporary folder.

#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Platform/Identifiers.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdlib>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

using namespace Inkbay;

namespace {

constexpr int kNotes = 10000;

struct Fixture {
    QTemporaryDir home{qEnvironmentVariable("QUILLNEST_BENCH_DIR", QDir::tempPath()) + QStringLiteral("/cold-start-bench-XXXXXX")};
    QString databasePath;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    double lastFirstPaintMs = 0;

    Fixture()
    {
        // Without its own folder the library would land in the working directory.
        if (!home.isValid()) {
            std::fprintf(stderr, "cannot make the benchmark's folder: %s\n", qPrintable(home.errorString()));
            std::exit(1);
        }
        // QUILLNEST_BENCH_KEEP leaves the folder behind, to start the program on it by hand.
        home.setAutoRemove(!qEnvironmentVariableIsSet("QUILLNEST_BENCH_KEEP"));
        if (!home.autoRemove())
            std::printf("library folder: %s\n", qPrintable(home.path()));
        const QString data = QDir(home.path()).filePath(QStringLiteral("data"));
        databasePath = LibraryDatabase::filePathIn(QDir(data).filePath(QStringLiteral("Quillnest")));
        QRandomGenerator random(7);
        Library library;
        Space space;
        space.id = QUuid::createUuid();
        space.name = QStringLiteral("Bench");
        for (int i = 0; i < kNotes; ++i) {
            Note note = Note::make(QUuid::createUuid(), Timestamp{700000000.0 + i});
            QString text = QStringLiteral("Note %1\n").arg(i);
            while (text.size() < 1024)
                text += QString::number(random.generate(), 36) + QLatin1Char(' ');
            note.text = text;
            space.notes.append(note);
        }
        library.spaces.append(space);
        library.selectedSpace = space.id;
        LibraryDatabase(databasePath).save(library, true);

        QDir(home.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(QDir(home.path()).filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home.path()).filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(home.path()).filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir(home.path()).filePath(QStringLiteral("run")));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // The first start may bring the library up to date; what is measured is a start after that.
        run(QStringLiteral(INKBAY_EXECUTABLE), {QStringLiteral("--quit-after-first-paint")});
    }

    // Wall time of one process from start to exit, in seconds.
    double run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        QElapsedTimer clock;
        clock.start();
        process.start(program, arguments);
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
            return -1;
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        const QByteArray out = process.readAllStandardOutput();
        if (out.startsWith("first-paint "))
            lastFirstPaintMs = out.mid(12).split(' ').first().toDouble();
        return seconds;
    }
};

Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

// A program that fails to start has no time to compare: the run is marked failed instead of being
// timed as a negative number, which would read as a fast start.
bool timeRun(benchmark::State &state, const QString &program, const QStringList &arguments)
{
    const double seconds = fixture().run(program, arguments);
    if (seconds < 0) {
        state.SkipWithError("the program did not start and quit cleanly");
        return false;
    }
    state.SetIterationTime(seconds);
    return true;
}

void BM_ColdStart_Bare(benchmark::State &state)
{
    for (auto _ : state)
        if (!timeRun(state, QStringLiteral(BASELINE_EXECUTABLE), {fixture().databasePath}))
            return;
}

void BM_ColdStart_ToolkitFloor(benchmark::State &state)
{
    for (auto _ : state)
        if (!timeRun(state, QStringLiteral(FLOOR_EXECUTABLE), {}))
            return;
}

void BM_ColdStart_Quillnest(benchmark::State &state)
{
    for (auto _ : state)
        if (!timeRun(state, QStringLiteral(INKBAY_EXECUTABLE), {QStringLiteral("--quit-after-first-paint")}))
            return;
    state.counters["first_paint_ms"] = fixture().lastFirstPaintMs;
}

}  // namespace

BENCHMARK(BM_ColdStart_Bare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ColdStart_ToolkitFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ColdStart_Quillnest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    initializeInterleaved(argc, argv);
    fixture();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.seconds.find("BM_ColdStart_Quillnest");
    const auto bare = reporter.seconds.find("BM_ColdStart_Bare");
    if (ours != reporter.seconds.end() && bare != reporter.seconds.end() && bare->second > 0) {
        const double ratio = ours->second / bare->second;
        std::printf("\nCold start to the panel's first paint (%d notes):\n", kNotes);
        std::printf("  whole process      %6.0f ms\n", ours->second * 1000);
        std::printf("  bare read          %6.0f ms\n", bare->second * 1000);
        std::printf("  ratio              %6.2fx  (target <= 2.0x) %s\n", ratio, ratio <= 2.0 ? "ok" : "OVER");
        std::printf("  first paint        %6.0f ms after main()  (target well under 1 s)\n", fixture().lastFirstPaintMs);
        const auto floor = reporter.seconds.find("BM_ColdStart_ToolkitFloor");
        if (floor != reporter.seconds.end() && floor->second > 0)
            std::printf("  toolkit floor      %6.0f ms  (a minimal window program, %.2fx the bare read; information only)\n",
                        floor->second * 1000, floor->second / bare->second);
    }
    benchmark::Shutdown();
    return reporter.failed ? 1 : 0;
}
