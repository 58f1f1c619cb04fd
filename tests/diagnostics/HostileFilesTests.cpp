/*
 * Plants oversized or malformed leftovers of a crashed session, then measures what the next start
 * costs and checks what it leaves behind. The fixture writes a marker for session 9; a test adds
 * breadcrumbs or crash reports beside it, calls launch(), and reads the summary and the new
 * marker. Since a launch replaces the marker with its own, a test that launches repeatedly must
 * write the crashed one again first. The last test skips the recorder and asks CrashSummary
 * directly which report it picks.
 */
#include "DiagnosticsTestSupport.h"

#include "Inkbay/Diagnostics/CrashSummary.h"
#include "Inkbay/Diagnostics/DiagnosticFiles.h"
#include "Inkbay/Platform/Json.h"
#include "TableRows.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <ctime>

using namespace Inkbay;
using namespace DiagnosticsTest;

namespace {

constexpr qint64 hugeBytes = 100 * 1024 * 1024;

// Writes the header, then `chunk` as often as it fits whole in `total` bytes, then `ending`, without
// ever holding more than one chunk in memory.
void writeRepeated(const QString &path, const QByteArray &header, const QByteArray &chunk, qint64 total,
                   const QByteArray &ending = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(header);
    qint64 written = header.size();
    // The header counts towards `total`, the ending does not. With 1 MiB chunks and hugeBytes, an
    // empty header leaves room for exactly 100 chunks, while a header of a few bytes leaves room
    // for 99.
    while (written + chunk.size() <= total) {
        ASSERT_EQ(file.write(chunk), chunk.size());
        written += chunk.size();
    }
    file.write(ending);
}

QByteArray randomBytes(qsizetype size)
{
    // The size must be a multiple of 4: the buffer starts uninitialised and is filled in whole
    // 32-bit words, 262144 of them for 1 MiB. The constant seed gives the same bytes on every run.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(19);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

QByteArray breadcrumbLine(int i)
{
    // The index goes into both the time and the details, so a test can tell from a kept breadcrumb
    // which line it came from.
    return *DiagnosticCoding::encode(DiagnosticBreadcrumb{Timestamp{800000000.0 + i}, QStringLiteral("editor"),
                                                          QStringLiteral("paste"), {{QStringLiteral("i"), QString::number(i)}}})
           + '\n';
}

// Processor time of this process in ns, whichever of its threads read the files.
qint64 processProcessorNs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

long peakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // This is a high-water mark that does not fall when memory is released, in kilobytes on Linux.
    // The difference of two readings is therefore growth beyond the earlier peak, not current use.
    return usage.ru_maxrss;
}

// The next launch after a crash whose leftovers are huge or hostile: it must start at once, write a
// summary (or none), and open its own session.
class HostileFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(folder());
        QDir().mkpath(reports());
        // The crashed session began 100 seconds before the clock's time, which leaves room to date
        // reports between its start and the new launch. Its process ID, 4242, is the one the
        // matching reports name.
        crashed = DiagnosticRules::makeSession(fixedId(9), clock.now->addingSeconds(-100), fixedProcess(4242));
        writeFile(path(QStringLiteral("active-session.json")), *DiagnosticCoding::encode(crashed));
    }
    QString folder() const { return QDir(temporary.path()).filePath(QStringLiteral("Diagnostics")); }
    QString reports() const { return QDir(temporary.path()).filePath(QStringLiteral("reports")); }
    QString path(const QString &name) const { return QDir(folder()).filePath(name); }
    // The name derives from the crashed session's identifier, so it is meaningful only after SetUp
    // has filled `crashed`.
    QString breadcrumbs() const { return path(DiagnosticFiles::breadcrumbFileName(crashed.id)); }
    QString report() const { return QDir(reports()).filePath(QStringLiteral("Inkbay-2026-01-01-000000-4242.ips")); }

    struct Launch {
        qint64 milliseconds = 0;  // of processor time, the process's own: a busy machine cannot stretch it
        long extraKilobytes = 0;
    };
    Launch launch()
    {
        const long before = peakResidentKilobytes();
        const qint64 workBefore = processProcessorNs();
        // Construction is measured along with the start, but destruction is not: the figures are
        // computed before the recorder goes out of scope. Its environment is new on each call, so
        // the session it opens has identifier 1.
        CrashDiagnostics recorder(folder(), environment(clock, reports()));
        recorder.start(*clock.now);
        return {(processProcessorNs() - workBefore) / 1000000, peakResidentKilobytes() - before};
    }
    QJsonObject summary() const { return Json::parseObject(readFile(path(QStringLiteral("latest-crash.json")))); }

    QTemporaryDir temporary;
    ManualClock clock;
    DiagnosticSession crashed;
};

TEST_F(HostileFilesTest, HugeOrGarbageBreadcrumbFilesAreSummarisedQuicklyInLittleMemory)
{
    QByteArray lines;
    for (int i = 0; i < 1000; ++i)
        lines += breadcrumbLine(i);
    // Forty lines numbered 5000 to 5039 follow the bulk, whose numbers run from 0 to 999. A
    // summary of 40 breadcrumbs that begins at 5000 must therefore come from the very end of the
    // file.
    const QByteArray last = [] {
        QByteArray bytes;
        for (int i = 0; i < 40; ++i)
            bytes += breadcrumbLine(5000 + i);
        return bytes;
    }();
    struct Case {
        const char *name;
        std::function<void(const QString &)> make;
        int breadcrumbs;  // in the summary
        int firstIndex;
    };
    // The fifth row puts 40 valid breadcrumbs before the huge line and still expects none, because
    // the valid ones lie too far from the end. The FIFO has no writer, so a plain blocking open
    // for reading would hang the launch.
    const Case cases[] = {
        {"100 MB of breadcrumbs", [&](const QString &p) { writeRepeated(p, {}, lines, hugeBytes, last); }, 40, 5000},
        {"100 MB of random bytes", [](const QString &p) { writeRepeated(p, {}, randomBytes(1 << 20), hugeBytes); }, 0, 0},
        {"100 MB in one line", [](const QString &p) { writeRepeated(p, {}, QByteArray(1 << 20, 'x'), hugeBytes); }, 0, 0},
        {"100 MB of zero bytes, never written", [](const QString &p) { QFile f(p); f.open(QIODevice::WriteOnly); f.resize(hugeBytes); },
         0, 0},
        {"breadcrumbs, then a 100 MB last line",
         [&](const QString &p) { writeRepeated(p, last, QByteArray(1 << 20, 'y'), hugeBytes, "\n"); }, 0, 0},
        {"a FIFO in the file's place", [](const QString &p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); }, 0, 0},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        // The previous row's files must go first. A remaining summary would satisfy the existence
        // check below even if this launch wrote none, and mkfifo fails when the path already
        // exists.
        QFile::remove(breadcrumbs());
        QFile::remove(path(QStringLiteral("latest-crash.json")));
        writeFile(path(QStringLiteral("active-session.json")), *DiagnosticCoding::encode(crashed));
        c.make(breadcrumbs());

        const Launch measured = launch();
        EXPECT_LT(measured.milliseconds, 500);
        EXPECT_LT(measured.extraKilobytes, 8 * 1024);
        ASSERT_TRUE(QFile::exists(path(QStringLiteral("latest-crash.json"))));
        const QJsonArray kept = summary().value(QStringLiteral("breadcrumbs")).toArray();
        // This must stop the row on a mismatch, since first() below needs a non-empty array.
        ASSERT_EQ(kept.size(), c.breadcrumbs);
        if (c.breadcrumbs > 0) {
            EXPECT_EQ(kept.first().toObject().value(QStringLiteral("details")).toObject().value(QStringLiteral("i")).toString(),
                      QString::number(c.firstIndex));
        }
        EXPECT_EQ(DiagnosticCoding::decodeSession(readFile(path(QStringLiteral("active-session.json")))).id, fixedId(1))
            << "the new session's marker replaced the old one";
    });
}

TEST_F(HostileFilesTest, HugeCrashReportsAreSummarisedQuicklyInLittleMemory)
{
    // Two small breadcrumbs stay in place for all rows, showing that an unusable report does not
    // cost the summary its breadcrumbs.
    writeFile(breadcrumbs(), breadcrumbLine(1) + breadcrumbLine(2));
    const QByteArray header("{\"app_name\":\"Inkbay\"}\n");
    struct Case {
        const char *name;
        std::function<void(const QString &)> make;
    };
    const Case cases[] = {
        {"a 100 MB backtrace",
         [&](const QString &p) {
             // Replacing seven letters with the seven of "Inkbay " keeps the chunk at 1 MiB and
             // puts the app's name into the backtrace repeatedly. The checks below still expect no
             // app frames and no exception, although this body names a signal.
             writeRepeated(p, header + R"({"pid":4242,"exception":{"type":"X","signal":"SIGSEGV"},"asiBacktraces":[")",
                           QByteArray(1 << 20, 'a').replace(0, 7, "Inkbay "), hugeBytes, "\"]}");
         }},
        {"100 MB of nested arrays", [&](const QString &p) { writeRepeated(p, header, QByteArray(1 << 20, '['), hugeBytes); }},
        {"100 MB of random bytes", [&](const QString &p) { writeRepeated(p, header, randomBytes(1 << 20), hugeBytes); }},
        {"100 MB without a line feed", [&](const QString &p) { writeRepeated(p, {}, QByteArray(1 << 20, '{'), hugeBytes); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path(QStringLiteral("active-session.json")), *DiagnosticCoding::encode(crashed));
        c.make(report());
        // One second before the launch lies within the crashed session's last 100 seconds, so the
        // report qualifies by time.
        setModified(report(), clock.now->addingSeconds(-1));

        const Launch measured = launch();
        EXPECT_LT(measured.milliseconds, 500);
        EXPECT_LT(measured.extraKilobytes, 8 * 1024);
        const QJsonObject written = summary();
        EXPECT_EQ(written.value(QStringLiteral("breadcrumbs")).toArray().size(), 2);
        EXPECT_EQ(written.value(QStringLiteral("systemCrashReport")).toString(), report()) << "found, but its body is not used";
        EXPECT_FALSE(written.contains(QStringLiteral("exception")));
        EXPECT_TRUE(written.value(QStringLiteral("appFrames")).toArray().isEmpty());
    }
}

TEST_F(HostileFilesTest, HugeMarkerIsReplacedWithoutASummary)
{
    // Spaces after a JSON object are legal, so the text remains a valid marker and only its size
    // sets it apart from a normal one.
    writeRepeated(path(QStringLiteral("active-session.json")), *DiagnosticCoding::encode(crashed), QByteArray(1 << 20, ' '),
                  hugeBytes);
    const Launch measured = launch();
    EXPECT_LT(measured.milliseconds, 500);
    EXPECT_LT(measured.extraKilobytes, 8 * 1024);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("latest-crash.json"))));
    EXPECT_EQ(DiagnosticCoding::decodeSession(readFile(path(QStringLiteral("active-session.json")))).id, fixedId(1));
}

TEST_F(HostileFilesTest, OnlyTheNewestCandidateReportsAreOpened)
{
    // Many reports in the window; the one naming the process is older than the newest few opened.
    for (int i = 0; i < CrashSummary::examinedCrashReports + 5; ++i) {
        const QString name = QDir(reports()).filePath(QStringLiteral("Inkbay-%1.ips").arg(i));
        writeFile(name, QByteArray("{}\n{\"pid\":") + (i == 0 ? "4242" : "1") + "}");
        // Times rise with the index from 90 seconds before the launch, so report 0, the only one
        // with the crashed process ID, is the oldest. Five more reports exist than are examined,
        // which leaves it out, and the newest is chosen instead.
        setModified(name, clock.now->addingSeconds(-90 + i));
    }
    const auto chosen = CrashSummary::matchingCrashReport(reports(), crashed, *clock.now);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(QFileInfo(*chosen).fileName(), QStringLiteral("Inkbay-%1.ips").arg(CrashSummary::examinedCrashReports + 4));

    // Among the newest ones, though not the newest, it is preferred again.
    setModified(QDir(reports()).filePath(QStringLiteral("Inkbay-0.ips")), clock.now->addingSeconds(-80.5));
    // At -80.5 seconds report 0 falls between report 9 (-81) and report 10 (-80). With N reports
    // examined, those newer than it are 10 to N + 4, which is N - 5 files, so it is now among the
    // N opened and its process ID decides.
    EXPECT_EQ(CrashSummary::matchingCrashReport(reports(), crashed, *clock.now), QDir(reports()).filePath(QStringLiteral("Inkbay-0.ips")));
}

}  // namespace
