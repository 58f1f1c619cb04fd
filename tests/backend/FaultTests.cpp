#include "BackendTestSupport.h"

#include "Inkbay/Cloud/AppFeedback.h"
#include "Inkbay/Cloud/Backend/BackendErrors.h"
#include "Inkbay/Cloud/CloudConfiguration.h"
#include "Inkbay/Platform/Bytes.h"
#include "Inkbay/Platform/Identifiers.h"

#include <QElapsedTimer>
#include <QTimer>

#include <QTcpServer>

using namespace BackendTesting;
using Quillnest::StandIn::Fault;

namespace {

// Handed to the message lookup as its default. The cases with a plain 500 or 502 status expect
// exactly this text back.
const QString fallback = QStringLiteral("Cloud sync couldn’t finish. Please try again.");

// A call that unexpectedly succeeds yields "(no failure)", which equals none of the expected
// sentences, so the comparison fails with a readable message instead of rethrowing a null pointer,
// which is undefined.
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
    service = makeService(store, {std::chrono::milliseconds(400), Inkbay::BackendTransport::defaultMaxResponseBytes, {}});
    // Signing in comes before any fault is set, because one of the cases breaks the very path that
    // sign-in uses.
    const Inkbay::BackendSession session = signIn(*service, newEmail(QStringLiteral("faults")));
    const QString objectPath = Inkbay::uuidLowerText(session.user.id) + QLatin1Char('/') + Inkbay::sha256Hex("x");
    struct Case {
        const char *name;
        QString prefix;
        Fault fault;
        std::function<void()> call;
        QString sentence;
    };
    // The calls capture the service by reference and run later, in the loop. The download path a/b
    // need not exist, as the 400 ms limit expires before the delayed answer could say so.
    const Case cases[] = {
        {"server error on a read", QStringLiteral("/rest/v1/rpc/cloud_read"), {Fault::Status, 500, 0},
         [&] { await(service->readRecords(0)); }, fallback},
        {"dropped connection on a write", QStringLiteral("/rest/v1/rpc/cloud_write"), {Fault::DropConnection, 0, 0},
         [&] { await(service->writeRecords({})); }, QStringLiteral("The connection was interrupted. Please try again.")},
        {"no answer in time on a download", QStringLiteral("/storage/v1/object/"), {Fault::Delay, 0, 3000},
         [&] { await(service->download(QStringLiteral("a/b"))); }, QStringLiteral("The connection timed out. Please try again.")},
        {"no answer in time on a sign-in request", QStringLiteral("/auth/v1/otp"), {Fault::Delay, 0, 3000},
         [&] { await(service->sendCode(newEmail(QStringLiteral("slow")))); }, QStringLiteral("The connection timed out. Please try again.")},
        // A path the storage policy accepts, so that only the injected error can fail the upload.
        {"server error on an upload", QStringLiteral("/storage/v1/object/"), {Fault::Status, 502, 0},
         [&] { await(service->upload(objectPath, QByteArrayLiteral("x"))); }, fallback},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standIn->setFault(c.prefix, c.fault);
        const auto failure = failureOf(c.call);
        // Cleared before the next case, because two cases use the same storage prefix and must not
        // meet each other's fault.
        standIn->clearFaults();
        EXPECT_EQ(sentenceFor(failure), c.sentence);
    }
    // The service is usable again once the faults are gone.
    EXPECT_NO_THROW(await(service->readRecords(0)));
    // Repeats the upload that failed with 502, to the same path and with the same bytes, so only
    // the missing fault can explain the different outcome.
    EXPECT_NO_THROW(await(service->upload(objectPath, QByteArrayLiteral("x"))));
}

TEST_F(BackendTest, ResponseBodiesAreBoundedCompleteAndMayTakeLongWhileTheyFlow)
{
    const QString interrupted = QStringLiteral("The connection was interrupted. Please try again.");
    const QString timedOut = QStringLiteral("The connection timed out. Please try again.");
    // An idle limit of 400 ms and bodies of at most 4 KiB.
    service = makeService(store, {std::chrono::milliseconds(400), 4096, {}});
    const Inkbay::BackendSession session = signIn(*service, newEmail(QStringLiteral("bodies")));
    // Names an object by the hash of its bytes, so the two bodies get separate paths and a case
    // can find its object again from the bytes alone.
    auto pathOf = [&](const QByteArray &bytes) {
        return Inkbay::uuidLowerText(session.user.id) + QLatin1Char('/') + Inkbay::sha256Hex(bytes);
    };
    // The two sizes sit on either side of the 4096-byte limit: 4096 must pass and 4097 must not.
    const QByteArray fits(4096, 'f');
    const QByteArray tooLarge(4097, 't');
    await(service->upload(pathOf(fits), fits));
    // This upload succeeds although its body exceeds 4096 bytes, because the limit applies to what
    // the service receives, not to what it sends.
    await(service->upload(pathOf(tooLarge), tooLarge));

    struct Case {
        const char *name;
        std::optional<Fault> fault;
        QByteArray bytes;
        QString sentence;  // empty: the download succeeds with the bytes
    };
    // In the flowing case, 350 bytes every 100 ms need 12 pieces for 4096 bytes, about 1.2 s in
    // all, yet no gap comes near 400 ms. In the stalled case the 1500 ms pause exceeds the limit.
    // Together they show that the limit measures silence, not total duration.
    const Case cases[] = {
        {"a body at the limit", std::nullopt, fits, {}},
        {"a body one byte over the limit", std::nullopt, tooLarge, interrupted},
        {"500 MB declared, 1 KiB sent, then the connection closes",
         Fault{Fault::Truncated, 200, 0, 500'000'000, 1024}, fits, interrupted},
        {"a status of 200 and half the body", Fault{Fault::Truncated, 200, 0, 4096, 2048}, fits, interrupted},
        {"a body that keeps flowing for three times the idle limit", Fault{Fault::Trickle, 200, 100, 0, 350}, fits, {}},
        {"a body that stops flowing", Fault{Fault::Trickle, 200, 1500, 0, 1024}, fits, timedOut},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fault)
            standIn->setFault(QStringLiteral("/storage/v1/object/"), *c.fault, 1);
        // Assigned only if the download returns, so it stays empty when the call throws.
        QByteArray received;
        const auto failure = failureOf([&] { received = await(service->download(pathOf(c.bytes))); });
        standIn->clearFaults();
        // An empty sentence marks the cases that must succeed, and then the bytes are compared as
        // well.
        if (c.sentence.isEmpty()) {
            EXPECT_FALSE(failure) << sentenceFor(failure).toStdString();
            EXPECT_EQ(received, c.bytes);
        } else {
            EXPECT_EQ(sentenceFor(failure), c.sentence);
            EXPECT_TRUE(received.isEmpty());
        }
    }

    // A truncated record reply is never parsed: the call fails as a broken connection, not as data.
    standIn->setFault(QStringLiteral("/rest/v1/rpc/cloud_read"), Fault{Fault::Truncated, 200, 0, 200, 10}, 1);
    EXPECT_EQ(sentenceFor(failureOf([&] { await(service->readRecords(0)); })), interrupted);
}

TEST_F(BackendTest, CancellingAbortsAHungCallAtOnce)
{
    const Inkbay::BackendSession session = signIn(*service, newEmail(QStringLiteral("cancel")));
    standIn->setFault(QStringLiteral("/rest/v1/rpc/cloud_read"), Fault{Fault::Delay, 0, 20000}, 1);
    Inkbay::SyncCancellation cancellation;
    // The timer fires inside the event loop that await runs, so the cancellation arrives while the
    // call is still pending. The lambda works on a copy of the cancellation, so copies have to
    // share their state for this to reach the call.
    QTimer::singleShot(100, [cancellation] { cancellation.cancel(); });
    QElapsedTimer clock;
    clock.start();
    const auto failure = failureOf([&] { await(service->readRecords(0, cancellation)); });
    // Long before the hung call's 20 s: the cancellation ended it, however busy the machine.
    EXPECT_LT(clock.elapsed(), 10000);
    // Has to stop the test on a null pointer, since the next line rethrows it.
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), Inkbay::SyncCancelled);
    // A call with a cancellation that is already cancelled makes no request at all worth waiting for.
    EXPECT_THROW(await(service->download(QStringLiteral("a/b"), cancellation)), Inkbay::SyncCancelled);
    standIn->clearFaults();
    EXPECT_NO_THROW(await(service->readRecords(0)));
}

TEST_F(BackendTest, AnUnreachableServiceReadsAsSuch)
{
    // Listening on port 0 lets the system choose a free port. Closing the socket again leaves a
    // port number on which a connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    QUrl url = standIn->baseUrl();
    url.setPort(closed.serverPort());
    closed.close();
    auto unreachable = Inkbay::SupabaseCloudService::onLoopback(url, standIn->publishableKey(), store, {});
    EXPECT_EQ(sentenceFor(failureOf([&] { await(unreachable->sendCode(QStringLiteral("a@example.org"))); })),
              QStringLiteral("The service couldn’t be reached. Please try again shortly."));
}

// Needs no fixture, because the address is judged on construction, before any request. The key
// carries the expected prefix, so a refusal comes from the address.
TEST(SupabaseCloudServiceEndpoint, OnlyHttpsProjectsOrLoopbackStandIns)
{
    auto store = std::make_shared<MemorySessionStore>();
    const QString key = Inkbay::CloudConfiguration::publishableKeyPrefix + QStringLiteral("abc");
    EXPECT_THROW(Inkbay::SupabaseCloudService(Inkbay::CloudConfiguration{QUrl(QStringLiteral("http://project.example.org")), key},
                                              store, {}),
                 Inkbay::BackendError);
    EXPECT_NO_THROW(Inkbay::SupabaseCloudService(Inkbay::CloudConfiguration{QUrl(QStringLiteral("https://project.example.org")), key},
                                                 store, {}));
    // Only a numeric address of this machine: a name may resolve anywhere.
    for (const char *url : {"http://project.example.org", "http://10.0.0.1:8080", "https://127.0.0.1", "http://user@127.0.0.1:80",
                            "http://localhost:5", "http://128.0.0.1:5", "http://0.0.0.0:5", "http://[::2]:5", "http://[::ffff:10.0.0.1]:5",
                            "http://127.0.0.1.example.org:5"}) {
        SCOPED_TRACE(url);
        EXPECT_THROW(Inkbay::SupabaseCloudService::onLoopback(QUrl(QString::fromLatin1(url)), key, store, {}), Inkbay::BackendError);
    }
    for (const char *url : {"http://127.0.0.1:5", "http://127.1.2.3:5", "http://[::1]:5", "http://[::ffff:127.0.0.1]:5"}) {
        SCOPED_TRACE(url);
        EXPECT_NO_THROW(Inkbay::SupabaseCloudService::onLoopback(QUrl(QString::fromLatin1(url)), key, store, {}));
    }
}
