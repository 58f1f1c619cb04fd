#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// A folder reached through a link, either planted by another user or made by the user: the two sides a
// check of our own folders must tell apart.
struct LinkedFolder {
    QString target;
    QString link;
};

// Why this run cannot plant another user's link, or nothing when it can.
inline std::optional<std::string> whyNoOtherUsersLink()
{
    if (::geteuid() != 0)
        return "a link of another user's can only be made by root; this run is not root";
    if (!::getpwnam("nobody"))
        return "the system user nobody is missing";
    return std::nullopt;
}

// Makes dir/target and the link dir/name to it; where theirs, both belong to nobody and the target is
// writable by everyone, as a planted one would be.
inline std::optional<LinkedFolder> linkedFolder(const QTemporaryDir &dir, const QString &name, bool theirs)
{
    const LinkedFolder folder{dir.filePath(QStringLiteral("target")), dir.filePath(name)};
    if (!QDir().mkpath(folder.target) || !QFile::link(folder.target, folder.link))
        return std::nullopt;
    if (theirs) {
        const passwd *nobody = ::getpwnam("nobody");
        const QByteArray target = QFile::encodeName(folder.target), link = QFile::encodeName(folder.link);
        if (!nobody || ::chown(target.constData(), nobody->pw_uid, nobody->pw_gid) != 0 || ::chmod(target.constData(), 0777) != 0
            || ::lchown(link.constData(), nobody->pw_uid, nobody->pw_gid) != 0)
            return std::nullopt;
    }
    return folder;
}
