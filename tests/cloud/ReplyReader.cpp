// Reads one "cloud_read" reply from the loopback server named on the command line and prints how much
// memory that took: the records read, the resident size before the call, its peak during the call and
// the resident size afterwards while the records are still held, all in bytes. Run as a child process
// so that nothing else of a test run counts in the peak.
#include "Inkbay/Cloud/Backend/SupabaseCloudService.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QUrl>

#include <malloc.h>

#include <cstdio>
#include <exception>
#include <mutex>

using namespace Inkbay;

namespace {

class SessionInMemory final : public BackendSessionStore {
public:
    void store(const QString &key, const QByteArray &value) override
    {
        std::lock_guard lock(m_mutex);
        m_values.insert(key, value);
    }
    std::optional<QByteArray> retrieve(const QString &key) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_values.constFind(key);
        return it == m_values.cend() ? std::nullopt : std::optional<QByteArray>(*it);
    }
    void remove(const QString &key) override
    {
        std::lock_guard lock(m_mutex);
        m_values.remove(key);
    }

private:
    std::mutex m_mutex;
    QHash<QString, QByteArray> m_values;
};

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
qint64 statusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

template <typename T>
QCoro::Task<> settle(QCoro::Task<T> task, std::optional<T> &value, std::exception_ptr &failure, QEventLoop &loop)
{
    try {
        value.emplace(co_await task);
    } catch (...) {
        failure = std::current_exception();
    }
    loop.quit();
}

template <typename T>
T await(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    std::optional<T> value;
    std::exception_ptr failure;
    settle<T>(std::move(task), value, failure, loop);
    if (!value && !failure)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <loopback project URL>\n", argv[0]);
        return 2;
    }
    const QUrl project(QString::fromLocal8Bit(argv[1]));
    auto sessions = std::make_shared<SessionInMemory>();
    BackendSession session;
    session.accessToken = QStringLiteral("token");
    session.refreshToken = QStringLiteral("refresh");
    session.expiresAt = QDateTime::currentSecsSinceEpoch() + 3600;
    session.user.id = QUuid::fromString(QStringLiteral("6f1f3f0e-8a4c-4c1e-9a57-3c2b2f7d9e10"));
    sessions->store(SupabaseAuthClient::defaultStorageKey(project), session.encoded());
    try {
        auto service = SupabaseCloudService::onLoopback(project, QStringLiteral("key"), sessions, {});
        await(service->currentSession());
        malloc_trim(0);
        // Starts the peak afresh from the present resident size.
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
            return 3;
        reset.close();
        const qint64 before = statusBytes("VmRSS");
        const CloudRead read = await(service->readRecords(0));
        const qint64 peak = statusBytes("VmHWM");
        malloc_trim(0);
        const qint64 after = statusBytes("VmRSS");
        std::printf("%lld %lld %lld %lld\n", qint64(read.records.size()), before, peak, after);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        return 1;
    }
    return 0;
}
