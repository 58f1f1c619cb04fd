#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include "Inkbay/Cloud/Backend/Cancellation.h"
#include "Inkbay/Cloud/Backend/NetworkLink.h"

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace Inkbay {

struct BackendRequest {
    QByteArray method = "POST";
    QString path;  // below the project address, e.g. "/auth/v1/otp"
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::optional<QString> bearer;  // access token of the session, for calls on the user's data
    SyncCancellation cancellation;  // cancelling it aborts the transfer, which then throws SyncCancelled
};

struct BackendResponse {
    int status = 0;
    QByteArray body;
};

// HTTP to one backend project. Every request carries the project's publishable key; redirects are
// never followed. A transfer gives up when nothing moves for the idle time-out, and in any case at
// its deadline: a server that keeps sending a trickle would otherwise hold it open for ever, and
// with it the sync pass that waits for it. A response body is read into one buffer as it arrives,
// up to `maxResponseBytes`: a larger body, or one that ends before it is complete, is an interrupted
// connection and is never parsed. A transport failure throws an error in the URL-loading domain; a
// status of 400 or more throws `BackendError` with that status (the body is dropped). Nothing here
// writes to any log. The network library is loaded with the first request (see NetworkLink).
class BackendTransport {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{30000};
    // Long enough for the largest reply accepted below over a link of about 15 Mbit/s.
    static constexpr std::chrono::milliseconds defaultDeadline{600000};
    // A cloud_read of a library of 100,000 notes with long texts stays well below this.
    static constexpr qint64 defaultMaxResponseBytes = qint64(1) << 30;

    BackendTransport(QUrl projectURL, QString publishableKey, std::chrono::milliseconds timeout = defaultTimeout,
                     qint64 maxResponseBytes = defaultMaxResponseBytes,
                     std::chrono::milliseconds deadline = defaultDeadline);
    ~BackendTransport();

    // The request is read only before the first suspension, so the caller may pass a temporary.
    QCoro::Task<BackendResponse> send(const BackendRequest &request);

    const QUrl &projectURL() const { return m_projectURL; }

private:
    std::unique_ptr<NetworkLink> m_link;  // made at the first request
    QUrl m_projectURL;
    QByteArray m_publishableKey;
    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_deadline;
    qint64 m_maxResponseBytes;
};

}  // namespace Inkbay
