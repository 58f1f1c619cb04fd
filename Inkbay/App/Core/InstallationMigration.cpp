#include "Inkbay/App/Core/InstallationMigration.h"

#include "Inkbay/Platform/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace Inkbay::InstallationMigration {

namespace {

const QString fileErrorDomain = QStringLiteral("Quillnest.File");

[[noreturn]] void fail(const QString &path, const QString &reason)
{
    throw Error(fileErrorDomain, 512, QStringLiteral("“%1” could not be copied: %2").arg(QFileInfo(path).fileName(), reason));
}

void copyFile(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.copy(to))
        fail(from, source.errorString());
}

void copyFolder(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        fail(from, QStringLiteral("the folder could not be created."));
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            continue;
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir())
            copyFolder(entry.filePath(), target);
        else if (entry.isFile())
            copyFile(entry.filePath(), target);
    }
}

bool isMigratedKey(const QString &key)
{
    return key.startsWith(QStringLiteral("Inkbay")) || key == QStringLiteral("NSWindow Frame InkbayPanel") ||
           key == QStringLiteral("NSWindow Frame InkbaySettings");
}

}  // namespace

void copyLibraryIfNeeded(const QString &from, const QString &to)
{
    const QString olderFile = QDir(from).filePath(libraryFileName);
    const QString currentFile = QDir(to).filePath(libraryFileName);
    if (!QFileInfo(olderFile).isFile() || QFileInfo::exists(currentFile))
        return;
    if (QFileInfo(to).isDir()) {
        copyFile(olderFile, currentFile);
        return;
    }
    copyFolder(from, to);
}

void copyPreferencesIfNeeded(const UserDefaults &older, UserDefaults &target)
{
    using T = UserDefaults::Type;
    for (const QString &key : older.keys()) {
        if (!isMigratedKey(key) || target.contains(key))
            continue;
        const auto type = older.typeOf(key);
        if (!type)
            continue;
        switch (*type) {
        case T::Bool:
            target.setBool(key, *older.boolValue(key));
            break;
        case T::Integer:
            target.setInteger(key, *older.integerValue(key));
            break;
        case T::Double:
            target.setDouble(key, *older.doubleValue(key));
            break;
        case T::String:
            target.setString(key, *older.stringValue(key));
            break;
        case T::Data:
            target.setData(key, *older.dataValue(key));
            break;
        case T::Date:
            target.setDate(key, *older.dateValue(key));
            break;
        }
    }
}

void migrateIfNeeded(UserDefaults &defaults, std::optional<QString> dataFolder, std::optional<QString> olderDefaults)
{
    const QString folder = dataFolder ? *dataFolder : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    copyLibraryIfNeeded(QDir(folder).filePath(olderFolderName), QDir(folder).filePath(currentFolderName));
    const QString olderFile = olderDefaults ? *olderDefaults : UserDefaults::defaultFilePath(olderDomain);
    if (!QFileInfo::exists(olderFile))
        return;
    const UserDefaults older(olderFile);
    copyPreferencesIfNeeded(older, defaults);
}

}  // namespace Inkbay::InstallationMigration
