/*
 * Keeps a per-user folder for short-lived files and hands out paths to finished files in it. An
 * object is built only after the folder on disk has been made or found and then judged by
 * folderProblem(); writing and cleaning judge it again, because other processes can change it in
 * between. The object holds just the path, not an open descriptor. Failures come back as null or
 * an empty optional, with the reason in the error string where the caller passed one.
 */
#include "Inkbay/Platform/PrivateTempFolder.h"

#include "Inkbay/Platform/OwnedPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Inkbay {

namespace {
// Reads errno, so call it straight after the failed system call, before anything else can change
// the value.
QString reason(const char *what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}
}  // namespace

QString PrivateTempFolder::folderProblem(const QString &path)
{
    struct stat info {};
    // lstat() looks at the entry itself; stat() would follow a link, and the link test below could
    // never match.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return reason("lstat");
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("the folder is a symbolic link");
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("not a folder");
    if (info.st_uid != ::getuid())
        return QStringLiteral("the folder belongs to another user");
    // One bit for group or others is enough to fail: 0750 & 077 leaves 050 and is refused, 0700
    // leaves 0 and passes.
    if ((info.st_mode & 077) != 0)
        return QStringLiteral("the folder is open to other users");
    return {};
}

bool PrivateTempFolder::ensureFolder(const QString &path, QString *error)
{
    // The mode is given at creation, so there is no moment when a new folder is open to others. An
    // entry that already exists is no error yet: it goes through the same checks as a new one.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = reason("mkdir");
        return false;
    }
    const QString problem = folderProblem(path);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return false;
    }
    return true;
}

std::shared_ptr<PrivateTempFolder> PrivateTempFolder::open(const QString &parent, const QString &name, QString *error)
{
    // The name must be one plain component; a slash, "." or ".." would lead somewhere other than a
    // direct child of the parent.
    if (parent.isEmpty() || name.isEmpty() || name.contains(u'/') || name == QLatin1String("..") || name == QLatin1String(".")) {
        if (error)
            *error = QStringLiteral("no usable folder name");
        return nullptr;
    }
    const QString path = QDir(parent).filePath(name);
    if (!ensureFolder(path, error))
        return nullptr;
    // std::make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<PrivateTempFolder>(new PrivateTempFolder(path));
}

QString PrivateTempFolder::defaultParent()
{
    return defaultParent(qEnvironmentVariable("XDG_RUNTIME_DIR"), QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
}

QString PrivateTempFolder::defaultParent(const QString &runtime, const QString &cache)
{
    // Judged as every folder of ours: the user's own links followed, what another user could have
    // planted on the way refused (none then: nothing is made through it).
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        try {
            const QString folder = OwnedPaths::writableFolder(runtime);
            if (QFileInfo(folder).isDir())
                return folder;
        } catch (const std::exception &) {
            // Not ours to write in: the cache serves.
        }
    }
    try {
        // An empty result travels on to open(), which refuses an empty parent, so application()
        // then returns null.
        return cache.isEmpty() ? QString() : OwnedPaths::makeWritableFolder(cache);
    } catch (const std::exception &refused) {
        qWarning("No temporary folder of the program's own: %s", refused.what());
        return {};
    }
}

std::shared_ptr<PrivateTempFolder> PrivateTempFolder::application()
{
    static std::shared_ptr<PrivateTempFolder> shared;
    // Judged on each call, so a folder deleted or replaced while the program runs is opened anew.
    if (shared && folderProblem(shared->path()).isEmpty())
        return shared;
    shared = open(defaultParent(), QStringLiteral("inkbay-") + QString::number(::getuid()));
    if (shared && QCoreApplication::instance()) {
        // A weak pointer keeps the quit handler from holding on to a folder object that a later
        // call has replaced.
        const std::weak_ptr<PrivateTempFolder> weak = shared;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [weak] {
            if (const auto folder = weak.lock())
                folder->clean();
        });
    }
    return shared;
}

std::optional<QString> PrivateTempFolder::writeFile(const QString &subfolder, const QString &extension, const QByteArray &bytes,
                                                    QString *error) const
{
    // The folder may have been replaced since it was opened: check it again before every write.
    const QString problem = folderProblem(m_path);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return std::nullopt;
    }
    // Refusing a leading dot covers "." and ".." as well as hidden names.
    if (subfolder.isEmpty() || subfolder.contains(u'/') || subfolder.startsWith(u'.') || extension.contains(u'/')) {
        if (error)
            *error = QStringLiteral("no usable file name");
        return std::nullopt;
    }
    const QString folder = QDir(m_path).filePath(subfolder);
    if (!ensureFolder(folder, error))
        return std::nullopt;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString finalPath = QDir(folder).filePath(extension.isEmpty() ? id : id + u'.' + extension);
    const QString partPath = QDir(folder).filePath(u'.' + id + QStringLiteral(".part"));
    const QByteArray part = QFile::encodeName(partPath);
    // O_EXCL creates a fresh file or fails, so an entry already there is not written to, and mode
    // 0600 applies from the start.
    const int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = reason("open");
        return std::nullopt;
    }
    qsizetype done = 0;
    // write() may take only part of the bytes: if it takes 4096 of 10000, the next round starts at
    // offset 4096. Empty input skips the loop and yields an empty file.
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            break;
        done += wrote;
    }
    // close() runs here only when all bytes were written, since it can still report a write error.
    // The cleanup below closes only after a short write, so the descriptor is closed once on
    // either path.
    const bool complete = done == bytes.size() && ::close(fd) == 0;
    // Both names lie in one folder, so the rename is atomic and the final path shows up only with
    // its whole contents.
    if (!complete || ::rename(part.constData(), QFile::encodeName(finalPath).constData()) != 0) {
        if (error)
            *error = reason("write");
        if (done != bytes.size())
            ::close(fd);
        ::unlink(part.constData());
        return std::nullopt;
    }
    return finalPath;
}

void PrivateTempFolder::clean() const
{
    // Only our own folder is removed, never what a link inside it points to (QDir does not follow them).
    if (folderProblem(m_path).isEmpty())
        QDir(m_path).removeRecursively();
}

}  // namespace Inkbay
