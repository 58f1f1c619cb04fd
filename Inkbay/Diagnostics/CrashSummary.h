#pragma once

#include "Inkbay/Diagnostics/DiagnosticRecords.h"

#include <QJsonObject>
#include <QStringList>
#include <optional>

namespace Inkbay {

// The summary written at the first start after an unclean end: the crashed session's last breadcrumbs
// joined with what the crash report of that process says. Nothing here throws; every failure only
// leaves its own piece empty or absent.
namespace CrashSummary {

inline constexpr qsizetype keptBreadcrumbs = 40;
inline constexpr qsizetype keptFrames = 12;
// How far a report's modification date may lie outside the crashed session.
inline constexpr double reportWindowSeconds = 2.0;

// The files read here come from a run that ended badly, or from anyone who can write into the folders,
// so they may be of any size. Only what a summary can use is read: the tail of a breadcrumb file
// (twice what the recorder ever lets one grow to), breadcrumb lines up to a size that real ones never
// reach, whole crash reports up to a size ours never reach, and the newest few candidate reports.
inline constexpr qint64 breadcrumbTailBytes = 1 << 20;
inline constexpr qsizetype maximumBreadcrumbLineBytes = 16 * 1024;
inline constexpr qint64 maximumCrashReportBytes = 1 << 20;
inline constexpr qsizetype examinedCrashReports = 32;

// The last keptBreadcrumbs breadcrumbs of a session's breadcrumb file in `directory`, in file order.
// Lines that do not decode, and lines too long to be breadcrumbs, are skipped; a tail that is not
// UTF-8 as a whole gives none.
QList<DiagnosticBreadcrumb> readBreadcrumbs(const QString &directory, const QUuid &sessionID);

// The path of the crash report in `reportFolder` that best matches the session: modified between
// shortly before the session started and shortly after the crash was detected, preferably one whose
// body names the session's process.
std::optional<QString> matchingCrashReport(const QString &reportFolder, const DiagnosticSession &session,
                                           Timestamp detectedAt);

// A report is a header line followed by one JSON object, the body. A report larger than
// maximumCrashReportBytes has no usable body.
std::optional<QJsonObject> crashReportBody(const QString &path);

struct CrashReportDetails {
    std::optional<QString> exception;  // "type / signal", either alone, or none
    QStringList appFrames;             // stack lines naming the application, at most keptFrames
    friend bool operator==(const CrashReportDetails &, const CrashReportDetails &) = default;
};
CrashReportDetails readCrashReportDetails(const QString &path);

DiagnosticCrashSummary build(const QString &directory, const QString &reportFolder, const DiagnosticSession &session,
                             Timestamp detectedAt);

// The text of "latest-crash.txt".
QString readableSummary(const DiagnosticCrashSummary &summary);

// Builds the summary and writes "latest-crash.json" and "latest-crash.txt" into `directory`, each
// atomically; a failure of one does not keep the other from being written.
void write(const QString &directory, const QString &reportFolder, const DiagnosticSession &session, Timestamp detectedAt);

}  // namespace CrashSummary
}  // namespace Inkbay
