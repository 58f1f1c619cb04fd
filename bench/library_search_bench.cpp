// Search over a 10,000-note library (about 1 KiB of text each) for a short query, against a plain
// case-sensitive QString::contains over the same texts, measured in the same run. Prints the ratio;
// the aim is at most 2x once each note's folded text is cached.

#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Platform/Json.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include "BenchRatio.h"

#include <benchmark/benchmark.h>
#include <cstdio>

using namespace Inkbay;

namespace {
QString randomText(QRandomGenerator &random)
{
    static const QStringList words = {QStringLiteral("note"), QStringLiteral("café"), QStringLiteral("meeting"),
                                      QStringLiteral("Straße"), QStringLiteral("idea"), QStringLiteral("list"),
                                      QStringLiteral("garden"), QStringLiteral("résumé"), QStringLiteral("plan")};
    QString text;
    while (text.size() < 1024)
        text += words.at(random.bounded(int(words.size()))) + QLatin1Char(' ');
    return text;
}

struct Setup {
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<NoteStore> store;
    QStringList texts;

    Setup()
    {
        QRandomGenerator random(42);
        Library library = Library::makeDefault();
        for (int s = 0; s < 10; ++s) {
            Space space;
            space.id = QUuid::createUuid();
            space.name = QStringLiteral("Space %1").arg(s);
            for (int n = 0; n < 1000; ++n) {
                Note note = Note::make(QUuid::createUuid(), Timestamp{double(n)});
                note.text = randomText(random);
                texts << note.text;
                space.notes.append(note);
            }
            library.spaces.append(space);
        }
        library.selectedSpace = library.spaces.first().id;
        const QString folder = dir.filePath(QStringLiteral("lib"));
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(QStringLiteral("library.json")));
        file.open(QIODevice::WriteOnly);
        file.write(Json::write(library.toJson()));
        file.close();
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        store = std::make_unique<NoteStore>(folder, *defaults, false, 0x1000000, 0x1800000);
    }
};

Setup &setup()
{
    static Setup instance;
    return instance;
}

void BM_PlainContains(benchmark::State &state)
{
    const QStringList &texts = setup().texts;
    for (auto _ : state) {
        int hits = 0;
        for (const QString &t : texts)
            hits += t.contains(QStringLiteral("resume"));
        benchmark::DoNotOptimize(hits);
    }
}

void BM_StoreSearch(benchmark::State &state)
{
    NoteStore &store = *setup().store;
    store.searchResults(QStringLiteral("warm"), SearchFilter::all);  // the first search folds every note once
    for (auto _ : state)
        benchmark::DoNotOptimize(store.searchResults(QStringLiteral("resume"), SearchFilter::all));
}
}  // namespace

BENCHMARK(BM_PlainContains)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_StoreSearch)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double plain = reporter.seconds["BM_PlainContains"];
    const double search = reporter.seconds["BM_StoreSearch"];
    if (plain > 0 && search > 0) {
        const double ratio = search / plain;
        std::printf("search vs plain contains: %.2fx (target <= 2.0x) %s\n", ratio, ratio <= 2.0 ? "ok" : "OVER");
    }
    return 0;
}
