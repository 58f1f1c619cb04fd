#pragma once

#include "Inkbay/Cloud/Backend/Cancellation.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace Inkbay {

// One HTTP exchange as the backend client asks for it.
struct NetworkExchange {
    QUrl url;
    QByteArray method = "POST";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::milliseconds idleTimeout{30000};  // without progress in either direction
    std::chrono::milliseconds deadline{600000};    // for the whole exchange; progress never moves it
    qint64 maxResponseBytes = 0;
    SyncCancellation cancellation;  // cancelling it aborts the transfer
};

// How an exchange ended. Which of these is an error, and which error, is the backend client's to say.
struct NetworkOutcome {
    enum class End { completed, cancelled, timedOut, tooLarge };
    End end = End::completed;
    std::optional<int> status;  // the HTTP status, when one came
    // The URL-loading code of a failed connection (-1 when none names it), and whether the connection
    // failed or broke off before the whole body came.
    int failureCode = -1;
    bool brokenOff = false;
    QByteArray body;
};

// HTTP without the network library in the process until the first exchange: the library, and the
// half-dozen it needs, are loaded with the module that implements this (see NetworkLinkLoader), so
// that a start never pays for them. Lives on, and is used from, the thread that made it.
class NetworkLink {
public:
    virtual ~NetworkLink() = default;
    // The exchange is read only before the first suspension.
    virtual QCoro::Task<NetworkOutcome> exchange(const NetworkExchange &exchange) = 0;
};

// The name of the function the module exports: `NetworkLink *quillnest_network_link()`, a new link
// owned by the caller.
inline constexpr char networkLinkEntry[] = "quillnest_network_link";
using NetworkLinkMaker = NetworkLink *(*)();

}  // namespace Inkbay
