// The processor time a user's typing costs the whole program, measured from outside on a private X
// display (Xvfb, openbox, trayer) with real key events from xdotool. The real program opens a new note,
// the long note (about 100,000 characters, as the editor benchmark writes it, without its images) is
// pasted into it, and 300 keys are typed at its end. The baseline is a bare toolkit program with a tray
// icon, a frameless window of the panel's size and a plain QTextEdit, given the same note by the same
// paste and typed the same way. Rounds alternate between the two; medians are printed:
//   processor time per key, from the first key until the program is idle again   target <= 2x
//   processor time used after the last key, until the program is idle again     target <= 0.1 s
//   (the hand-over of the text and the save wait for pauses of 0.275 s and 0.35 s by design; what
//   counts is the work they do)
// Needs Xvfb, openbox, trayer and xdotool; starts its own display.

#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/RichText/DocumentBridge.h"
#include "Inkbay/RichText/Rtfd.h"

#include "../tests/app/X11Session.h"
#include "BenchNote.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace Inkbay;

namespace {

constexpr int kKeys = 300;

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    while (process.state() != QProcess::NotRunning)
        waitFor([&] { return process.state() == QProcess::NotRunning; }, 60000);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Nanoseconds of processor time used so far by every thread the process still has, plus the
// threads it no longer has (their time is kept by the process's own counters, in ticks).
double processorSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = double(fields[11].toLongLong() + fields[12].toLongLong());
    double seconds = ticks / double(sysconf(_SC_CLK_TCK));
    // The ticks are coarse (10 ms); the threads' own run times are exact. Whichever is larger is
    // nearer the truth for the whole process.
    double exact = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(task));
        if (schedstat.open(QIODevice::ReadOnly))
            exact += schedstat.readAll().split(' ').first().toDouble() / 1e9;
    }
    return std::max(seconds, exact);
}

// Waits until the process has used under 2 % of one core for `quietMs`; returns the time (on `clock`)
// of the last moment it was busier than that, or -1 when it never became quiet.
double waitUntilIdle(qint64 pid, const QElapsedTimer &clock, int quietMs = 1000, int timeoutMs = 60000)
{
    constexpr int stepMs = 10;
    double last = processorSeconds(pid);
    double lastBusy = double(clock.nsecsElapsed()) / 1e9;
    const double start = lastBusy;
    for (;;) {
        QThread::msleep(stepMs);
        QCoreApplication::processEvents();
        const double now = double(clock.nsecsElapsed()) / 1e9;
        const double used = processorSeconds(pid);
        if (used < 0)
            return -1;
        if (used - last > 0.02 * stepMs / 1000.0)
            lastBusy = now;
        last = used;
        if (now - lastBusy >= quietMs / 1000.0)
            return lastBusy;
        if (now - start > timeoutMs / 1000.0)
            return -1;
    }
}

struct Typed {
    double secondsPerKey = -1;
    double busyAfterLastKey = -1;
};

struct Fixture {
    QTemporaryDir home;
    QString html;
    QString plain;

    Fixture()
    {
        // The note without its images: a paste brings text and formatting, not pictures.
        RichText::AttributedString text = RichText::readRtfd(makeBenchNote(100000));
        QTextDocument document;
        RichText::DocumentBridge::setDocumentText(document, text);
        html = document.toHtml();
        html.remove(QRegularExpression(QStringLiteral("<img[^>]*>")));
        plain = document.toPlainText().remove(QChar(QChar::ObjectReplacementCharacter));
    }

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

    // One round with one program: start it on a fresh home folder, paste the note, type, stop it.
    Typed run(const QString &program, bool real, int round)
    {
        const QString folder = QDir(home.path()).filePath(QStringLiteral("%1-%2").arg(real ? "real" : "bare").arg(round));
        QDir().mkpath(QDir(folder).filePath(QStringLiteral("run")));
        QFile::setPermissions(QDir(folder).filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcess process;
        process.setProcessEnvironment(environment(folder));
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, {});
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
        // Up and focused: the window manager gives a newly shown panel the keyboard.
        if (waitUntilIdle(pid, clock) < 0) {
            stop();
            return typed;
        }
        if (real) {
            xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")});
            waitUntilIdle(pid, clock);
        }
        auto *mime = new QMimeData;
        mime->setHtml(html);
        mime->setText(plain);
        QGuiApplication::clipboard()->setMimeData(mime);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")});
        waitUntilIdle(pid, clock);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+End")});
        waitUntilIdle(pid, clock);

        const double before = processorSeconds(pid);
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QString(kKeys, QLatin1Char('x'))});
        const double atLastKey = processorSeconds(pid);
        const double lastBusy = waitUntilIdle(pid, clock);
        const double after = processorSeconds(pid);
        if (lastBusy >= 0 && before >= 0 && after >= 0) {
            typed.secondsPerKey = (after - before) / kKeys;
            typed.busyAfterLastKey = std::max(0.0, after - atLastKey);
        }
        stop();
        return typed;
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    if (!X11Session::isTestProcess(argc, argv))
        return X11Session::runSelfOnPrivateDisplay(argc, argv);
    X11Session::prepareTestProcess();
    QApplication application(argc, argv);
    Fixture fixture;
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    std::vector<double> oursPerKey, barePerKey, oursBusy, bareBusy;
    for (int round = 0; round < rounds; ++round) {
        const Typed bare = fixture.run(QStringLiteral(BARE_EXECUTABLE), false, round);
        const Typed ours = fixture.run(QStringLiteral(INKBAY_EXECUTABLE), true, round);
        std::printf("round %d: program %.2f ms per key, %.3f s after the last key; bare %.2f ms per key, %.3f s\n", round + 1,
                    ours.secondsPerKey * 1000, ours.busyAfterLastKey, bare.secondsPerKey * 1000, bare.busyAfterLastKey);
        std::fflush(stdout);
        if (ours.secondsPerKey < 0 || bare.secondsPerKey < 0)
            return 1;
        oursPerKey.push_back(ours.secondsPerKey);
        barePerKey.push_back(bare.secondsPerKey);
        oursBusy.push_back(ours.busyAfterLastKey);
        bareBusy.push_back(bare.busyAfterLastKey);
    }
    const double ratio = median(oursPerKey) / median(barePerKey);
    std::printf("\nWhole-program typing, %d keys at the end of a 100,000-character note:\n", kKeys);
    std::printf("  processor time per key   %6.2f ms against %.2f ms   %5.2fx  (target <= 2.0x) %s\n", median(oursPerKey) * 1000,
                median(barePerKey) * 1000, ratio, ratio <= 2.0 ? "ok" : "OVER");
    std::printf("  busy after the last key  %6.3f s  (bare %.3f s; processor time)  (target <= 0.1 s) %s\n", median(oursBusy), median(bareBusy),
                median(oursBusy) <= 0.1 ? "ok" : "OVER");
    return 0;
}
