#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <utility>

namespace Inkbay {

// Reads what another program offers on the X clipboard, over a connection and a window of its own,
// so that it can run on a worker: the toolkit's clipboard waits for the owner on the interface thread,
// and an owner that sends a large item in small pieces (or stops sending) would freeze the window.
namespace ClipboardTransfer {

struct Request {
    QByteArray display;  // as in DISPLAY; empty: DISPLAY itself
    // From each group the first format the owner offers is read; the others in it are not asked for.
    // Formats are MIME names or X target names; "text/plain" stands for the owner's plain string in
    // whichever form it offers (UTF-8 first).
    QList<QStringList> wanted;
    // No progress for this long fails the transfer (an owner that stopped answering).
    std::chrono::milliseconds idleTimeout{5000};
    // An item larger than this, in all the formats read together, fails the transfer.
    qint64 maximumBytes = qint64(512) << 20;
    const std::atomic<bool> *cancelled = nullptr;  // checked between pieces
};

struct Result {
    bool ok = false;
    QString error;           // why it failed, for a person
    QStringList offered;     // every target the owner named
    // The formats read, in the order of the groups: (MIME name or target name, bytes). The owner's
    // plain string is given as "text/plain" in UTF-8.
    QList<std::pair<QString, QByteArray>> formats;
    qint64 bytes() const;
};

Result fetch(const Request &request);

// The target names that stand for a plain string, best first.
QStringList plainTargets();

}  // namespace ClipboardTransfer

}  // namespace Inkbay
