#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace Inkbay {

// The one program that works on a library holds this lock on a file in the library folder for as long
// as it runs. It is a lock of the system's (fcntl), so the kernel lets it go when the program ends,
// however it ends, and it holds over a network file system too. Programs on one library never meet
// otherwise: they may run in different sessions, with different runtime folders or none.
//
// The holder keeps its process id and host name in the file, so that a program that finds the lock
// taken can say which program holds the library.
class LibraryLock final {
public:
    static inline const QString fileName = QStringLiteral("library.lock");

    struct Holder {
        qint64 processID = 0;  // 0 when the holder has not said
        QString host;          // empty when the holder has not said
    };
    struct Outcome {
        std::unique_ptr<LibraryLock> lock;  // this program holds the library
        std::optional<Holder> holder;       // another program holds it
        QString error;                      // neither: why no lock could be taken
    };
    // Takes the lock in `folder`, made when missing (with OwnedPaths' rules). Nothing else is written.
    static Outcome take(const QString &folder);

    ~LibraryLock();
    LibraryLock(const LibraryLock &) = delete;
    LibraryLock &operator=(const LibraryLock &) = delete;

    QString path() const { return m_path; }

private:
    LibraryLock(int descriptor, QString path) : m_descriptor(descriptor), m_path(std::move(path)) {}
    int m_descriptor = -1;
    QString m_path;
};

}  // namespace Inkbay
