#pragma once

#include "Inkbay/Platform/Timestamp.h"

#include <QString>

namespace Inkbay {

// Linux keeps no crash reports for us, so the process writes its own: on SIGSEGV, SIGBUS, SIGILL,
// SIGFPE or SIGABRT a handler writes "Inkbay-<start date>-<pid>.ips" into the report folder (a header
// line, then one JSON object with "pid", "exception" {"type", "signal"} and "asiBacktraces"), restores
// the default action and raises the signal again, so the process dies as it would have without it.
// The handler only calls async-signal-safe functions; the path and buffers are prepared here.
namespace FatalSignalReport {

// The first call fixes the folder and the report's name for the life of the process; later calls
// install the handlers again (another component may have replaced them).
void install(const QString &reportFolder, Timestamp processStartedAt);

// The report's file name for a process started at the given time.
QString reportFileName(Timestamp processStartedAt, qint64 processID);

}  // namespace FatalSignalReport
}  // namespace Inkbay
