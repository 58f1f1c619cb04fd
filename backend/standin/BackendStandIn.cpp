/*
 * Runs an HTTP server on the loopback interface that answers the sign-in, REST function and file
 * storage calls of a hosted backend, with PostgreSQL behind it. A request is copied into a plain
 * structure, logged, checked against the injected faults and then passed to route, which picks the
 * handler. The handlers share one blocking database connection and open one transaction at a time
 * on it; a handler that returns early rolls its work back. Sign-in runs from sendLink to
 * verifyLink to token, each step finding what the one before stored, and issueSession then signs
 * the access token that bearer checks on later calls. Database work for a client happens after
 * actAs has switched the open transaction to the client role, so that the database's own policies
 * decide.
 */
#include "backend/standin/BackendStandIn.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>

#include <libpq-fe.h>
#include <array>
#include <stdexcept>

namespace Quillnest::StandIn {
namespace {

// Compared as a whole string, so a redirect with an extra slash or query does not match and falls
// back to siteUrl. It is also where verifyLink sends a dead link, since no stored flow is left to
// name a redirect.
const QString redirectAllowed = QStringLiteral("quillnest://auth/callback");
// Where the hosted service sends a link whose requested redirect is not on the project's allow-list.
const QString siteUrl = QStringLiteral("http://localhost:3000");
// How long a rotated refresh token may still be presented (a client that crashed before keeping the
// new one, or two tabs refreshing at once); the hosted service's default.
constexpr qint64 refreshReuseSeconds = 10;

// The unpadded form that JWTs and PKCE challenges use. A SHA-256 digest of 32 bytes takes 44
// characters with padding and 43 without, which is where the minimum length of 43 in sendLink
// comes from.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The generator fills whole 32-bit words, so the count is rounded up and the surplus left out: 18
// bytes need (18 + 3) / 4 = 5 words, and the first 18 of their 20 bytes are copied into the
// result.
QByteArray randomBytes(int count)
{
    QList<quint32> words((count + 3) / 4);
    QRandomGenerator::system()->generate(words.begin(), words.end());
    return QByteArray(reinterpret_cast<const char *>(words.constData()), count);
}

// Link tokens and refresh tokens are stored and looked up under this digest, so the same function
// must be used on both sides; the plain token exists only in what the client receives.
QByteArray sha256Hex(const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

BackendStandIn::Response json(int status, const QJsonObject &object)
{
    return {status, "application/json", {}, QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

// The sign-in API's error shape: "code" is the numeric HTTP status and the symbolic name goes in
// "error_code". In restError the symbolic name is itself "code", so the two cannot be swapped
// without confusing a client that reads them.
BackendStandIn::Response authError(int status, const QString &code, const QString &message)
{
    return json(status, {{QStringLiteral("code"), status}, {QStringLiteral("error_code"), code}, {QStringLiteral("msg"), message}});
}

// The REST layer's error shape. "details" and "hint" are present as JSON null rather than left
// out.
BackendStandIn::Response restError(int status, const QString &code, const QString &message)
{
    return json(status, {{QStringLiteral("code"), code}, {QStringLiteral("message"), message},
                         {QStringLiteral("details"), QJsonValue()}, {QStringLiteral("hint"), QJsonValue()}});
}

// The storage API's error shape, where the status is repeated in the body as a string: 404 becomes
// "404".
BackendStandIn::Response storageError(int status, const QString &error, const QString &message)
{
    return json(status, {{QStringLiteral("statusCode"), QString::number(status)}, {QStringLiteral("error"), error},
                         {QStringLiteral("message"), message}});
}

// One statement with bound parameters. Text parameters unless `binary` marks them.
struct Result {
    // True both for statements that return rows and for those that do not, so an update that
    // matched nothing is still ok; callers that need a row must also test rows.
    bool ok = false;
    // Filled on failure only. An error raised by libpq itself, such as a lost connection, usually
    // carries no SQLSTATE and leaves this empty.
    QString sqlState;
    QString message;
    // Values in PostgreSQL's text format, so a boolean reads "t" or "f". SQL NULL is a null
    // QByteArray and an empty string a non-null empty one; isEmpty() is true for both.
    QList<QList<QByteArray>> rows;
};

// Runs exactly one statement and blocks until its result is in. No parameter types are given, so
// the server infers them, which is why the statements carry casts such as $1::uuid. A null
// QByteArray is sent as SQL NULL, which equals nothing in a where clause.
Result exec(PGconn *db, const char *sql, const QList<QByteArray> &params = {}, const QList<bool> &binary = {})
{
    // These lists hold pointers into params, which stays alive and unchanged until PQexecParams
    // has returned.
    QList<const char *> values;
    QList<int> lengths;
    QList<int> formats;
    for (qsizetype i = 0; i < params.size(); ++i) {
        values.append(params[i].isNull() ? nullptr : params[i].constData());
        // libpq uses the length for binary parameters only. A text parameter is read up to its
        // first zero byte, so data that may contain zeros must be marked in binary.
        lengths.append(int(params[i].size()));
        formats.append(i < binary.size() && binary[i] ? 1 : 0);
    }
    PGresult *r = PQexecParams(db, sql, int(params.size()), nullptr, values.constData(), lengths.constData(),
                               formats.constData(), 0);
    Result result;
    const auto status = PQresultStatus(r);
    result.ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!result.ok) {
        result.sqlState = QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE));
        result.message = QString::fromUtf8(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY));
    } else {
        for (int row = 0; row < PQntuples(r); ++row) {
            QList<QByteArray> fields;
            for (int column = 0; column < PQnfields(r); ++column)
                fields.append(PQgetisnull(r, row, column)
                                  ? QByteArray()
                                  : QByteArray(PQgetvalue(r, row, column), PQgetlength(r, row, column)));
            result.rows.append(fields);
        }
    }
    // The rows and error texts were copied above, because the pointers libpq hands out end with
    // the result.
    PQclear(r);
    return result;
}

// A transaction that rolls back unless committed.
class Transaction {
public:
    // Transactions do not nest on the shared connection: a second begin would join the open one,
    // and its commit would end both. Helpers such as userId and issueSession therefore open none
    // and run inside their caller's.
    explicit Transaction(PGconn *db) : m_db(db) { exec(m_db, "begin"); }
    ~Transaction()
    {
        if (!m_done)
            exec(m_db, "rollback");
    }
    // Marks the transaction as finished before sending commit, so the destructor sends no rollback
    // even if the commit fails. It can fail after the statements succeeded, for example on a
    // deferred constraint, which rpc and upload answer with 500.
    bool commit()
    {
        m_done = true;
        return exec(m_db, "commit").ok;
    }

private:
    PGconn *m_db;
    bool m_done = false;
};

// How the hosted REST layer answers a database error.
BackendStandIn::Response restFailure(const Result &result, bool anonymous)
{
    // The SQLSTATE decides the status. Missing privilege (42501) is 401 for a caller without a
    // token, who could still sign in, and 403 for one who has; bad data (class 22) or a raised
    // exception (P0001) is 400, an unknown function 404 and a broken constraint 409, so 23505
    // gives 409. Anything else, an empty state included, stays 500.
    int status = 500;
    const QString &state = result.sqlState;
    if (state == QLatin1String("42501"))
        status = anonymous ? 401 : 403;
    else if (state.startsWith(QLatin1String("22")) || state == QLatin1String("P0001"))
        status = 400;
    else if (state == QLatin1String("42883"))
        status = 404;
    else if (state.startsWith(QLatin1String("23")))
        status = 409;
    return restError(status, state, result.message);
}

// An injected fault can carry a status that is not listed; the line then gets the word "Status",
// since clients act on the number and not on the phrase.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 422: return "Unprocessable Entity";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

}  // namespace

// The signing secret and the publishable key are drawn anew for each instance, so an access token
// signed by an earlier instance fails the signature check in bearer, even against the same
// database. A failed connection or listen throws, so a constructed object has both.
BackendStandIn::BackendStandIn(const QString &postgresSocketFolder, QObject *parent)
    : QAbstractHttpServer(parent), m_secret(randomBytes(32)),
      m_publishableKey(QStringLiteral("sb_publishable_") + QString::fromLatin1(base64Url(randomBytes(18))))
{
    // libpq takes a host that begins with a slash as the folder of a Unix-domain socket, so an
    // absolute path reaches the server without TCP.
    const QByteArray host = QFile::encodeName(postgresSocketFolder);
    // The two arrays are read in parallel up to the null key, so an added setting needs its entry
    // at the same place in both.
    const char *keys[] = {"host", "dbname", "user", nullptr};
    const char *values[] = {host.constData(), "quillnest", "postgres", nullptr};
    m_db = PQconnectdbParams(keys, values, 0);
    if (PQstatus(m_db) != CONNECTION_OK)
        throw std::runtime_error(std::string("stand-in cannot reach PostgreSQL: ") + PQerrorMessage(m_db));
    // libpq prints notices on standard error by default; this keeps the ones below warning level
    // from being sent.
    exec(m_db, "set client_min_messages = warning");
    // Loopback only: nothing outside this machine can reach the stand-in.
    if (listen(QHostAddress::LocalHost, 0) == 0)
        throw std::runtime_error("stand-in cannot listen on the loopback interface");
}

BackendStandIn::~BackendStandIn() { PQfinish(m_db); }

// The constructor listens on port 0, which lets the system pick a free port, so the address is
// known only by asking the server here. The const_cast serves the serverPorts() call alone;
// nothing is changed.
QUrl BackendStandIn::baseUrl() const
{
    auto *self = const_cast<BackendStandIn *>(this);
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(self->serverPorts().value(0));
    return url;
}

// Whole seconds, shifted by m_clockOffset. Token issue, token expiry and the refresh reuse window
// all read this clock and so move together when the offset changes; the SQL now() in upload is the
// database's own and does not.
qint64 BackendStandIn::now() const { return QDateTime::currentSecsSinceEpoch() + m_clockOffset; }

// Searches from the newest entry back, so after several requests for one address the last link
// wins. The address must match exactly, letter case included.
std::optional<QUrl> BackendStandIn::latestLink(const QString &email) const
{
    for (auto it = m_outbox.crbegin(); it != m_outbox.crend(); ++it)
        if (it->email == email)
            return it->link;
    return std::nullopt;
}

// Matches the whole path, not a prefix, and keeps the order of arrival. Requests that were
// answered by an injected fault are found too, since logging comes first.
QList<LoggedRequest> BackendStandIn::requestsTo(const QString &path) const
{
    QList<LoggedRequest> found;
    for (const auto &r : m_requests)
        if (r.path == path)
            found.append(r);
    return found;
}

// Faults are tried in the order they were added and the first matching prefix wins, so a broad
// prefix hides a narrower one added later. With times = 2 the second matching request uses the
// fault up and removes it; with 0 or less it stays.
void BackendStandIn::setFault(const QString &pathPrefix, Fault fault, int times)
{
    m_faults.append({pathPrefix, fault, times});
}

// Gives no value both for an unknown address and for a failed query. It sees users inserted
// earlier in the caller's open transaction.
std::optional<QString> BackendStandIn::userId(const QString &email)
{
    const Result r = exec(m_db, "select id::text from auth.users where email = $1", {email.toUtf8()});
    if (!r.ok || r.rows.isEmpty())
        return std::nullopt;
    return QString::fromLatin1(r.rows[0][0]);
}

// Qt calls this when handleRequest returns false. The answer is the same 404 that route gives for
// an unknown path.
void BackendStandIn::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    writeResponse(socket, restError(404, QStringLiteral("PGRST000"), QStringLiteral("no such path")));
}

// Returning true tells Qt that the request is taken, even where the answer is written later from a
// timer. The order matters: the request is logged before the faults are looked at, and the faults
// before route, so an injected Status or DropConnection leaves the database untouched.
bool BackendStandIn::handleRequest(const QHttpServerRequest &httpRequest, QTcpSocket *socket)
{
    Request request;
    switch (httpRequest.method()) {
    case QHttpServerRequest::Method::Get: request.method = "GET"; break;
    case QHttpServerRequest::Method::Post: request.method = "POST"; break;
    case QHttpServerRequest::Method::Put: request.method = "PUT"; break;
    case QHttpServerRequest::Method::Delete: request.method = "DELETE"; break;
    // No route accepts "OTHER", so with a valid key such a request ends in the 404 at the end of
    // route.
    default: request.method = "OTHER"; break;
    }
    // Decoded once here, so the log, the fault prefixes and the routes all see plain text: an
    // object requested as "a%20b.txt" is handled as "a b.txt".
    request.path = httpRequest.url().path(QUrl::FullyDecoded);
    request.query = httpRequest.query();
    // HTTP header names ignore letter case. They are stored in lower case, and lookups must use
    // lower case as well.
    for (const auto &[name, value] : httpRequest.headers())
        request.headers.insert(name.toLower(), value);
    request.body = httpRequest.body();

    LoggedRequest logged{request.method, request.path, request.query, request.headers, false, request.body};
    // The log keeps only whether a bearer token came with the request, not the token. The flag has
    // to be taken before the header is removed.
    logged.hasBearer = logged.headers.value("authorization").startsWith("Bearer ");
    logged.headers.remove("authorization");
    m_requests.append(logged);

    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (!request.path.startsWith(it->prefix))
            continue;
        // A copy, because erasing a used-up entry below would leave a reference into the list
        // dangling.
        const Fault fault = it->fault;
        // An entry that starts at 0 or less skips the countdown and never expires. After the erase
        // the iterator is no longer valid; the cases below return without touching it again.
        if (it->remaining > 0 && --it->remaining == 0)
            m_faults.erase(it);
        switch (fault.kind) {
        case Fault::Status:
            writeResponse(socket, restError(fault.status, QStringLiteral("STANDIN"), QStringLiteral("injected failure")));
            return true;
        // Closes the connection without a byte of response and without calling route, so the
        // request has no effect on the data.
        case Fault::DropConnection:
            socket->abort();
            return true;
        // The request is carried out in full and its changes stay; only the answer is spoiled. The
        // head announces declaredBytes while exactly chunkBytes follow: with chunkBytes at 100, a
        // body of 300 bytes is cut to its first 100 and one of 40 is filled up with 60 spaces.
        // Closing afterwards makes a larger declared length visible to the client as a broken
        // transfer.
        case Fault::Truncated: {
            const Response response = route(request);
            socket->write(responseHead(response, fault.declaredBytes) + response.body.left(fault.chunkBytes)
                          + QByteArray(std::max(0, fault.chunkBytes - int(response.body.size())), ' '));
            socket->flush();
            socket->disconnectFromHost();
            return true;
        }
        // The request is carried out at once and the head, with the true length, is sent right
        // away; only the body is slow. 250 bytes in chunks of 100 leave on three ticks as 100, 100
        // and 50, and the fourth tick ends the timer. chunkBytes must be positive, or the body
        // never shrinks.
        case Fault::Trickle: {
            const Response response = route(request);
            // The socket can be deleted while the timer still runs; the QPointer then turns null
            // and the next tick stops.
            QPointer<QTcpSocket> guarded(socket);
            socket->write(responseHead(response, response.body.size()));
            // Shared, so that the remaining bytes live as long as the timer's function does and
            // can be shortened from inside it.
            auto rest = std::make_shared<QByteArray>(response.body);
            auto timer = new QTimer(this);
            connect(timer, &QTimer::timeout, this, [guarded, rest, timer, fault] {
                if (!guarded || guarded->state() != QAbstractSocket::ConnectedState || rest->isEmpty()) {
                    timer->deleteLater();
                    return;
                }
                guarded->write(rest->left(fault.chunkBytes));
                rest->remove(0, fault.chunkBytes);
            });
            timer->start(fault.delayMilliseconds);
            return true;
        }
        // Unlike the trickle, the request is routed only after the wait. If the client has gone by
        // then, it is not carried out at all. The path is matched against the faults only once, so
        // the delayed request does not meet a second fault.
        case Fault::Delay: {
            QPointer<QTcpSocket> guarded(socket);
            QTimer::singleShot(fault.delayMilliseconds, this, [this, guarded, request] {
                if (guarded && guarded->state() == QAbstractSocket::ConnectedState)
                    writeResponse(guarded, route(request));
            });
            return true;
        }
        }
    }
    writeResponse(socket, route(request));
    return true;
}

// The length is a separate argument because a truncated answer must announce something other than
// the real body size. The content type is left out only for a 204 without a body.
QByteArray BackendStandIn::responseHead(const Response &response, qint64 contentLength)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.body.isEmpty() || response.status != 204)
        head += "Content-Type: " + response.contentType + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n\r\n";
    return head;
}

// Leaves the connection open; Content-Length tells the client where the answer ends.
void BackendStandIn::writeResponse(QTcpSocket *socket, const Response &response)
{
    socket->write(responseHead(response, response.body.size()) + response.body);
}

BackendStandIn::Response BackendStandIn::route(const Request &request)
{
    // The e-mailed link is opened by a browser, which carries no key.
    if (request.method == "GET" && request.path == QLatin1String("/auth/v1/verify"))
        return verifyLink(request);
    // Checked before the remaining routes, so without the right key even an unknown path gets 401
    // and not 404. The key only identifies the project; the user is checked by the handlers
    // through bearer.
    if (request.headers.value("apikey") != m_publishableKey.toUtf8())
        return json(401, {{QStringLiteral("message"), QStringLiteral("Invalid API key")}});

    const QString &path = request.path;
    if (request.method == "POST" && path == QLatin1String("/auth/v1/otp"))
        return sendLink(request);
    if (request.method == "POST" && path == QLatin1String("/auth/v1/token"))
        return token(request);
    if (request.method == "GET" && path == QLatin1String("/auth/v1/user"))
        return currentUser(request);
    if (request.method == "POST" && path == QLatin1String("/auth/v1/logout"))
        return logout(request);
    const QString rpcPrefix = QStringLiteral("/rest/v1/rpc/");
    if ((request.method == "POST" || request.method == "GET") && path.startsWith(rpcPrefix))
        return rpc(request, path.mid(rpcPrefix.size()));
    // Must be tested before the general object prefix, which this path also begins with: a listing
    // would otherwise be taken as an upload to a bucket named "list".
    const QString listPrefix = QStringLiteral("/storage/v1/object/list/");
    if (request.method == "POST" && path.startsWith(listPrefix))
        return list(request, path.mid(listPrefix.size()));
    const QString objectPrefix = QStringLiteral("/storage/v1/object/");
    if (path.startsWith(objectPrefix)) {
        QString rest = path.mid(objectPrefix.size());
        // Downloads come with or without this segment, 14 characters long with its slash. Both
        // forms end in the same download handler, which asks for a token either way.
        if (request.method == "GET" && rest.startsWith(QLatin1String("authenticated/")))
            rest = rest.mid(14);
        // The first slash separates bucket and name, and later ones belong to the name:
        // "notes/a/b.txt" is object "a/b.txt" in bucket "notes". A slash at position 0 would mean
        // an empty bucket and falls through to the 404.
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        if (slash > 0) {
            const QString bucket = rest.left(slash);
            const QString name = rest.mid(slash + 1);
            if (request.method == "POST" || request.method == "PUT")
                return upload(request, bucket, name);
            if (request.method == "GET")
                return download(request, bucket, name);
        }
    }
    return restError(404, QStringLiteral("PGRST000"), QStringLiteral("no such path"));
}

BackendStandIn::Response BackendStandIn::sendLink(const Request &request)
{
    // A body that is not a JSON object parses to an empty one. The fields then read as empty
    // strings, and the checks below answer 400, so no separate parse error is needed.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QString email = body.value(QStringLiteral("email")).toString();
    const QString challenge = body.value(QStringLiteral("code_challenge")).toString();
    const QString method = body.value(QStringLiteral("code_challenge_method")).toString();
    const QString requested = request.query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded);
    // A redirect outside the allow-list is not refused: the link leads to the site URL instead.
    const QString redirect = requested == redirectAllowed ? requested : siteUrl;
    if (email.isEmpty() || !email.contains(QLatin1Char('@')))
        return authError(400, QStringLiteral("validation_failed"), QStringLiteral("email required"));
    // This project only signs in with PKCE: a link without a challenge would hand out tokens directly.
    if (challenge.size() < 43 || method.compare(QLatin1String("s256"), Qt::CaseInsensitive) != 0)
        return authError(400, QStringLiteral("validation_failed"), QStringLiteral("PKCE challenge required"));

    // From here each early return rolls back, so a newly inserted user does not remain when the
    // flow cannot be stored.
    Transaction tx(m_db);
    QString user = userId(email).value_or(QString());
    if (user.isEmpty()) {
        // A missing create_user reads as false, so signing up needs the explicit wish of the
        // client.
        if (!body.value(QStringLiteral("create_user")).toBool())
            return authError(422, QStringLiteral("otp_disabled"), QStringLiteral("Signups not allowed for otp"));
        user = QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (!exec(m_db, "insert into auth.users (id, email) values ($1::uuid, $2)", {user.toUtf8(), email.toUtf8()}).ok)
            return authError(500, QStringLiteral("unexpected_failure"), QStringLiteral("cannot create user"));
    }
    // 24 random bytes give 48 hex digits, which need no escaping in a URL. The table gets only the
    // digest, so the link itself cannot be rebuilt from the database.
    const QByteArray linkToken = randomBytes(24).toHex();
    if (!exec(m_db, "insert into standin.flows (token_hash, user_id, code_challenge, redirect_to) values ($1, $2::uuid, $3, $4)",
              {sha256Hex(linkToken), user.toUtf8(), challenge.toUtf8(), redirect.toUtf8()})
             .ok)
        return authError(500, QStringLiteral("unexpected_failure"), QStringLiteral("cannot store the flow"));
    tx.commit();

    // Built only after the commit, so the link in the outbox refers to a flow that verifyLink can
    // find.
    QUrl link = baseUrl();
    link.setPath(QStringLiteral("/auth/v1/verify"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(linkToken));
    query.addQueryItem(QStringLiteral("type"), QStringLiteral("magiclink"));
    query.addQueryItem(QStringLiteral("redirect_to"), QString::fromLatin1(QUrl::toPercentEncoding(redirect)));
    link.setQuery(query);
    m_outbox.append({email, link});
    // The answer is the same empty object for a new and for a known user. The link reaches the
    // caller only through latestLink.
    return json(200, {});
}

BackendStandIn::Response BackendStandIn::verifyLink(const Request &request)
{
    const QByteArray linkToken = request.query.queryItemValue(QStringLiteral("token")).toLatin1();
    Transaction tx(m_db);
    // One statement both tests and marks the link, so it works once: a second visit finds used
    // already true and gets no row back. The code is created up front and is simply dropped when
    // nothing matches. Age plays no part; only use ends a link.
    const Result flow = exec(m_db, "update standin.flows set used = true, auth_code = $2 "
                                   "where token_hash = $1 and not used returning redirect_to",
                             {sha256Hex(linkToken), QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8()});
    // Both outcomes are a 303, which makes the browser fetch the Location with GET; the
    // application learns of success or failure from that address alone.
    Response response{303, "text/plain", {}, {}};
    if (!flow.ok || flow.rows.isEmpty()) {
        // The hosted service reports a dead link in the fragment of the redirect.
        response.headers.append({"Location", redirectAllowed.toUtf8() +
                                                 "#error=access_denied&error_code=otp_expired&error_description=Email+link+is+invalid+or+has+expired"});
        return response;
    }
    // The update returned only the redirect, so the code it just stored is read back here, still
    // inside the transaction that wrote it.
    const Result code = exec(m_db, "select auth_code from standin.flows where token_hash = $1", {sha256Hex(linkToken)});
    tx.commit();
    // The code can be appended with a question mark because sendLink stores one of two fixed
    // redirects, and neither has a query of its own.
    response.headers.append({"Location", flow.rows[0][0] + "?code=" + code.rows.value(0).value(0)});
    return response;
}

// Exchanges either a PKCE code or a refresh token for a new token pair. The checks and the writes
// share one transaction, so a used-up code or token and its replacement are committed together.
BackendStandIn::Response BackendStandIn::token(const Request &request)
{
    const QString grant = request.query.queryItemValue(QStringLiteral("grant_type"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    Transaction tx(m_db);
    if (grant == QLatin1String("pkce")) {
        // A missing field becomes a null QByteArray and so SQL NULL, which matches no row; flows
        // whose link was never opened cannot be reached this way.
        const QByteArray code = body.value(QStringLiteral("auth_code")).toString().toUtf8();
        const QByteArray verifier = body.value(QStringLiteral("code_verifier")).toString().toUtf8();
        const Result flow = exec(m_db, "select user_id::text, code_challenge from standin.flows where auth_code = $1", {code});
        if (!flow.ok || flow.rows.isEmpty())
            return authError(404, QStringLiteral("flow_state_not_found"), QStringLiteral("invalid flow state"));
        // The client sent the digest of its verifier with the link request and now shows the
        // verifier itself. Hashing it the same way must give the stored challenge, which ties the
        // code to the client that asked for the link.
        const QByteArray expected = base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
        if (verifier.size() < 43 || expected != flow.rows[0][1])
            return authError(403, QStringLiteral("bad_code_verifier"), QStringLiteral("code challenge does not match"));
        // A code is good for one exchange.
        exec(m_db, "delete from standin.flows where auth_code = $1", {code});
        // The session row comes first because the refresh branch below joins each token to its
        // session; a token without one would not be found.
        const QString session = QUuid::createUuid().toString(QUuid::WithoutBraces);
        exec(m_db, "insert into standin.sessions (id, user_id) values ($1::uuid, $2::uuid)",
             {session.toUtf8(), flow.rows[0][0]});
        Response response = issueSession(QString::fromLatin1(flow.rows[0][0]), session);
        tx.commit();
        return response;
    }
    if (grant == QLatin1String("refresh_token")) {
        const QByteArray refresh = body.value(QStringLiteral("refresh_token")).toString().toUtf8();
        // By column: 0 token revoked, 1 session revoked, 2 session id, 3 user id, 4 time of
        // rotation. The code below goes by these positions, so the order of the select list must
        // stay.
        const Result row = exec(m_db, "select t.revoked, s.revoked, s.id::text, s.user_id::text, t.rotated_at "
                                      "from standin.refresh_tokens t join standin.sessions s on s.id = t.session_id "
                                      "where t.token_hash = $1",
                                {sha256Hex(refresh)});
        if (!row.ok || row.rows.isEmpty())
            return authError(400, QStringLiteral("refresh_token_not_found"), QStringLiteral("Invalid Refresh Token"));
        // Both ends of the window count: a token rotated at 1000 still passes at 1010 and no
        // longer at 1011. A token revoked by logout before it was ever rotated has no rotation
        // time and gets no window.
        const bool withinReuse = !row.rows[0][4].isEmpty() && now() - row.rows[0][4].toLongLong() <= refreshReuseSeconds;
        if (row.rows[0][0] == "t" && row.rows[0][1] != "t" && withinReuse) {
            // Adds another refresh token to the same session. The old row is left as it is, so the
            // window keeps running from the first rotation and is not prolonged by reuse.
            Response response = issueSession(QString::fromLatin1(row.rows[0][3]), QString::fromLatin1(row.rows[0][2]));
            tx.commit();
            return response;
        }
        if (row.rows[0][0] == "t") {
            // A rotated token used again: someone holds a copy, so the whole session ends.
            exec(m_db, "update standin.sessions set revoked = true where id = $1::uuid", {row.rows[0][2]});
            // The commit has to come before the error is returned; otherwise the destructor would
            // roll back the revocation and the session would live on.
            tx.commit();
            return authError(400, QStringLiteral("refresh_token_already_used"), QStringLiteral("Invalid Refresh Token"));
        }
        // Reached by a token that was never rotated but whose session has ended. That happens
        // after the reuse case above, which revokes the session alone: the newest token of that
        // session is then refused here.
        if (row.rows[0][1] == "t")
            return authError(400, QStringLiteral("session_not_found"), QStringLiteral("Invalid Refresh Token"));
        // Rotation: the presented token is retired with the time from which the reuse window
        // counts, taken from the same shifted clock that the window test reads.
        exec(m_db, "update standin.refresh_tokens set revoked = true, rotated_at = $2 where token_hash = $1",
             {sha256Hex(refresh), QByteArray::number(now())});
        Response response = issueSession(QString::fromLatin1(row.rows[0][3]), QString::fromLatin1(row.rows[0][2]));
        tx.commit();
        return response;
    }
    return authError(400, QStringLiteral("validation_failed"), QStringLiteral("unsupported grant type"));
}

// Writes the refresh token on the caller's open transaction and leaves the commit to the caller.
// The access token is not stored anywhere; its signature alone vouches for it later.
BackendStandIn::Response BackendStandIn::issueSession(const QString &userId, const QString &sessionId)
{
    const QByteArray refresh = base64Url(randomBytes(24));
    exec(m_db, "insert into standin.refresh_tokens (token_hash, session_id) values ($1, $2::uuid)",
         {sha256Hex(refresh), sessionId.toUtf8()});
    // The time is read once so that the values agree: issued at 1000 with a lifetime of 3600, both
    // the exp claim and expires_at are 4600.
    const qint64 issued = now();
    const QJsonObject user = userJson(userId);
    const QJsonObject claims{{QStringLiteral("aud"), QStringLiteral("authenticated")},
                             {QStringLiteral("exp"), issued + m_accessTokenLifetime},
                             {QStringLiteral("iat"), issued},
                             {QStringLiteral("sub"), userId},
                             {QStringLiteral("email"), user.value(QStringLiteral("email"))},
                             {QStringLiteral("role"), QStringLiteral("authenticated")},
                             {QStringLiteral("session_id"), sessionId}};
    return json(200, {{QStringLiteral("access_token"), QString::fromLatin1(sign(claims))},
                      {QStringLiteral("token_type"), QStringLiteral("bearer")},
                      {QStringLiteral("expires_in"), m_accessTokenLifetime},
                      {QStringLiteral("expires_at"), issued + m_accessTokenLifetime},
                      {QStringLiteral("refresh_token"), QString::fromLatin1(refresh)},
                      {QStringLiteral("user"), user}});
}

// If the user is not found, value(0) on the empty lists yields an empty email instead of reading
// out of range.
QJsonObject BackendStandIn::userJson(const QString &userId)
{
    const Result r = exec(m_db, "select email from auth.users where id = $1::uuid", {userId.toUtf8()});
    return {{QStringLiteral("id"), userId},
            {QStringLiteral("aud"), QStringLiteral("authenticated")},
            {QStringLiteral("role"), QStringLiteral("authenticated")},
            {QStringLiteral("email"), QString::fromUtf8(r.rows.value(0).value(0))}};
}

// Builds a compact JWT: header and payload in base64url, joined by a dot, then the HMAC over
// exactly that text. bearer recomputes the HMAC over the received text, so the JSON is never
// serialized again for the comparison.
QByteArray BackendStandIn::sign(const QJsonObject &claims) const
{
    // Fixed, and not consulted by bearer, which uses HMAC-SHA256 whatever the header of a token
    // says.
    const QByteArray header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray payload = base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const QByteArray input = header + '.' + payload;
    return input + '.' + base64Url(QMessageAuthenticationCode::hash(input, m_secret, QCryptographicHash::Sha256));
}

// Missing, Invalid and Expired are kept apart because callers treat them differently: rpc lets a
// missing token through as the anonymous role, and an expired one tells the client to refresh.
// userId and sessionId are filled only for Valid.
BackendStandIn::TokenCheck BackendStandIn::bearer(const Request &request, Claims &claims) const
{
    const QByteArray header = request.headers.value("authorization");
    if (!header.startsWith("Bearer "))
        return TokenCheck::Missing;
    const QList<QByteArray> parts = header.mid(7).split('.');
    if (parts.size() != 3)
        return TokenCheck::Invalid;
    const QByteArray expected =
        base64Url(QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], m_secret, QCryptographicHash::Sha256));
    // Compare without an early exit so timing tells nothing about the signature.
    if (expected.size() != parts[2].size())
        return TokenCheck::Invalid;
    // Each differing character sets bits that no later one can clear, so the value is zero only
    // when the whole signatures are equal.
    int difference = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= expected[i] ^ parts[2][i];
    if (difference != 0)
        return TokenCheck::Invalid;
    // The payload is parsed only now that the signature is known to match, so the claims are the
    // ones sign wrote.
    claims.object = QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding)).object();
    if (claims.object.value(QStringLiteral("role")).toString() != QLatin1String("authenticated"))
        return TokenCheck::Invalid;
    // The token is dead from the second named in exp on: with exp 4600 it passes at 4599 and not
    // at 4600. A missing exp reads as 0 and counts as expired.
    if (claims.object.value(QStringLiteral("exp")).toInteger() <= now())
        return TokenCheck::Expired;
    claims.userId = claims.object.value(QStringLiteral("sub")).toString();
    claims.sessionId = claims.object.value(QStringLiteral("session_id")).toString();
    return TokenCheck::Valid;
}

BackendStandIn::Response BackendStandIn::currentUser(const Request &request)
{
    Claims claims;
    if (bearer(request, claims) != TokenCheck::Valid)
        return authError(401, QStringLiteral("bad_jwt"), QStringLiteral("invalid JWT"));
    // A signed token stays Valid in bearer until it expires, even after a logout. Asking for the
    // session row is what lets this call notice that the session has ended.
    const Result session = exec(m_db, "select revoked from standin.sessions where id = $1::uuid", {claims.sessionId.toUtf8()});
    if (!session.ok || session.rows.isEmpty() || session.rows[0][0] == "t")
        return authError(403, QStringLiteral("session_not_found"), QStringLiteral("Session not found"));
    return json(200, userJson(claims.userId));
}

BackendStandIn::Response BackendStandIn::logout(const Request &request)
{
    Claims claims;
    if (bearer(request, claims) != TokenCheck::Valid)
        return authError(401, QStringLiteral("bad_jwt"), QStringLiteral("invalid JWT"));
    // "local" ends the session of the token, "others" every other session of the user, "global" (the
    // default) all of them.
    const QString scope = request.query.queryItemValue(QStringLiteral("scope"));
    // Points to one of three fixed statements; the request only chooses among them. Both
    // parameters are bound each time, so each statement has to mention both: the "is not null"
    // test in the global case gives PostgreSQL a type for $1, without which it would reject the
    // statement.
    const char *which = nullptr;
    if (scope == QLatin1String("local"))
        which = "select id from standin.sessions where id = $1::uuid and user_id = $2::uuid";
    else if (scope == QLatin1String("others"))
        which = "select id from standin.sessions where user_id = $2::uuid and id <> $1::uuid";
    else if (scope.isEmpty() || scope == QLatin1String("global"))
        which = "select id from standin.sessions where user_id = $2::uuid and $1::uuid is not null";
    else
        return authError(400, QStringLiteral("validation_failed"), QStringLiteral("unknown scope"));
    Transaction tx(m_db);
    const QByteArray ended = QByteArray("with ended as (") + which + ") ";
    // The selection does not look at revoked, so the second statement still finds the sessions
    // that this one has just marked.
    exec(m_db, ended + "update standin.sessions set revoked = true where id in (select id from ended)",
         {claims.sessionId.toUtf8(), claims.userId.toUtf8()});
    // Leaves rotated_at alone. A token rotated seconds ago still fails in the refresh branch,
    // because its session is now revoked as well.
    exec(m_db, ended + "update standin.refresh_tokens set revoked = true where session_id in (select id from ended)",
         {claims.sessionId.toUtf8(), claims.userId.toUtf8()});
    tx.commit();
    return {204, "application/json", {}, {}};
}

// Checks the token, turns the arguments into one JSON text, picks a fixed SQL call for the
// function and runs it as the client role. The JSON travels as the single bound parameter.
BackendStandIn::Response BackendStandIn::rpc(const Request &request, const QString &function)
{
    Claims claims;
    const TokenCheck check = bearer(request, claims);
    // Has its own code so that a client can tell a token worth refreshing from one that is broken.
    if (check == TokenCheck::Expired)
        return restError(401, QStringLiteral("PGRST303"), QStringLiteral("JWT expired"));
    if (check == TokenCheck::Invalid)
        return restError(401, QStringLiteral("PGRST301"), QStringLiteral("JWT could not be decoded"));
    const bool anonymous = check == TokenCheck::Missing;

    // The arguments: the body of a POST, or for a GET the query items, each one a string (the
    // REST layer converts them to the parameter types).
    QByteArray payload = request.body;
    // "?p_after=42" becomes {"p_after":"42"}; json_to_record in the statement below turns the
    // string into a bigint, so GET and POST share the same path from here.
    if (request.method == "GET") {
        QJsonObject fromQuery;
        for (const auto &[name, value] : request.query.queryItems(QUrl::FullyDecoded))
            fromQuery.insert(name, value);
        payload = QJsonDocument(fromQuery).toJson(QJsonDocument::Compact);
    }

    // Only the application's two functions are served; their names and parameters are fixed here,
    // so nothing from the request becomes SQL text. The statements have the shape the hosted REST
    // layer gives them, so a function behaves here as it does there.
    QByteArray source;
    if (function == QLatin1String("cloud_read")) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(payload, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            return restError(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
        // The names must match exactly. A missing or an extra argument is answered as an unknown
        // function, because functions are looked up by name and arguments together.
        if (document.object().keys() != QStringList{QStringLiteral("p_after")})
            return restError(404, QStringLiteral("PGRST202"), QStringLiteral("Could not find the function"));
        source = "select pgrst_call.pgrst_scalar "
                 "from (select $1::json as json_data) pgrst_payload, "
                 "lateral (select \"p_after\" from json_to_record(pgrst_payload.json_data) as _(\"p_after\" bigint) limit 1) pgrst_body, "
                 "lateral (select \"public\".\"cloud_read\"(\"p_after\" := pgrst_body.\"p_after\") pgrst_scalar) pgrst_call";
    } else if (function == QLatin1String("cloud_write") && request.method == "POST") {
        // A function with one unnamed json parameter gets the request body as it came, undecoded.
        if (payload.contains('\0'))
            return restError(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
        // Text parameters end at the first zero byte, so a body containing one would reach the
        // function cut short; that is why it was refused just above.
        source = "select \"public\".\"cloud_write\"($1::json) pgrst_scalar";
    } else {
        return restError(404, QStringLiteral("PGRST202"), QStringLiteral("Could not find the function"));
    }
    // A function returning a set is aggregated whole; one returning a single value is aggregated and
    // its first element taken, which decodes the value once more.
    const Result returnsSet = exec(m_db, "select p.proretset from pg_proc p join pg_namespace n on n.oid = p.pronamespace "
                                         "where n.nspname = 'public' and p.proname = $1",
                                   {function.toUtf8()});
    // No row means that the function is not installed, and more than one that the name is
    // overloaded and the call would be ambiguous.
    if (!returnsSet.ok || returnsSet.rows.size() != 1)
        return restError(404, QStringLiteral("PGRST202"), QStringLiteral("Could not find the function"));
    // For a set yielding 1 and 2 the body is [1, 2]. A single value x is gathered to [x] and its
    // element 0 taken, which gives x. Without any value the results are [] and null.
    const QByteArray body = returnsSet.rows[0][0] == "t"
                                ? QByteArray("coalesce(json_agg(_postgrest_t.pgrst_scalar), '[]')::text")
                                : QByteArray("coalesce((json_agg(_postgrest_t.pgrst_scalar)->0)::text, 'null')");
    // The body is the third column, which is the one the answer at the end reads by index 2; a
    // column added before it would shift that index.
    const QByteArray statement = "with pgrst_source as (" + source + ") "
                                 "select null::bigint as total_result_set, pg_catalog.count(_postgrest_t) as page_total, "
                                 + body + " as body, "
                                 "nullif(current_setting('response.headers', true), '') as response_headers, "
                                 "nullif(current_setting('response.status', true), '') as response_status "
                                 "from (select pgrst_scalar from pgrst_source) _postgrest_t";
    const char *call = statement.constData();
    const QByteArray argument = payload;

    // Opened only now, so the catalog lookup above runs as the connection's own user and only the
    // call itself as the client role.
    Transaction tx(m_db);
    actAs(claims, anonymous);
    const Result result = exec(m_db, call, {argument});
    // Returning here rolls back both the function's changes and the role switch, leaving the
    // shared connection ready for the next request.
    if (!result.ok)
        return restFailure(result, anonymous);
    if (!tx.commit())
        return restError(500, QStringLiteral("XX000"), QStringLiteral("commit failed"));
    return {200, "application/json", {}, result.rows.value(0).value(2)};
}

// No value means that the caller may go on and claims are filled; otherwise the value is the
// refusal to send. Unlike in rpc, a missing token is refused here, with 403, and only an expired
// one gets 401.
std::optional<BackendStandIn::Response> BackendStandIn::storageCaller(const Request &request, Claims &claims) const
{
    const TokenCheck check = bearer(request, claims);
    if (check == TokenCheck::Valid)
        return std::nullopt;
    return storageError(check == TokenCheck::Expired ? 401 : 403, QStringLiteral("Unauthorized"),
                        QStringLiteral("invalid or missing token"));
}

// Must be called inside an open Transaction: the third argument, true, limits both settings to it,
// so commit or rollback restores the connection by itself. Outside one they would end with their
// own statement. set_config is used because it accepts bound parameters.
void BackendStandIn::actAs(const Claims &claims, bool anonymous)
{
    // Like the hosted REST layer: the rest of the transaction runs as the client role, with the
    // token's claims where auth.uid() finds them.
    exec(m_db, "select set_config('role', $1, true)", {anonymous ? QByteArray("anon") : QByteArray("authenticated")});
    exec(m_db, "select set_config('request.jwt.claims', $1, true)",
         {anonymous ? QByteArray("{\"role\":\"anon\"}") : QJsonDocument(claims.object).toJson(QJsonDocument::Compact)});
}

namespace {

// The parts of a multipart/form-data body by field name, each with its own content type; none when the
// body is not of that form.
struct FormPart {
    // Empty when the part names no type; upload then falls back to application/octet-stream.
    QByteArray contentType;
    QByteArray data;
};
// Succeeds only on reaching the closing delimiter, so a body that breaks off gives no parts at all
// instead of some. If a field name occurs twice, the last part wins.
std::optional<QHash<QByteArray, FormPart>> formParts(const QByteArray &contentType, const QByteArray &body)
{
    const qsizetype at = contentType.indexOf("boundary=");
    if (!contentType.startsWith("multipart/form-data") || at < 0)
        return std::nullopt;
    // Everything after "boundary=", 9 characters long, is taken as the boundary, so it has to be
    // the last parameter of the header. Quotes around it are not part of it and are removed.
    QByteArray boundary = contentType.mid(at + 9).trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    QHash<QByteArray, FormPart> parts;
    qsizetype position = body.indexOf(delimiter);
    while (position >= 0) {
        position += delimiter.size();
        // Two dashes right after the delimiter mark the end of the form; this is the only way out
        // with a result.
        if (body.mid(position, 2) == "--")
            return parts;
        position += 2;  // CRLF after the delimiter
        const qsizetype headEnd = body.indexOf("\r\n\r\n", position);
        // The line break before the next delimiter belongs to the delimiter and not to the data.
        // Searching for both together keeps it out of the file's bytes.
        const qsizetype next = body.indexOf("\r\n" + delimiter, position);
        if (headEnd < 0 || next < 0 || headEnd > next)
            return std::nullopt;
        FormPart part;
        QByteArray name;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes.
        for (const QByteArray &line : body.mid(position, headEnd - position).split('\n')) {
            const QByteArray header = line.trimmed();
            if (header.toLower().startsWith("content-type:"))
                part.contentType = header.mid(13).trimmed();
            const qsizetype nameAt = header.indexOf("name=\"");
            // In 'Content-Disposition: form-data; name="file"' the match is at 32, the value
            // starts at 38 and the closing quote is at 42, so 42 - 32 - 6 = 4 characters are
            // taken. An empty name is valid and yields the key "".
            if (header.toLower().startsWith("content-disposition:") && nameAt >= 0)
                name = header.mid(nameAt + 6, header.indexOf('"', nameAt + 6) - nameAt - 6);
        }
        // Skips the four characters of the blank line. With headEnd at 100 and next at 150 the
        // data starts at 104 and is 46 bytes long.
        part.data = body.mid(headEnd + 4, next - headEnd - 4);
        parts.insert(name, part);
        // Steps over the line break so that position is at the delimiter itself, as it was after
        // the first search.
        position = next + 2;
    }
    return std::nullopt;
}

}  // namespace

// Stores an object in two steps within one transaction: first its row as the client role, where
// the policies can refuse it, then its bytes as the connection's own user. If either fails,
// neither remains.
BackendStandIn::Response BackendStandIn::upload(const Request &request, const QString &bucket, const QString &name)
{
    Claims claims;
    if (auto refused = storageCaller(request, claims))
        return *refused;
    const bool upsert = request.headers.value("x-upsert") == "true";
    QByteArray contentType = request.headers.value("content-type", "application/octet-stream");
    // Null when the header is absent, which is stored as SQL NULL; download then sends no
    // Cache-Control header.
    QByteArray cacheControl = request.headers.value("cache-control");
    QByteArray bytes = request.body;
    // Browsers and the official client send a form: the file in the field named "" (or "file"),
    // its cache time in the field "cacheControl".
    if (contentType.startsWith("multipart/form-data")) {
        const auto parts = formParts(contentType, request.body);
        if (!parts)
            return storageError(400, QStringLiteral("invalid_request"), QStringLiteral("malformed multipart body"));
        // A form with neither field yields an empty part, and so an object of zero bytes.
        const auto file = parts->contains("") ? parts->value("") : parts->value("file");
        bytes = file.data;
        contentType = file.contentType.isEmpty() ? QByteArray("application/octet-stream") : file.contentType;
        if (parts->contains("cacheControl"))
            cacheControl = "max-age=" + parts->value("cacheControl").data;
    }

    Transaction tx(m_db);
    actAs(claims);
    // Without x-upsert an existing name breaks the unique key and is reported as 409 below. With
    // it the row is updated in place and keeps its id, so the bytes stored under that id are
    // replaced too.
    const char *sql = upsert ? "insert into storage.objects (bucket_id, name, owner, metadata) values ($1, $2, $3::uuid, $4::jsonb) "
                               "on conflict (bucket_id, name) do update set owner = excluded.owner, "
                               "metadata = excluded.metadata, updated_at = now() returning id::text"
                             : "insert into storage.objects (bucket_id, name, owner, metadata) values ($1, $2, $3::uuid, $4::jsonb) "
                               "returning id::text";
    // The size is that of the file taken from the form, not of the whole request body. list hands
    // this object back as the entry's metadata.
    const QJsonObject metadata{{QStringLiteral("size"), qint64(bytes.size())},
                               {QStringLiteral("mimetype"), QString::fromUtf8(contentType)},
                               {QStringLiteral("cacheControl"), QString::fromUtf8(cacheControl)}};
    const Result object = exec(m_db, sql, {bucket.toUtf8(), name.toUtf8(), claims.userId.toUtf8(),
                                           QJsonDocument(metadata).toJson(QJsonDocument::Compact)});
    if (!object.ok) {
        if (object.sqlState == QLatin1String("23505"))
            return storageError(409, QStringLiteral("Duplicate"), QStringLiteral("The resource already exists"));
        if (object.sqlState == QLatin1String("23503"))
            return storageError(404, QStringLiteral("Bucket not found"), QStringLiteral("Bucket not found"));
        if (object.sqlState == QLatin1String("42501"))
            return storageError(403, QStringLiteral("Unauthorized"), QStringLiteral("new row violates row-level security policy"));
        return storageError(500, QStringLiteral("internal"), object.message);
    }
    // The bytes themselves are the stand-in's business, written once the policies allowed the row.
    exec(m_db, "reset role");
    // Only the second parameter is binary: file contents may hold zero bytes, at which a text
    // parameter would end.
    const Result stored = exec(m_db, "insert into standin.blobs (object_id, bytes, content_type, cache_control) "
                                     "values ($1::uuid, $2, $3, $4) on conflict (object_id) do update set "
                                     "bytes = excluded.bytes, content_type = excluded.content_type, cache_control = excluded.cache_control",
                               {object.rows[0][0], bytes, contentType, cacheControl}, {false, true, false, false});
    if (!stored.ok || !tx.commit())
        return storageError(500, QStringLiteral("internal"), QStringLiteral("cannot store the object"));
    return json(200, {{QStringLiteral("Key"), bucket + QLatin1Char('/') + name},
                      {QStringLiteral("Id"), QString::fromLatin1(object.rows[0][0])}});
}

BackendStandIn::Response BackendStandIn::download(const Request &request, const QString &bucket, const QString &name)
{
    Claims claims;
    if (auto refused = storageCaller(request, claims))
        return *refused;
    Transaction tx(m_db);
    actAs(claims);
    // Runs as the client role, so a row the policies hide looks the same as one that does not
    // exist, and both give 404. Only an id found here leads to the bytes.
    const Result object = exec(m_db, "select id::text from storage.objects where bucket_id = $1 and name = $2",
                               {bucket.toUtf8(), name.toUtf8()});
    if (!object.ok || object.rows.isEmpty())
        return storageError(404, QStringLiteral("not_found"), QStringLiteral("Object not found"));
    exec(m_db, "reset role");
    // Called directly because exec asks for text results, in which a bytea column arrives escaped;
    // the final 1 requests the raw bytes. The parameter array is a temporary that lives until the
    // call returns.
    PGresult *r = PQexecParams(m_db, "select bytes, content_type, cache_control from standin.blobs where object_id = $1::uuid",
                               1, nullptr, std::array<const char *, 1>{object.rows[0][0].constData()}.data(), nullptr, nullptr, 1);
    Response response{200, "application/octet-stream", {}, {}};
    if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) {
        PQclear(r);
        return storageError(404, QStringLiteral("not_found"), QStringLiteral("Object not found"));
    }
    // Copied by length, since the contents may include zero bytes, and before PQclear frees them.
    response.body = QByteArray(PQgetvalue(r, 0, 0), PQgetlength(r, 0, 0));
    response.contentType = QByteArray(PQgetvalue(r, 0, 1), PQgetlength(r, 0, 1));
    if (!PQgetisnull(r, 0, 2))
        response.headers.append({"Cache-Control", QByteArray(PQgetvalue(r, 0, 2), PQgetlength(r, 0, 2))});
    PQclear(r);
    return response;
}

// Lists one folder level as the client role and gives an empty array when nothing is visible.
BackendStandIn::Response BackendStandIn::list(const Request &request, const QString &bucket)
{
    Claims claims;
    if (auto refused = storageCaller(request, claims))
        return *refused;
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    // Trailing slashes are dropped because the query adds its own: "docs/" becomes "docs" and the
    // pattern "docs/%". substr then starts at 4 + 2 = 6, so "docs/a.txt" is listed as "a.txt",
    // while "docs/x/b.txt" leaves "x/b.txt", still has a slash and is left out. The characters %
    // and _ in the prefix are escaped so that LIKE takes them literally.
    QString prefix = body.value(QStringLiteral("prefix")).toString();
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    // A missing or non-numeric value takes the default, 100 entries from the start.
    const qint64 limit = body.value(QStringLiteral("limit")).toInteger(100);
    const qint64 offset = body.value(QStringLiteral("offset")).toInteger(0);
    Transaction tx(m_db);
    actAs(claims);
    // The objects directly in the folder, by name; the policies decide which the caller may see.
    const Result rows = exec(m_db, "select substr(name, length($2) + 2), id::text, created_at, updated_at, metadata::text "
                                   "from storage.objects where bucket_id = $1 and name like $3 and strpos(substr(name, length($2) + 2), '/') = 0 "
                                   "order by name limit $4 offset $5",
                             {bucket.toUtf8(), prefix.toUtf8(), (QString(prefix).replace(QLatin1Char('%'), QStringLiteral("\\%")).replace(QLatin1Char('_'), QStringLiteral("\\_")) + QStringLiteral("/%")).toUtf8(),
                              QByteArray::number(limit), QByteArray::number(offset)});
    if (!rows.ok)
        return storageError(400, QStringLiteral("invalid_request"), QStringLiteral("cannot list"));
    // last_accessed_at repeats the time of the last update, as no access time is read from the
    // table.
    QJsonArray entries;
    for (const auto &row : rows.rows)
        entries.append(QJsonObject{{QStringLiteral("name"), QString::fromUtf8(row[0])},
                                   {QStringLiteral("id"), QString::fromLatin1(row[1])},
                                   {QStringLiteral("created_at"), QString::fromLatin1(row[2])},
                                   {QStringLiteral("updated_at"), QString::fromLatin1(row[3])},
                                   {QStringLiteral("last_accessed_at"), QString::fromLatin1(row[3])},
                                   {QStringLiteral("metadata"), QJsonDocument::fromJson(row[4]).object()}});
    tx.commit();
    Response response{200, "application/json", {}, QJsonDocument(entries).toJson(QJsonDocument::Compact)};
    return response;
}

}  // namespace Quillnest::StandIn
