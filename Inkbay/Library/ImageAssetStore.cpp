#include "Inkbay/Library/ImageAssetStore.h"

#include "Inkbay/Platform/Bytes.h"
#include "Inkbay/Platform/OwnedPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Inkbay {

namespace {
QByteArray encodedPath(const QString &path) { return QFile::encodeName(path); }

// Closes a descriptor on every path.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The whole content of an open file of `size` bytes. A file that reads back longer or shorter than its
// size gives nothing, with the reason in `readError` (EIO when only the length is wrong). One byte more
// than the size is asked for, so a file longer than it says fills it; a short read of a regular file is
// its end, so a file read whole takes one read.
std::optional<QByteArray> readWhole(int fd, qsizetype size, int &readError)
{
    QByteArray bytes(size + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const qsizetype wanted = bytes.size() - filled;
        const ssize_t count = ::read(fd, bytes.data() + filled, size_t(wanted));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            readError = errno;
            return std::nullopt;
        }
        filled += count;
        if (count == 0 || (count < wanted && filled == size))
            break;
    }
    if (filled != size) {
        readError = EIO;
        return std::nullopt;
    }
    bytes.truncate(size);
    return bytes;
}

// The bytes of the regular file at `path` (relative to the folder handle, or AT_FDCWD): one open, one
// fstat and reads straight into the result. Nothing when it is not a regular file, or when it cannot be
// opened, with the reason in `openError`. A file that reads back longer or shorter than its size is
// thrown as a read failure, naming the file by `shownPath()` (made only then: a load reads every image).
template <typename ShownPath>
std::optional<QByteArray> readRegularFile(int folder, const char *path, ShownPath &&shownPath, int &openError)
{
    openError = 0;
    Descriptor file;
    // Non-blocking, so that a FIFO under an asset name cannot hang the caller; regular files ignore it.
    file.fd = ::openat(folder, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0) {
        openError = errno ? errno : EIO;
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        const int reason = errno;
        throw FileSystemError(QStringLiteral("read"), shownPath(), reason);
    }
    if (!S_ISREG(info.st_mode))
        return std::nullopt;
    int readError = 0;
    std::optional<QByteArray> bytes = readWhole(file.fd, qsizetype(info.st_size), readError);
    if (!bytes)
        throw FileSystemError(QStringLiteral("read"), shownPath(), readError);
    return bytes;
}

void writeAll(int fd, const QByteArray &bytes, const QString &path)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw FileSystemError(QStringLiteral("write"), path, errno);
        }
        data += written;
        left -= written;
    }
}
}  // namespace

FileSystemError::FileSystemError(const QString &operation, const QString &path, int errorNumber)
    : Error(errorDomain, errorNumber,
            QStringLiteral("Could not %1 “%2”: %3").arg(operation, path, QString::fromLocal8Bit(std::strerror(errorNumber))))
{
}

ImageAssetStore::ImageAssetStore(QString folderPath) : m_folder(std::move(folderPath)) {}

QString ImageAssetStore::pathOf(const QString &name) const
{
    return m_folder + QLatin1Char('/') + name;
}

QString ImageAssetStore::nameOf(const QByteArray &bytes)
{
    return sha256Hex(bytes);
}

bool ImageAssetStore::isAssetName(const QString &name)
{
    if (name.size() != 64)
        return false;
    for (const QChar c : name) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

void ImageAssetStore::ensureFolder() const
{
    if (QDir(m_folder).exists())
        return;
    // Made private to the user, and checked again once made, as the library's own folder is.
    try {
        OwnedPaths::makeWritableFolder(m_folder);
    } catch (const Error &refused) {
        throw FileSystemError(QStringLiteral("create the folder"), m_folder, refused.code() ? refused.code() : EIO);
    }
}

namespace {
std::atomic<quint64> flushes{0};

// Past this many files one flush of the whole file system is cheaper than a flush per file.
constexpr size_t flushEachFileLimit = 8;

void flushFile(const QString &path)
{
    ++flushes;
    ImageAssetStore::flushToDisk(path);
}
}  // namespace

void ImageAssetStore::flushToDisk(const QString &path)
{
    Descriptor file;
    file.fd = ::open(encodedPath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0 || ::fsync(file.fd) != 0)
        throw FileSystemError(QStringLiteral("flush"), path, errno);
}

quint64 ImageAssetStore::flushCount() { return flushes.load(); }

bool ImageAssetStore::store(const QString &name, const QByteArray &bytes) const
{
    Batch batch(*this);
    if (!batch.add(name, bytes))
        return false;
    batch.commit();
    return true;
}

ImageAssetStore::Batch::Batch(const ImageAssetStore &store) : m_store(store) {}

ImageAssetStore::Batch::~Batch()
{
    for (const File &file : m_files)
        ::unlink(encodedPath(file.temporaryPath).constData());
}

bool ImageAssetStore::Batch::add(const QString &name, const QByteArray &bytes)
{
    if (m_names.contains(name) || m_store.contains(name))
        return false;
    // A hidden temporary name beside the target: the rename stays in one file system and a file left
    // by a crash is removed by the next clean-up of the folder.
    const QString temporaryPath = m_store.pathOf(QStringLiteral(".") + name + QStringLiteral(".")
                                                 + QUuid::createUuid().toString(QUuid::Id128));
    Descriptor file;
    file.fd = ::open(encodedPath(temporaryPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file.fd < 0)
        throw FileSystemError(QStringLiteral("create"), temporaryPath, errno);
    try {
        writeAll(file.fd, bytes, temporaryPath);
    } catch (...) {
        ::unlink(encodedPath(temporaryPath).constData());
        throw;
    }
    m_files.push_back({name, temporaryPath});
    m_names.insert(name);
    return true;
}

void ImageAssetStore::Batch::commit()
{
    if (m_files.empty())
        return;
    // The database commit that will name these files is durable; their bytes must be so before any
    // of them takes its name.
    if (m_files.size() <= flushEachFileLimit) {
        for (const File &file : m_files)
            flushFile(file.temporaryPath);
    } else {
        Descriptor folder;
        folder.fd = ::open(encodedPath(m_store.folderPath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ++flushes;
        if (folder.fd < 0 || ::syncfs(folder.fd) != 0)
            throw FileSystemError(QStringLiteral("flush"), m_store.folderPath(), errno);
    }
    while (!m_files.empty()) {
        const File &file = m_files.back();
        if (::rename(encodedPath(file.temporaryPath).constData(), encodedPath(m_store.pathOf(file.name)).constData()) != 0)
            throw FileSystemError(QStringLiteral("move into place"), m_store.pathOf(file.name), errno);
        m_files.pop_back();
    }
    m_names.clear();
    // One flush makes every new name durable.
    m_store.syncFolder();
}

void ImageAssetStore::syncFolder() const
{
    flushFile(m_folder);
}

bool ImageAssetStore::contains(const QString &name) const
{
    struct stat info {};
    return ::stat(encodedPath(pathOf(name)).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

QByteArray ImageAssetStore::read(const QString &name) const
{
    if (std::optional<QByteArray> bytes = readIfPresent(name))
        return std::move(*bytes);
    throw FileSystemError(QStringLiteral("open"), pathOf(name), ENOENT);
}

std::optional<QByteArray> ImageAssetStore::readIfPresent(const QString &name) const
{
    const QString path = pathOf(name);
    int openError = 0;
    std::optional<QByteArray> bytes = readRegularFile(AT_FDCWD, encodedPath(path).constData(), [&] { return path; }, openError);
    if (openError && contains(name))
        throw FileSystemError(QStringLiteral("open"), path, openError);
    return bytes;
}

ImageAssetStore::Reader::Reader(const ImageAssetStore &store) : m_store(store)
{
    // A folder that cannot be opened leaves every read to find no file, as the store itself would.
    m_folder = ::open(encodedPath(store.folderPath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

ImageAssetStore::Reader::~Reader()
{
    if (m_folder >= 0)
        ::close(m_folder);
}

std::optional<QByteArray> ImageAssetStore::Reader::readIfPresent(const QString &name) const
{
    // Only a plain file name is looked up beside the folder's handle: anything else goes the long way.
    if (m_folder < 0 || name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".")
        || name == QLatin1String(".."))
        return m_store.readIfPresent(name);
    int openError = 0;
    std::optional<QByteArray> bytes =
        readRegularFile(m_folder, encodedPath(name).constData(), [&] { return m_store.pathOf(name); }, openError);
    if (openError && m_store.contains(name))
        throw FileSystemError(QStringLiteral("open"), m_store.pathOf(name), openError);
    return bytes;
}

std::optional<qint64> ImageAssetStore::fileSize(const QString &name) const
{
    struct stat info {};
    if (::stat(encodedPath(pathOf(name)).constData(), &info) != 0)
        return std::nullopt;
    return qint64(info.st_size);
}

qint64 ImageAssetStore::totalSize() const
{
    return measure(-1, nullptr);
}

qint64 ImageAssetStore::totalSizeReading(qint64 readLimit, QHash<QString, QByteArray> &files) const
{
    return measure(readLimit, &files);
}

qint64 ImageAssetStore::measure(qint64 readLimit, QHash<QString, QByteArray> *files) const
{
    DIR *dir = ::opendir(encodedPath(m_folder).constData());
    if (!dir)
        return 0;
    const int dirFd = ::dirfd(dir);
    qint64 total = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        if (files && entry->d_type == DT_REG) {
            const QString name = QString::fromLatin1(entry->d_name);
            if (isAssetName(name)) {
                // No link is followed: the entry must still be the file it was when listed.
                Descriptor file;
                file.fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
                struct stat info {};
                if (file.fd >= 0 && ::fstat(file.fd, &info) == 0) {
                    total += qint64(info.st_size);
                    int readError = 0;
                    if (S_ISREG(info.st_mode) && total <= readLimit) {
                        if (std::optional<QByteArray> bytes = readWhole(file.fd, qsizetype(info.st_size), readError))
                            files->insert(name, std::move(*bytes));
                    }
                    continue;
                }
            }
        }
        struct stat info {};
        if (::fstatat(dirFd, entry->d_name, &info, 0) == 0)
            total += qint64(info.st_size);
    }
    ::closedir(dir);
    return total;
}

bool ImageAssetStore::isTemporaryName(const QString &name)
{
    // "." + an asset name + "." + 32 hexadecimal digits, as Batch::add names them.
    constexpr qsizetype length = 1 + 64 + 1 + 32;
    if (name.size() != length || name[0] != u'.' || name[65] != u'.' || !isAssetName(name.mid(1, 64)))
        return false;
    for (qsizetype i = 66; i < length; ++i) {
        const QChar c = name[i];
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

namespace {
// Whether the file open as `fd` is one the store wrote under the address `name`: a regular file with
// this one name whose bytes hash to the address. Read in pieces, so that no file's size holds up the
// clean-up or its memory; a file larger than any the store writes, one that cannot be read whole, and
// one that changes while it is read are not known to be the store's.
bool holdsItsAddress(int fd, const struct stat &info, const QString &address)
{
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_size > ImageAssetStore::largestJudgedBytes)
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char piece[1 << 16];
    qint64 total = 0;
    while (true) {
        const ssize_t count = ::read(fd, piece, sizeof piece);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            break;
        total += count;
        if (total > info.st_size)
            return false;
        hash.addData(QByteArrayView(piece, count));
    }
    struct stat after {};
    if (total != info.st_size || ::fstat(fd, &after) != 0 || after.st_size != info.st_size || after.st_mtim.tv_sec != info.st_mtim.tv_sec
        || after.st_mtim.tv_nsec != info.st_mtim.tv_nsec)
        return false;
    return QString::fromLatin1(hash.result().toHex()) == address;
}
}  // namespace

ImageAssetStore::Sweep ImageAssetStore::removeUnreferenced(const QSet<QString> &keep) const
{
    Sweep sweep;
    // The folder itself is not followed if it became a link since it was resolved.
    const int folder = ::open(encodedPath(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return sweep;
    DIR *dir = ::fdopendir(folder);
    if (!dir) {
        ::close(folder);
        return sweep;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const char *native = entry->d_name;
        const QString name = QFile::decodeName(native);
        // Only what the store itself writes: files named by their content and its own temporaries.
        // Anything else in the folder was put there by someone else and is theirs.
        const bool temporary = isTemporaryName(name);
        if (!(isAssetName(name) && !keep.contains(name)) && !temporary)
            continue;
        // lstat: a link is judged as itself, never by what it points to.
        struct stat listed {};
        if (::fstatat(folder, native, &listed, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(listed.st_mode))
            continue;
        // A name shaped like an address says nothing about who wrote the file: the bytes must be that
        // address, and the file must have no other name that someone keeps it under.
        Descriptor file;
        file.fd = ::openat(folder, native, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        if (file.fd < 0) {
            // Unreadable: nothing says whose it is.
            sweep.kept.append(name);
            continue;
        }
        struct stat opened {};
        if (::fstat(file.fd, &opened) != 0 || opened.st_ino != listed.st_ino || opened.st_dev != listed.st_dev)
            continue;
        if (!holdsItsAddress(file.fd, opened, temporary ? name.mid(1, 64) : name)) {
            sweep.kept.append(name);
            continue;
        }
        // Still the file that was judged: not replaced under its name meanwhile.
        struct stat now {};
        if (::fstatat(folder, native, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != opened.st_ino || now.st_dev != opened.st_dev)
            continue;
        if (::unlinkat(folder, native, 0) == 0)
            sweep.removed.append(name);
    }
    ::closedir(dir);
    return sweep;
}

}  // namespace Inkbay
