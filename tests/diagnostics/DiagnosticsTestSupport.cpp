/*
 * Supplies the diagnostics tests with repeatable inputs: counted identifiers, a fixed process
 * description and an environment that joins them to a clock moved by hand. It also holds the file
 * and jq helpers with which tests read back what was written. Each environment() call builds a new
 * identifier source, so a second recorder starts again from identifier 1.
 */
#include "DiagnosticsTestSupport.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace Inkbay;

namespace DiagnosticsTest {

QUuid fixedId(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

UuidGenerator sequentialIds()
{
    // The counter is shared, so copies of the returned function continue one count instead of
    // starting their own.
    auto counter = std::make_shared<int>(0);
    return [counter] { return fixedId(++*counter); };
}

DiagnosticProcessDescription fixedProcess(qint32 processID)
{
    DiagnosticProcessDescription process;
    process.processID = processID;
    process.appVersion = QStringLiteral("1.4");
    process.buildVersion = QStringLiteral("77");
    process.operatingSystem = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    process.executablePath = QStringLiteral("/usr/bin/Inkbay");
    return process;
}

DiagnosticsEnvironment environment(const ManualClock &clock, const QString &reportFolder)
{
    DiagnosticsEnvironment result;
    result.clock = clock.clock();
    result.newIdentifier = sequentialIds();
    result.describeProcess = [] { return fixedProcess(); };
    result.crashReportFolder = reportFolder;
    return result;
}

QStringList lines(const QString &path)
{
    return QString::fromUtf8(readFile(path)).split(u'\n', Qt::SkipEmptyParts);
}

void setModified(const QString &path, Timestamp time)
{
    QFile file(path);
    // ReadWrite keeps the file's contents, which WriteOnly alone would truncate.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(time.toDateTime(), QFileDevice::FileModificationTime));
}

ProgramResult jq(const QStringList &arguments, const QString &file)
{
    QProcess process;
    process.start(QStringLiteral("jq"), arguments + QStringList{file});
    // A jq that cannot start or runs longer than 30 seconds yields exit code -1 and no output.
    if (!process.waitForFinished(30000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
}

}  // namespace DiagnosticsTest
