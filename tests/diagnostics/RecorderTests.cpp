/*
 * Exercises the recorder's whole life against real files: start writes a marker and opens a
 * breadcrumb file, records append lines, and a clean finish adds a last line and removes the
 * marker. A marker that is still there at the next start means the earlier session did not finish,
 * and a crash summary follows. Tests read the results back through the project's decoder and, for
 * the file format, through jq. Records that are not urgent may still be queued, so a test waits
 * for idle, finishes, or makes an urgent record before it reads.
 */
#include "DiagnosticsTestSupport.h"

#include "Inkbay/Diagnostics/DiagnosticFiles.h"
#include "Inkbay/Platform/Json.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace Inkbay;
using namespace DiagnosticsTest;

namespace {

// Gives each test its own temporary folder and clock. The recorder's clock function shares the
// fixture's time, so moving `clock` also moves the time of recorders already made.
class RecorderTest : public ::testing::Test {
protected:
    QString path(const QString &name) const { return QDir(folder()).filePath(name); }
    // Two levels below the temporary folder and not created here, so a recorder has to make both
    // of them itself.
    QString folder() const { return QDir(temporary.path()).filePath(QStringLiteral("Quillnest/Diagnostics")); }
    // Identifiers count from 1 in each recorder, so n is the n-th session that one recorder
    // opened, not the n-th of the test.
    QString sessionFile(int n) const { return path(DiagnosticFiles::breadcrumbFileName(fixedId(n))); }
    std::unique_ptr<CrashDiagnostics> makeRecorder() const
    {
        return std::make_unique<CrashDiagnostics>(folder(), environment(clock));
    }
    QList<DiagnosticBreadcrumb> breadcrumbs(int n) const
    {
        QList<DiagnosticBreadcrumb> result;
        // Breadcrumbs come back in file order, which is what the order checks rely on. Index 0 is
        // normally the "session-started" line that start writes.
        for (const QString &line : lines(sessionFile(n)))
            result.append(DiagnosticCoding::decodeBreadcrumb(line.toUtf8()));
        return result;
    }
    QStringList actions(int n) const
    {
        QStringList result;
        for (const DiagnosticBreadcrumb &b : breadcrumbs(n))
            result.append(b.category + u'/' + b.action);
        return result;
    }

    QTemporaryDir temporary;
    ManualClock clock;
};

TEST_F(RecorderTest, FirstStartCreatesTheMarkerAndTheSessionFile)
{
    auto recorder = makeRecorder();
    EXPECT_FALSE(QDir(folder()).exists()) << "creating a recorder touches no file";
    EXPECT_EQ(recorder->directoryURL(), QUrl::fromLocalFile(folder()));
    recorder->start(*clock.now);

    QDir dir(folder());
    EXPECT_EQ(dir.entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("active-session.json"), DiagnosticFiles::breadcrumbFileName(fixedId(1))}));
    const DiagnosticSession marker = DiagnosticCoding::decodeSession(readFile(path(QStringLiteral("active-session.json"))));
    // The clock stands at 800000000.25, but the marker holds whole seconds, so the decoded start
    // is 800000000. Counted from the start of 2001 in UTC, that is the 2026-05-09T06:13:20Z
    // expected below.
    EXPECT_EQ(marker, DiagnosticRules::makeSession(fixedId(1), Timestamp{800000000}, fixedProcess()));

    // With -e, jq's exit code reflects the result: 0 for true, 1 for false or null. With -s it
    // gathers all lines into one array, so length counts the breadcrumbs.
    ASSERT_EQ(jq({QStringLiteral("-e"), QStringLiteral("-s"),
                  QStringLiteral(R"(length == 1 and .[0].category == "app" and .[0].action == "session-started")"
                                 R"( and .[0].details == {} and .[0].timestamp == "2026-05-09T06:13:20Z")")},
                 sessionFile(1)).exitCode, 0);
    ASSERT_EQ(jq({QStringLiteral("-e"),
                  QStringLiteral(R"(.id == "00000000-0000-0000-0000-000000000001" and .processID == 4242)"
                                 R"( and .startedAt == "2026-05-09T06:13:20Z" and .buildVersion == "77")")},
                 path(QStringLiteral("active-session.json"))).exitCode, 0);
}

// A start that writes its marker beside the caller opens the same session as a waiting one, and nothing
// recorded after it, urgent or not, comes before the session's first line: an urgent record is in the
// file when it returns, and a second start, of either way, opens nothing new.
TEST_F(RecorderTest, AStartBesideTheCallerOpensTheSessionBeforeAnythingRecordedLater)
{
    // Both ways of starting have the same signature, so a member pointer lets one loop body run
    // the same checks on each.
    const struct {
        const char *name;
        void (CrashDiagnostics::*start)(Timestamp);
    } ways[] = {{"waiting", &CrashDiagnostics::start}, {"beside", &CrashDiagnostics::startBeside}};
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        // The second way needs an empty folder. The first round's breadcrumb file has the same
        // name, since a new recorder counts from identifier 1 again, and its lines would otherwise
        // be appended to.
        QDir(folder()).removeRecursively();
        auto recorder = makeRecorder();
        (recorder.get()->*way.start)(*clock.now);
        recorder->record(QStringLiteral("window"), QStringLiteral("show-requested"), {}, false);
        // The file is read next without waiting for idle. The urgent record must therefore bring
        // the session's first line and the queued "show-requested" to the file before it returns,
        // in that order.
        recorder->record(QStringLiteral("app"), QStringLiteral("launch-completed"), {}, true);
        EXPECT_EQ(actions(1), (QStringList{QStringLiteral("app/session-started"), QStringLiteral("window/show-requested"),
                                           QStringLiteral("app/launch-completed")}));
        const DiagnosticSession marker = DiagnosticCoding::decodeSession(readFile(path(QStringLiteral("active-session.json"))));
        EXPECT_EQ(marker, DiagnosticRules::makeSession(fixedId(1), Timestamp{800000000}, fixedProcess()));

        // The session is open, so neither call may open another. If one did, it would take
        // identifier 2 and leave the file whose absence is checked below.
        recorder->start(clock.now->addingSeconds(5));
        recorder->startBeside(clock.now->addingSeconds(5));
        recorder->finishCleanly(clock.now->addingSeconds(10));
        EXPECT_EQ(actions(1).last(), QStringLiteral("app/session-ended-cleanly"));
        EXPECT_FALSE(QFile::exists(sessionFile(2))) << "one session";
    }
}

TEST_F(RecorderTest, BreadcrumbsAreJsonLinesInOrder)
{
    auto recorder = makeRecorder();
    recorder->start(*clock.now);
    const DiagnosticDetails window{{QStringLiteral("visible"), QStringLiteral("true")},
                                   {QStringLiteral("key"), QStringLiteral("false")},
                                   {QStringLiteral("level"), QStringLiteral("3")}};
    clock.advance(1);
    recorder->record(QStringLiteral("window"), QStringLiteral("show-requested"), window, false);
    clock.advance(1);
    recorder->record(QStringLiteral("navigation"), QStringLiteral("new-note"), {}, true);
    clock.advance(1);
    // The first coalesced record of a note has no earlier one to be measured against, so it is
    // kept.
    recorder->recordCoalesced(QStringLiteral("editor"), QStringLiteral("editing"),
                              {{QStringLiteral("noteID"), QStringLiteral("N1")}, {QStringLiteral("block"), QStringLiteral("body")}}, 2);
    // The last record is not urgent and may still be queued, so reading the file without this wait
    // could miss it.
    recorder->waitUntilIdle();

    EXPECT_EQ(actions(1), (QStringList{QStringLiteral("app/session-started"), QStringLiteral("window/show-requested"),
                                       QStringLiteral("navigation/new-note"), QStringLiteral("editor/editing")}));
    EXPECT_EQ(breadcrumbs(1)[1].details, window);
    // Index 2 is "new-note", recorded after two advances at 800000002.25 and stored without the
    // fraction.
    EXPECT_EQ(breadcrumbs(1)[2].timestamp, Timestamp{800000002});

    // Every line on its own is one compact object with string details; jq reads the file line by line.
    const QByteArray bytes = readFile(sessionFile(1));
    EXPECT_TRUE(bytes.endsWith('\n'));
    EXPECT_EQ(bytes.count('\n'), 4);
    // Requires the same four keys on every line, whether or not it has details, and string values
    // throughout the details. A number such as the level "3" must therefore stay in quotes.
    EXPECT_EQ(jq({QStringLiteral("-e"), QStringLiteral("-s"),
                  QStringLiteral(R"(length == 4 and all(.[]; (keys == ["action","category","details","timestamp"])"
                                 R"( and (.details | to_entries | all(.value | type == "string")))))")},
                 sessionFile(1)).exitCode, 0);
    // With -c jq prints each value on one line, so four line feeds in the output mean four
    // separate JSON values were read.
    const ProgramResult compact = jq({QStringLiteral("-c"), QStringLiteral(".")}, sessionFile(1));
    ASSERT_EQ(compact.exitCode, 0);
    EXPECT_EQ(compact.output.count('\n'), 4);
}

TEST_F(RecorderTest, NothingIsRecordedWithoutAnOpenSession)
{
    auto recorder = makeRecorder();
    // Even an urgent record is dropped while no session is open, and it does not create the
    // folder.
    recorder->record(QStringLiteral("navigation"), QStringLiteral("search"), {}, true);
    recorder->finishCleanly(*clock.now);  // nothing to finish
    EXPECT_FALSE(QDir(folder()).exists());

    recorder->start(*clock.now);
    recorder->start(clock.now->addingSeconds(5));  // already open: nothing happens
    recorder->finishCleanly(clock.now->addingSeconds(10));
    // After the clean finish both kinds are dropped again. The check below would show either one
    // as a line after "session-ended-cleanly".
    recorder->record(QStringLiteral("navigation"), QStringLiteral("search"), {}, true);
    recorder->record(QStringLiteral("navigation"), QStringLiteral("search"), {}, false);
    recorder->waitUntilIdle();

    EXPECT_EQ(actions(1), (QStringList{QStringLiteral("app/session-started"), QStringLiteral("app/session-ended-cleanly")}));
    // The time passed to finishCleanly is used, not the clock, which has not moved: 800000000.25
    // plus 10 seconds, stored as 800000010.
    EXPECT_EQ(breadcrumbs(1).last().timestamp, Timestamp{800000010});
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("active-session.json"))));
    EXPECT_FALSE(QFile::exists(sessionFile(2)));
}

TEST_F(RecorderTest, QueuedBreadcrumbsBeforeTheFinishAreWritten)
{
    auto recorder = makeRecorder();
    recorder->start(*clock.now);
    // None of these is urgent and nothing waits for the queue, so finishCleanly itself has to see
    // all 200 written before its own closing line.
    for (int i = 0; i < 200; ++i)
        recorder->record(QStringLiteral("window"), QStringLiteral("toggle"), {{QStringLiteral("n"), QString::number(i)}}, false);
    recorder->finishCleanly(*clock.now);
    const auto written = breadcrumbs(1);
    // One start line, 200 toggles and one end line make 202. The start line shifts the toggles by
    // one, so index 200 holds n = 199.
    ASSERT_EQ(written.size(), 202);
    EXPECT_EQ(written[200].details.value(QStringLiteral("n")), QStringLiteral("199"));
    EXPECT_EQ(written.last().action, QStringLiteral("session-ended-cleanly"));
}

TEST_F(RecorderTest, CleanAndUncleanEndsSeenByTheNextStart)
{
    {
        // The recorder is destroyed at the end of this block without a finish. Its destruction
        // must leave the marker in place, since the next start recognises the unclean end by it.
        auto recorder = makeRecorder();
        recorder->start(*clock.now);
        recorder->finishCleanly(*clock.now);
        // Started again in the same process: a new session, and no summary since the marker is gone.
        recorder->start(*clock.now);
        recorder->record(QStringLiteral("navigation"), QStringLiteral("new-note"), {}, true);
        // The process ends here without finishing.
    }
    EXPECT_TRUE(QFile::exists(sessionFile(2)));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("latest-crash.json"))));
    // The same recorder kept counting, so its second session has identifier 2. Both earlier files
    // remain, and the marker names the unfinished one.
    EXPECT_EQ(DiagnosticCoding::decodeSession(readFile(path(QStringLiteral("active-session.json")))).id, fixedId(2));

    clock.advance(60);
    auto next = makeRecorder();  // its identifiers count from 1 again: the next session is fixedId(1)
    next->start(*clock.now);
    const QJsonObject summary = Json::parseObject(readFile(path(QStringLiteral("latest-crash.json"))));
    EXPECT_EQ(summary.value(QStringLiteral("session")).toObject().value(QStringLiteral("id")).toString(), uuidText(fixedId(2)));
    // The two are "session-started" and "new-note" of session 2. Session 1 has a file of its own,
    // which must not be mixed in.
    EXPECT_EQ(summary.value(QStringLiteral("breadcrumbs")).toArray().size(), 2);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("latest-crash.txt"))));
    EXPECT_TRUE(QFile::exists(sessionFile(2))) << "the crashed session's file stays until it is pruned";
    EXPECT_EQ(DiagnosticCoding::decodeSession(readFile(path(QStringLiteral("active-session.json")))).id, fixedId(1));
}

TEST_F(RecorderTest, DamagedMarkerGivesNoSummaryAndIsReplaced)
{
    // Three kinds of damage: an object cut off before its closing brace, valid JSON that is not an
    // object, and bytes that are not valid UTF-8.
    for (const QByteArray &damaged : {QByteArray("{\"id\":\"00000000-0000-0000-0000-000000000009\""), QByteArray("[]"),
                                      QByteArray("\xff\xfe")}) {
        // Removes the marker and breadcrumb file that the previous round's start left, so each
        // kind of damage is met in a fresh folder.
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        writeFile(path(QStringLiteral("active-session.json")), damaged);
        auto recorder = makeRecorder();
        recorder->start(*clock.now);
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("latest-crash.json"))));
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("latest-crash.txt"))));
        EXPECT_EQ(DiagnosticCoding::decodeSession(readFile(path(QStringLiteral("active-session.json")))).id, fixedId(1));
    }
}

TEST_F(RecorderTest, FullBreadcrumbFileStartsAfresh)
{
    const qint64 limit = CrashDiagnostics::maximumBreadcrumbBytes;
    // The size is compared before the new line is added. A file one byte short of the limit is
    // still appended to and ends up above it, while one at the limit or beyond is replaced by the
    // new line alone.
    for (const qint64 size : {limit - 1, limit, limit + 300}) {
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        // A new recorder's first session has identifier 1, so its file can be filled before the
        // recorder exists.
        writeFile(sessionFile(1), QByteArray(size, 'x'));
        auto recorder = makeRecorder();
        recorder->start(*clock.now);  // appends "session-started" to the file of the new session
        const QByteArray bytes = readFile(sessionFile(1));
        const QByteArray line = *DiagnosticCoding::encode(DiagnosticBreadcrumb{*clock.now, QStringLiteral("app"),
                                                                              QStringLiteral("session-started"), {}}) + '\n';
        if (size < limit)
            EXPECT_EQ(bytes, QByteArray(size, 'x') + line) << size;
        else
            EXPECT_EQ(bytes, line) << size;
    }
}

TEST_F(RecorderTest, CoalescedBreadcrumbsPerNoteAndInterval)
{
    // One call in the sequence below: when it is made, for which note, and whether it should reach
    // the file.
    struct Step {
        double at;  // seconds after start
        const char *noteID;
        bool recorded;
    };
    // Note A is kept at 0.0, 2.0 and 4.0. At 3.99 only 1.99 seconds have passed since the kept one
    // at 2.0, so it is dropped; at 4.0 exactly 2 have passed, so it is kept. The dropped one at
    // 3.99 does not restart the interval. B and the empty note ID are each timed on their own.
    const Step steps[] = {
        {0.0, "A", true},  {1.9, "A", false}, {1.95, "B", true}, {2.0, "A", true},
        {3.5, "A", false}, {3.99, "A", false}, {4.0, "A", true}, {4.0, "", true},
    };
    auto recorder = makeRecorder();
    const Timestamp start = *clock.now;
    recorder->start(start);
    QStringList expected{QStringLiteral("session-started")};
    // Every other step gives its details to be made only when kept: a dropped one makes none.
    int made = 0, keptLazily = 0;
    for (qsizetype i = 0; i < qsizetype(std::size(steps)); ++i) {
        const Step &step = steps[i];
        *clock.now = start.addingSeconds(step.at);
        DiagnosticDetails details{{QStringLiteral("block"), QStringLiteral("body")}};
        // The empty note ID is left out of the details altogether, so this step also covers a
        // breadcrumb without the entry. It reads back as an empty string and appears as "editing/"
        // in the expected list.
        if (*step.noteID)
            details.insert(QStringLiteral("noteID"), QString::fromLatin1(step.noteID));
        // Both forms must share the remembered times. A is kept at 2.0 through the function form
        // and dropped at 3.5 through the plain one; with separate times the plain form would last
        // have kept A at 0.0 and would keep it again.
        if (i % 2 == 0) {
            recorder->recordCoalesced(QStringLiteral("editor"), QStringLiteral("editing"), details, 2.0);
        } else {
            recorder->recordCoalesced(QStringLiteral("editor"), QStringLiteral("editing"), QString::fromLatin1(step.noteID), [&] {
                ++made;
                return details;
            }, 2.0);
            // Only the odd steps count here. Of those, 2.0 for A and 4.0 for the empty note ID are
            // kept, so the details are made twice.
            keptLazily += step.recorded;
        }
        if (step.recorded)
            expected.append(QStringLiteral("editing/") + QString::fromLatin1(step.noteID));
    }
    recorder->waitUntilIdle();
    EXPECT_EQ(made, keptLazily);
    QStringList got;
    for (const DiagnosticBreadcrumb &b : breadcrumbs(1))
        got.append(b.action == QStringLiteral("editing") ? QStringLiteral("editing/") + b.details.value(QStringLiteral("noteID")) : b.action);
    EXPECT_EQ(got, expected);

    // A clean finish forgets the remembered times: the first one of the next session is recorded.
    recorder->finishCleanly(*clock.now);
    recorder->start(*clock.now);
    // The clock still stands where A was last kept, so a remembered time would drop this record.
    recorder->recordCoalesced(QStringLiteral("editor"), QStringLiteral("editing"), {{QStringLiteral("noteID"), QStringLiteral("A")}}, 2.0);
    recorder->waitUntilIdle();
    EXPECT_EQ(actions(2), (QStringList{QStringLiteral("app/session-started"), QStringLiteral("editor/editing")}));
}

TEST_F(RecorderTest, StartPrunesOldBreadcrumbFilesOnly)
{
    QDir().mkpath(folder());
    const Timestamp now = *clock.now;
    // Ages are set relative to the recorder's own limit, so the rows just beyond it stay right if
    // the limit changes. The 13-day row is a plain number and needs a limit longer than 13 days.
    const double retention = CrashDiagnostics::breadcrumbRetentionSeconds;
    struct Entry {
        const char *name;
        double age;
        bool kept;
    };
    // Breadcrumb files are pruned only when prefix, ending and age all fit, and the ending is
    // matched by case, so session-OLD.JSONL stays. Old .ips reports in this folder go by age as
    // well.
    const Entry entries[] = {
        {"session-OLD.jsonl", retention + 1, false},
        {"session-RECENT.jsonl", 13 * 86400, true},
        {"active-session.json.bak", retention * 3, true},
        {"other.jsonl", retention * 3, true},
        {"session-OLD.log", retention * 3, true},
        {"session-OLD.JSONL", retention * 3, true},
        {"Inkbay-2025-01-01-000000-7.ips", retention + 1, false},
        {"Inkbay-recent.ips", 60, true},
    };
    for (const Entry &entry : entries) {
        writeFile(path(QString::fromLatin1(entry.name)), "{}\n");
        setModified(path(QString::fromLatin1(entry.name)), now.addingSeconds(-entry.age));
    }
    // An old marker is never pruned: it is read as the previous session instead.
    const DiagnosticSession old = DiagnosticRules::makeSession(fixedId(7), now.addingSeconds(-retention * 2), fixedProcess());
    writeFile(path(QStringLiteral("active-session.json")), *DiagnosticCoding::encode(old));
    setModified(path(QStringLiteral("active-session.json")), now.addingSeconds(-retention * 2));

    auto recorder = makeRecorder();
    recorder->start(now);
    for (const Entry &entry : entries)
        EXPECT_EQ(QFile::exists(path(QString::fromLatin1(entry.name))), entry.kept) << entry.name;
    // By now this is the new session's marker. That the old one was read before being replaced is
    // shown by the summary text checked next.
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("active-session.json"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("latest-crash.txt"))));
}

TEST_F(RecorderTest, UnwritableFolderNeverFailsTheCaller)
{
    // A regular file where a parent folder should be: not even root can create the folder.
    writeFile(QDir(temporary.path()).filePath(QStringLiteral("Quillnest")), "not a folder");
    auto recorder = makeRecorder();
    // Both starts, the urgent and the queued records and the finish must return normally. The wait
    // at the end lets queued work run inside the guarded block too.
    EXPECT_NO_THROW({
        recorder->start(*clock.now);
        recorder->record(QStringLiteral("navigation"), QStringLiteral("new-note"), {}, true);
        recorder->record(QStringLiteral("window"), QStringLiteral("close"), {}, false);
        recorder->recordCoalesced(QStringLiteral("editor"), QStringLiteral("editing"), {}, 2);
        recorder->finishCleanly(*clock.now);
        recorder->start(*clock.now);
        recorder->waitUntilIdle();
    });
    EXPECT_FALSE(QFileInfo(folder()).exists());
}

// The folder is judged part by part with ".." resolved against the real folders, and the trail is
// written where the judging led: a ".." after a folder that does not exist yet leads back to the
// user's own folders, and another user's link after it is refused with nothing made.
TEST_F(RecorderTest, TheFolderIsJudgedWholeAndWrittenWhereTheJudgingLed)
{
    // The recorder reports its folder with links resolved, so the expected paths must start from
    // the resolved form of the temporary folder as well.
    const QString root = QDir(temporary.path()).canonicalPath();
    {
        CrashDiagnostics recorder(root + QStringLiteral("/nothere/../Quillnest/Diagnostics"), environment(clock));
        recorder.start(*clock.now);
        recorder.record(QStringLiteral("navigation"), QStringLiteral("new-note"), {}, true);
        // "nothere/.." cancels out even though "nothere" does not exist, so the trail lands in the
        // same place as folder() and actions(1) can read it.
        EXPECT_EQ(recorder.directoryPath(), root + QStringLiteral("/Quillnest/Diagnostics"));
        EXPECT_TRUE(QFile::exists(root + QStringLiteral("/Quillnest/Diagnostics/active-session.json")));
        EXPECT_EQ(actions(1), (QStringList{QStringLiteral("app/session-started"), QStringLiteral("navigation/new-note")}));
        // The missing part must not be created on the way to resolving the path.
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/nothere")));
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of another user's can only be made by root";
    const QString theirs = root + QStringLiteral("/their-open-folder");
    ASSERT_TRUE(QDir().mkpath(theirs));
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    // Open permissions mean that writing there would succeed, so an empty folder at the end shows
    // that the recorder refused it, not that the system did.
    ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0777), 0);
    const QString link = root + QStringLiteral("/shared");
    ASSERT_EQ(::symlink(QFile::encodeName(theirs).constData(), QFile::encodeName(link).constData()), 0);
    // lchown changes the owner of the link itself; chown would follow it to the folder, leaving
    // the link with the test's own user.
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);
    CrashDiagnostics recorder(root + QStringLiteral("/nothere/../shared/Quillnest/Diagnostics"), environment(clock));
    recorder.start(*clock.now);
    recorder.record(QStringLiteral("navigation"), QStringLiteral("new-note"), {}, true);
    recorder.finishCleanly(*clock.now);
    // Hidden entries are listed too, so a temporary or dot file left behind would also fail the
    // check.
    EXPECT_TRUE(QDir(theirs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        << "made inside another user's folder";
}

TEST_F(RecorderTest, RecordersAreIndependentAcrossThreads)
{
    auto recorder = makeRecorder();
    recorder->start(*clock.now);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Even values of i are urgent and odd ones are queued, so both paths are used at once by
        // four threads on one recorder.
        threads.emplace_back([&recorder, t] {
            for (int i = 0; i < 50; ++i)
                recorder->record(QStringLiteral("window"), QStringLiteral("toggle"),
                                 {{QStringLiteral("thread"), QString::number(t)}, {QStringLiteral("i"), QString::number(i)}},
                                 i % 2 == 0);
        });
    }
    // Joining first ensures that no thread is still recording when the wait for idle begins, and
    // that none uses the recorder after the test ends.
    for (auto &thread : threads)
        thread.join();
    recorder->waitUntilIdle();
    const auto written = breadcrumbs(1);
    // Four threads with 50 breadcrumbs each, plus the start line, make 201.
    ASSERT_EQ(written.size(), 201);
    // Each thread's breadcrumbs keep their order.
    for (int t = 0; t < 4; ++t) {
        int last = -1;
        for (const DiagnosticBreadcrumb &b : written) {
            if (b.details.value(QStringLiteral("thread")) == QString::number(t)) {
                // The numbers must rise by exactly one from 0 within a thread, which catches a
                // lost, repeated or swapped breadcrumb. How the threads interleave is left open.
                EXPECT_EQ(b.details.value(QStringLiteral("i")).toInt(), last + 1);
                last = b.details.value(QStringLiteral("i")).toInt();
            }
        }
        // A missing tail would pass the step-by-step check, so the last number seen is checked
        // separately.
        EXPECT_EQ(last, 49);
    }
}

}  // namespace
