/*
 * Turns a BackendRequest into one network exchange and its outcome into either a response or an
 * exception. The send method adds the project address, key and limits, obtains the link on first
 * use, then sorts the outcome: first how it ended, then whether a status and a whole body came,
 * and last the status itself.
 */
#include "Inkbay/Cloud/Backend/BackendTransport.h"

#include "Inkbay/Cloud/AppFeedback.h"
#include "Inkbay/Cloud/Backend/BackendErrors.h"

#include "Inkbay/Cloud/Backend/NetworkLinkLoader.h"

#include <utility>

namespace Inkbay {

BackendTransport::BackendTransport(QUrl projectURL, QString publishableKey, std::chrono::milliseconds timeout,
                                   qint64 maxResponseBytes, std::chrono::milliseconds deadline)
    : m_projectURL(std::move(projectURL)), m_publishableKey(publishableKey.toUtf8()), m_timeout(timeout),
      m_deadline(deadline), m_maxResponseBytes(maxResponseBytes)
{
}

BackendTransport::~BackendTransport() = default;

QCoro::Task<BackendResponse> BackendTransport::send(const BackendRequest &request)
{
    NetworkExchange exchange;
    exchange.url = m_projectURL;
    // Trailing slashes are dropped because request paths begin with one: a project path of
    // "/base/" and "/auth/v1/otp" give "/base/auth/v1/otp", and a bare "/" becomes empty.
    QString basePath = exchange.url.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    exchange.url.setPath(basePath + request.path);
    if (!request.query.isEmpty())
        exchange.url.setQuery(request.query);
    exchange.method = request.method;
    exchange.headers.append({QByteArrayLiteral("apikey"), m_publishableKey});
    if (request.bearer)
        exchange.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + request.bearer->toUtf8()});
    exchange.headers.append(request.headers);
    exchange.body = request.body;
    exchange.idleTimeout = m_timeout;
    exchange.deadline = m_deadline;
    exchange.maxResponseBytes = m_maxResponseBytes;
    exchange.cancellation = request.cancellation;

    // The link is kept for later requests. After a failure it stays null, so the next request asks
    // the loader again.
    if (!m_link) {
        m_link = NetworkLinkLoader::make();
        // An installation without its network module cannot reach any server.
        if (!m_link)
            throw urlLoadingError(-1);
    }
    NetworkOutcome outcome = co_await m_link->exchange(exchange);
    switch (outcome.end) {
    case NetworkOutcome::End::cancelled:
        throw SyncCancelled();
    case NetworkOutcome::End::timedOut:
        throw urlLoadingError(AppErrorMessage::timedOut);
    case NetworkOutcome::End::tooLarge:
        throw urlLoadingError(AppErrorMessage::networkConnectionLost);
    case NetworkOutcome::End::completed:
        break;
    }
    // This test must come before the status is dereferenced below. With no status there was no
    // answer at all, so the link's own failure code is passed on.
    if (!outcome.status)
        throw urlLoadingError(outcome.failureCode);
    // A status arrived but the body did not: the connection broke off, and a partial body is never
    // handed on, whatever the status says.
    if (outcome.brokenOff) {
        const int code = outcome.failureCode;
        // Only a time-out keeps its code here. Any other, such as -1004 after a status of 200, is
        // reported as -1005.
        throw urlLoadingError(code == AppErrorMessage::timedOut ? code : AppErrorMessage::networkConnectionLost);
    }
    BackendResponse response{*outcome.status, std::move(outcome.body)};
    // Statuses below 400 are returned to the caller, so a 302 arrives as an ordinary response.
    if (response.status >= 400)
        throw BackendError(BackendError::Code::httpStatus, response.status);
    co_return response;
}

}  // namespace Inkbay
