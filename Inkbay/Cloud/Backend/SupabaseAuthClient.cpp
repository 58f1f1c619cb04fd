#include "Inkbay/Cloud/Backend/SupabaseAuthClient.h"

#include "Inkbay/Cloud/Backend/BackendErrors.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroSignal>

#include <array>

namespace Inkbay {
namespace {

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray jsonBody(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

const QList<QPair<QByteArray, QByteArray>> jsonHeaders{{"Content-Type", "application/json;charset=UTF-8"}};

// Request bodies are built outside the coroutines: GCC 12 miscompiles braced initialisers of Qt
// strings inside them.
QByteArray signInLinkBody(const QString &email, const QString &challenge)
{
    return jsonBody({{QStringLiteral("email"), email},
                     {QStringLiteral("create_user"), true},
                     {QStringLiteral("code_challenge"), challenge},
                     {QStringLiteral("code_challenge_method"), QStringLiteral("s256")}});
}

QByteArray exchangeBody(const QString &code, const QString &verifier)
{
    return jsonBody({{QStringLiteral("auth_code"), code}, {QStringLiteral("code_verifier"), verifier}});
}

QByteArray refreshBody(const QString &refreshToken)
{
    return jsonBody({{QStringLiteral("refresh_token"), refreshToken}});
}

bool carriesTokens(const QUrlQuery &fragment)
{
    for (const char *key : {"access_token", "refresh_token", "provider_token"})
        if (fragment.hasQueryItem(QString::fromLatin1(key)))
            return true;
    return false;
}

// The value of a session-store call made on the store thread, or its failure.
template <typename T>
struct StoreOutcome {
    std::optional<T> value;
    std::exception_ptr error;

    T take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

// Not a coroutine itself: GCC 12 mishandles lambdas passed by value into coroutines.
template <typename T, typename Call>
QFuture<StoreOutcome<T>> onStoreThread(QThreadPool &pool, Call call)
{
    return QtConcurrent::run(&pool, [call]() -> StoreOutcome<T> {
        try {
            return {call(), nullptr};
        } catch (...) {
            return {std::nullopt, std::current_exception()};
        }
    });
}

}  // namespace

PkcePair PkcePair::generate()
{
    std::array<quint32, 8> words;
    QRandomGenerator::system()->generate(words.begin(), words.end());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), int(sizeof(words)));
    PkcePair pair;
    pair.verifier = base64Url(bytes);
    pair.challenge = challengeOf(pair.verifier);
    return pair;
}

QString PkcePair::challengeOf(const QString &verifier)
{
    return base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

SupabaseAuthClient::SupabaseAuthClient(BackendTransport &transport, std::shared_ptr<BackendSessionStore> store,
                                       QString storageKey, UnixClock clock, QObject *parent)
    : QObject(parent), m_transport(transport), m_store(std::move(store)), m_storageKey(std::move(storageKey)),
      m_clock(std::move(clock))
{
    // One thread, so store calls run one at a time and in the order they were made.
    m_storeThread.setMaxThreadCount(1);
}

SupabaseAuthClient::~SupabaseAuthClient() { m_storeThread.waitForDone(); }

QString SupabaseAuthClient::defaultStorageKey(const QUrl &projectURL)
{
    return QStringLiteral("sb-") + projectURL.host().section(QLatin1Char('.'), 0, 0) + QStringLiteral("-auth-token");
}

qint64 SupabaseAuthClient::now() const { return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch(); }

QCoro::Task<> SupabaseAuthClient::storeValue(QString key, QByteArray value)
{
    auto store = m_store;
    QFuture<StoreOutcome<bool>> future = onStoreThread<bool>(m_storeThread, [store, key, value] {
        store->store(key, value);
        return true;
    });
    StoreOutcome<bool> outcome = co_await future;
    outcome.take();
}

QCoro::Task<std::optional<QByteArray>> SupabaseAuthClient::retrieveValue(QString key)
{
    auto store = m_store;
    QFuture<StoreOutcome<std::optional<QByteArray>>> future =
        onStoreThread<std::optional<QByteArray>>(m_storeThread, [store, key] { return store->retrieve(key); });
    StoreOutcome<std::optional<QByteArray>> outcome = co_await future;
    co_return outcome.take();
}

QCoro::Task<> SupabaseAuthClient::removeValue(QString key)
{
    auto store = m_store;
    QFuture<StoreOutcome<bool>> future = onStoreThread<bool>(m_storeThread, [store, key] {
        store->remove(key);
        return true;
    });
    StoreOutcome<bool> outcome = co_await future;
    outcome.take();
}

QCoro::Task<> SupabaseAuthClient::requestSignInLink(QString email, QUrl redirect)
{
    const PkcePair pkce = PkcePair::generate();
    // Kept before the request goes out, so that a link that arrives is always exchangeable here.
    co_await storeValue(verifierKey(), pkce.verifier.toLatin1());
    BackendRequest request;
    request.path = QStringLiteral("/auth/v1/otp");
    request.query.addQueryItem(QStringLiteral("redirect_to"),
                               QString::fromLatin1(QUrl::toPercentEncoding(redirect.toString(QUrl::FullyEncoded))));
    request.headers = jsonHeaders;
    request.body = signInLinkBody(email, pkce.challenge);
    co_await m_transport.send(std::move(request));
}

QCoro::Task<BackendSession> SupabaseAuthClient::exchangeCallback(QUrl callback)
{
    const QUrlQuery fragment(callback.fragment(QUrl::FullyEncoded));
    // Tokens in the fragment come from the implicit flow, which this client never asked for: anyone
    // who can open our URL scheme could plant a session that way.
    if (carriesTokens(fragment))
        throw BackendError(BackendError::Code::tokensInCallback);
    const QUrlQuery query(callback);
    if (query.hasQueryItem(QStringLiteral("error")) || fragment.hasQueryItem(QStringLiteral("error")))
        throw BackendError(BackendError::Code::signInLinkRejected);
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty())
        throw BackendError(BackendError::Code::signInLinkRejected);

    const std::optional<QByteArray> verifier = co_await retrieveValue(verifierKey());
    if (!verifier || verifier->isEmpty())
        throw BackendError(BackendError::Code::noPendingSignIn);
    // Single use: gone before the exchange is even attempted.
    co_await removeValue(verifierKey());

    BackendRequest request;
    request.path = QStringLiteral("/auth/v1/token");
    request.query.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("pkce"));
    request.headers = jsonHeaders;
    request.body = exchangeBody(code, QString::fromLatin1(*verifier));
    const BackendResponse response = co_await m_transport.send(std::move(request));
    BackendSession session = BackendSession::fromTokenResponse(response.body, now());
    m_session = session;
    m_loaded = true;
    co_await storeValue(m_storageKey, session.encoded());
    co_return session;
}

QCoro::Task<std::optional<BackendSession>> SupabaseAuthClient::loadSession()
{
    const std::optional<QByteArray> bytes = co_await retrieveValue(m_storageKey);
    if (!bytes)
        co_return std::nullopt;
    try {
        co_return BackendSession::decode(*bytes);
    } catch (const BackendError &) {
        // A kept value that is not a session is as good as none; it is replaced on the next sign-in.
        co_return std::nullopt;
    }
}

QCoro::Task<> SupabaseAuthClient::ensureLoaded()
{
    if (m_loaded)
        co_return;
    std::optional<BackendSession> loaded = co_await loadSession();
    if (!m_loaded) {
        m_session = std::move(loaded);
        m_loaded = true;
    }
}

QCoro::Task<BackendSession> SupabaseAuthClient::currentSession()
{
    co_await ensureLoaded();
    while (m_refreshing) {
        co_await qCoro(this, &SupabaseAuthClient::refreshFinished);
        if (m_refreshError)
            std::rethrow_exception(m_refreshError);
    }
    if (!m_session)
        throw BackendError(BackendError::Code::notSignedIn);
    // Returned as copies: QCoro moves from an lvalue handed to co_return, which would empty m_session.
    if (m_session->expiresAt - now() > refreshMarginSeconds)
        co_return BackendSession(*m_session);

    m_refreshing = true;
    m_refreshError = nullptr;
    std::exception_ptr failure;
    try {
        co_await refresh(*m_session);
    } catch (...) {
        failure = std::current_exception();
    }
    m_refreshError = failure;
    m_refreshing = false;
    Q_EMIT refreshFinished();
    if (failure)
        std::rethrow_exception(failure);
    if (!m_session)
        throw BackendError(BackendError::Code::notSignedIn);
    co_return BackendSession(*m_session);
}

QCoro::Task<BackendSession> SupabaseAuthClient::refresh(BackendSession session)
{
    BackendRequest request;
    request.path = QStringLiteral("/auth/v1/token");
    request.query.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    request.headers = jsonHeaders;
    request.body = refreshBody(session.refreshToken);
    BackendResponse response;
    bool refused = false;
    try {
        response = co_await m_transport.send(std::move(request));
    } catch (const BackendError &error) {
        // Only a definite refusal ends the session; a server that is busy (429), timed out waiting
        // (408) or failing (5xx) may accept the same token a moment later.
        const int status = error.httpStatus();
        if (error.errorCode() != BackendError::Code::httpStatus || status >= 500 || status == 408 || status == 429)
            throw;
        refused = true;
    }
    if (refused) {
        // The backend refused the refresh token (used, revoked or unknown): this session is over.
        m_session.reset();
        co_await removeValue(m_storageKey);
        throw BackendError(BackendError::Code::sessionExpired);
    }
    BackendSession renewed = BackendSession::fromTokenResponse(response.body, now());
    // The old refresh token is spent now; the new session is used from here on even if keeping it
    // fails, and that failure is passed on.
    m_session = renewed;
    co_await storeValue(m_storageKey, renewed.encoded());
    co_return renewed;
}

std::optional<BackendUser> SupabaseAuthClient::currentUser() const
{
    if (!m_session)
        return std::nullopt;
    return m_session->user;
}

QCoro::Task<BackendUser> SupabaseAuthClient::fetchUser()
{
    const BackendSession session = co_await currentSession();
    BackendRequest request;
    request.method = "GET";
    request.path = QStringLiteral("/auth/v1/user");
    request.bearer = session.accessToken;
    const BackendResponse response = co_await m_transport.send(std::move(request));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw BackendError(BackendError::Code::invalidResponse);
    co_return BackendSession::userFromJson(document.object());
}

QCoro::Task<> SupabaseAuthClient::signOut()
{
    std::exception_ptr failure;
    try {
        co_await ensureLoaded();
        if (m_session) {
            // The server ends the session named by the access token, and refuses an expired one: such
            // a token is renewed first, so the refresh token stops working everywhere. A refresh that
            // is refused means the server has already ended the session.
            std::optional<BackendSession> session;
            try {
                session = co_await currentSession();
            } catch (const BackendError &error) {
                if (error.errorCode() != BackendError::Code::sessionExpired)
                    throw;
            }
            if (session) {
                BackendRequest request;
                request.path = QStringLiteral("/auth/v1/logout");
                request.query.addQueryItem(QStringLiteral("scope"), QStringLiteral("local"));
                request.bearer = session->accessToken;
                co_await m_transport.send(std::move(request));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    m_session.reset();
    m_loaded = true;
    try {
        co_await removeValue(m_storageKey);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace Inkbay
