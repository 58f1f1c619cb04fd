#include "Inkbay/Cloud/Backend/BackendTransport.h"

#include "Inkbay/Cloud/AppFeedback.h"
#include "Inkbay/Cloud/Backend/BackendErrors.h"

#include <QBuffer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <QCoroNetworkReply>

#include <memory>

namespace Inkbay {
namespace {

int urlLoadingCode(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return AppErrorMessage::cannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return AppErrorMessage::networkConnectionLost;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return AppErrorMessage::cannotFindHost;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return AppErrorMessage::timedOut;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return AppErrorMessage::notConnectedToInternet;
    default:
        return -1;
    }
}

}  // namespace

BackendTransport::BackendTransport(QUrl projectURL, QString publishableKey, std::chrono::milliseconds timeout)
    : m_projectURL(std::move(projectURL)), m_publishableKey(publishableKey.toUtf8()), m_timeout(timeout)
{
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QCoro::Task<BackendResponse> BackendTransport::send(const BackendRequest &request)
{
    QUrl url = m_projectURL;
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + request.path);
    if (!request.query.isEmpty())
        url.setQuery(request.query);

    QNetworkRequest networkRequest(url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setRawHeader("apikey", m_publishableKey);
    if (request.bearer)
        networkRequest.setRawHeader("Authorization", "Bearer " + request.bearer->toUtf8());
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);

    QNetworkReply *reply = nullptr;
    if (request.method == "GET")
        reply = m_network.get(networkRequest);
    else
        reply = m_network.sendCustomRequest(networkRequest, request.method, request.body);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });

    // Our own timer rather than the transfer time-out of the request, so that a time-out can be told
    // apart from any other abort.
    auto timedOut = std::make_shared<bool>(false);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    timer.start(m_timeout);
    co_await reply;
    timer.stop();

    if (*timedOut)
        throw urlLoadingError(AppErrorMessage::timedOut);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() <= 0) {
        const int code = urlLoadingCode(reply->error());
        throw urlLoadingError(code);
    }
    BackendResponse response{status.toInt(), reply->readAll()};
    if (response.status >= 400)
        throw BackendError(BackendError::Code::httpStatus, response.status);
    co_return response;
}

}  // namespace Inkbay
