// The processor time a user's typing costs the whole program, measured from outside on a private X
// display (Xvfb, openbox, trayer) with real key events from xdotool. The real program starts on a
// library holding the long note (about 100,000 characters with its 50 pictures, as the editor benchmark
// writes it, stored as the program stores a note), the note is opened with a click on its card in the
// list, and 300 keys are typed at its end, one every 60 ms (a brisk typist). The baseline is a bare
// toolkit program with a tray icon, a frameless window of the panel's size and a plain QTextEdit, given
// the same note with setHtml (the HTML of the document the program shows) and the same pictures, and
// typed the same way. Each program's processor time is read from /proc/<pid>/stat (user and
// system time of all its threads, those gone included) just before the first key and once it is idle
// again. A round counts only when the window is seen to hold the note before the keys and the note
// and every key after them: the bare program tells its document's length on its standard output after
// each pause, the real program's stored library is read. Rounds alternate between the two programs;
// medians are printed:
//   processor time per key, from the first key until the program is idle again   target <= 1.3x
//   processor time used after the last key, until the program is idle again     target <= 0.1 s
//   (the hand-over of the text and the save wait for pauses of 0.275 s and 0.35 s by design; what
//   counts is the work they do)
// Needs Xvfb, openbox, trayer and xdotool; starts its own display.

#include "Inkbay/Library/LegacyImageNormalization.h"
#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Library/LibraryRecords.h"
#include "Inkbay/RichText/DocumentBridge.h"
#include "Inkbay/RichText/Rtfd.h"

#include "BenchDesktop.h"

#include <QStandardPaths>
#include "AlternatingRounds.h"
#include "BenchNote.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QImage>
#include <QPixmap>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <csignal>
#include <unistd.h>
#include <vector>

using namespace Inkbay;

using AlternatingRounds::median;

namespace {

constexpr int kKeys = 300;
constexpr int kKeyIntervalMs = 60;
// Where the first note's card sits, from the panel's top: below the header and the space's title.
constexpr int kFirstCardY = 110;

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    while (process.state() != QProcess::NotRunning)
        waitFor([&] { return process.state() == QProcess::NotRunning; }, 60000);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Processor time used so far by the whole process: user and system time of every thread it has or had,
// as the kernel keeps it for the process (in clock ticks).
double processorSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// The exact run time of the threads the process has now: finer than the ticks above, for telling a
// busy moment from an idle one (a thread that ended takes its time with it, so it is no total).
double liveThreadSeconds(qint64 pid)
{
    double exact = 0;
    bool any = false;
    for (const QString &task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(task));
        if (schedstat.open(QIODevice::ReadOnly)) {
            exact += schedstat.readAll().split(' ').first().toDouble() / 1e9;
            any = true;
        }
    }
    return any ? exact : -1;
}

// Waits until the process has used under 5 % of one core over the last `quietMs` (a blinking caret
// costs far less, though a single blink can cost more than that share of a short moment); returns the
// time (on `clock`) when it was found idle, or -1 when it never became idle or went away.
double waitUntilIdle(qint64 pid, const QElapsedTimer &clock, int quietMs = 1000, int timeoutMs = 60000)
{
    constexpr int stepMs = 10;
    struct Sample {
        double at;
        double used;
    };
    std::vector<Sample> samples;
    size_t first = 0;  // the oldest sample still inside the window
    const double start = double(clock.nsecsElapsed()) / 1e9;
    for (;;) {
        const double now = double(clock.nsecsElapsed()) / 1e9;
        const double used = liveThreadSeconds(pid);
        if (used < 0)
            return -1;
        samples.push_back({now, used});
        while (first + 1 < samples.size() && now - samples[first + 1].at >= quietMs / 1000.0)
            ++first;
        const double span = now - samples[first].at;
        if (span >= quietMs / 1000.0 && used - samples[first].used <= 0.05 * span)
            return now;
        if (now - start > timeoutMs / 1000.0)
            return -1;
        QThread::msleep(stepMs);
        QCoreApplication::processEvents();
    }
}

struct Typed {
    double secondsPerKey = -1;
    double busyAfterLastKey = -1;
};

struct Fixture {
    QTemporaryDir home;
    Note note;                // the stored note, as the program keeps it
    QString noteFolder;       // the same note for the bare program: its HTML and its pictures

    Fixture()
    {
        const QByteArray stored = makeBenchNote(100000);
        const RichText::AttributedString text = RichText::readRtfd(stored);
        note = Note::make(QUuid::createUuid(), Timestamp{800000000});
        note.text = text.string();
        note.richText = stored;
        // Named pictures get their originals beside the rich text, as every stored note has them.
        LegacyImageMigration::normalize(note);

        // The bare program is given the HTML of the document the program shows, and its pictures.
        QTextDocument document;
        RichText::DocumentBridge::setDocumentText(document, text);
        noteFolder = QDir(home.path()).filePath(QStringLiteral("bare-note"));
        QDir().mkpath(noteFolder);
        QFile html(QDir(noteFolder).filePath(QStringLiteral("note.html")));
        html.open(QIODevice::WriteOnly);
        html.write(document.toHtml().toUtf8());
        QFile list(QDir(noteFolder).filePath(QStringLiteral("images.txt")));
        list.open(QIODevice::WriteOnly);
        int images = 0;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (!format.isImageFormat())
                    continue;
                const QString name = format.toImageFormat().name();
                const QVariant resource = document.resource(QTextDocument::ImageResource, QUrl(name));
                const QImage image = resource.typeId() == QMetaType::QPixmap ? resource.value<QPixmap>().toImage() : resource.value<QImage>();
                const QString file = QStringLiteral("%1.png").arg(images++);
                image.save(QDir(noteFolder).filePath(file));
                list.write((name + QLatin1Char('\t') + file + QLatin1Char('\n')).toUtf8());
            }
        if (images != 50) {
            std::fprintf(stderr, "the note's document holds %d pictures, not 50\n", images);
            std::exit(1);
        }
        noteLength = document.characterCount() - 1;
    }

    qsizetype noteLength = 0;  // the note's length in the bare program's document

    QProcessEnvironment environment(const QString &folder) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), folder);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(folder).filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(folder).filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(folder).filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir(folder).filePath(QStringLiteral("run")));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("QUILLNEST_X11_CHILD"));
        return env;
    }

    // The length of the longest note in the real program's stored library (-1 while it cannot be
    // read), and whether that note ends with the typed keys.
    static std::pair<qsizetype, bool> storedNote(const QString &folder)
    {
        const QString path = LibraryDatabase::filePathIn(QDir(folder).filePath(QStringLiteral("data/Quillnest")));
        std::pair<qsizetype, bool> longest{-1, false};
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 2000);
            sqlite3_stmt *query = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT details FROM notes", -1, &query, nullptr) == SQLITE_OK) {
                while (sqlite3_step(query) == SQLITE_ROW) {
                    const QByteArray details(static_cast<const char *>(sqlite3_column_blob(query, 0)), sqlite3_column_bytes(query, 0));
                    const QString text = LibraryRecords::NoteRecord::decode(details).text;
                    if (text.size() > longest.first)
                        longest = {text.size(), text.endsWith(QString(kKeys, QLatin1Char('x')))};
                }
                sqlite3_finalize(query);
            }
        }
        sqlite3_close(db);
        return longest;
    }

    // The panel's window on screen, found by the process that shows it; empty while it is not there.
    static QRect panelGeometry(qint64 pid)
    {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                 QString::number(pid)});
        search.waitForFinished(10000);
        QRect largest;
        for (const QByteArray &id : search.readAllStandardOutput().split('\n')) {
            if (id.trimmed().isEmpty())
                continue;
            QProcess geometry;
            geometry.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::fromLatin1(id.trimmed())});
            geometry.waitForFinished(10000);
            QMap<QByteArray, int> values;
            for (const QByteArray &line : geometry.readAllStandardOutput().split('\n')) {
                const qsizetype equals = line.indexOf('=');
                if (equals > 0)
                    values[line.left(equals)] = line.mid(equals + 1).toInt();
            }
            const QRect rect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
            if (rect.width() * rect.height() > largest.width() * largest.height())
                largest = rect;
        }
        return largest;
    }

    // One round with one program: start it on a fresh home folder holding the note, open the note,
    // type, stop it. Returns no figures when the program was not seen to hold the note before the
    // keys, or the note and every key after them.
    Typed run(const QString &program, bool real, int round)
    {
        const QString folder = QDir(home.path()).filePath(QStringLiteral("%1-%2").arg(real ? "real" : "bare").arg(round));
        QDir().mkpath(QDir(folder).filePath(QStringLiteral("run")));
        QFile::setPermissions(QDir(folder).filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (real) {
            Library library = Library::makeDefault();
            library.spaces.first().notes = {note};
            LibraryDatabase(LibraryDatabase::filePathIn(QDir(folder).filePath(QStringLiteral("data/Quillnest")))).save(library, true);
        }
        QProcess process;
        process.setProcessEnvironment(environment(folder));
        process.setProcessChannelMode(real ? QProcess::ForwardedChannels : QProcess::ForwardedErrorChannel);
        // The bare program's document length, as it last told it.
        qsizetype bareLength = -1;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
            while (process.canReadLine()) {
                const QByteArray line = process.readLine().trimmed();
                if (line.startsWith("length "))
                    bareLength = line.mid(7).toLongLong();
            }
        });
        process.start(program, real ? QStringList() : QStringList{noteFolder});
        Typed typed;
        if (!process.waitForStarted(10000))
            return typed;
        const qint64 pid = process.processId();
        QElapsedTimer clock;
        clock.start();
        const auto stop = [&] {
            process.terminate();
            if (!waitFor([&] { return process.state() == QProcess::NotRunning; }, 10000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        };
        const auto fail = [&](const char *why) {
            std::fprintf(stderr, "%s, round %d: %s\n", real ? "program" : "bare program", round + 1, why);
            stop();
            return Typed{};
        };
        // Up and focused: the window manager gives a newly shown panel the keyboard.
        if (waitUntilIdle(pid, clock) < 0)
            return fail("never became idle after its start");
        const qsizetype storedLength = note.text.size();
        if (real) {
            // The note's card is the list's first: a click on it opens the note in the editor.
            const QRect panel = panelGeometry(pid);
            if (panel.isEmpty())
                return fail("its panel is not on screen");
            xdotool({QStringLiteral("mousemove"), QString::number(panel.center().x()), QString::number(panel.top() + kFirstCardY),
                     QStringLiteral("click"), QStringLiteral("1")});
            if (waitUntilIdle(pid, clock) < 0)
                return fail("never became idle after the note was opened");
        } else if (!waitFor([&] { return bareLength >= 0; }, 60000)) {
            return fail("never told the length of its note");
        }
        const qsizetype openedLength = real ? storedLength : bareLength;
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+End")});
        if (waitUntilIdle(pid, clock) < 0)
            return fail("never became idle after the caret went to the end");

        // With BENCH_PROFILE set to a folder, `perf record` samples the real program while it is typed
        // into, one file per round (the figures of such a round count the profiler's cost too); with
        // BENCH_PROFILE_BARE set as well, the bare program is sampled the same way, for per-function shares
        // side by side.
        QProcess profiler;
        const QString profileFolder = qEnvironmentVariable("BENCH_PROFILE");
        if ((real || qEnvironmentVariableIsSet("BENCH_PROFILE_BARE")) && !profileFolder.isEmpty()) {
            profiler.start(QStringLiteral("perf"), {QStringLiteral("record"), QStringLiteral("--call-graph=dwarf,16384"), QStringLiteral("-o"),
                                                    QDir(profileFolder).filePath(QStringLiteral("%1-%2.data").arg(real ? QStringLiteral("typing") : QStringLiteral("bare")).arg(round)),
                                                    QStringLiteral("-p"), QString::number(pid)});
            profiler.waitForStarted(5000);
            QThread::msleep(500);
        }
        const double before = processorSeconds(pid);
        // xdotool waits half its delay after a key's press and half after its release.
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QString::number(2 * kKeyIntervalMs), QString(kKeys, QLatin1Char('x'))});
        const double atLastKey = processorSeconds(pid);
        const double idleAt = waitUntilIdle(pid, clock);
        const double after = processorSeconds(pid);
        if (profiler.state() != QProcess::NotRunning) {
            ::kill(pid_t(profiler.processId()), SIGINT);
            profiler.waitForFinished(30000);
        }
        if (idleAt < 0 || before < 0 || after < 0)
            return fail("never became idle after the keys");
        const bool typedAll = real ? waitFor([&] {
                                         const auto stored = storedNote(folder);
                                         return stored.first == openedLength + kKeys && stored.second;
                                     }, 30000)
                                   : waitFor([&] { return bareLength == openedLength + kKeys; }, 30000);
        if (!typedAll)
            return fail("not every key reached the end of the note");
        typed.secondsPerKey = (after - before) / kKeys;
        typed.busyAfterLastKey = std::max(0.0, after - atLastKey);
        stop();
        return typed;
    }
};


}  // namespace

int main(int argc, char **argv)
{
    if (!startBenchDesktop())
        return 1;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    Fixture fixture;
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::vector<double> oursPerKey, barePerKey, oursBusy, bareBusy;
    const bool measured = AlternatingRounds::run(
        rounds,
        [&](bool bare, int attempt) {
            return fixture.run(bare ? QStringLiteral(BARE_EXECUTABLE) : QStringLiteral(INKBAY_EXECUTABLE), !bare, attempt);
        },
        [](const Typed &typed) { return typed.secondsPerKey >= 0; },
        [&](int round, const Typed &ours, const Typed &bare) {
            std::printf("round %d: program %.2f ms per key, %.3f s after the last key; bare %.2f ms per key, %.3f s\n", round + 1,
                        ours.secondsPerKey * 1000, ours.busyAfterLastKey, bare.secondsPerKey * 1000, bare.busyAfterLastKey);
            std::fflush(stdout);
            oursPerKey.push_back(ours.secondsPerKey);
            barePerKey.push_back(bare.secondsPerKey);
            oursBusy.push_back(ours.busyAfterLastKey);
            bareBusy.push_back(bare.busyAfterLastKey);
        });
    if (!measured)
        return 1;
    const double ratio = median(oursPerKey) / median(barePerKey);
    std::printf("\nWhole-program typing, %d keys at the end of a 100,000-character note:\n", kKeys);
    std::printf("  processor time per key   %6.2f ms against %.2f ms   %5.2fx  (target <= 1.3x) %s\n", median(oursPerKey) * 1000,
                median(barePerKey) * 1000, ratio, ratio <= 1.3 ? "ok" : "OVER");
    std::printf("  busy after the last key  %6.3f s  against %.3f s  (target <= 0.1 s of processor time) %s\n", median(oursBusy),
                median(bareBusy), median(oursBusy) <= 0.1 ? "ok" : "OVER");
    return 0;
}
