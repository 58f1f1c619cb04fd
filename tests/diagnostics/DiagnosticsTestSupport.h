#pragma once

#include "tests/common/TestFiles.h"

#include "Inkbay/Diagnostics/CrashDiagnostics.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace DiagnosticsTest {

// A clock the test moves by hand.
struct ManualClock {
    std::shared_ptr<Inkbay::Timestamp> now = std::make_shared<Inkbay::Timestamp>(Inkbay::Timestamp{800000000.25});
    Inkbay::Clock clock() const
    {
        return [now = now] { return *now; };
    }
    void advance(double seconds) { *now = now->addingSeconds(seconds); }
};

// Identifiers 00000000-0000-0000-0000-00000000000N, N counting from 1.
QUuid fixedId(int n);
Inkbay::UuidGenerator sequentialIds();

Inkbay::DiagnosticProcessDescription fixedProcess(qint32 processID = 4242);
Inkbay::DiagnosticsEnvironment environment(const ManualClock &clock, const QString &reportFolder = QString());

using TestFiles::readFile;
using TestFiles::writeFile;
QStringList lines(const QString &path);
void setModified(const QString &path, Inkbay::Timestamp time);

struct ProgramResult {
    int exitCode = -1;
    QByteArray output;
};
// Runs jq with the arguments on the file.
ProgramResult jq(const QStringList &arguments, const QString &file);

}  // namespace DiagnosticsTest
