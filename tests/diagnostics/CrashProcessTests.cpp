/*
 * Runs a helper program as a child process, lets it die by a signal, an uncaught exception or a
 * kill, or finish cleanly, and checks what it leaves in a temporary diagnostics folder. A test
 * calls startChild, then finishChild, and mostly nextLaunch after that, which starts a recorder in
 * this process over the same folder so that it summarises the session left behind. JSON files are
 * checked with jq: under -e its exit code is 0 only when the last result is neither false nor
 * null, so one filter can hold several conditions.
 */
#include "DiagnosticsTestSupport.h"

#include "Inkbay/Diagnostics/DiagnosticFiles.h"
#include "Inkbay/Platform/Json.h"
#include "TableRows.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace Inkbay;
using namespace DiagnosticsTest;

namespace {

// Runs the shared recorder in a child process that ends badly, then starts a recorder over the same
// folder as the next launch would.
class CrashProcessTest : public ::testing::Test {
protected:
    // Must match the place the child derives from the XDG_DATA_HOME set in startChild; otherwise
    // the tests would look into a folder the child never wrote to.
    QString folder() const { return QDir(temporary.path()).filePath(QStringLiteral("data/Quillnest/Diagnostics")); }
    QString path(const QString &name) const { return QDir(folder()).filePath(name); }

    void startChild(const char *mode)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Keeps the child's files out of the real data folder of the user who runs the tests,
        // while the rest of the environment is passed on.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QDir(temporary.path()).filePath(QStringLiteral("data")));
        child.setProcessEnvironment(environment);
        child.setWorkingDirectory(temporary.path());
        child.start(QStringLiteral(DIAGNOSTICS_CRASHER), {QString::fromLatin1(mode)});
        ASSERT_TRUE(child.waitForStarted(10000));
        // Read while the child runs: QProcess gives 0 once the process has ended, and the tests
        // compare this number with the reports after finishChild.
        childID = child.processId();
    }
    void finishChild()
    {
        ASSERT_TRUE(child.waitForFinished(30000));
        childErrors = child.readAllStandardError();
    }
    void nextLaunch()
    {
        CrashDiagnostics recorder(folder());
        recorder.start(Timestamp::now());
        // Closes the recorder's own session, so that it does not stay behind as another unfinished
        // one.
        recorder.finishCleanly(Timestamp::now());
    }
    QString summaryText() const { return QString::fromUtf8(readFile(path(QStringLiteral("latest-crash.txt")))); }
    QStringList reports() const
    {
        return QDir(folder()).entryList({QStringLiteral("Inkbay-*.ips")}, QDir::Files);
    }

    // Declared before the child and so destroyed after it: QProcess kills a child that still runs
    // before the folder is removed.
    QTemporaryDir temporary;
    QProcess child;
    qint64 childID = 0;
    QByteArray childErrors;
};

TEST_F(CrashProcessTest, SegmentationFaultLeavesAReportAndTheNextStartSummarisesIt)
{
    startChild("segv");
    finishChild();
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
    // After a crash exit the code is the signal's number. A handler that swallowed the signal and
    // exited by itself would fail here.
    EXPECT_EQ(child.exitCode(), SIGSEGV) << "the process still dies by the signal";

    // The marker of an unfinished session. A crash leaves it in place for the next start, while a
    // clean finish removes it.
    ASSERT_TRUE(QFile::exists(path(QStringLiteral("active-session.json"))));
    const QStringList written = reports();
    ASSERT_EQ(written.size(), 1);
    const QString report = path(written.first());
    // The name ends in the process ID, such as "-4242.ips" for process 4242. In the filter below,
    // -s collects the two JSON values into one array, so .[1] is the body; its address is zero
    // because the child reads through a null pointer.
    EXPECT_TRUE(written.first().endsWith(QStringLiteral("-%1.ips").arg(childID)));
    // The header line and the body are JSON values of their own.
    EXPECT_EQ(jq({QStringLiteral("-e"), QStringLiteral("-s"), QStringLiteral("--argjson"), QStringLiteral("pid"),
                  QString::number(childID),
                  QStringLiteral(R"(length == 2 and .[1].pid == $pid and .[1].exception.signal == "SIGSEGV")"
                                 R"( and .[1].exception.type == "SEGV_MAPERR" and .[1].exception.address == "0x0000000000000000")"
                                 R"( and (.[1].asiBacktraces[0] | contains("readThroughNull")))")},
                 report).exitCode, 0)
        << readFile(report).toStdString();

    nextLaunch();
    const QString text = summaryText();
    EXPECT_TRUE(text.contains(QStringLiteral("\nSystem crash report: ") + report + u'\n')) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nException: SEGV_MAPERR / SIGSEGV\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("[navigation] new-note\n"))) << text.toStdString();
    // Details come out sorted by key: the child passes noteID first, yet documentLength is printed
    // first.
    EXPECT_TRUE(text.contains(QStringLiteral("[editor] opened-note \u2014 documentLength=42, noteID=6F9619FF-8B86-D011-B42D-00C04FC964FF\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nQuillnest frames:\n"))) << text.toStdString();
    // The child's main records two breadcrumbs; "session-started" before them comes from the
    // recorder's start.
    EXPECT_EQ(jq({QStringLiteral("-e"), QStringLiteral("--argjson"), QStringLiteral("pid"), QString::number(childID),
                  QStringLiteral(R"(.session.processID == $pid and ([.breadcrumbs[].action] == ["session-started","new-note","opened-note"]))"
                                 R"( and (.appFrames | length) > 0 and (.appFrames | any(contains("readThroughNull"))))")},
                 path(QStringLiteral("latest-crash.json"))).exitCode, 0)
        << readFile(path(QStringLiteral("latest-crash.json"))).toStdString();
}

// A handler cannot run on the stack that has just overflowed, and an alternate signal stack
// belongs to a single thread. Threads made by std::thread and by QThread therefore both have to be
// covered, not just the main one.
TEST_F(CrashProcessTest, StackOverflowOnAWorkerThreadLeavesAReport)
{
    forEachRow({"thread-overflow", "qthread-overflow"}, [&](const char *mode) {
        SCOPED_TRACE(mode);
        // Clears the previous row's files, since the check below expects exactly one report.
        QDir(folder()).removeRecursively();
        startChild(mode);
        finishChild();
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(child.exitCode(), SIGSEGV);
        const QStringList written = reports();
        ASSERT_EQ(written.size(), 1) << "no report: the handler had no stack to run on";
        const QString report = path(written.first());
        EXPECT_EQ(jq({QStringLiteral("-e"), QStringLiteral("-s"), QStringLiteral("--argjson"), QStringLiteral("pid"),
                      QString::number(childID),
                      QStringLiteral(R"(.[1].pid == $pid and .[1].exception.signal == "SIGSEGV")"
                                     R"( and (.[1].asiBacktraces[0] | contains("recurseWithoutEnd")))")},
                     report).exitCode, 0)
            << readFile(report).left(4000).toStdString();
    });
}

// SIGKILL cannot be caught, so no handler gets to write a report and the summary has to do with
// the session files alone.
TEST_F(CrashProcessTest, KilledProcessHasNoReport)
{
    startChild("wait");
    // The child prints "ready" after its last record call; killing it sooner could lose
    // breadcrumbs that are counted below.
    ASSERT_TRUE(child.waitForReadyRead(30000));
    EXPECT_EQ(child.readLine().trimmed(), QByteArray("ready"));
    child.kill();
    finishChild();
    EXPECT_EQ(child.exitCode(), SIGKILL);
    EXPECT_TRUE(reports().isEmpty());

    nextLaunch();
    const QString text = summaryText();
    EXPECT_TRUE(text.contains(QStringLiteral("\nSystem crash report: Not found\nException: Unavailable\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("[navigation] new-note\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("frames:")));
    // The pipe binds more loosely than "or", so "not" applies to both has() tests together:
    // neither key may be present.
    EXPECT_EQ(jq({QStringLiteral("-e"), QStringLiteral(R"((has("systemCrashReport") or has("exception") | not) and .appFrames == [])"
                                                       R"( and (.breadcrumbs | length) == 3)")},
                 path(QStringLiteral("latest-crash.json"))).exitCode, 0);
}

TEST_F(CrashProcessTest, UncaughtExceptionIsRecordedBeforeTheProcessEnds)
{
    startChild("throw");
    finishChild();
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(child.exitCode(), SIGABRT);
    // The handler that was there before still runs.
    EXPECT_TRUE(childErrors.contains("terminate called after throwing an instance of 'std::runtime_error'")) << childErrors.toStdString();

    const QStringList sessionFiles = QDir(folder()).entryList({QStringLiteral("session-*.jsonl")}, QDir::Files);
    ASSERT_EQ(sessionFiles.size(), 1);
    const QString breadcrumbs = path(sessionFiles.first());
    EXPECT_FALSE(readFile(breadcrumbs).contains("note text")) << "an exception's message is never recorded";
    // The exception has to be the last breadcrumb, with the call stack as its sole detail: at most
    // 12 frames, joined by " | ".
    EXPECT_EQ(jq({QStringLiteral("-e"), QStringLiteral("-s"),
                  QStringLiteral(R"(.[-1].category == "exception" and .[-1].action == "std::runtime_error")"
                                 R"( and (.[-1].details | keys) == ["callStack"])"
                                 R"( and (.[-1].details.callStack | contains("failWithUncaughtException")))"
                                 R"( and (.[-1].details.callStack | split(" | ") | length) <= 12)")},
                 breadcrumbs).exitCode, 0)
        << readFile(breadcrumbs).toStdString();

    nextLaunch();
    const QString text = summaryText();
    // abort() sends the signal to its own thread, so the code is SI_TKILL and not a memory fault's
    // such as SEGV_MAPERR.
    EXPECT_TRUE(text.contains(QStringLiteral("\nException: SI_TKILL / SIGABRT\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("[exception] std::runtime_error \u2014 callStack=")));
}

TEST_F(CrashProcessTest, CleanFinishLeavesNothingToSummarise)
{
    startChild("clean");
    finishChild();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("active-session.json"))));
    // With no marker left, the next start has to treat the earlier session as finished and write
    // neither summary file.
    nextLaunch();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("latest-crash.txt"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("latest-crash.json"))));
}

}  // namespace
