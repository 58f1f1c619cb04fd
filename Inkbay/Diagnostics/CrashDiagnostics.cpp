#include "Inkbay/Diagnostics/CrashDiagnostics.h"

#include "Inkbay/Diagnostics/CrashSummary.h"
#include "Inkbay/Diagnostics/DiagnosticFiles.h"
#include "Inkbay/Diagnostics/FatalSignalReport.h"
#include "Inkbay/Diagnostics/SerialQueue.h"
#include "Inkbay/Platform/BoundedFile.h"
#include "Inkbay/Platform/OwnedPaths.h"
#include "Inkbay/Platform/Json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <typeinfo>
#include <unistd.h>

namespace Inkbay {

DiagnosticProcessDescription currentProcessDescription()
{
    DiagnosticProcessDescription process;
    process.processID = qint32(::getpid());
    if (const QString version = QCoreApplication::applicationVersion(); !version.isEmpty())
        process.appVersion = version;
    if (const QString build = QStringLiteral(QUILLNEST_BUILD_VERSION); !build.isEmpty())
        process.buildVersion = build;
    process.operatingSystem = QSysInfo::prettyProductName();
    if (const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(); !executable.isEmpty())
        process.executablePath = executable;
    if (QCoreApplication::instance())
        process.arguments = QCoreApplication::arguments();
    return process;
}

namespace DiagnosticRules {

DiagnosticSession makeSession(const QUuid &id, Timestamp startedAt, const DiagnosticProcessDescription &process)
{
    const QString development = QStringLiteral("Development");
    DiagnosticSession session;
    session.id = id;
    session.startedAt = startedAt;
    session.processID = process.processID;
    session.appVersion = process.appVersion.value_or(development);
    session.buildVersion = process.buildVersion.value_or(development);
    session.operatingSystem = process.operatingSystem;
    if (process.executablePath)
        session.executablePath = *process.executablePath;
    else if (!process.arguments.isEmpty())
        session.executablePath = process.arguments.first();
    else
        session.executablePath = QStringLiteral("Unknown");
    return session;
}

QString coalescingKey(const DiagnosticBreadcrumb &breadcrumb)
{
    return breadcrumb.category + u':' + breadcrumb.action + u':' + breadcrumb.details.value(QStringLiteral("noteID"));
}

DiagnosticBreadcrumb exceptionBreadcrumb(Timestamp time, const QString &exceptionName, const QStringList &callStack)
{
    return {time, QStringLiteral("exception"), exceptionName,
            {{QStringLiteral("callStack"), callStack.mid(0, 12).join(QStringLiteral(" | "))}}};
}

}  // namespace DiagnosticRules

namespace {

std::terminate_handler g_earlierTerminateHandler = nullptr;
std::atomic<bool> g_terminating{false};

QString currentExceptionName()
{
    const std::type_info *type = abi::__cxa_current_exception_type();
    if (!type)
        return QString();
    int status = 0;
    char *demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled : type->name());
    std::free(demangled);
    return name;
}

// The stack at the throw: without a handler to unwind to, the runtime calls terminate on the thrower's
// stack, so the frames below the throw are the ones that matter.
QStringList callStackAtThrow()
{
    void *frames[64];
    const int count = ::backtrace(frames, 64);
    char **symbols = ::backtrace_symbols(frames, count);
    if (!symbols)
        return {};
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(QString::fromLocal8Bit(symbols[i]));
    std::free(symbols);
    qsizetype first = 1;  // this function's caller, the terminate handler, is ours
    for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), 16); ++i) {
        if (lines[i].contains(QLatin1String("__cxa_throw")) || lines[i].contains(QLatin1String("__cxa_rethrow")))
            first = i + 1;
    }
    return lines.mid(first);
}

}  // namespace

CrashDiagnostics &CrashDiagnostics::shared()
{
    // Never destroyed: an uncaught exception or a late breadcrumb may arrive while static objects are
    // being torn down at exit.
    static CrashDiagnostics *instance = new CrashDiagnostics(DiagnosticFiles::standardDirectory(), {}, true);
    return *instance;
}

CrashDiagnostics::CrashDiagnostics(const QString &directory, DiagnosticsEnvironment environment)
    : CrashDiagnostics(directory, std::move(environment), false)
{
}

CrashDiagnostics::CrashDiagnostics(const QString &directory, DiagnosticsEnvironment environment, bool isShared)
    : m_directory(directory)
    , m_crashReportFolder(environment.crashReportFolder.isEmpty() ? directory : environment.crashReportFolder)
    , m_activeSessionPath(QDir(directory).filePath(QLatin1String(DiagnosticFiles::activeSessionName)))
    , m_environment(std::move(environment))
    , m_isShared(isShared)
    , m_queue(std::make_unique<SerialQueue>())
{
}

CrashDiagnostics::~CrashDiagnostics() = default;

QUrl CrashDiagnostics::directoryURL() const
{
    return QUrl::fromLocalFile(m_directory);
}

DiagnosticBreadcrumb CrashDiagnostics::stamp(const QString &category, const QString &action,
                                              const DiagnosticDetails &details) const
{
    return {m_environment.clock(), category, action, details};
}

void CrashDiagnostics::runWaiting(const std::function<void()> &work)
{
    m_queue->sync(work);
}

void CrashDiagnostics::start(Timestamp now)
{
    runWaiting([this, now] {
        if (!m_session && judgeFolders())
            openSession(now);
    });
    if (m_isShared)
        installProcessHandlers(now);
}

void CrashDiagnostics::startBeside(Timestamp now)
{
    // The folders are judged before this returns: the handlers installed below write into them.
    bool opening = false;
    runWaiting([this, &opening] { opening = !m_session && judgeFolders(); });
    if (opening)
        m_queue->async([this, now] {
            if (!m_session)
                openSession(now);
        });
    if (m_isShared)
        installProcessHandlers(now);
}

bool CrashDiagnostics::judgeFolders()
{
    // The trail is written into a folder of the user's only: one that another user owns or could
    // have linked elsewhere is not written into, and the program runs without a trail.
    // Everything is written in the folder as judged, links resolved: never through the path as
    // given, which could lead elsewhere than what was judged.
    try {
        const QString judged = OwnedPaths::makeWritableFolder(m_directory);
        if (m_crashReportFolder == m_directory)
            m_crashReportFolder = judged;
        m_directory = judged;
        m_activeSessionPath = QDir(judged).filePath(QLatin1String(DiagnosticFiles::activeSessionName));
        return true;
    } catch (const std::exception &refused) {
        qWarning("Diagnostics are not recorded: %s", refused.what());
        if (m_crashReportFolder == m_directory)
            m_crashReportFolder.clear();
        return false;
    }
}

void CrashDiagnostics::openSession(Timestamp now)
{
    // Whatever the last run left behind, the summary of it must never keep this run from
    // starting: every failure, running out of memory included, ends only the summary, and the
    // marker is replaced below in any case.
    try {
        // A session is a few hundred bytes; a marker far larger than that is damaged.
        if (const auto bytes = BoundedFile::read(m_activeSessionPath, BoundedFile::markerCap).bytes) {
            const DiagnosticSession previous = DiagnosticCoding::decodeSession(*bytes);
            CrashSummary::write(m_directory, m_crashReportFolder, previous, now);
        }
    } catch (...) {
        // A damaged marker says nothing usable about the last run; the new one replaces it.
    }

    DiagnosticSession session = DiagnosticRules::makeSession(m_environment.newIdentifier(), now, m_environment.describeProcess());
    m_breadcrumbPath = QDir(m_directory).filePath(DiagnosticFiles::breadcrumbFileName(session.id));
    m_session = std::move(session);
    if (const auto bytes = DiagnosticCoding::encode(*m_session))
        DiagnosticFiles::writeAtomically(m_activeSessionPath, *bytes);
    append({now, QStringLiteral("app"), QStringLiteral("session-started"), {}});
    pruneOldFiles();
}

void CrashDiagnostics::finishCleanly(Timestamp now)
{
    runWaiting([this, now] {
        if (!m_session)
            return;
        append({now, QStringLiteral("app"), QStringLiteral("session-ended-cleanly"), {}});
        QFile::remove(m_activeSessionPath);
        m_session.reset();
        m_breadcrumbPath.clear();
        QMutexLocker lock(&m_coalescingMutex);
        m_lastCoalescedDates.clear();
    });
}

void CrashDiagnostics::record(const QString &category, const QString &action, const DiagnosticDetails &details,
                              bool urgent)
{
    const DiagnosticBreadcrumb breadcrumb = stamp(category, action, details);
    if (urgent)
        runWaiting([this, &breadcrumb] { append(breadcrumb); });
    else
        m_queue->async([this, breadcrumb] { append(breadcrumb); });
}

void CrashDiagnostics::recordCoalesced(const QString &category, const QString &action,
                                       const DiagnosticDetails &details, double minimumInterval)
{
    recordCoalesced(category, action, details.value(QStringLiteral("noteID")), [&details] { return details; }, minimumInterval);
}

void CrashDiagnostics::recordCoalesced(const QString &category, const QString &action, const QString &noteID,
                                       const std::function<DiagnosticDetails()> &details, double minimumInterval)
{
    const Timestamp now = m_environment.clock();
    {
        const QString key = DiagnosticRules::coalescingKey({now, category, action, {{QStringLiteral("noteID"), noteID}}});
        QMutexLocker lock(&m_coalescingMutex);
        const auto last = m_lastCoalescedDates.constFind(key);
        if (last != m_lastCoalescedDates.constEnd() && now.secondsSince(*last) < minimumInterval)
            return;
        m_lastCoalescedDates.insert(key, now);
    }
    m_queue->async([this, breadcrumb = DiagnosticBreadcrumb{now, category, action, details()}] { append(breadcrumb); });
}

void CrashDiagnostics::waitUntilIdle()
{
    runWaiting([] {});
}

void CrashDiagnostics::append(const DiagnosticBreadcrumb &breadcrumb)
{
    if (!m_session || m_breadcrumbPath.isEmpty())
        return;
    auto line = DiagnosticCoding::encode(breadcrumb);
    if (!line)
        return;
    line->append('\n');

    const QByteArray path = QFile::encodeName(m_breadcrumbPath);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    bool positioned = size >= 0;
    // A full file is started afresh whole: trimming line by line would cost a rewrite on every append.
    if (positioned && size >= maximumBreadcrumbBytes)
        positioned = ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0;
    if (positioned) {
        qsizetype done = 0;
        while (done < line->size()) {
            const ssize_t written = ::write(fd, line->constData() + done, size_t(line->size() - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            done += written;
        }
    }
    ::close(fd);
}

namespace {
void removeOlderThan(const QString &directory, Timestamp cutoff, bool (*matches)(const QString &))
{
    const QDir folder(directory);
    if (!folder.exists())
        return;
    const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (!matches(entry.fileName()))
            continue;
        const QDateTime modified = entry.lastModified();
        if (modified.isValid() && Timestamp::fromDateTime(modified) < cutoff)
            QFile::remove(entry.filePath());
    }
}
}  // namespace

void CrashDiagnostics::pruneOldFiles()
{
    const Timestamp cutoff = m_environment.clock().addingSeconds(-breadcrumbRetentionSeconds);
    removeOlderThan(m_directory, cutoff, DiagnosticFiles::isBreadcrumbFileName);
    // Our crash reports stand in for the system's, which the system ages out; they go by the same rule.
    removeOlderThan(m_crashReportFolder, cutoff, DiagnosticFiles::isCrashReportFileName);
}

void CrashDiagnostics::installProcessHandlers(Timestamp now)
{
    const std::terminate_handler earlier = std::set_terminate(&CrashDiagnostics::handleTerminate);
    if (earlier != &CrashDiagnostics::handleTerminate)
        g_earlierTerminateHandler = earlier;
    FatalSignalReport::install(m_crashReportFolder, now);
}

void CrashDiagnostics::handleTerminate()
{
    // A terminate handler must not return and must not throw; a second terminate while recording the
    // first goes straight on to the end.
    if (!g_terminating.exchange(true) && std::current_exception()) {
        try {
            CrashDiagnostics &recorder = shared();
            const DiagnosticBreadcrumb breadcrumb = DiagnosticRules::exceptionBreadcrumb(
                recorder.m_environment.clock(), currentExceptionName(), callStackAtThrow());
            recorder.runWaiting([&recorder, &breadcrumb] { recorder.append(breadcrumb); });
        } catch (...) {
        }
    }
    if (g_earlierTerminateHandler)
        g_earlierTerminateHandler();
    std::abort();
}

}  // namespace Inkbay
