// The module that brings the network library into the process, loaded at the first exchange with the
// backend (see Inkbay/Cloud/Backend/NetworkLinkLoader.h). It moves bytes and says how the exchange
// ended; what that means is the backend client's to say.

#include "Inkbay/Cloud/AppFeedback.h"
#include "Inkbay/Cloud/Backend/NetworkLink.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <QCoroNetworkReply>
#include <QCoroTimer>

#include <memory>
#include <utility>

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

// Whether the reply's error is a failure of the connection rather than the HTTP status it carries.
bool isTransportError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return (code > 0 && code < 200) || error == QNetworkReply::ProtocolFailure;
}

constexpr qint64 readAheadBytes = qint64(1) << 20;

// The most one turn of the event loop moves into a body. The network side may hold far more than
// its read buffer (a whole reply that arrived before its headers were handled): copied in one turn,
// a large reply would hold the window for as long as the copy takes.
constexpr qint64 drainStepBytes = readAheadBytes;

struct Transfer {
    QByteArray body;
    bool timedOut = false;
    bool tooLarge = false;
    bool cancelled = false;
    bool drainQueued = false;  // a turn of its own is due to move the rest of what has arrived
    bool sized = false;        // the body's buffer was made for the length the reply declared
};

// Whether the body arrives as it is sent, so that its declared length is its own.
bool plainBody(const QNetworkReply *reply)
{
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    return encoding.isEmpty() || encoding == "identity";
}

// Moves what has arrived into the body, a step at most; false (and the transfer aborted) when it
// would pass the limit.
bool drainStep(QNetworkReply *reply, Transfer &transfer, qint64 limit)
{
    const qint64 available = reply->bytesAvailable();
    if (available <= 0)
        return true;
    if (transfer.body.size() + available > limit) {
        transfer.tooLarge = true;
        reply->abort();
        return false;
    }
    if (!std::exchange(transfer.sized, true)) {
        // The whole body's buffer at once where its length is known (one byte over, for the read past
        // the end below): grown as it arrives, a reply of many megabytes would be copied whole each
        // time it outgrew its buffer, on the interface thread, wherever the allocator could not
        // extend it in place.
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 length = declared.isValid() ? declared.toLongLong() : 0;
        // Made also when the whole body is already here: the read below asks one byte past it.
        if (plainBody(reply) && length >= available && length <= limit)
            transfer.body.reserve(length + 1);
    }
    const qsizetype start = transfer.body.size();
    // One byte more than is buffered: reading past the buffer tells the network side that it was
    // emptied (see the read buffer set below). A step that leaves some behind reads what it takes.
    const qint64 wanted = available > drainStepBytes ? drainStepBytes : available + 1;
    transfer.body.resize(start + wanted);
    const qint64 read = reply->read(transfer.body.data() + start, wanted);
    transfer.body.resize(start + std::max<qint64>(read, 0));
    return true;
}

// Takes a step now and leaves the rest to later turns of the event loop, one step each.
void drainInTurns(QNetworkReply *reply, const std::shared_ptr<Transfer> &transfer, qint64 limit)
{
    if (!drainStep(reply, *transfer, limit) || reply->bytesAvailable() <= 0 || transfer->drainQueued)
        return;
    transfer->drainQueued = true;
    QTimer::singleShot(0, reply, [reply, transfer, limit] {
        transfer->drainQueued = false;
        drainInTurns(reply, transfer, limit);
    });
}

class QtNetworkLink final : public NetworkLink {
public:
    QtNetworkLink() { m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy); }

    QCoro::Task<NetworkOutcome> exchange(const NetworkExchange &exchange) override
    {
        QNetworkRequest networkRequest(exchange.url);
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        for (const auto &[name, value] : exchange.headers)
            networkRequest.setRawHeader(name, value);

        QNetworkReply *reply = nullptr;
        if (exchange.method == "GET")
            reply = m_network.get(networkRequest);
        else
            reply = m_network.sendCustomRequest(networkRequest, exchange.method, exchange.body);
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });

        // Our own timer rather than the transfer time-out of the request, so that a time-out can be told
        // apart from any other abort. It measures time without progress in either direction.
        auto transfer = std::make_shared<Transfer>();
        const qint64 limit = exchange.maxResponseBytes;
        const auto timeOut = [reply, transfer] {
            transfer->timedOut = true;
            reply->abort();
        };
        QTimer idle;
        idle.setSingleShot(true);
        QObject::connect(&idle, &QTimer::timeout, reply, timeOut);
        // Progress never moves the deadline.
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, reply, timeOut);
        auto progressed = [&idle] { idle.start(); };
        QObject::connect(reply, &QNetworkReply::uploadProgress, &idle, progressed);
        QObject::connect(reply, &QNetworkReply::downloadProgress, &idle, progressed);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, transfer, limit] {
            // A declared length is believed only as far as the limit, and room is made only for what a
            // modest first stretch needs: a server that declares much and sends little costs nothing.
            // Only now does the network side take a limit on what it reads ahead: without one it reads
            // as fast as the link delivers, and on a fast link much of a large body would wait in its
            // buffers beside the part already taken.
            reply->setReadBufferSize(readAheadBytes);
            const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
            if (declared.isValid() && declared.toLongLong() > limit) {
                transfer->tooLarge = true;
                reply->abort();
            } else if (declared.isValid()) {
                transfer->body.reserve(qsizetype(std::min<qint64>(declared.toLongLong(), qint64(16) << 20)));
            }
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, transfer, limit] { drainInTurns(reply, transfer, limit); });
        const SyncCancellation cancellation = exchange.cancellation;
        const int cancelAction = cancellation.onCancel([reply, transfer] {
            transfer->cancelled = true;
            if (reply->isRunning())
                reply->abort();
        });
        idle.start(exchange.idleTimeout);
        deadline.start(exchange.deadline);
        if (reply->isRunning())
            co_await reply;
        idle.stop();
        deadline.stop();
        // What is still buffered is moved a step a turn, so that the window answers between steps.
        while (!transfer->tooLarge && !transfer->cancelled && !transfer->timedOut && reply->bytesAvailable() > 0) {
            if (!drainStep(reply, *transfer, limit) || reply->bytesAvailable() <= 0)
                break;
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
        cancellation.removeAction(cancelAction);

        NetworkOutcome outcome;
        if (transfer->cancelled)
            outcome.end = NetworkOutcome::End::cancelled;
        else if (transfer->timedOut)
            outcome.end = NetworkOutcome::End::timedOut;
        else if (transfer->tooLarge)
            outcome.end = NetworkOutcome::End::tooLarge;
        if (outcome.end != NetworkOutcome::End::completed)
            co_return outcome;
        outcome.failureCode = urlLoadingCode(reply->error());
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && status.toInt() > 0)
            outcome.status = status.toInt();
        // A status arrived but the body did not: the connection broke off, and a partial body is never
        // handed on, whatever the status says.
        // (A declared length counts the bytes on the wire, which differ from the body when Qt unpacked it.)
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        outcome.brokenOff = isTransportError(reply->error())
                            || (plainBody(reply) && declared.isValid() && declared.toLongLong() != transfer->body.size());
        outcome.body = std::move(transfer->body);
        co_return outcome;
    }

private:
    QNetworkAccessManager m_network;
};

}  // namespace
}  // namespace Inkbay

extern "C" Q_DECL_EXPORT Inkbay::NetworkLink *quillnest_network_link()
{
    return new Inkbay::QtNetworkLink;
}
