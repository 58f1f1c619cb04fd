#include "Inkbay/Platform/OwnedPaths.h"

#include "Inkbay/Platform/BoundedFile.h"
#include "Inkbay/Platform/Error.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <optional>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Inkbay::OwnedPaths {

namespace {

// As the kernel allows before it gives up with ELOOP.
constexpr int maximumLinks = 40;

[[noreturn]] void refuse(int errorNumber, const QString &description)
{
    throw Error(BoundedFile::errorDomain, errorNumber, description);
}

// "“path” <reason>.", and where the path led when that is elsewhere.
QString sentence(const QString &given, const QString &resolved, const QString &reason)
{
    if (given == resolved)
        return QStringLiteral("“%1” %2.").arg(given, reason);
    return QStringLiteral("“%1” %2. It leads to “%3”.").arg(given, reason, resolved);
}

std::optional<struct stat> entryOrMissing(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
        return info;
    const int reason = errno;
    if (reason == ENOENT)
        return std::nullopt;
    refuse(reason, QStringLiteral("“%1” could not be looked at: %2").arg(path, QString::fromLocal8Bit(std::strerror(reason))));
}

bool isOwnOrSystems(uid_t owner)
{
    return owner == ::getuid() || owner == 0;
}

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Checks an existing folder the program writes in.
void requireWritableFolder(const QString &given, const QString &resolved, const struct stat &info)
{
    if (!S_ISDIR(info.st_mode))
        refuse(ENOTDIR, sentence(given, resolved, QStringLiteral("is not a folder")));
    if (info.st_uid != ::getuid())
        refuse(EPERM, sentence(given, resolved, QStringLiteral("belongs to another user")));
    if (info.st_mode & S_IWOTH)
        refuse(EPERM, sentence(given, resolved, QStringLiteral("is a folder every user may write to")));
}

}  // namespace

QString resolve(const QString &path)
{
    if (path.isEmpty())
        refuse(ENOENT, QStringLiteral("An empty path names no file."));
    QStringList pending = (QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path)
                              .split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString resolved;  // "" is the root; otherwise "/a/b", free of links
    int links = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            resolved = resolved.left(std::max<qsizetype>(0, resolved.lastIndexOf(QLatin1Char('/'))));
            continue;
        }
        // Every part is looked at, also below one that does not exist: a ".." after a missing part
        // leads back to folders that do, and what follows it may be a link.
        const QString candidate = resolved + QLatin1Char('/') + part;
        const std::optional<struct stat> info = entryOrMissing(candidate);
        if (!info) {
            resolved = candidate;
            continue;
        }
        if (!S_ISLNK(info->st_mode)) {
            resolved = candidate;
            continue;
        }
        if (!isOwnOrSystems(info->st_uid))
            refuse(EPERM, QStringLiteral("“%1” is a link that belongs to another user.").arg(candidate));
        if (++links > maximumLinks)
            refuse(ELOOP, QStringLiteral("“%1” leads through too many links.").arg(path));
        const QByteArray native = QFile::encodeName(candidate);
        QByteArray target(qsizetype(info->st_size > 0 ? info->st_size : 4096) + 1, Qt::Uninitialized);
        const ssize_t length = ::readlink(native.constData(), target.data(), size_t(target.size()));
        if (length < 0 || length >= target.size()) {
            const int reason = length < 0 ? errno : ENAMETOOLONG;
            refuse(reason, QStringLiteral("“%1” could not be followed: %2").arg(candidate, QString::fromLocal8Bit(std::strerror(reason))));
        }
        target.truncate(length);
        const QString destination = QFile::decodeName(target);
        if (destination.startsWith(QLatin1Char('/')))
            resolved.clear();
        pending = destination.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
    }
    return resolved.isEmpty() ? QStringLiteral("/") : resolved;
}

namespace {
// The path with the links above its last part resolved, and whether that part is itself a link.
std::pair<QString, bool> resolveParent(const QString &path)
{
    const QString given = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    QString trimmed = given;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QString folder = resolve(parentOf(trimmed));
    const QString name = trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {resolve(trimmed), false};
    const QString entry = (folder == QLatin1String("/") ? QString() : folder) + QLatin1Char('/') + name;
    const std::optional<struct stat> info = entryOrMissing(entry);
    return {entry, info && S_ISLNK(info->st_mode)};
}

// Follows a link that is the last part of a path; what it leads to must exist, since whatever the
// program made there would land wherever the link points.
QString followExisting(const QString &link)
{
    const QString target = resolve(link);
    if (!entryOrMissing(target))
        refuse(ENOENT, QStringLiteral("“%1” is a link to “%2”, which does not exist.").arg(link, target));
    return target;
}
}  // namespace

QString writableFolder(const QString &path)
{
    const auto [entry, isLink] = resolveParent(path);
    const QString resolved = isLink ? followExisting(entry) : entry;
    if (const std::optional<struct stat> info = entryOrMissing(resolved))
        requireWritableFolder(path, resolved, *info);
    return resolved;
}

QString makeWritableFolder(const QString &path)
{
    const QString resolved = writableFolder(path);
    // Each missing part is made by this process, so none of them can be a link someone else put there.
    QStringList missing;
    for (QString at = resolved; !entryOrMissing(at); at = parentOf(at))
        missing.prepend(at);
    for (const QString &folder : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
            const int reason = errno;
            refuse(reason, QStringLiteral("“%1” could not be created: %2").arg(folder, QString::fromLocal8Bit(std::strerror(reason))));
        }
    }
    // Made here or by someone quicker: what is there now is checked.
    const std::optional<struct stat> info = entryOrMissing(resolved);
    if (!info)
        refuse(ENOENT, QStringLiteral("“%1” could not be created.").arg(resolved));
    requireWritableFolder(path, resolved, *info);
    return resolved;
}

QString writableFile(const QString &path)
{
    const auto [entry, isLink] = resolveParent(path);
    const QString file = isLink ? followExisting(entry) : entry;
    if (const std::optional<struct stat> info = entryOrMissing(file)) {
        if (!S_ISREG(info->st_mode))
            refuse(EINVAL, sentence(path, file, QStringLiteral("is not a regular file")));
        if (info->st_uid != ::getuid())
            refuse(EPERM, sentence(path, file, QStringLiteral("belongs to another user")));
    }
    // The folder the file ends up in takes the file's journal and its replacements.
    writableFolder(parentOf(file));
    return file;
}

}  // namespace Inkbay::OwnedPaths
