/*
 * Finds the network module, loads it and makes links from it. The folders function lists the
 * candidate places, find tries them in order until one yields the entry function, and make does
 * this search once per process and then calls the entry for each new link.
 */
#include "Inkbay/Cloud/Backend/NetworkLinkLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <mutex>

namespace Inkbay::NetworkLinkLoader {

QStringList folders(const QString &programFolder, const QString &installedRelative, const QString &buildRoot, const QString &buildFolder)
{
    QStringList found;
    if (programFolder.isEmpty())
        return found;
    const QString program = QDir::cleanPath(programFolder);
    found.append(program);
    if (!installedRelative.isEmpty())
        found.append(QDir::cleanPath(QDir(program).filePath(installedRelative)));
    const QString root = QDir::cleanPath(buildRoot);
    // The added slash keeps a sibling out: with the root "/src/build", a program in
    // "/src/build-old" does not match. The raw buildRoot is tested for emptiness because an empty
    // root would leave just "/" as the prefix, which matches every absolute path.
    if (!buildRoot.isEmpty() && !buildFolder.isEmpty() && (program == root || program.startsWith(root + QLatin1Char('/'))))
        found.append(QDir::cleanPath(buildFolder));
    found.removeDuplicates();
    return found;
}

Found find(const QStringList &places)
{
    Found found;
    // Collects reasons only for modules that exist but cannot be used; a folder without the file
    // is skipped silently.
    QStringList tried;
    for (const QString &folder : places) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(moduleFileName));
        if (!QFileInfo(path).isFile())
            continue;
        // Never unloaded: links and their replies may outlive any one owner.
        QLibrary library(path);
        if (!library.load()) {
            tried.append(library.errorString());
            continue;
        }
        // The pointer stays valid after the local QLibrary is gone, because its destructor does
        // not unload the library.
        if (const auto maker = reinterpret_cast<NetworkLinkMaker>(library.resolve(networkLinkEntry))) {
            found.maker = maker;
            return found;
        }
        tried.append(QStringLiteral("%1 has no %2").arg(path, QLatin1String(networkLinkEntry)));
    }
    found.why = tried.isEmpty() ? QStringLiteral("%1 was not found in %2").arg(QLatin1String(moduleFileName), places.join(QStringLiteral(", ")))
                                : tried.join(QStringLiteral("; "));
    return found;
}

std::unique_ptr<NetworkLink> make(QString *why)
{
    // A failed search is remembered too, so a module installed later is picked up only by a new
    // process. Concurrent first callers wait until the search is done.
    static std::once_flag once;
    static Found loaded;
    std::call_once(once, [] {
        loaded = find(folders(QCoreApplication::applicationDirPath(), QStringLiteral(QUILLNEST_NETWORK_MODULE_FROM_PROGRAM),
                              QStringLiteral(QUILLNEST_BUILD_ROOT), QStringLiteral(QUILLNEST_NETWORK_MODULE_BUILD_FOLDER)));
    });
    if (!loaded.maker) {
        if (why)
            *why = loaded.why;
        return nullptr;
    }
    return std::unique_ptr<NetworkLink>(loaded.maker());
}

}  // namespace Inkbay::NetworkLinkLoader
