// Importing a library whose one note holds 20,000 images (1 KiB each), against writing the same
// 20,000 files into a fresh folder with one flush of the file system at the end. Both sides start
// from an empty folder in every iteration; only the import, or the writing, is timed. Prints both and
// then the ratio:
//   import of 20,000 images   a few times the bare writing, seconds rather than half a minute
// The folder is QUILLNEST_BENCH_DIR when set, else the system temporary folder; use a real disk.
//
// A second row: importing a library file of about 200 MB whose one note holds a long text and its rich
// text, from reading the file to the library written, against reading and writing the same JSON with
// one plain parser (QJsonDocument, as the file form uses). Prints both and the ratio:
//   import of a 200 MB note   within twice reading and writing its JSON
// and then, each in a child process of its own, the processor time and peak memory of importing a 100 MB
// and a 200 MB note against reading and writing their JSON, and how both grow from 100 to 200 MB:
//   import, either size       within twice the JSON's time and memory
//   from 100 to 200 MB        about 2x (linear)

#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Library/LibraryTransfer.h"
#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Platform/Bytes.h"
#include "Inkbay/Platform/UserDefaults.h"
#include "Inkbay/RichText/Rtfd.h"

#include "BenchRatio.h"
#include "../tests/richtext/ChildCost.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

using namespace Inkbay;

namespace {

constexpr int kImages = 20000;

QString benchFolder() { return qEnvironmentVariable("QUILLNEST_BENCH_DIR", QDir::tempPath()) + QStringLiteral("/import-bench-XXXXXX"); }

const QList<QByteArray> &images()
{
    static const QList<QByteArray> all = [] {
        QList<QByteArray> out;
        for (int i = 0; i < kImages; ++i)
            out.append(QByteArray("\x89PNG") + QByteArray(1020, char('a' + i % 26)) + QByteArray::number(i));
        return out;
    }();
    return all;
}

Library importedLibrary()
{
    Note note = Note::make(QUuid::createUuid(), Timestamp{800000000});
    note.text = QStringLiteral("A note with many pictures");
    for (int i = 0; i < kImages; ++i)
        note.imageOriginals.insert(QStringLiteral("image-%1").arg(i), images()[i]);
    Library library = Library::makeDefault();
    library.spaces.first().notes.append(note);
    return library;
}

// The baseline: each file written whole under its digest, then one flush of the file system and one
// of the folder.
void BM_WriteFilesThenOneSync(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(benchFolder());
        const QByteArray folder = QFile::encodeName(dir.path());
        QStringList names;
        for (const QByteArray &bytes : images())
            names.append(sha256Hex(bytes));
        state.ResumeTiming();
        for (int i = 0; i < kImages; ++i) {
            const int fd = ::open((folder + '/' + names[i].toLatin1()).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0 || ::write(fd, images()[i].constData(), size_t(images()[i].size())) != images()[i].size()) {
                state.SkipWithError("write failed");
                return;
            }
            ::close(fd);
        }
        const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY);
        ::syncfs(folderFd);
        ::fsync(folderFd);
        ::close(folderFd);
        state.PauseTiming();
        dir.remove();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WriteFilesThenOneSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ImportNoteWith20000Images(benchmark::State &state)
{
    const Library library = importedLibrary();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(benchFolder());
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
        auto store = std::make_unique<NoteStore>(dir.filePath(QStringLiteral("Quillnest")), defaults, false,
                                                 LibraryDatabase::defaultLazyImageThresholdBytes,
                                                 LibraryDatabase::defaultLazyRichTextThresholdBytes);
        const LibraryImportPreview preview{QUuid::createUuid(), QStringLiteral("import.json"), library};
        state.ResumeTiming();
        store->importLibrary(preview, LibraryImportMode::merge);
        state.PauseTiming();
        store.reset();
        dir.remove();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportNoteWith20000Images)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A library file of about `megabytes` MB: one note of a long text in paragraphs, with its rich text
// (the same text in the body font) as the note's RTFD.
QString largeNoteFile(int megabytes)
{
    static QTemporaryDir dir(benchFolder());
    static std::map<int, QString> made;
    if (const auto it = made.find(megabytes); it != made.end())
        return it->second;
    const qsizetype characters = qsizetype(megabytes) * 430000;
    QString text;
    const QString paragraph = QStringLiteral("A long note that someone kept adding to for years, line after line. ");
    text.reserve(characters + paragraph.size() + 1);
    for (int i = 0; text.size() < characters; ++i) {
        text += paragraph;
        if (i % 10 == 9)
            text += u'\n';
    }
    Note note = Note::make(QUuid::createUuid(), Timestamp{800000000});
    RichText::Attributes body;
    body.font = RichText::Font::system(14);
    note.richText = RichText::writeRtfd(RichText::AttributedString(text, body));
    note.text = std::move(text);
    Library library = Library::makeDefault();
    library.spaces.first().notes.append(std::move(note));
    const QString file = dir.filePath(QStringLiteral("large-note-%1.json").arg(megabytes));
    LibraryTransfer::writeAtomically(file, LibraryTransfer::encode(library));
    std::printf("library file of %.0f MB\n", QFileInfo(file).size() / 1e6);
    return made[megabytes] = file;
}

const QString &largeNoteFile()
{
    static const QString path = largeNoteFile(200);
    return path;
}

// The file read, parsed by one plain JSON parser and written out again into `folder`.
bool readAndWriteJson(const QString &path, const QString &folder)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    QFile out(folder + QStringLiteral("/copy.json"));
    return document.isObject() && out.open(QIODevice::WriteOnly) && out.write(document.toJson(QJsonDocument::Compact)) >= 0;
}

// An empty library in `folder`, to import into.
struct EmptyLibrary {
    explicit EmptyLibrary(const QString &folder)
        : defaults(folder + QStringLiteral("/defaults.json")),
          store(folder + QStringLiteral("/Quillnest"), defaults, false, LibraryDatabase::defaultLazyImageThresholdBytes,
                LibraryDatabase::defaultLazyRichTextThresholdBytes)
    {
    }
    void import(const QString &path) { store.importLibrary(LibraryTransfer::preview(path, QUuid::createUuid()), LibraryImportMode::merge); }
    UserDefaults defaults;
    NoteStore store;
};

// The baseline: the file read, parsed by one plain JSON parser and written out again.
void BM_ReadAndWriteLargeNoteJson(benchmark::State &state)
{
    const QString &path = largeNoteFile();
    for (auto _ : state) {
        QTemporaryDir dir(benchFolder());
        if (!readAndWriteJson(path, dir.path())) {
            state.SkipWithError("read or write failed");
            return;
        }
    }
}
BENCHMARK(BM_ReadAndWriteLargeNoteJson)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Reading, checking and importing the same file into an empty library.
void BM_ImportLargeNote(benchmark::State &state)
{
    const QString &path = largeNoteFile();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(benchFolder());
        auto library = std::make_unique<EmptyLibrary>(dir.path());
        state.ResumeTiming();
        library->import(path);
        state.PauseTiming();
        library.reset();
        dir.remove();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportLargeNote)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Peak memory and processor time of importing the 100 MB and the 200 MB note, each in a child process
// of its own, against reading and writing the same JSON: the ratio to the baseline, and how each grows
// from 100 to 200 MB (2.00 is linear).
void printImportMemory()
{
    struct Row {
        ChildCost::Cost json, import;
    };
    std::map<int, Row> rows;
    for (const int megabytes : {100, 200}) {
        const QString path = largeNoteFile(megabytes);
        QTemporaryDir jsonDir(benchFolder()), importDir(benchFolder());
        Row &row = rows[megabytes];
        row.json = ChildCost::measure([&] { ChildCost::require(readAndWriteJson(path, jsonDir.path())); });
        row.import = ChildCost::measure([&] { EmptyLibrary(importDir.path()).import(path); });
        if (!row.json.finished || row.json.outcome || !row.import.finished || row.import.outcome) {
            std::printf("the %d MB note could not be measured\n", megabytes);
            return;
        }
        std::printf("%d MB note: import %.2f s %ld MB, JSON %.2f s %ld MB: %.2fx the time, %.2fx the memory\n", megabytes,
                    row.import.seconds, row.import.megabytes, row.json.seconds, row.json.megabytes, row.import.seconds / row.json.seconds,
                    double(row.import.kilobytes) / double(row.json.kilobytes));
    }
    const Row &small = rows[100], &large = rows[200];
    std::printf("from 100 to 200 MB: import %.2fx the time and %.2fx the memory, JSON %.2fx and %.2fx\n", large.import.seconds / small.import.seconds,
                double(large.import.kilobytes) / double(small.import.kilobytes), large.json.seconds / small.json.seconds,
                double(large.json.kilobytes) / double(small.json.kilobytes));
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    initializeInterleaved(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto base = reporter.seconds.find("BM_WriteFilesThenOneSync");
    const auto import = reporter.seconds.find("BM_ImportNoteWith20000Images");
    const auto json = reporter.seconds.find("BM_ReadAndWriteLargeNoteJson");
    const auto large = reporter.seconds.find("BM_ImportLargeNote");
    if (reporter.failed)
        return 1;
    if (base != reporter.seconds.end() && import != reporter.seconds.end())
        std::printf("\nimport of %d images: %.2fx writing the same files with one final sync (%.0f ms against %.0f ms)\n",
                    kImages, import->second / base->second, import->second * 1000, base->second * 1000);
    if (json != reporter.seconds.end() && large != reporter.seconds.end()) {
        std::printf("import of a 200 MB note: %.2fx reading and writing its JSON with one plain parser (%.0f ms against %.0f ms)\n",
                    large->second / json->second, large->second * 1000, json->second * 1000);
        printImportMemory();
    }
    return 0;
}
