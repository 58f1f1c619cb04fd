#include "BackendTestSupport.h"

#include "Inkbay/Cloud/AppFeedback.h"
#include "Inkbay/Cloud/Backend/BackendErrors.h"
#include "Inkbay/Cloud/CloudConfiguration.h"

#include <QTcpServer>

using namespace BackendTesting;
using Quillnest::StandIn::Fault;

namespace {

const QString fallback = QStringLiteral("Cloud sync couldn’t finish. Please try again.");

QString sentenceFor(std::exception_ptr failure)
{
    if (!failure)
        return QStringLiteral("(no failure)");
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return Inkbay::AppErrorMessage::description(error, fallback);
    }
}

}  // namespace

TEST_F(BackendTest, EachFaultGivesItsFixedSentence)
{
    service = makeService(store, {std::chrono::milliseconds(400), {}});
    signIn(*service, newEmail(QStringLiteral("faults")));
    struct Case {
        const char *name;
        QString prefix;
        Fault fault;
        std::function<void()> call;
        QString sentence;
    };
    const Case cases[] = {
        {"server error on a read", QStringLiteral("/rest/v1/rpc/cloud_read"), {Fault::Status, 500, 0},
         [&] { await(service->readRecords(0)); }, fallback},
        {"dropped connection on a write", QStringLiteral("/rest/v1/rpc/cloud_write"), {Fault::DropConnection, 0, 0},
         [&] { await(service->writeRecords({})); }, QStringLiteral("The connection was interrupted. Please try again.")},
        {"no answer in time on a download", QStringLiteral("/storage/v1/object/"), {Fault::Delay, 0, 3000},
         [&] { await(service->download(QStringLiteral("a/b"))); }, QStringLiteral("The connection timed out. Please try again.")},
        {"no answer in time on a sign-in request", QStringLiteral("/auth/v1/otp"), {Fault::Delay, 0, 3000},
         [&] { await(service->sendCode(newEmail(QStringLiteral("slow")))); }, QStringLiteral("The connection timed out. Please try again.")},
        {"server error on an upload", QStringLiteral("/storage/v1/object/"), {Fault::Status, 502, 0},
         [&] { await(service->upload(QStringLiteral("a/b"), QByteArrayLiteral("x"))); }, fallback},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standIn->setFault(c.prefix, c.fault);
        const auto failure = failureOf(c.call);
        standIn->clearFaults();
        EXPECT_EQ(sentenceFor(failure), c.sentence);
    }
    // The service is usable again once the faults are gone.
    EXPECT_NO_THROW(await(service->readRecords(0)));
}

TEST_F(BackendTest, AnUnreachableServiceReadsAsSuch)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    QUrl url = standIn->baseUrl();
    url.setPort(closed.serverPort());
    closed.close();
    auto unreachable = Inkbay::SupabaseCloudService::onLoopback(url, standIn->publishableKey(), store, {});
    EXPECT_EQ(sentenceFor(failureOf([&] { await(unreachable->sendCode(QStringLiteral("a@example.org"))); })),
              QStringLiteral("The service couldn’t be reached. Please try again shortly."));
}

TEST(SupabaseCloudServiceEndpoint, OnlyHttpsProjectsOrLoopbackStandIns)
{
    auto store = std::make_shared<MemorySessionStore>();
    const QString key = Inkbay::CloudConfiguration::publishableKeyPrefix + QStringLiteral("abc");
    EXPECT_THROW(Inkbay::SupabaseCloudService(Inkbay::CloudConfiguration{QUrl(QStringLiteral("http://project.example.org")), key},
                                              store, {}),
                 Inkbay::BackendError);
    EXPECT_NO_THROW(Inkbay::SupabaseCloudService(Inkbay::CloudConfiguration{QUrl(QStringLiteral("https://project.example.org")), key},
                                                 store, {}));
    for (const char *url : {"http://project.example.org", "http://10.0.0.1:8080", "https://127.0.0.1", "http://user@127.0.0.1:80"}) {
        SCOPED_TRACE(url);
        EXPECT_THROW(Inkbay::SupabaseCloudService::onLoopback(QUrl(QString::fromLatin1(url)), key, store, {}), Inkbay::BackendError);
    }
    EXPECT_NO_THROW(Inkbay::SupabaseCloudService::onLoopback(QUrl(QStringLiteral("http://127.0.0.1:5")), key, store, {}));
}
