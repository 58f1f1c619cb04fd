/*
 * Checks how a crash summary is built from a session, its breadcrumb file and a folder of reports,
 * with no process crashing. The fixture fixes the session's ID, start, process ID and detection
 * time, so that results can be compared exactly. Tests write breadcrumbs and reports with chosen
 * modification times into a temporary folder, then call a single step (reading breadcrumbs,
 * choosing a report, reading its details) or the build and write calls that join these steps into
 * one summary.
 */
#include "DiagnosticsTestSupport.h"

#include "Inkbay/Diagnostics/CrashSummary.h"
#include "Inkbay/Diagnostics/DiagnosticFiles.h"
#include "Inkbay/Platform/Json.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Inkbay;
using namespace DiagnosticsTest;

namespace {

class CrashSummaryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reports get a subfolder of their own, apart from the breadcrumb file and the
        // latest-crash files in the folder above.
        QDir().mkpath(reports());
        // Process ID 4242 is what a report's body must name to count as this session's. The start,
        // 800000000, prints as 2026-05-09T06:13:20Z.
        session = DiagnosticRules::makeSession(fixedId(5), Timestamp{800000000}, fixedProcess(4242));
    }
    QString reports() const { return QDir(temporary.path()).filePath(QStringLiteral("reports")); }
    QString report(const QString &name) const { return QDir(reports()).filePath(name); }
    // The file name is derived from the session's ID, which is how the code under test finds the
    // breadcrumbs when it is given just the folder and the ID.
    QString sessionFile() const { return QDir(temporary.path()).filePath(DiagnosticFiles::breadcrumbFileName(session.id)); }

    // A report as the fatal-signal handler writes it: a header line, then the body.
    void writeReport(const QString &name, const QByteArray &body, Timestamp modified)
    {
        // The header carries no process ID, so whatever a test wants matched has to be in the
        // body.
        writeFile(report(name), QByteArray("{\"app_name\":\"Inkbay\"}\n") + body);
        // Set after writing, because writing would change the modification time again, and the
        // choice of a report depends on that time.
        setModified(report(name), modified);
    }
    // Breadcrumb i lies i seconds after the start and carries its own index as a detail, so a test
    // can tell which ones were kept and in which order. A count of 0 leaves an empty file.
    void writeBreadcrumbs(int count)
    {
        QByteArray bytes;
        for (int i = 0; i < count; ++i)
            bytes += *DiagnosticCoding::encode(DiagnosticBreadcrumb{Timestamp{800000000.0 + i}, QStringLiteral("editor"),
                                                                   QStringLiteral("paste"),
                                                                   {{QStringLiteral("i"), QString::number(i)}}})
                     + '\n';
        writeFile(sessionFile(), bytes);
    }

    QTemporaryDir temporary;
    DiagnosticSession session;
    // 600 seconds after the session's start, printed as 06:23:20Z.
    const Timestamp detected{800000600};
};

TEST_F(CrashSummaryTest, KeepsTheLastFortyBreadcrumbsOldestFirst)
{
    for (const int count : {100, 40, 3, 0}) {
        writeBreadcrumbs(count);
        const DiagnosticCrashSummary summary = CrashSummary::build(temporary.path(), reports(), session, detected);
        ASSERT_EQ(summary.breadcrumbs.size(), std::min(count, 40)) << count;
        if (count > 0) {
            // With 100 breadcrumbs, the first one kept is 100 - 40 = 60 and the last is 99. With
            // 3, max(0, 3 - 40) gives 0, so nothing is dropped.
            EXPECT_EQ(summary.breadcrumbs.first().details.value(QStringLiteral("i")), QString::number(std::max(0, count - 40)));
            EXPECT_EQ(summary.breadcrumbs.last().details.value(QStringLiteral("i")), QString::number(count - 1));
        }
    }
}

TEST_F(CrashSummaryTest, DamagedBreadcrumbFiles)
{
    writeBreadcrumbs(3);
    QByteArray bytes = readFile(sessionFile());
    // A line cut off by the end of the process, in the middle of a two-byte character, and a stray line.
    bytes += R"({"timestamp":"2026-05-09T06:13:20Z","category":"editor","action":"paste","details":{"x":"caf)" + QByteArray("\xc3");
    // Puts the stray line and an empty one after the first good record, so that reading has to go
    // on past damage in the middle, not just stop at a damaged end.
    const QByteArray damaged = bytes.left(bytes.indexOf('\n') + 1) + "not json\n\n" + bytes.mid(bytes.indexOf('\n') + 1);
    writeFile(sessionFile(), damaged);
    // The cut-off character makes the file as a whole invalid UTF-8: nothing can be trusted.
    EXPECT_TRUE(CrashSummary::readBreadcrumbs(temporary.path(), session.id).isEmpty());

    // Cut between two characters instead: every complete line counts, the damaged ones are skipped.
    writeFile(sessionFile(), damaged.chopped(1));
    // Without its last byte, 0xC3, the text is valid UTF-8 again. The final record is still
    // incomplete JSON, and it is skipped like the stray line.
    const auto breadcrumbs = CrashSummary::readBreadcrumbs(temporary.path(), session.id);
    ASSERT_EQ(breadcrumbs.size(), 3);
    EXPECT_EQ(breadcrumbs[2].details.value(QStringLiteral("i")), QStringLiteral("2"));

    // A missing file counts as no breadcrumbs, not as an error.
    QFile::remove(sessionFile());
    EXPECT_TRUE(CrashSummary::readBreadcrumbs(temporary.path(), session.id).isEmpty());
}

TEST_F(CrashSummaryTest, ChoosesTheReportOfTheCrashedProcess)
{
    const Timestamp start = session.startedAt;
    // The session's own report is the older of the two, 10 seconds after the start against 20, so
    // this passes only if the process ID outweighs the time.
    writeReport(QStringLiteral("Inkbay-own.ips"), R"({"pid":4242})", start.addingSeconds(10));
    writeReport(QStringLiteral("Inkbay-other.ips"), R"({"pid":99})", start.addingSeconds(20));
    EXPECT_EQ(CrashSummary::matchingCrashReport(reports(), session, detected), report(QStringLiteral("Inkbay-own.ips")));

    // Without a report naming the process, the latest one in the window.
    QFile::remove(report(QStringLiteral("Inkbay-own.ips")));
    // The ID is a string here, not a number, so it does not count as a match. The body of the next
    // report is not JSON at all, which must not stop the search. The report at 20 seconds is then
    // the latest.
    writeReport(QStringLiteral("Inkbay-older.ips"), R"({"pid":"4242"})", start.addingSeconds(5));
    writeReport(QStringLiteral("Inkbay-broken.ips"), "no line feed", start.addingSeconds(7));
    EXPECT_EQ(CrashSummary::matchingCrashReport(reports(), session, detected), report(QStringLiteral("Inkbay-other.ips")));
}

TEST_F(CrashSummaryTest, ReportTimeWindowAndNames)
{
    struct Case {
        const char *name;
        double offset;  // seconds, negative: before startedAt; positive: after detectedAt
        bool fromStart;
        bool considered;
    };
    // The window runs from 2 seconds before the start to 2 seconds after detection, both ends
    // included: an offset of 2.0 is in, 2.5 is out. Names must start with "Inkbay-" and end with
    // ".ips" in exactly that case, though nothing need stand between the two. A matching process
    // ID does not make up for a wrong time or name.
    const Case cases[] = {
        {"Inkbay-a.ips", -2.0, true, true},   {"Inkbay-a.ips", -2.5, true, false}, {"Inkbay-a.ips", 2.0, false, true},
        {"Inkbay-a.ips", 2.5, false, false},  {"Inkbay-a.IPS", 0, true, false},    {"Other-a.ips", 0, true, false},
        {"inkbay-a.ips", 0, true, false},     {"Inkbay-a.ips.gz", 0, true, false}, {"Inkbay-.ips", 30, true, true},
    };
    for (const Case &c : cases) {
        // Starts each row with an empty folder, or a report from an earlier row could be found in
        // place of this one.
        QDir(reports()).removeRecursively();
        QDir().mkpath(reports());
        const QString name = QString::fromLatin1(c.name);
        const Timestamp base = c.fromStart ? session.startedAt : detected;
        writeReport(name, R"({"pid":4242})", base.addingSeconds(c.offset));
        const auto found = CrashSummary::matchingCrashReport(reports(), session, detected);
        EXPECT_EQ(found.has_value(), c.considered) << c.name << " " << c.offset;
    }
    // A folder that does not exist gives no report.
    EXPECT_FALSE(CrashSummary::matchingCrashReport(report(QStringLiteral("missing")), session, detected));
}

TEST_F(CrashSummaryTest, ExceptionTextAndApplicationFrames)
{
    QStringList lines;
    for (int i = 0; i < 20; ++i)
        lines.append(QStringLiteral("/usr/bin/Inkbay(_ZN6Inkbay5frameEv+0x%1) [0x5555]").arg(i));
    // Frames are picked by the case-sensitive name "Inkbay", so the libc line, the empty lines and
    // "libinkbay.so" drop out. The good lines are split ten and ten over two blocks to show that
    // the limit of 12 runs across blocks: ten come from the first and two from the second.
    QJsonArray blocks{QStringLiteral("/lib/libc.so.6(+0x1) [0x7f]\n") + lines.mid(0, 10).join(u'\n') + u'\n',
                      QStringLiteral("\n\nlibinkbay.so (lower case)\n") + lines.mid(10).join(u'\n')};
    struct Case {
        QJsonObject body;
        CrashSummary::CrashReportDetails expected;
    };
    const QJsonObject both{{QStringLiteral("type"), QStringLiteral("SEGV_MAPERR")}, {QStringLiteral("signal"), QStringLiteral("SIGSEGV")}};
    // Type and signal are joined by " / ". One that is absent, empty or not a string is left out,
    // as the type 6 is, and with neither there is no exception text. An exception that is not an
    // object gives none either. A single element that is not a string discards the whole list of
    // backtraces, even though the other element is a good frame.
    const Case cases[] = {
        {QJsonObject{{QStringLiteral("exception"), both}, {QStringLiteral("asiBacktraces"), blocks}},
         {QStringLiteral("SEGV_MAPERR / SIGSEGV"), lines.mid(0, 12)}},
        {QJsonObject{{QStringLiteral("exception"), QJsonObject{{QStringLiteral("type"), QStringLiteral("EXC_CRASH")}}}},
         {QStringLiteral("EXC_CRASH"), {}}},
        {QJsonObject{{QStringLiteral("exception"), QJsonObject{{QStringLiteral("signal"), QStringLiteral("SIGABRT")}, {QStringLiteral("type"), 6}}}},
         {QStringLiteral("SIGABRT"), {}}},
        {QJsonObject{{QStringLiteral("exception"), QJsonObject{{QStringLiteral("type"), QString()}}}}, {std::nullopt, {}}},
        {QJsonObject{{QStringLiteral("exception"), QStringLiteral("SIGSEGV")}}, {std::nullopt, {}}},
        {QJsonObject{{QStringLiteral("asiBacktraces"), QJsonArray{lines[0], 5}}}, {std::nullopt, {}}},
        {QJsonObject{{QStringLiteral("asiBacktraces"), lines[3]}}, {std::nullopt, {}}},
    };
    for (const Case &c : cases) {
        writeReport(QStringLiteral("Inkbay-x.ips"), Json::write(c.body), detected);
        EXPECT_EQ(CrashSummary::readCrashReportDetails(report(QStringLiteral("Inkbay-x.ips"))), c.expected) << Json::write(c.body).toStdString();
    }
    // Valid JSON, but an array and not an object, so the result is the same as for a report with
    // no details.
    writeReport(QStringLiteral("Inkbay-x.ips"), "[1,2]", detected);
    EXPECT_EQ(CrashSummary::readCrashReportDetails(report(QStringLiteral("Inkbay-x.ips"))), CrashSummary::CrashReportDetails{});
}

TEST_F(CrashSummaryTest, ReadableTextAndJsonOfASummary)
{
    // The half second in the first time is dropped in the output, which shows 06:13:21. The second
    // record's details are given out of order to show that they get sorted. In the third, U+1F600
    // starts with the UTF-16 unit 0xD83D, which is below 0xFFFD, so comparing UTF-16 units would
    // put the two keys the other way round.
    writeFile(sessionFile(),
              *DiagnosticCoding::encode(DiagnosticBreadcrumb{Timestamp{800000001.5}, QStringLiteral("app"), QStringLiteral("launch-completed"), {}})
                  + '\n'
                  + *DiagnosticCoding::encode(DiagnosticBreadcrumb{
                      Timestamp{800000002}, QStringLiteral("window"), QStringLiteral("show-completed"),
                      {{QStringLiteral("visible"), QStringLiteral("true")}, {QStringLiteral("pinned"), QStringLiteral("false")},
                       {QStringLiteral("level"), QStringLiteral("3")}, {QStringLiteral("key"), QStringLiteral("true")},
                       {QStringLiteral("active"), QStringLiteral("true")}}})
                  + '\n'
                  // Characters beyond the Basic Multilingual Plane sort after U+FFFD in code-point order.
                  + *DiagnosticCoding::encode(DiagnosticBreadcrumb{
                      Timestamp{800000003}, QStringLiteral("editor"), QStringLiteral("paste"),
                      {{QStringLiteral("\U0001F600"), QStringLiteral("1")}, {QStringLiteral("\uFFFD"), QStringLiteral("2")}}})
                  + '\n');
    // Modified halfway between start and detection. Of its two frames, the libc one must not reach
    // the summary.
    writeReport(QStringLiteral("Inkbay-2026-05-09-061320-4242.ips"),
                R"({"pid":4242,"exception":{"type":"SEGV_MAPERR","signal":"SIGSEGV"},"asiBacktraces":["/usr/bin/Inkbay(main+0x10) [0x1]\n/lib/libc.so.6(+0x2) [0x2]\n"]})",
                Timestamp{800000300});

    CrashSummary::write(temporary.path(), reports(), session, detected);
    const QString reportPath = report(QStringLiteral("Inkbay-2026-05-09-061320-4242.ips"));
    // The whole text is compared, so a change in wording, order or empty lines shows up here. The
    // dash follows an action only when it has details: launch-completed has none and ends without
    // one.
    const QString expected = QStringLiteral(
        "Quillnest unexpected termination\n"
        "Session: 00000000-0000-0000-0000-000000000005\n"
        "Started: 2026-05-09T06:13:20Z\n"
        "Detected: 2026-05-09T06:23:20Z\n"
        "Version: 1.4 (77)\n"
        "Operating system: Debian GNU/Linux 12 (bookworm)\n"
        "System crash report: %1\n"
        "Exception: SEGV_MAPERR / SIGSEGV\n"
        "\n"
        "Recent actions (no note content is recorded):\n"
        "- 2026-05-09T06:13:21Z [app] launch-completed\n"
        "- 2026-05-09T06:13:22Z [window] show-completed \u2014 active=true, key=true, level=3, pinned=false, visible=true\n"
        "- 2026-05-09T06:13:23Z [editor] paste \u2014 \uFFFD=2, \U0001F600=1\n"
        "\n"
        "Quillnest frames:\n"
        "/usr/bin/Inkbay(main+0x10) [0x1]\n").arg(reportPath);
    EXPECT_EQ(QString::fromUtf8(readFile(QDir(temporary.path()).filePath(QStringLiteral("latest-crash.txt")))), expected);

    const QString json = QDir(temporary.path()).filePath(QStringLiteral("latest-crash.json"));
    // The JSON is one compact line, without even a line feed at its end.
    EXPECT_FALSE(readFile(json).contains('\n'));
    EXPECT_EQ(jq({QStringLiteral("-e"), QStringLiteral("--arg"), QStringLiteral("report"), reportPath,
                  QStringLiteral(R"(.detectedAt == "2026-05-09T06:23:20Z" and .session.processID == 4242)"
                                 R"( and (.breadcrumbs | length) == 3 and .breadcrumbs[1].details.level == "3")"
                                 R"( and .systemCrashReport == $report and .exception == "SEGV_MAPERR / SIGSEGV")"
                                 R"( and .appFrames == ["/usr/bin/Inkbay(main+0x10) [0x1]"])")},
                 json).exitCode, 0);
}

TEST_F(CrashSummaryTest, WithoutReportOrBreadcrumbs)
{
    CrashSummary::write(temporary.path(), reports(), session, detected);
    const QString text = QString::fromUtf8(readFile(QDir(temporary.path()).filePath(QStringLiteral("latest-crash.txt"))));
    EXPECT_TRUE(text.contains(QStringLiteral("\nSystem crash report: Not found\nException: Unavailable\n")));
    // The heading of the recent actions stays when there are none, while the section of frames is
    // left out altogether.
    EXPECT_TRUE(text.endsWith(QStringLiteral("Recent actions (no note content is recorded):\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("frames:")));
    // Unknown values are missing keys and not nulls, but the two lists are present even when
    // empty.
    EXPECT_EQ(jq({QStringLiteral("-e"), QStringLiteral(R"((has("systemCrashReport") or has("exception") | not))"
                                                       R"( and .appFrames == [] and .breadcrumbs == [])")},
                 QDir(temporary.path()).filePath(QStringLiteral("latest-crash.json"))).exitCode, 0);

    // A report whose body is unusable is still named.
    writeReport(QStringLiteral("Inkbay-bad.ips"), "{\"pid\":", detected);
    // The broken body names no process, so the report is chosen for lying within the time window.
    // Its path is kept and just the exception is missing.
    CrashSummary::write(temporary.path(), reports(), session, detected);
    const QJsonObject summary = Json::parseObject(readFile(QDir(temporary.path()).filePath(QStringLiteral("latest-crash.json"))));
    EXPECT_EQ(summary.value(QStringLiteral("systemCrashReport")).toString(), report(QStringLiteral("Inkbay-bad.ips")));
    EXPECT_FALSE(summary.contains(QStringLiteral("exception")));
}

TEST_F(CrashSummaryTest, TextIsWrittenWhenTheJsonCannotBe)
{
    // Occupy the JSON file's name with a folder: the JSON write fails, the text still comes.
    QDir(temporary.path()).mkdir(QStringLiteral("latest-crash.json"));
    // The two files must not depend on each other: a failure with one still leaves the reader the
    // other.
    CrashSummary::write(temporary.path(), reports(), session, detected);
    EXPECT_TRUE(QFile::exists(QDir(temporary.path()).filePath(QStringLiteral("latest-crash.txt"))));

    // A second summary replaces the first pair.
    QDir(temporary.path()).rmdir(QStringLiteral("latest-crash.json"));
    // Writes a complete first pair, now that the name is free, for the second summary to replace.
    CrashSummary::write(temporary.path(), reports(), session, detected);
    DiagnosticSession second = session;
    second.id = fixedId(6);
    CrashSummary::write(temporary.path(), reports(), second, detected.addingSeconds(1));
    // Each file is checked by a value that differs between the summaries: the text by the
    // session's ID, 6 in place of 5, and the JSON by the detection time, one second later at
    // 06:23:21Z.
    EXPECT_TRUE(QString::fromUtf8(readFile(QDir(temporary.path()).filePath(QStringLiteral("latest-crash.txt"))))
                    .contains(QStringLiteral("Session: 00000000-0000-0000-0000-000000000006\n")));
    EXPECT_EQ(Json::parseObject(readFile(QDir(temporary.path()).filePath(QStringLiteral("latest-crash.json"))))
                  .value(QStringLiteral("detectedAt")).toString(),
              QStringLiteral("2026-05-09T06:23:21Z"));
}

}  // namespace
