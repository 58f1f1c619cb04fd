// A cold start of the real program on a library of 10,000 notes, up to the panel's first paint,
// against a bare toolkit program that reads every row of the same database with the SQLite C
// interface, keeps every note's text (not the rich text, which the program reads only when a note
// opens), shows a tray icon and a window of the panel's size and quits at its first paint. All are
// whole processes started the same way, on a private X display with a tray (Xvfb, openbox, trayer)
// and a session bus of their own, as on a desktop. Prints the ratio (target <= 2x) and the program's
// own time to first paint, and, as information only, a minimal window program and a bare read of the
// rows without any window, started the same way. Then the resident memory of the program and of the
// bare program (left running), at its peak and after both have been idle for a second (target <= 1.3x).
// The library is one a user keeps: 10,000 notes of about 1 KiB of rich text each (lists, checklists,
// code, links, accented, CJK and emoji text), some 22 MiB of it, in two active spaces and an archived
// one, most notes in groups, one in a hundred in the trash, and 40 notes with a photo (1600 x 1200,
// kept as the program keeps a picture: a display copy in the rich text, the original beside it, named
// by its contents).
// The folder is QUILLNEST_BENCH_DIR when set, else the system temporary folder.

#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Library/LegacyImageNormalization.h"
#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/RichText/Rtfd.h"

#include "BenchRatio.h"
#include "BenchDesktop.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <cstdlib>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

using namespace Inkbay;

namespace {

constexpr int kNotes = 10000;
constexpr int kPictures = 40;

// A user's note is rich text of about 1 KiB: a heading, paragraphs of accented, CJK and emoji text,
// a link, a bulleted list, a checklist, a numbered list and, in every third note, a few lines of code,
// stored as RTFD (about 2.2 KiB a note, some 22 MiB for the library).
RichText::AttributedString richNote(int index, QRandomGenerator &random)
{
    RichText::Attributes body;
    body.font = RichText::Font::system(15);
    body.foregroundColor = RichText::Color::named(QStringLiteral("labelColor"), 0, 0, 0, 0.84706);
    RichText::Attributes heading = body;
    heading.font = RichText::Font::system(19, RichText::Font::Bold);
    RichText::Attributes code;
    code.font = RichText::Font::systemMonospaced(13.2);
    code.backgroundColor = NoteCodeBlockPresentation::storageMarkerColor();
    RichText::Attributes link = body;
    link.link = QStringLiteral("https://example.org/notes/%1").arg(index);
    static const QString phrases[] = {
        QStringLiteral("Café au lait, crème brûlée and a naïve façade in Zürich"),
        QStringLiteral("会議のメモ：来週の予定を確認する"),
        QStringLiteral("Reunión mañana — señal de vía, Ærøskøbing, Łódź"),
        QStringLiteral("北京和上海的旅行计划"),
        QStringLiteral("Launch day 🚀 went well ✅, cake after 🎉"),
        QStringLiteral("회의록 정리하기"),
    };
    const auto words = [&](int count) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += QString::number(random.generate(), 36) + QLatin1Char(' ');
        return text;
    };
    RichText::AttributedString rich;
    rich.append(QStringLiteral("Note %1 %2\n").arg(index).arg(phrases[index % 6]), heading);
    rich.append(words(12) + phrases[(index + 1) % 6] + QStringLiteral(", see "), body);
    rich.append(QStringLiteral("example.org/notes"), link);
    rich.append(QStringLiteral(" for more.\n"), body);
    rich.append(QStringLiteral("• ") + words(4) + QStringLiteral("\n• ") + phrases[(index + 2) % 6] + QStringLiteral("\n"), body);
    rich.append(QStringLiteral("☐ ") + words(3) + QStringLiteral("\n☑ ") + phrases[(index + 3) % 6] + QStringLiteral("\n"), body);
    rich.append(QStringLiteral("1. ") + words(3) + QStringLiteral("\n2. ") + words(3) + QStringLiteral("\n"), body);
    if (index % 3 == 0)
        rich.append(QStringLiteral("let total = items.reduce(0) { $0 + $1 }\nprint(total)\n"), code);
    while (rich.length() < 800)
        rich.append(words(10) + phrases[random.bounded(6)] + QStringLiteral(".\n"), body);
    return rich;
}

// A photo-like picture as a camera takes it: a gradient under noise, so that it compresses as a photo
// does, larger than the display copy the program keeps in the rich text.
QByteArray photo(QRandomGenerator &random)
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    const int hue = int(random.bounded(360));
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = QColor::fromHsv((hue + x / 40) % 360, 120 + y / 20, 150 + int(random.bounded(8))).rgb();
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 82);
    return bytes;
}

SessionBus bus;

struct Fixture {
    QTemporaryDir home{qEnvironmentVariable("QUILLNEST_BENCH_DIR", QDir::tempPath()) + QStringLiteral("/cold-start-bench-XXXXXX")};
    QString databasePath;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    double lastFirstPaintMs = 0;
    qint64 pictureBytes = 0;
    qint64 richTextBytes = 0;
    qint64 displayCopyBytes = 0;  // the rich text of the notes with a photo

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
        // Two active spaces and an archived one, the notes of each in groups of 25 and loose ones; one
        // note in a hundred in the trash; 40 notes with a photo.
        Library library;
        const QString names[] = {QStringLiteral("Work"), QStringLiteral("Home"), QStringLiteral("Old projects")};
        const int sizes[] = {kNotes * 55 / 100, kNotes * 35 / 100, kNotes * 9 / 100};
        for (int s = 0; s < 3; ++s) {
            Space space;
            space.id = QUuid::createUuid();
            space.name = names[s];
            space.isArchived = s == 2;
            library.spaces.append(space);
        }
        library.selectedSpace = library.spaces.first().id;
        for (int i = 0; i < kNotes; ++i) {
            Note note = Note::make(QUuid::createUuid(), Timestamp{700000000.0 + i});
            RichText::AttributedString rich = richNote(i, random);
            if (i % (kNotes / kPictures) == 0) {
                RichText::Attributes picture;
                picture.attachment = RichText::Attachment{
                    LegacyImageMigration::imageFilePrefix + uuidText(QUuid::createUuid()) + QStringLiteral(".jpg"),
                    photo(random), {}};
                rich.append(QString(QChar(RichText::AttachmentCharacter)), picture);
                pictureBytes += picture.attachment->contents.size();
            }
            note.text = rich.string();
            note.richText = RichText::writeRtfd(rich);
            // Display copy in the rich text, the original beside it, named by its contents.
            LegacyImageMigration::normalize(note);
            richTextBytes += note.richText->size();
            if (i % (kNotes / kPictures) == 0)
                displayCopyBytes += note.richText->size();
            const int space = i < sizes[0] ? 0 : i < sizes[0] + sizes[1] ? 1 : i < sizes[0] + sizes[1] + sizes[2] ? 2 : -1;
            if (space < 0) {
                TrashedNote trashed;
                trashed.note = note;
                trashed.sourceSpaceID = library.spaces[0].id;
                trashed.sourceSpaceName = library.spaces[0].name;
                trashed.sourceNoteIndex = i % 100;
                trashed.deletedAt = Timestamp{800000000.0 + i};
                library.trashedNotes.append(trashed);
                continue;
            }
            Space &into = library.spaces[space];
            // Of every hundred notes, the first 75 go into groups of 25.
            if (i % 100 < 75) {
                if (i % 25 == 0) {
                    NoteGroup group;
                    group.id = QUuid::createUuid();
                    group.name = QStringLiteral("Group %1").arg(i / 25);
                    into.groups.append(group);
                }
                into.groups.last().noteIDs.append(note.id);
            }
            into.notes.append(note);
        }
        LibraryDatabase(databasePath).save(library, true);
        std::printf("library: %d notes, %.1f MiB of rich text (%.1f MiB of it the notes with a photo), %.1f MB of photos\n", kNotes,
                    double(richTextBytes) / 1048576.0, double(displayCopyBytes) / 1048576.0, double(pictureBytes) / 1e6);
        std::fflush(stdout);

        QDir(home.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(QDir(home.path()).filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), X11Session::current().display());
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home.path()).filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(home.path()).filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir(home.path()).filePath(QStringLiteral("run")));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.remove(QStringLiteral("QUILLNEST_X11_CHILD"));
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

Fixture &fixture();

// Peak and present resident memory (KiB) of a program left running on the library, read once it has
// used no processor time for a second; {-1, -1} when it failed.
std::pair<double, double> residentMemory(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(fixture().environment);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return {-1, -1};
    const QString proc = QStringLiteral("/proc/%1/").arg(process.processId());
    const auto cpuTicks = [&] {
        QFile stat(proc + QStringLiteral("stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return -1LL;
        const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
        return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1LL;
    };
    const auto statusKiB = [&](const char *field) {
        QFile status(proc + QStringLiteral("status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1.0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith(field))
                return line.mid(int(std::strlen(field))).trimmed().split(' ').first().toDouble();
        return -1.0;
    };
    QElapsedTimer clock;
    clock.start();
    long long lastTicks = -1;
    QElapsedTimer idle;
    idle.start();
    std::pair<double, double> result{-1, -1};
    while (clock.elapsed() < 60000 && process.state() == QProcess::Running) {
        process.waitForFinished(50);
        const long long ticks = cpuTicks();
        if (ticks != lastTicks) {
            lastTicks = ticks;
            idle.restart();
        } else if (idle.elapsed() >= 1000) {
            result = {statusKiB("VmHWM:"), statusKiB("VmRSS:")};
            break;
        }
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    return result;
}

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
        if (!timeRun(state, QStringLiteral(BARE_EXECUTABLE), {fixture().databasePath}))
            return;
}

void BM_ColdStart_ReadOnly(benchmark::State &state)
{
    for (auto _ : state)
        if (!timeRun(state, QStringLiteral(READ_EXECUTABLE), {fixture().databasePath}))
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
BENCHMARK(BM_ColdStart_ReadOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ColdStart_ToolkitFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ColdStart_Quillnest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    if (!startBenchDesktop(&bus))
        return 1;
    QCoreApplication application(argc, argv);
    initializeInterleaved(argc, argv);
    fixture();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.seconds.find("BM_ColdStart_Quillnest");
    const auto bare = reporter.seconds.find("BM_ColdStart_Bare");
    if (ours != reporter.seconds.end() && bare != reporter.seconds.end() && bare->second > 0) {
        const double ratio = ours->second / bare->second;
        std::printf("\nCold start to the panel's first paint (%d notes, %.1f MiB of rich text, %d of them with a photo, %.1f MB of photos):\n",
                    kNotes, double(fixture().richTextBytes) / 1048576.0, kPictures, double(fixture().pictureBytes) / 1e6);
        std::printf("  whole process      %6.0f ms\n", ours->second * 1000);
        std::printf("  bare program       %6.0f ms  (reads every row, tray icon, the panel's window)\n", bare->second * 1000);
        std::printf("  ratio              %6.0f ms against %.0f ms  %5.2fx  (target <= 2.0x) %s\n", ours->second * 1000, bare->second * 1000,
                    ratio, ratio <= 2.0 ? "ok" : "OVER");
        std::printf("  first paint        %6.0f ms after main()  (target well under 1 s)\n", fixture().lastFirstPaintMs);
        const auto floor = reporter.seconds.find("BM_ColdStart_ToolkitFloor");
        if (floor != reporter.seconds.end() && floor->second > 0)
            std::printf("  toolkit floor      %6.0f ms  (a minimal window program, %.2fx the bare program; information only)\n",
                        floor->second * 1000, floor->second / bare->second);
        const auto read = reporter.seconds.find("BM_ColdStart_ReadOnly");
        // Memory is measured afterwards, one program at a time, each three times; the median counts.
        std::vector<double> oursPeak, oursIdle, barePeak, bareIdle;
        for (int round = 0; round < 3; ++round) {
            const auto b = residentMemory(QStringLiteral(BARE_EXECUTABLE), {fixture().databasePath, QStringLiteral("--stay")});
            const auto o = residentMemory(QStringLiteral(INKBAY_EXECUTABLE), {});
            barePeak.push_back(b.first);
            bareIdle.push_back(b.second);
            oursPeak.push_back(o.first);
            oursIdle.push_back(o.second);
        }
        const auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        const auto memoryRow = [](const char *label, double ours, double bare) {
            if (ours <= 0 || bare <= 0) {
                std::printf("  %-18s could not be measured\n", label);
                return;
            }
            const double ratio = ours / bare;
            std::printf("  %-18s %6.1f MiB against %.1f MiB  %5.2fx  (target <= 1.3x) %s\n", label, ours / 1024, bare / 1024, ratio,
                        ratio <= 1.3 ? "ok" : "OVER");
        };
        memoryRow("memory, peak", median(oursPeak), median(barePeak));
        memoryRow("memory, idle 1 s", median(oursIdle), median(bareIdle));
        if (read != reporter.seconds.end() && read->second > 0)
            std::printf("  rows read, no window %4.0f ms  (the program takes %.2fx as long; information only)\n",
                        read->second * 1000, ours->second / read->second);
    }
    benchmark::Shutdown();
    return reporter.failed ? 1 : 0;
}
