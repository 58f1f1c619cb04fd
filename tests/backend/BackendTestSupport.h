#pragma once

#include "Inkbay/Cloud/Backend/SupabaseCloudService.h"
#include "Inkbay/Cloud/Keychain/BackendSessionStore.h"
#include "backend/standin/BackendStandIn.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QHash>
#include <QThread>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace BackendTesting {

// The PostgreSQL cluster of this test run (shared through the CTest fixture, or started here).
QString postgresSocketFolder();

// A session store in memory that notes which threads called it.
class MemorySessionStore : public Inkbay::BackendSessionStore {
public:
    void store(const QString &key, const QByteArray &value) override;
    std::optional<QByteArray> retrieve(const QString &key) override;
    void remove(const QString &key) override;

    std::optional<QByteArray> peek(const QString &key) const;
    void put(const QString &key, const QByteArray &value);
    bool calledOnMainThread() const;

private:
    void noteThread();
    mutable std::mutex m_mutex;
    QHash<QString, QByteArray> m_values;
    bool m_calledOnMainThread = false;
};

// Runs a task to its end on a local event loop; its failure is rethrown. (QCoro's own waitFor never
// returns from a task that throws.)
template <typename T>
QCoro::Task<> settle(QCoro::Task<T> task, std::optional<T> &value, std::exception_ptr &failure, QEventLoop &loop, bool &done)
{
    try {
        value.emplace(co_await task);
    } catch (...) {
        failure = std::current_exception();
    }
    done = true;
    loop.quit();
}
QCoro::Task<> settle(QCoro::Task<> task, std::exception_ptr &failure, QEventLoop &loop, bool &done);

template <typename T>
T await(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    bool done = false;
    std::optional<T> value;
    std::exception_ptr failure;
    settle<T>(std::move(task), value, failure, loop, done);
    if (!done)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}
void await(QCoro::Task<> &&task);

// The failure of a task, or none.
std::exception_ptr failureOf(const std::function<void()> &run);
// The domain and code of an `Inkbay::Error` failure ("" / 0 for anything else).
std::pair<QString, int> errorOf(std::exception_ptr failure);

class BackendTest : public ::testing::Test {
protected:
    void SetUp() override;

    std::unique_ptr<Inkbay::SupabaseCloudService> makeService(std::shared_ptr<Inkbay::BackendSessionStore> store,
                                                             Inkbay::SupabaseCloudService::Options options = {});
    // A fresh e-mail address of this run.
    static QString newEmail(const QString &name);
    // Follows a sign-in link the way a browser would, up to the redirect to the application.
    QUrl follow(const QUrl &link);
    // The whole sign-in: request, read the outbox, follow the link, exchange the callback.
    Inkbay::BackendSession signIn(Inkbay::SupabaseCloudService &service, const QString &email);

    std::unique_ptr<Quillnest::StandIn::BackendStandIn> standIn;
    std::shared_ptr<MemorySessionStore> store;
    std::unique_ptr<Inkbay::SupabaseCloudService> service;
    qint64 clockOffset = 0;
};

}  // namespace BackendTesting
