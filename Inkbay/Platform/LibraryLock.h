#pragma once

#include "Inkbay/Platform/UniqueFd.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct flock;

namespace Inkbay {

// The one program that works on a library holds this lock on a file in the library folder for as long
// as it runs. It is a lock of the system's (fcntl), so the kernel lets it go when the program ends,
// however it ends, and it holds over a network file system too. Programs on one library never meet
// otherwise: they may run in different sessions, with different runtime folders or none.
//
// A file system that keeps no such locks (a network home without its lock service) gets a lock of
// files instead: a file that only one program can bring into being under its name, which names the
// program's host and process and goes when the program ends. One left by a program that was killed is
// taken over only when that program has provably ended: it ran on this host, and no process of its
// id that started when it did runs here.
//
// The holder keeps its process id and host name in the file, so that a program that finds the lock
// taken can say which program holds the library. A lock file that is not a regular file of this user's
// or cannot be used is never worked around: no lock is taken, and the error names the file and why.
class LibraryLock final {
public:
    static inline const QString fileName = QStringLiteral("library.lock");
    // The lock of files, where the file system keeps no locks of the system's.
    static inline const QString heldFileName = QStringLiteral("library.lock.held");
    // Made by the one program that takes over a lock of files left by a program that ended.
    static inline const QString takeOverFileName = QStringLiteral("library.lock.takeover");

    struct Holder {
        qint64 processID = 0;  // 0 when the holder has not said
        QString host;          // empty when the holder has not said
    };
    struct Outcome {
        std::unique_ptr<LibraryLock> lock;  // this program holds the library
        std::optional<Holder> holder;       // another program holds it
        QString error;                      // neither: why no lock could be taken
    };
    // The system's calls the lock is taken through, each as the system has it (-1 with errno set on a
    // failure): tests stand in for file systems that fail them.
    struct Calls {
        std::function<int(const char *path, int flags, unsigned mode)> open;
        std::function<int(int descriptor, int command, struct flock *lock)> lock;  // fcntl
        static Calls system();
    };
    // Takes the lock in `folder`, made when missing (with OwnedPaths' rules). Nothing else is written.
    static Outcome take(const QString &folder, const Calls &calls = Calls::system());

    ~LibraryLock();
    LibraryLock(const LibraryLock &) = delete;
    LibraryLock &operator=(const LibraryLock &) = delete;

    QString path() const { return m_path; }
    // Whether this is the lock of files (the file system keeps no locks of the system's).
    bool isLockOfFiles() const { return !m_descriptor; }

private:
    LibraryLock(UniqueFd descriptor, QString path) : m_descriptor(std::move(descriptor)), m_path(std::move(path)) {}
    LibraryLock(QString path, quint64 device, quint64 inode) : m_path(std::move(path)), m_device(device), m_inode(inode) {}
    UniqueFd m_descriptor;  // the locked file's; none for a lock of files
    QString m_path;
    quint64 m_device = 0;  // the lock of files' own file
    quint64 m_inode = 0;
};

}  // namespace Inkbay
