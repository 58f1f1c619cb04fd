#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <optional>

struct pg_conn;

namespace Quillnest::StandIn {

// A sign-in e-mail that the stand-in "sent": tests read the link from here instead of a mailbox.
struct SentLink {
    QString email;
    QUrl link;
};

// One request as it reached the stand-in. The Authorization header is never kept, only whether it
// carried a bearer token.
struct LoggedRequest {
    QByteArray method;
    QString path;
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers;  // lower-case names
    bool hasBearer = false;
    QByteArray body;
};

struct Fault {
    // Status: an error reply with `status`. DropConnection: the connection is closed unanswered.
    // Delay: the real reply after `delayMilliseconds`. Truncated: the real reply's head declaring
    // `declaredBytes` of body, then `chunkBytes` of it, then the connection is closed. Trickle: the
    // real reply, `chunkBytes` every `delayMilliseconds`.
    enum Kind { Status, DropConnection, Delay, Truncated, Trickle };
    Kind kind = Status;
    int status = 500;
    int delayMilliseconds = 0;
    qint64 declaredBytes = 0;
    int chunkBytes = 0;
};

// A loopback HTTP server that speaks the hosted backend's auth, PostgREST and storage paths the
// application uses, over a real PostgreSQL database that holds the shipped SQL. Every remote call
// runs as the "authenticated" role with the token's claims, so the shipped functions and policies
// decide what a caller may see. Tokens are signed with a secret drawn fresh for every instance.
class BackendStandIn : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit BackendStandIn(const QString &postgresSocketFolder, QObject *parent = nullptr);
    ~BackendStandIn() override;

    QUrl baseUrl() const;
    const QString &publishableKey() const { return m_publishableKey; }

    QList<SentLink> outbox() const { return m_outbox; }
    std::optional<QUrl> latestLink(const QString &email) const;

    QList<LoggedRequest> requests() const { return m_requests; }
    QList<LoggedRequest> requestsTo(const QString &path) const;
    void clearRequests() { m_requests.clear(); }

    // The next `times` requests whose path begins with `pathPrefix` meet the fault (-1: until cleared).
    void setFault(const QString &pathPrefix, Fault fault, int times = -1);
    void clearFaults() { m_faults.clear(); }

    void setAccessTokenLifetime(int seconds) { m_accessTokenLifetime = seconds; }
    // Moves the stand-in's clock, which decides when access tokens expire.
    void advanceClock(qint64 seconds) { m_clockOffset += seconds; }
    qint64 now() const;

    // The user id of an e-mail address, once the address has asked for a link.
    std::optional<QString> userId(const QString &email);

    struct Response {
        int status = 200;
        QByteArray contentType = "application/json";
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };
    struct Request {
        QByteArray method;
        QString path;
        QUrlQuery query;
        QHash<QByteArray, QByteArray> headers;
        QByteArray body;
    };

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct FaultRule {
        QString prefix;
        Fault fault;
        int remaining;
    };
    struct Claims {
        QJsonObject object;
        QString userId;
        QString sessionId;
    };
    enum class TokenCheck { Valid, Missing, Invalid, Expired };

    Response route(const Request &request);
    Response sendLink(const Request &request);
    Response verifyLink(const Request &request);
    Response token(const Request &request);
    Response currentUser(const Request &request);
    Response logout(const Request &request);
    Response rpc(const Request &request, const QString &function);
    Response upload(const Request &request, const QString &bucket, const QString &name);
    Response download(const Request &request, const QString &bucket, const QString &name);
    Response list(const Request &request, const QString &bucket);

    Response issueSession(const QString &userId, const QString &sessionId);
    TokenCheck bearer(const Request &request, Claims &claims) const;
    // The refusal for a storage request without a valid token, or none.
    std::optional<Response> storageCaller(const Request &request, Claims &claims) const;
    void actAs(const Claims &claims, bool anonymous = false);
    QByteArray sign(const QJsonObject &claims) const;
    QJsonObject userJson(const QString &userId);

    void writeResponse(QTcpSocket *socket, const Response &response);
    static QByteArray responseHead(const Response &response, qint64 contentLength);

    pg_conn *m_db = nullptr;
    QByteArray m_secret;
    QString m_publishableKey;
    int m_accessTokenLifetime = 3600;
    qint64 m_clockOffset = 0;
    QList<SentLink> m_outbox;
    QList<LoggedRequest> m_requests;
    QList<FaultRule> m_faults;
};

}  // namespace Quillnest::StandIn
