#pragma once

#include "Inkbay/Platform/UniqueFd.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <future>
#include <list>
#include <memory>
#include <optional>
#include <utility>

namespace Inkbay {

// The lock that elects the running program: an exclusive flock() on a file in the instance folder,
// held while the descriptor is open, and let go by the system when the process ends however it ends.
// Nothing of it needs to reach the disk: the lock lives in the kernel, and a file left by a crash
// holds nothing. The file says which process holds it, for people; a holder that lets go removes it,
// as programs that took the lock the older way expect.
class InstanceLock {
public:
    explicit InstanceLock(QString path) : m_path(std::move(path)) {}
    ~InstanceLock() { unlock(); }
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;
    // Without waiting; false when another holder has it, or the file cannot be made.
    bool tryLock();
    void unlock();
    bool isLocked() const { return bool(m_descriptor); }

private:
    QString m_path;
    UniqueFd m_descriptor;
};

// One running program per user. The first process holds a lock file in a private folder and listens
// on a local socket beside it; a later process hands its arguments over that socket and leaves. Both
// ends refuse a peer running as another user, and the folder must be ours and closed to others, since
// whoever can write into it could pose as the running program.
//
// The listening side must stay reachable whatever a local process does to it: each connection has a
// short deadline to deliver its message, a process may hold only a few connections at once and the
// server only a few in all (the oldest of the busiest process gives way to a newcomer), so a flood can
// neither exhaust the program's descriptors nor keep a later start out; and should the server stop
// listening, or its socket file disappear, it listens again.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    // Room for every argument a process can be given (the system's limit for arguments and
    // environment together is 2 MiB with the usual stack size).
    static constexpr int maximumMessageBytes = 4 * 1024 * 1024;
    // After a message: the running program's receipt of it whole, then the later start's word to act.
    static constexpr char receiptByte = '\x06';
    static constexpr char goAheadByte = '\x11';

    enum class FolderCheck { ok, notADirectory, wrongOwner, wrongMode, cannotCreate };
    // Creates the folder with mode 0700 (and any missing parent, also 0700), or checks an existing
    // one: a directory (not a link), owned by this user, with no access for group or others.
    static FolderCheck prepareFolder(const QString &path);
    // Where the folder may be: the session's runtime folder, the temporary folder, this user's cache.
    struct Places {
        QString runtime;    // XDG_RUNTIME_DIR; may be empty
        QString temporary;  // TMPDIR, else /tmp
        QString cache;      // XDG_CACHE_HOME, else ~/.cache
        static Places fromEnvironment();
    };
    // Whether a runtime folder may be used at all: this user's, and closed to others' writing. One left
    // from another login (su without "-" keeps the other user's) would be written into and its owner
    // locked out.
    static bool isUsableRuntimeFolder(const QString &path);
    // "<runtime>/quillnest" when the runtime folder is usable.
    // Otherwise a folder with an unpredictable name in the temporary folder, made once and found again
    // through a file in this user's cache, so that nobody can plant it in advance; a later start that
    // finds it gone or taken makes another. When the cache cannot serve, the cache's own folder, whose
    // check then says why the start cannot go on.
    static QString standardFolder(const Places &places);
    static QString standardFolder() { return standardFolder(Places::fromEnvironment()); }

    // Arguments as one message; arguments that would push it past the size cap are left out, and
    // `complete`, when given, says whether any were.
    static QByteArray encode(const QStringList &arguments, bool *complete = nullptr);
    // Why a socket cannot have this path (it is longer than a socket address holds), naming it.
    static std::optional<QString> socketPathProblem(const QString &path);
    // Nothing for a message that is malformed or too large.
    static std::optional<QStringList> decode(const QByteArray &message);

    explicit SingleInstance(QString folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // `secondary`: the running program has the arguments and acts on them. `undelivered`: a running
    // program was found but it does not have them and never acts on them. `interrupted`: the
    // interruption descriptor became readable while the start waited; nothing was delivered either.
    // `failed`: the folder is unsafe or no running program could be reached.
    enum class Role { primary, secondary, undelivered, interrupted, failed };
    // Elects this process, or hands `arguments` to the process already running. The hand-over has two
    // steps: the running program says it has the whole message, and only then this start tells it to
    // act, which it does on that word alone. A start that gives up, or is ended, before it gave the word
    // leaves nothing to act on, however late the running program reads the message. error() says why
    // a start was not delivered or failed.
    Role start(const QStringList &arguments, int timeoutMs = 3000);
    // start()'s first try for the lock in `folder`, made on a thread of its own: writing the lock file
    // through to the disk overlaps what the caller does meanwhile (connecting to the display). Nothing
    // is locked in a folder that start() would refuse. Given to the instance of that folder before its
    // start(); a try never given lets go of what it took.
    class FirstTry {
        friend class SingleInstance;
        QString folder;
        std::unique_ptr<InstanceLock> lock;
        std::future<bool> locked;  // ends before the lock goes
    };
    static FirstTry tryAhead(const QString &folder);
    void takeFirstTry(FirstTry firstTry);
    // A descriptor that becomes readable when the start must give up at once (a signal's self-pipe);
    // nothing is read from it. Before start().
    void setInterruption(int descriptor) { m_interruption = descriptor; }
    QString error() const { return m_error; }
    // A primary that will not run after all stops listening and lets go of its folder: later starts
    // find nobody here instead of handing their arguments to a program that never acts on them.
    void resign();
    QString socketPath() const;

    struct ServerLimits {
        int connectionsPerProcess = 4;
        int connections = 32;
        int deadlineMs = 2000;
        int watchIntervalMs = 1000;  // how often the server checks that it still listens
    };
    // Before start().
    void setServerLimits(const ServerLimits &limits) { m_limits = limits; }
    // How long a later start waits for the running program to read its whole message and confirm its
    // receipt: long enough for a program busy or stopped for a moment. Before start().
    void setHandOverWait(int milliseconds) { m_handOverWaitMs = milliseconds; }
    static constexpr int defaultHandOverWaitMs = 8000;
    // Connections the server holds open now.
    int openConnectionCount() const { return int(m_open.size()); }

signals:
    // In the first process, for each later start. The arguments are the user's; they are not logged.
    void argumentsReceived(const QStringList &arguments);

private:
    // The server is a plain socket watched by the event loop: the start path then needs no network
    // library loaded for it.
    struct Connection {
        quint64 id = 0;  // never reused, so that a late timer or notice finds no other connection
        UniqueFd descriptor;
        std::unique_ptr<QSocketNotifier> notifier;
        qint64 processID = 0;
        QByteArray buffer;
        std::optional<QStringList> received;  // the whole message, once its receipt was sent
    };
    enum class HandOver { taken, closed, unanswered, interrupted };
    HandOver handOver(int socket, qint64 peerProcessID, const QByteArray &message);
    enum class Wait { ready, interrupted, timedOut };
    Wait waitFor(int socket, short events, qint64 milliseconds) const;
    void giveUp(quint64 id, bool mayAct);
    bool listen();
    void stopListening();
    void keepListening();
    void acceptConnection();
    void admit(UniqueFd descriptor, qint64 processID);
    void receive(quint64 id);
    void finish(quint64 id);
    std::list<Connection>::iterator connectionOf(quint64 id);

    QString m_folder;
    QString m_error;
    ServerLimits m_limits;
    int m_handOverWaitMs = defaultHandOverWaitMs;
    int m_interruption = -1;
    std::unique_ptr<InstanceLock> m_lock;
    std::future<bool> m_lockedAhead;  // ends before the lock goes
    UniqueFd m_server;
    std::unique_ptr<QSocketNotifier> m_serverNotifier;
    quint64 m_nextConnectionID = 1;
    std::unique_ptr<QTimer> m_watch;
    std::optional<std::pair<quint64, quint64>> m_socketFile;  // device and inode of the socket we made
    std::list<Connection> m_open;                            // oldest first
};

// The user id of the process at the other end of a connected local socket, if the system tells.
std::optional<unsigned> peerUserID(qintptr socketDescriptor);

struct PeerCredentials {
    unsigned userID = 0;
    qint64 processID = 0;
};
// Who is at the other end of a connected local socket, if the system tells.
std::optional<PeerCredentials> peerCredentials(qintptr socketDescriptor);

}  // namespace Inkbay
