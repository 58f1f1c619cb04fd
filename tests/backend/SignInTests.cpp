#include "BackendTestSupport.h"

#include "Inkbay/Cloud/Backend/BackendErrors.h"
#include "Inkbay/Cloud/Keychain/KeychainBrokerStorage.h"
#include "Inkbay/Cloud/Keychain/LegacySessionKeychainStorage.h"
#include "Inkbay/Cloud/Keychain/QuietKeychainStorage.h"
#include "Inkbay/Platform/Identifiers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <mutex>

using namespace BackendTesting;
using Inkbay::BackendError;

namespace {

// Turns a caught failure into a backend error code. An error of another domain fails the test
// through the check, so its number cannot pass for a backend code that happens to have the same
// value.
BackendError::Code backendCode(std::exception_ptr failure)
{
    const auto [domain, code] = errorOf(failure);
    EXPECT_EQ(domain, BackendError::errorDomain);
    return BackendError::Code(code);
}

}  // namespace

// A second device holding a copy of the session whose access token has run out, so that its next use
// presents the copy's refresh token.
class SessionCopy {
public:
    using Maker = std::function<std::unique_ptr<Inkbay::SupabaseCloudService>(std::shared_ptr<Inkbay::BackendSessionStore>)>;
    // The session is taken by value, so the caller's own stays usable after the copy's expiry is
    // changed. The store is filled before the service is made, so the service finds the session at
    // its first use.
    SessionCopy(const Maker &make, const QString &storageKey, Inkbay::BackendSession session)
        : store(std::make_shared<MemorySessionStore>()), m_key(storageKey)
    {
        // An expiry at the start of the epoch lies in the past whatever the test's clock says, so
        // the copy renews at once without any clock being moved.
        session.expiresAt = 0;
        store->put(storageKey, session.encoded());
        service = make(store);
    }
    // False once the service has forgotten the session, as it does after a definite refusal of the
    // refresh token.
    bool kept() const { return bool(store->peek(m_key)); }

    std::shared_ptr<MemorySessionStore> store;
    std::unique_ptr<Inkbay::SupabaseCloudService> service;

private:
    QString m_key;
};

// The code exchange later proves that it comes from the client that asked for the link. That works
// only if the challenge sent here was derived from the verifier kept in the store, so both are
// compared.
TEST_F(BackendTest, SignInRequestCarriesAnS256ChallengeOfTheKeptVerifier)
{
    const QString email = newEmail(QStringLiteral("challenge"));
    await(service->sendCode(email));

    const auto requests = standIn->requestsTo(QStringLiteral("/auth/v1/otp"));
    ASSERT_EQ(requests.size(), 1);
    const auto &request = requests.first();
    // The address is percent-encoded inside the query, so it has to be fully decoded before it can
    // equal the plain text.
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded),
              QStringLiteral("quillnest://auth/callback"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value(QStringLiteral("email")).toString(), email);
    EXPECT_TRUE(body.value(QStringLiteral("create_user")).toBool());
    EXPECT_EQ(body.value(QStringLiteral("code_challenge_method")).toString(), QStringLiteral("s256"));
    EXPECT_FALSE(body.contains(QStringLiteral("data")));
    EXPECT_FALSE(body.contains(QStringLiteral("gotrue_meta_security")));

    const auto verifier = store->peek(service->auth().verifierKey());
    ASSERT_TRUE(verifier);
    // 43 characters is the shortest verifier that PKCE permits.
    EXPECT_EQ(verifier->size(), 43);
    // Derives the challenge again from the stored verifier; a request made with a different
    // verifier would not match.
    EXPECT_EQ(body.value(QStringLiteral("code_challenge")).toString(), Inkbay::PkcePair::challengeOf(QString::fromLatin1(*verifier)));
    // A new account is created for an address the backend has not seen.
    EXPECT_TRUE(standIn->userId(email));
    EXPECT_EQ(standIn->outbox().size(), 1);
}

TEST_F(BackendTest, FullSignInKeepsTheSessionInTheKeyringThroughTheHelper)
{
    // Without a session bus there is no keyring to talk to, so the test is skipped and not failed.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no Secret Service session (run under scripts/with-services.sh)";
    QTemporaryDir library;
    ASSERT_TRUE(library.isValid());
    // The helper serves the application's one keyring item only; the keyring of a test run is its own.
    const QString serviceName = Inkbay::SupabaseCloudService::sessionService;
    // Builds a new storage object on each call, so a value read through one of them cannot come
    // from what another has kept in memory. It uses the temporary folder by reference, which
    // therefore has to outlive the storages.
    const auto keyring = [&] {
        auto current = std::make_shared<Inkbay::KeychainBrokerStorage>(
            serviceName + Inkbay::QuietKeychainStorage::currentServiceSuffix,
            Inkbay::KeychainHelperLocations{QStringLiteral(TEST_KEYCHAIN_HELPER), library.path()});
        auto legacy = std::make_shared<Inkbay::LegacySessionKeychainStorage>(serviceName);
        return std::make_shared<Inkbay::QuietKeychainStorage>(current, legacy);
    };

    auto signingIn = makeService(keyring());
    // Starts from an empty item, so that whatever is read below was put there by this sign-in.
    keyring()->remove(signingIn->auth().storageKey());
    const QString email = newEmail(QStringLiteral("keyring"));
    Inkbay::BackendSession session;
    // The failure is caught here so that the assertion can print its domain and code if the
    // keyring or the helper does not work.
    const auto signInFailure = failureOf([&] { session = signIn(*signingIn, email); });
    ASSERT_FALSE(signInFailure) << errorOf(signInFailure).first.toStdString() << " " << errorOf(signInFailure).second;
    EXPECT_EQ(session.user.email, email);
    EXPECT_EQ(Inkbay::uuidLowerText(session.user.id), standIn->userId(email).value_or(QString()));
    ASSERT_TRUE(signingIn->currentUser());
    EXPECT_EQ(signingIn->currentUser()->id, session.user.id);

    // What the keyring holds now, read through a storage of its own: the session, and no verifier.
    auto reader = keyring();
    const auto kept = reader->retrieve(signingIn->auth().storageKey());
    ASSERT_TRUE(kept);
    EXPECT_EQ(Inkbay::BackendSession::decode(*kept), session);
    // The verifier is needed only between the link request and the exchange and must not stay in
    // the keyring after that.
    EXPECT_FALSE(reader->retrieve(signingIn->auth().verifierKey()));

    // A later launch restores the session from the keyring, without signing in again.
    auto relaunched = makeService(keyring());
    // currentUser() reports only what the service has already loaded; it is empty until
    // currentSession() has read the store.
    EXPECT_FALSE(relaunched->currentUser());
    const Inkbay::BackendSession restored = await(relaunched->currentSession());
    EXPECT_EQ(restored, session);
    EXPECT_EQ(await(relaunched->auth().fetchUser()).email, email);
    // The one token request is the original code exchange. A second would mean that the relaunched
    // service had renewed a session that was still valid.
    EXPECT_EQ(standIn->requestsTo(QStringLiteral("/auth/v1/token")).size(), 1);

    await(relaunched->signOut());
    EXPECT_FALSE(keyring()->retrieve(signingIn->auth().storageKey()));
}

// Covers both ways a verifier is used up, by a successful exchange and by a refused one. In either
// case the next attempt needs a new link request.
TEST_F(BackendTest, TheCodeVerifierServesOneExchangeOnly)
{
    const QString email = newEmail(QStringLiteral("single"));
    await(service->sendCode(email));
    const QUrl callback = follow(*standIn->latestLink(email));
    EXPECT_EQ(callback.scheme(), QStringLiteral("quillnest"));
    EXPECT_TRUE(QUrlQuery(callback).hasQueryItem(QStringLiteral("code")));
    await(service->exchangeSignInURL(callback));
    EXPECT_FALSE(store->peek(service->auth().verifierKey()));

    // The same callback again: no verifier is left to prove it, and nothing is sent.
    standIn->clearRequests();
    // noPendingSignIn is decided locally from the empty store, which is why the log of token
    // requests checked next stays empty.
    EXPECT_EQ(backendCode(failureOf([&] { await(service->exchangeSignInURL(callback)); })),
              BackendError::Code::noPendingSignIn);
    EXPECT_TRUE(standIn->requestsTo(QStringLiteral("/auth/v1/token")).isEmpty());

    // A second request replaces the verifier; the first link's code cannot be proven with it, and the
    // verifier is spent by the failed attempt all the same.
    const QString other = newEmail(QStringLiteral("single-other"));
    await(service->sendCode(other));
    // Followed while the first request is still the latest, so its code is tied to the first
    // challenge. The second sendCode() then overwrites the verifier, and the exchange sends a code
    // and a verifier that do not belong together.
    const QUrl firstCallback = follow(*standIn->latestLink(other));
    await(service->sendCode(other));
    const auto failure = failureOf([&] { await(service->exchangeSignInURL(firstCallback)); });
    // httpStatus, not noPendingSignIn: a verifier was there, the request was sent, and the server
    // refused it.
    EXPECT_EQ(backendCode(failure), BackendError::Code::httpStatus);
    EXPECT_FALSE(store->peek(service->auth().verifierKey()));
}

TEST_F(BackendTest, CallbacksCarryingTokensOrErrorsAreRefused)
{
    const QString email = newEmail(QStringLiteral("fragment"));
    await(service->sendCode(email));
    const QUrl link = *standIn->latestLink(email);
    // A link works once. This first visit yields the callback with a usable code, which is kept
    // for the last check, and the visit below finds the link spent.
    const QUrl good = follow(link);
    // A followed link is dead: the backend redirects with an error in the fragment.
    const QUrl dead = follow(link);
    EXPECT_TRUE(dead.fragment().contains(QStringLiteral("error=")));

    struct Case {
        const char *name;
        QUrl callback;
        BackendError::Code expected;
    };
    // Tokens are checked before the code: the second row carries a code that would work, yet is
    // refused because of the token in its fragment. A callback without a code gets the same error
    // as a dead link.
    const Case cases[] = {
        {"implicit-flow tokens", QUrl(QStringLiteral("quillnest://auth/callback#access_token=planted&refresh_token=planted&expires_in=3600")),
         BackendError::Code::tokensInCallback},
        {"tokens beside a code", QUrl(good.toString() + QStringLiteral("#access_token=planted")), BackendError::Code::tokensInCallback},
        {"dead link", dead, BackendError::Code::signInLinkRejected},
        {"no code", QUrl(QStringLiteral("quillnest://auth/callback")), BackendError::Code::signInLinkRejected},
    };
    standIn->clearRequests();
    // After each refusal neither the store nor the service may hold a session; otherwise a planted
    // token would have signed the user in.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(backendCode(failureOf([&] { await(service->exchangeSignInURL(c.callback)); })), c.expected);
        EXPECT_FALSE(store->peek(service->auth().storageKey()));
        EXPECT_FALSE(service->currentUser());
    }
    // All four callbacks are refused before anything is sent.
    EXPECT_TRUE(standIn->requestsTo(QStringLiteral("/auth/v1/token")).isEmpty());
    // The pending sign-in survives refused callbacks and still completes.
    EXPECT_EQ(await(service->exchangeSignInURL(good)).user.email, email);
}

// Each renewal replaces the refresh token and makes the old one invalid after a short grace
// period. The test follows one rotation and then presents the old token twice, inside that period
// and after it.
TEST_F(BackendTest, AnExpiredAccessTokenIsRenewedOnceAndTheRefreshTokenRotates)
{
    const Inkbay::BackendSession first = signIn(*service, newEmail(QStringLiteral("refresh")));
    await(service->readRecords(0));
    EXPECT_TRUE(standIn->requestsTo(QStringLiteral("/auth/v1/token")).size() == 1);

    // Two hours, 7200 seconds, on both clocks; moving one alone would leave client and server
    // disagreeing about the expiry.
    clockOffset += 2 * 3600;
    standIn->advanceClock(2 * 3600);
    // Two calls at once after expiry share one renewal: a second one would spend a rotated token.
    auto read = service->readRecords(0);
    // Started before the read is awaited, so both calls meet the expired token together.
    auto write = service->writeRecords({});
    await(std::move(read));
    await(std::move(write));
    const auto tokenRequests = standIn->requestsTo(QStringLiteral("/auth/v1/token"));
    // One code exchange at sign-in plus one shared renewal makes two; a renewal for each call
    // would make three.
    ASSERT_EQ(tokenRequests.size(), 2);
    EXPECT_EQ(tokenRequests.last().query.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));

    const auto kept = store->peek(service->auth().storageKey());
    ASSERT_TRUE(kept);
    const Inkbay::BackendSession renewed = Inkbay::BackendSession::decode(*kept);
    EXPECT_NE(renewed.refreshToken, first.refreshToken);
    EXPECT_NE(renewed.accessToken, first.accessToken);
    EXPECT_GT(renewed.expiresAt, first.expiresAt);
    EXPECT_EQ(renewed.user, first.user);

    // Within a few seconds of its rotation the spent refresh token is still honoured, as on the hosted
    // service (a client may have died before keeping the new one).
    {
        SessionCopy early([&](auto copyStore) { return makeService(copyStore); }, service->auth().storageKey(), first);
        EXPECT_NO_THROW(await(early.service->currentSession()));
        EXPECT_TRUE(early.kept());
    }
    // Later, presented by a copy of the old session, it is refused, and that copy is forgotten.
    standIn->advanceClock(11);
    SessionCopy copy([&](auto copyStore) { return makeService(copyStore); }, service->auth().storageKey(), first);
    EXPECT_EQ(backendCode(failureOf([&] { await(copy.service->currentSession()); })), BackendError::Code::sessionExpired);
    EXPECT_FALSE(copy.kept());
    // The refusal removed the copy's session from its store, so the next call fails for lack of a
    // session, without another attempt to renew.
    EXPECT_EQ(backendCode(failureOf([&] { await(copy.service->readRecords(0)); })), BackendError::Code::notSignedIn);
}

TEST_F(BackendTest, SignOutEndsThisDevicesSessionEvenWhenTheServerFails)
{
    const Inkbay::BackendSession session = signIn(*service, newEmail(QStringLiteral("signout")));
    await(service->signOut());
    const auto logout = standIn->requestsTo(QStringLiteral("/auth/v1/logout"));
    ASSERT_EQ(logout.size(), 1);
    // The local scope ends this session only and leaves the user's other devices signed in.
    EXPECT_EQ(logout.first().query.queryItemValue(QStringLiteral("scope")), QStringLiteral("local"));
    EXPECT_TRUE(logout.first().hasBearer);
    EXPECT_FALSE(store->peek(service->auth().storageKey()));
    EXPECT_FALSE(service->currentUser());
    EXPECT_EQ(backendCode(failureOf([&] { await(service->currentSession()); })), BackendError::Code::notSignedIn);

    // The server ended the session too: its refresh token no longer works anywhere.
    SessionCopy copy([&](auto copyStore) { return makeService(copyStore); }, service->auth().storageKey(), session);
    // No rotation has happened in this test, so the refusal can only come from the ended session.
    EXPECT_EQ(backendCode(failureOf([&] { await(copy.service->currentSession()); })), BackendError::Code::sessionExpired);

    // A server that cannot be reached: the failure is reported, the session is gone all the same.
    signIn(*service, newEmail(QStringLiteral("signout-offline")));
    standIn->setFault(QStringLiteral("/auth/v1/logout"), {Quillnest::StandIn::Fault::Status, 503, 0});
    EXPECT_EQ(backendCode(failureOf([&] { await(service->signOut()); })), BackendError::Code::httpStatus);
    EXPECT_FALSE(store->peek(service->auth().storageKey()));
    EXPECT_FALSE(service->currentUser());
}

TEST_F(BackendTest, ALinkAskingForARedirectOutsideTheAllowListLeadsToTheSiteAddress)
{
    const QString email = newEmail(QStringLiteral("elsewhere"));
    // Calls the auth layer directly, because sendCode() takes no redirect address and sends the
    // application's own.
    await(service->auth().requestSignInLink(email, QUrl(QStringLiteral("https://elsewhere.example/take"))));
    const auto link = standIn->latestLink(email);
    ASSERT_TRUE(link.has_value());
    const QUrl landed = follow(*link);
    // The link still works but leads to the site address on localhost; the address asked for
    // appears nowhere in the result.
    EXPECT_EQ(landed.host(), QStringLiteral("localhost"));
    EXPECT_NE(landed.scheme(), QStringLiteral("quillnest"));
    EXPECT_FALSE(landed.toString().contains(QStringLiteral("elsewhere")));
}

TEST_F(BackendTest, SignOutWithAnExpiredAccessTokenStillEndsTheServerSession)
{
    const Inkbay::BackendSession session = signIn(*service, newEmail(QStringLiteral("signout-expired")));
    clockOffset += 2 * 3600;
    standIn->advanceClock(2 * 3600);
    // The expired access token cannot authorise the logout call, so the session is renewed first
    // and the logout sent with the new token.
    await(service->signOut());
    const auto logout = standIn->requestsTo(QStringLiteral("/auth/v1/logout"));
    ASSERT_EQ(logout.size(), 1);
    EXPECT_FALSE(store->peek(service->auth().storageKey()));
    // Neither the refresh token of the signed-out session nor the one it was renewed with works.
    SessionCopy copy([&](auto copyStore) { return makeService(copyStore); }, service->auth().storageKey(), session);
    EXPECT_EQ(backendCode(failureOf([&] { await(copy.service->currentSession()); })), BackendError::Code::sessionExpired);
}

// A failed renewal must not always sign the user out: only an answer that rejects the refresh
// token itself may end the session, while a temporary failure has to leave it for another try.
TEST_F(BackendTest, ARefreshThatMeetsABusyOrFailingServerKeepsTheSession)
{
    using Quillnest::StandIn::Fault;
    signIn(*service, newEmail(QStringLiteral("refresh-busy")));
    clockOffset += 2 * 3600;
    standIn->advanceClock(2 * 3600);
    // These stand for a server that is overloaded, failing or too slow. None of them says anything
    // about the refresh token, so each is reported as httpStatus and the session is kept.
    for (const int status : {429, 503, 500, 408}) {
        SCOPED_TRACE(status);
        standIn->setFault(QStringLiteral("/auth/v1/token"), Fault{Fault::Status, status}, 1);
        EXPECT_EQ(backendCode(failureOf([&] { await(service->currentSession()); })), BackendError::Code::httpStatus);
        EXPECT_TRUE(service->currentUser());
        EXPECT_TRUE(store->peek(service->auth().storageKey()));
    }
    // The earlier attempts never reached the point of spending the refresh token, so this renewal
    // succeeds with the one still in the store.
    EXPECT_NO_THROW(await(service->readRecords(0)));
    // A definite refusal ends it.
    clockOffset += 2 * 3600;
    standIn->advanceClock(2 * 3600);
    // A 400 is an answer about the token itself, so it becomes sessionExpired and the user is
    // gone.
    standIn->setFault(QStringLiteral("/auth/v1/token"), Fault{Fault::Status, 400}, 1);
    EXPECT_EQ(backendCode(failureOf([&] { await(service->currentSession()); })), BackendError::Code::sessionExpired);
    EXPECT_FALSE(service->currentUser());
}

namespace {
// Qt calls the handler on whichever thread writes the message, so the list is guarded both here
// and where it is read.
std::mutex logMutex;
QStringList logged;
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    std::lock_guard lock(logMutex);
    logged.append(message);
}
}  // namespace

TEST_F(BackendTest, NoTokenCallbackOrVerifierIsLoggedAndTheStoreStaysOffTheMainThread)
{
    // Installed before the first request so that the whole run is captured. It is put back before
    // the checks, which keeps their own output away from the list.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    const QString email = newEmail(QStringLiteral("quiet"));
    await(service->sendCode(email));
    // Has to be read now, because the exchange below removes the verifier from the store.
    const QString verifier = QString::fromLatin1(store->peek(service->auth().verifierKey()).value_or(QByteArray()));
    const QUrl callback = follow(*standIn->latestLink(email));
    const Inkbay::BackendSession session = await(service->exchangeSignInURL(callback));
    // Forces a renewal during the read, so the messages of that path are captured too.
    clockOffset += 7200;
    standIn->advanceClock(7200);
    await(service->readRecords(0));
    // Replays the used callback for the sake of the error path, where an address could easily end
    // up in a message. The failure is expected and its code is checked in another test.
    failureOf([&] { await(service->exchangeSignInURL(callback)); });
    await(service->signOut());
    qInstallMessageHandler(previous);

    const QString code = QUrlQuery(callback).queryItemValue(QStringLiteral("code"));
    std::lock_guard lock(logMutex);
    for (const QString &message : logged) {
        for (const QString &secret : {verifier, code, session.accessToken, session.refreshToken, callback.toString()})
            EXPECT_FALSE(message.contains(secret)) << "a log line carries a secret";
    }
    // Keyring access can block for a long time, so the store must be called from other threads;
    // the memory store records whether that rule was broken.
    EXPECT_FALSE(store->calledOnMainThread());
}
