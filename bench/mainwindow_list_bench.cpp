// The note list at 10,000 notes (two hundred of them with a photo of about one megapixel), each case
// against a baseline measured in the same run:
//   space-list layout                  <= 1.5x  a bare loop asking whether each note has a subtitle and summing
//                                               fixed heights (the layout builds no subtitle text either)
//   layout, every note with an image   <= 1.1x  the same layout with no images
//   one viewport painted, 10,000 notes <= 1.2x  the same viewport at 20 notes
//   first show, 100,000 notes          <= 3.0x  the same list of 1,000 notes: the list builds only the cards
//                                               in view (making and painting a view of 100,000 notes)
//   five letters typed, tasks filter   <= 1.5x  searchResults(query, all) for the same keystrokes, warm
//   first images-filter search         <= 1.5x  a bare loop fetching and parsing the same rich text
// and, printed only: the first filtered search against the first plain search.

#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Library/NoteTitles.h"
#include "Inkbay/MainWindow/List/NoteListContent.h"
#include "Inkbay/MainWindow/List/NoteListView.h"
#include "Inkbay/Platform/Json.h"
#include "Inkbay/RichText/Rtfd.h"

#include "BenchImages.h"
#include "BenchRatio.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

using namespace Inkbay;
using namespace Inkbay::MainWindow;

namespace {

// The values serve as numbers too: they key the setup and store maps and are the arguments of
// BM_Layout_Space. So photos is 0, smallEverywhere 1 and none 2, and the names main looks up, such
// as "BM_Layout_Space/1", depend on this order.
enum class Images { photos, smallEverywhere, none };

// Builds 1200 x 860 = 1,032,000 pixels of gradient with random noise on red and green, so the JPEG
// has detail to encode. The fixed seed gives the same picture on each run.
QByteArray photoJpeg()
{
    QImage image(1200, 860, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x + random.bounded(40)) % 256, (y + random.bounded(40)) % 256, (x * y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// Puts the image after the text on a line of its own, so the title and second line of the note
// stay as they were.
RichText::AttributedString withImage(const QString &text, const QByteArray &bytes)
{
    RichText::AttributedString rich(text);
    rich.append(QStringLiteral("\n"), {});
    RichText::Attachment attachment;
    attachment.fileName = QStringLiteral("image.png");
    attachment.contents = bytes;
    rich.append(RichText::AttributedString::fromAttachment(attachment));
    return rich;
}

// A library of one space with `count` notes; every tenth holds a checklist.
struct Setup {
    // Declared first so that it is destroyed last: QTemporaryDir deletes the folder in its
    // destructor, after the defaults, whose file lies in it, are gone.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    QString folder;

    Setup(int count, Images images)
    {
        // Static, so the photo is encoded once however many libraries are built.
        static const QByteArray photo = photoJpeg();
        static const QByteArray small = benchPng(3, 24, 24);
        Library library = Library::makeDefault();
        Space space;
        space.id = QUuid::createUuid();
        space.name = QStringLiteral("Main");
        // The fixed seed makes libraries comparable: the 20-note one gets the same texts and times
        // as the first 20 notes of the 10,000-note one.
        QRandomGenerator random(11);
        for (int n = 0; n < count; ++n) {
            Note note = Note::make(QUuid::createUuid(), Timestamp{double(random.bounded(1000000))});
            QString text = QStringLiteral("Note %1 about planning\nSecond line %1 with the plan for the garden").arg(n);
            if (n % 10 == 0)
                text += QStringLiteral("\n☐ Plant the beans\n☑ Buy seeds");
            // Stays empty for a plain note. With photos, 10,000 notes give 200 with a photo (0,
            // 50, 100 and so on), 800 with rich text but no image, and 9,000 plain. The photo test
            // comes before the n % 10 test because each multiple of 50 is also a multiple of 10.
            std::optional<RichText::AttributedString> rich;
            if (images == Images::smallEverywhere)
                rich = withImage(text, small);
            else if (images == Images::photos && n % 50 == 0)
                rich = withImage(text, photo);
            else if (n % 10 == 0)
                rich = RichText::AttributedString(text);
            // Taken from the rich text where there is one, so that the plain text also holds what
            // the attachment added and the two forms agree.
            note.text = rich ? rich->string() : text;
            if (rich)
                note.richText = RichText::writeRtfd(*rich);
            space.notes.append(note);
        }
        library.spaces = {space};
        library.selectedSpace = space.id;
        folder = dir.filePath(QStringLiteral("lib"));
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(QStringLiteral("library.json")));
        file.open(QIODevice::WriteOnly);
        file.write(Json::write(library.toJson()));
        // Flushes the buffered bytes to disk before a store is opened on the folder.
        file.close();
        // Must be set before the call below, since open() dereferences it.
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        // Opens a store and drops it at once, so that any work done only on a folder's first
        // opening is over before a benchmark starts its clock.
        open().reset();
    }
    std::unique_ptr<NoteStore> open() { return std::make_unique<NoteStore>(folder, *defaults, false, 0x10000000, 0x10000000); }
};

// Builds a library on first request and keeps it for later ones. The benchmark library may call a
// function several times to settle its iteration count, and without the map each call would write
// 10,000 notes again. Callers ask before their timed loop, so the building isn't measured.
Setup &setup(int count, Images images)
{
    static std::map<std::pair<int, int>, std::unique_ptr<Setup>> all;
    auto &s = all[{count, int(images)}];
    if (!s)
        s = std::make_unique<Setup>(count, images);
    return *s;
}

// Shares one open store among the benchmarks with the same count and images, so what a store keeps
// in memory carries over from one to the next. Cases that need a cold store call Setup::open()
// instead.
NoteStore &store(int count, Images images)
{
    static std::map<std::pair<int, int>, std::unique_ptr<NoteStore>> all;
    auto &s = all[{count, int(images)}];
    if (!s)
        s = setup(count, images).open();
    return *s;
}

// Measured at the first call, which comes from a running benchmark and so after main has made the
// QApplication that Qt fonts need.
const NoteListTextMetrics &metrics()
{
    static const NoteListTextMetrics m = NoteListTextMetrics::measure(AppFontStyle::system, 100);
    return m;
}

void BM_Layout_Baseline(benchmark::State &state)
{
    NoteStore &s = store(10000, Images::photos);
    for (auto _ : state) {
        double height = 0;
        for (const Note &note : s.currentSpace().notes)
            height += (NoteTitles::hasSubtitle(note) ? 60 : 42) + 8;
        // Keeps the compiler from dropping the loop as unused work.
        benchmark::DoNotOptimize(height);
    }
}

void BM_Layout_Space(benchmark::State &state)
{
    NoteStore &s = store(10000, Images(state.range(0)));
    // The items are made anew in each iteration, so the time covers spaceItems as well as the
    // layout.
    for (auto _ : state)
        benchmark::DoNotOptimize(NoteListLayout::make(NoteListContent::spaceItems(s), {380, metrics()}).contentHeight());
}

void BM_Paint(benchmark::State &state)
{
    NoteStore &s = store(int(state.range(0)), Images::photos);
    FakeScheduler scheduler;
    ContentController controller(s, scheduler);
    NoteListView view(controller);
    view.resize(380, 600);
    QImage image(380, 600, QImage::Format_ARGB32_Premultiplied);
    {
        // Paints once untimed, so the loop measures repainting and not the first build of the
        // cards. The block ends this painter before the loop starts another on the same image; a
        // QImage takes one active painter at a time.
        QPainter warm(&image);
        view.render(warm);
    }
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        view.render(painter);
    }
}

// A new list view over a space of N notes, laid out and painted once: what opening the panel costs.
void BM_FirstShow(benchmark::State &state)
{
    NoteStore &s = store(int(state.range(0)), Images::none);
    FakeScheduler scheduler;
    ContentController controller(s, scheduler);
    QImage image(380, 600, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Made inside the loop, unlike in BM_Paint, so each iteration pays for building the view
        // and its first cards, and for destroying them. The controller is shared and its making
        // isn't counted.
        NoteListView view(controller);
        view.resize(380, 600);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        view.render(painter);
    }
}

// Each generated note contains "plan", so the first four queries occur in all of them; "Plant",
// with a capital, stands only in the checklist of every tenth note.
const QStringList &keystrokes()
{
    static const QStringList typed{QStringLiteral("p"), QStringLiteral("pl"), QStringLiteral("pla"), QStringLiteral("plan"),
                                   QStringLiteral("plant")};
    return typed;
}

void BM_Typing_Baseline(benchmark::State &state)
{
    NoteStore &s = store(10000, Images::photos);
    for (auto _ : state)
        for (const QString &query : keystrokes())
            benchmark::DoNotOptimize(s.searchResults(query, SearchFilter::all).size());
}

void BM_Typing_TasksFilter(benchmark::State &state)
{
    NoteStore &s = store(10000, Images::photos);
    // Lives across all iterations and is filled below for the five queries, so the loop measures
    // the list's work with the counts already asked for.
    SearchResultsCache cache;
    for (const QString &query : keystrokes())
        cache.count(s, query, SearchFilter::tasks);  // warm
    ContentState searching;
    searching.searching = true;
    searching.searchFilter = SearchFilter::tasks;
    for (auto _ : state)
        for (const QString &query : keystrokes()) {
            // The list's own work up to what a panel shows: the layout and its first cards built.
            searching.query = query;
            NoteListLayout layout = NoteListContent::layout(s, searching, cache, {380, metrics()});
            layout.build(0, 12);
            benchmark::DoNotOptimize(layout.contentHeight());
        }
}

void BM_FirstImages_Baseline(benchmark::State &state)
{
    NoteStore &s = store(10000, Images::photos);
    for (auto _ : state) {
        int found = 0;
        for (const Note &note : s.currentSpace().notes) {
            // Skips the 9,000 plain notes, leaving 1,000 to parse, of which 200 were written with
            // a photo.
            if (!note.richText)
                continue;
            const RichText::AttributedString text = RichText::readRtfd(*note.richText);
            for (const auto &run : text.runs())
                if (run.attributes->attachment) {
                    ++found;
                    // One image settles the note; this leaves only the loop over its runs.
                    break;
                }
        }
        benchmark::DoNotOptimize(found);
    }
}

void firstSearch(benchmark::State &state, SearchFilter filter)
{
    Setup &s = setup(10000, Images::photos);
    for (auto _ : state) {
        state.PauseTiming();
        // A new store for each iteration, so nothing an earlier search left in memory can shorten
        // this one. Opening it is kept off the clock.
        std::unique_ptr<NoteStore> fresh = s.open();
        state.ResumeTiming();
        benchmark::DoNotOptimize(fresh->searchResults(QString(), filter).size());
        state.PauseTiming();
        // Destroyed while the clock is stopped; left to the end of the scope, it would be timed.
        fresh.reset();
        state.ResumeTiming();
    }
}

void BM_FirstSearch_Images(benchmark::State &state) { firstSearch(state, SearchFilter::images); }
void BM_FirstSearch_Plain(benchmark::State &state) { firstSearch(state, SearchFilter::all); }

}  // namespace

BENCHMARK(BM_Layout_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Layout_Space)->Arg(int(Images::photos))->Arg(int(Images::smallEverywhere))->Arg(int(Images::none))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paint)->Arg(10000)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstShow)->Arg(100000)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Typing_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Typing_TasksFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstImages_Baseline)->Unit(benchmark::kMillisecond)->Iterations(3);
// The count is fixed because the library picks iterations by timed work alone, and each one here
// also opens a whole store off the clock.
BENCHMARK(BM_FirstSearch_Images)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstSearch_Plain)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    // Has to come before the QApplication, which picks its platform plugin as it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    initializeInterleaved(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [&](const char *label, const std::string &ours, const std::string &base, double limit) {
        const double a = reporter.seconds[ours];
        const double b = reporter.seconds[base];
        // Prints nothing for a pair in which either time is missing or zero, as when a filter on
        // the command line leaves one out.
        if (a > 0 && b > 0) {
            // A limit of 0 means print only. The verdict uses the unrounded ratio: 1.504 against
            // 1.5 shows as 1.50x and still says OVER.
            if (limit > 0)
                std::printf("  %-44s %6.2fx  (target <= %.1fx) %s\n", label, a / b, limit, a / b <= limit ? "ok" : "OVER");
            else
                std::printf("  %-44s %6.2fx\n", label, a / b);
        }
    };
    std::printf("\nNote list against its baselines:\n");
    ratio("space-list layout, 10000 notes", "BM_Layout_Space/0", "BM_Layout_Baseline", 1.5);
    ratio("layout, every note with an image vs none", "BM_Layout_Space/1", "BM_Layout_Space/2", 1.1);
    ratio("one viewport, 10000 notes vs 20", "BM_Paint/10000", "BM_Paint/20", 1.2);
    ratio("first show, 100000 notes vs 1000", "BM_FirstShow/100000", "BM_FirstShow/1000", 3.0);
    ratio("five letters typed, tasks filter", "BM_Typing_TasksFilter", "BM_Typing_Baseline", 1.5);
    ratio("first images-filter search", "BM_FirstSearch_Images", "BM_FirstImages_Baseline", 1.5);
    ratio("first filtered search vs first plain search", "BM_FirstSearch_Images", "BM_FirstSearch_Plain", 0);
    // The exit status doesn't reflect the ratios; a script has to look for OVER in the output.
    return 0;
}
