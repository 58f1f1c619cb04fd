#pragma once

#include "Inkbay/Diagnostics/DiagnosticRecords.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Timestamp.h"

#include <QHash>
#include <QMutex>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace Inkbay {

class SerialQueue;

// What a new session records about the running process.
struct DiagnosticProcessDescription {
    qint32 processID = 0;
    std::optional<QString> appVersion;    // the application's version, when it has one
    std::optional<QString> buildVersion;  // the build number, when the build has one
    QString operatingSystem;
    std::optional<QString> executablePath;
    QStringList arguments;
};
DiagnosticProcessDescription currentProcessDescription();

struct DiagnosticsEnvironment {
    Clock clock = systemClock();
    UuidGenerator newIdentifier = systemUuidGenerator();
    std::function<DiagnosticProcessDescription()> describeProcess = currentProcessDescription;
    // Where crash reports are written and looked for; empty means the diagnostics folder itself.
    QString crashReportFolder;
};

namespace DiagnosticRules {
// Missing versions read "Development"; a missing executable path falls back to the first argument,
// then to "Unknown".
DiagnosticSession makeSession(const QUuid &id, Timestamp startedAt, const DiagnosticProcessDescription &process);
// Category, action and the note's identifier: typing in one note is coalesced apart from another.
QString coalescingKey(const DiagnosticBreadcrumb &breadcrumb);
// The breadcrumb of an uncaught exception: its type as the action and the first entries of the call
// stack. The exception's message is left out: it may quote what the user wrote.
DiagnosticBreadcrumb exceptionBreadcrumb(Timestamp time, const QString &exceptionName, const QStringList &callStack);
}  // namespace DiagnosticRules

// Keeps a short local trail of what the application did, so that after an unclean exit the next start
// can write a crash summary. One session is open while the application runs: its description lies in
// "active-session.json" (deleted by a clean finish, so finding it at start means the last run crashed)
// and its breadcrumbs are appended as JSON lines to "session-<id>.jsonl".
//
// All file work runs on one worker thread, in order. Nothing here ever reports a failure to the caller:
// diagnostics must not be the reason the application stops working, so their own file errors are
// ignored.
class CrashDiagnostics {
public:
    static constexpr qint64 maximumBreadcrumbBytes = 524288;
    static constexpr double breadcrumbRetentionSeconds = 14 * 24 * 60 * 60;

    // The process-wide recorder over the standard folder. Its start() also installs the handlers that
    // record an uncaught exception and write a report on a fatal signal.
    static CrashDiagnostics &shared();

    // A recorder of its own over `directory`; creating it touches no file.
    explicit CrashDiagnostics(const QString &directory, DiagnosticsEnvironment environment = {});
    ~CrashDiagnostics();
    CrashDiagnostics(const CrashDiagnostics &) = delete;
    CrashDiagnostics &operator=(const CrashDiagnostics &) = delete;

    QUrl directoryURL() const;
    QString directoryPath() const { return m_directory; }

    // Opens a session, first writing a crash summary when the previous one never finished cleanly.
    // Waits until done. Does nothing while a session is open.
    void start(Timestamp now);
    // The same, except that the crash summary, the marker and the session's first line are written on
    // the recorder's own thread while the caller goes on (a start then does not wait for the disk).
    // They come before anything recorded later: an urgent record, or finishCleanly, waits for them too.
    void startBeside(Timestamp now);
    // Records the clean end and removes the session marker. Waits until done.
    void finishCleanly(Timestamp now);

    // Stamps a breadcrumb with the current time. An urgent one is in the file before this returns;
    // others are written in the background. Without an open session nothing is recorded.
    void record(const QString &category, const QString &action, const DiagnosticDetails &details, bool urgent);
    // Queued like a non-urgent record, but dropped when the last breadcrumb with the same key came less
    // than `minimumInterval` seconds earlier.
    void recordCoalesced(const QString &category, const QString &action, const DiagnosticDetails &details,
                         double minimumInterval);
    // The same, with the details made only when the breadcrumb is kept: `noteID` is the one they hold.
    void recordCoalesced(const QString &category, const QString &action, const QString &noteID,
                         const std::function<DiagnosticDetails()> &details, double minimumInterval);

    // Returns once everything submitted before has been written.
    void waitUntilIdle();

private:
    CrashDiagnostics(const QString &directory, DiagnosticsEnvironment environment, bool isShared);

    DiagnosticBreadcrumb stamp(const QString &category, const QString &action, const DiagnosticDetails &details) const;
    void runWaiting(const std::function<void()> &work);
    // On the recorder's thread: whether a session may open in the folder as judged now.
    bool judgeFolders();
    void openSession(Timestamp now);
    void append(const DiagnosticBreadcrumb &breadcrumb);
    void pruneOldFiles();
    void installProcessHandlers(Timestamp now);
    static void handleTerminate();

    // The folders as given until start() judged them; afterwards the resolved folders written in, or,
    // when the start refused the folder, none (nothing is written).
    QString m_directory;
    QString m_crashReportFolder;
    QString m_activeSessionPath;
    const DiagnosticsEnvironment m_environment;
    const bool m_isShared;

    // Read and written only on the queue.
    std::optional<DiagnosticSession> m_session;
    QString m_breadcrumbPath;
    // When each coalescing key was last kept: decided where the breadcrumb is made, so that one
    // dropped costs neither its details nor a turn of the queue.
    QMutex m_coalescingMutex;
    QHash<QString, Timestamp> m_lastCoalescedDates;

    // Last member: the worker stops before the state it works on goes away.
    std::unique_ptr<SerialQueue> m_queue;
};

}  // namespace Inkbay
