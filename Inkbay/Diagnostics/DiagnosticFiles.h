#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <optional>

namespace Inkbay::DiagnosticFiles {

inline constexpr auto folderName = "Diagnostics";
inline constexpr auto activeSessionName = "active-session.json";
inline constexpr auto latestCrashJsonName = "latest-crash.json";
inline constexpr auto latestCrashTextName = "latest-crash.txt";
// Crash reports are named "Inkbay-" + anything + ".ips"; the extension's letter case counts.
inline constexpr auto crashReportPrefix = "Inkbay-";
inline constexpr auto crashReportExtension = "ips";

// "session-" + the identifier in upper case + ".jsonl".
QString breadcrumbFileName(const QUuid &sessionID);
bool isBreadcrumbFileName(const QString &name);
bool isCrashReportFileName(const QString &name);

// The standard folder: "Quillnest/Diagnostics" under the user's data location.
QString standardDirectory();

// Writes the whole file or leaves the old one in place. Returns false on any failure.
bool writeAtomically(const QString &path, const QByteArray &bytes);

}  // namespace Inkbay::DiagnosticFiles
