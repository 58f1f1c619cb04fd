#pragma once

#include <QFile>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Raw connections to the running program's socket, as a hostile local process would make them: no
// message, held open.
namespace InstanceFlood {

// A connection, waiting at most two seconds for room in the server's queue; -1 when none was made.
inline int connectTo(const QString &socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return -1;
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the server has closed its end, without waiting.
inline bool closedByPeer(int fd)
{
    char byte = 0;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// The soft limit of open files raised towards `wanted` as far as the hard limit allows; the new soft limit.
inline rlim_t raiseOpenFileLimit(rlim_t wanted)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur;
}

// Connections held until the end of the scope.
struct Held {
    std::vector<int> fds;
    ~Held()
    {
        for (int fd : fds)
            ::close(fd);
    }
    // Opens up to `count`; stops at the first that cannot be made. How many were made.
    int open(const QString &socketPath, int count)
    {
        for (int i = 0; i < count; ++i) {
            const int fd = connectTo(socketPath);
            if (fd < 0)
                break;
            fds.push_back(fd);
        }
        return int(fds.size());
    }
    int closedByPeerCount() const
    {
        int closed = 0;
        for (int fd : fds)
            closed += closedByPeer(fd) ? 1 : 0;
        return closed;
    }
};

}  // namespace InstanceFlood
