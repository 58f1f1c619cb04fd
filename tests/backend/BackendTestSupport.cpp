#include "BackendTestSupport.h"

#include "Inkbay/Platform/Error.h"
#include "backend/standin/PostgresCluster.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUuid>

#include <memory>

namespace BackendTesting {
namespace {

// A function-local static is built on first call, so it is ready whichever file's static
// initialisers run first.
std::unique_ptr<Quillnest::StandIn::PostgresCluster> &cluster()
{
    static std::unique_ptr<Quillnest::StandIn::PostgresCluster> instance;
    return instance;
}

class BackendEnvironment : public ::testing::Environment {
public:
    // GoogleTest calls this after all tests have run, so the cluster goes down before static
    // destruction begins. Resetting an empty pointer does nothing, which covers a run that never
    // asked for a cluster.
    void TearDown() override { cluster().reset(); }
};

// The variable exists only so that its initialiser registers the environment before the tests
// start. GoogleTest takes ownership of the object, so it must not be deleted here.
[[maybe_unused]] const auto *environment = ::testing::AddGlobalTestEnvironment(new BackendEnvironment);

}  // namespace

QString postgresSocketFolder()
{
    auto &instance = cluster();
    if (!instance) {
        instance = std::make_unique<Quillnest::StandIn::PostgresCluster>();
        const QString shared = qEnvironmentVariable("QUILLNEST_BACKEND_POSTGRES");
        // A cluster is started here when no shared one is named, and also when attaching to the
        // named one fails.
        if (shared.isEmpty() || !instance->attach(shared))
            instance->start();
    }
    return instance->socketFolder();
}

// The caller must already hold m_mutex: the flag is written without locking, and locking again
// here would deadlock. Once set, the flag stays set.
void MemorySessionStore::noteThread()
{
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        m_calledOnMainThread = true;
}

void MemorySessionStore::store(const QString &key, const QByteArray &value)
{
    std::lock_guard lock(m_mutex);
    noteThread();
    m_values.insert(key, value);
}

std::optional<QByteArray> MemorySessionStore::retrieve(const QString &key)
{
    std::lock_guard lock(m_mutex);
    noteThread();
    // Checking for the key first keeps a stored empty value apart from a missing one.
    if (!m_values.contains(key))
        return std::nullopt;
    return m_values.value(key);
}

void MemorySessionStore::remove(const QString &key)
{
    std::lock_guard lock(m_mutex);
    noteThread();
    m_values.remove(key);
}

// Unlike retrieve, this leaves the thread flag alone, so a test can inspect the store from the
// main thread without spoiling what calledOnMainThread reports. The same holds for put.
std::optional<QByteArray> MemorySessionStore::peek(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    if (!m_values.contains(key))
        return std::nullopt;
    return m_values.value(key);
}

void MemorySessionStore::put(const QString &key, const QByteArray &value)
{
    std::lock_guard lock(m_mutex);
    m_values.insert(key, value);
}

bool MemorySessionStore::calledOnMainThread() const
{
    std::lock_guard lock(m_mutex);
    return m_calledOnMainThread;
}

// The references point at locals of await, which stay valid because await does not return before
// done is set. The task is taken by value so that it lives in this coroutine's own frame.
QCoro::Task<> settle(QCoro::Task<> task, std::exception_ptr &failure, QEventLoop &loop, bool &done)
{
    try {
        co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    // A task that ends without suspending gets here before the loop runs, where quit has no
    // effect. The flag then tells await to skip exec, which would otherwise never return.
    done = true;
    loop.quit();
}

void await(QCoro::Task<> &&task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    settle(std::move(task), failure, loop, done);
    if (!done)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
}

std::exception_ptr failureOf(const std::function<void()> &run)
{
    try {
        run();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Rethrowing a null exception_ptr is undefined, hence the early return. Success and a foreign
// exception give the same pair, so a caller who must tell them apart has to test the pointer too.
std::pair<QString, int> errorOf(std::exception_ptr failure)
{
    if (!failure)
        return {QString(), 0};
    try {
        std::rethrow_exception(failure);
    } catch (const Inkbay::Error &error) {
        return {error.domain(), error.code()};
    } catch (...) {
    }
    return {QString(), 0};
}

void BackendTest::SetUp()
{
    standIn = std::make_unique<Quillnest::StandIn::BackendStandIn>(postgresSocketFolder());
    store = std::make_shared<MemorySessionStore>();
    service = makeService(store);
}

std::unique_ptr<Inkbay::SupabaseCloudService> BackendTest::makeService(std::shared_ptr<Inkbay::BackendSessionStore> sessionStore,
                                                                      Inkbay::SupabaseCloudService::Options options)
{
    // The offset is read at each call, so a test can move the time after the service is built. The
    // lambda holds this, so the service must not outlive the fixture.
    if (!options.clock)
        options.clock = [this] { return QDateTime::currentSecsSinceEpoch() + clockOffset; };
    return Inkbay::SupabaseCloudService::onLoopback(standIn->baseUrl(), standIn->publishableKey(), std::move(sessionStore),
                                                    std::move(options));
}

QString BackendTest::newEmail(const QString &name)
{
    return name + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral("@example.org");
}

QUrl BackendTest::follow(const QUrl &link)
{
    QNetworkAccessManager browser;
    QNetworkRequest request(link);
    // Qt 6 follows redirects by default. Here the target address itself is the result, so the
    // redirect has to stay unfollowed for its Location header to be read.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = browser.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QUrl location = QUrl(QString::fromUtf8(reply->rawHeader("Location")));
    reply->deleteLater();
    return location;
}

Inkbay::BackendSession BackendTest::signIn(Inkbay::SupabaseCloudService &target, const QString &email)
{
    // The request has to finish before the outbox is read, or the newest link would be absent or
    // belong to an earlier sign-in.
    await(target.sendCode(email));
    const auto link = standIn->latestLink(email);
    if (!link)
        throw std::runtime_error("no sign-in link was sent");
    return await(target.exchangeSignInURL(follow(*link)));
}

}  // namespace BackendTesting
