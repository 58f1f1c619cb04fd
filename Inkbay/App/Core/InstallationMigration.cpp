/*
 * Copies an older library folder and then selected settings into the current installation.
 * migrateIfNeeded resolves the paths, runs copyLibraryIfNeeded first, and reads the older settings
 * only if that did not throw. Failures in the library copy become one kind of error naming the
 * source file or folder, while problems with settings are collected as sentences and returned.
 */
#include "Inkbay/App/Core/InstallationMigration.h"

#include "Inkbay/Library/SettingKeys.h"
#include "Inkbay/Platform/Error.h"
#include "Inkbay/Platform/OwnedPaths.h"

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

// QFile::copy refuses to replace an existing file, so a target that is already there ends in
// fail() and is not overwritten.
void copyFile(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.copy(to))
        fail(from, source.errorString());
}

// The folder copied into, made as the program makes its folders: never through a path that another
// user could have planted on.
QString madeFolder(const QString &from, const QString &to)
{
    // The refusal is thrown again through fail(), so the user reads the name of the folder being
    // copied along with the reason.
    try {
        return OwnedPaths::makeWritableFolder(to);
    } catch (const Error &refused) {
        fail(from, refused.description());
    }
}

// Makes the target folder before its contents and calls itself for each subfolder. The first
// failure throws and ends the whole copy.
void copyFolder(const QString &from, const QString &given)
{
    const QString to = madeFolder(from, given);
    // Hidden brings in dot files. NoDotAndDotDot is essential: with "." in the list the recursion
    // would never end.
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // Must come before the tests below, because isDir() and isFile() look through a link at
        // what it points to.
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
    return key.startsWith(QStringLiteral("Inkbay")) || key == SettingKeys::panelFrame || key == SettingKeys::settingsFrame;
}

}  // namespace

void copyLibraryIfNeeded(const QString &from, const QString &to)
{
    const QString olderFile = QDir(from).filePath(libraryFileName);
    const QString currentFile = QDir(to).filePath(libraryFileName);
    // An existing current library file ends the copy here, which is what makes a second run
    // harmless.
    if (!QFileInfo(olderFile).isFile() || QFileInfo::exists(currentFile))
        return;
    // The folder is already in use, so only the missing library file is added and its other
    // contents stay untouched.
    if (QFileInfo(to).isDir()) {
        QString judged;
        try {
            // The copy goes to the path this check returns, not to the one passed in.
            judged = OwnedPaths::writableFile(currentFile);
        } catch (const Error &refused) {
            fail(olderFile, refused.description());
        }
        copyFile(olderFile, judged);
        return;
    }
    copyFolder(from, to);
}

QStringList copyPreferencesIfNeeded(const UserDefaults &older, UserDefaults &target)
{
    using T = UserDefaults::Type;
    QStringList skipped;
    for (const QString &key : older.keys()) {
        // A key the target already holds keeps its value and is not reported as skipped.
        if (!isMigratedKey(key) || target.contains(key))
            continue;
        const auto type = older.typeOf(key);
        if (!type)
            continue;
        // Each value is copied only through the reader of its declared type, and only when that
        // reader finds such a value.
        bool copied = false;
        // Pairs the optional result of a typed reader with the setter of the same type. An empty
        // optional stores nothing and leaves `copied` false, which leads to the message below.
        const auto copy = [&](const auto &value, auto store) {
            if (value) {
                (target.*store)(key, *value);
                copied = true;
            }
        };
        switch (*type) {
        case T::Bool: copy(older.boolValue(key), &UserDefaults::setBool); break;
        case T::Integer: copy(older.integerValue(key), &UserDefaults::setInteger); break;
        case T::Double: copy(older.doubleValue(key), &UserDefaults::setDouble); break;
        case T::String: copy(older.stringValue(key), &UserDefaults::setString); break;
        case T::Data: copy(older.dataValue(key), &UserDefaults::setData); break;
        case T::Date: copy(older.dateValue(key), &UserDefaults::setDate); break;
        }
        if (!copied)
            skipped.append(QStringLiteral("The older setting “%1” does not hold the kind of value it declares; it was not copied.").arg(key));
    }
    return skipped;
}

QStringList migrateIfNeeded(UserDefaults &defaults, std::optional<QString> dataFolder, std::optional<QString> olderDefaults)
{
    const QString folder = dataFolder ? *dataFolder : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    copyLibraryIfNeeded(QDir(folder).filePath(olderFolderName), QDir(folder).filePath(currentFolderName));
    const QString olderFile = olderDefaults ? *olderDefaults : UserDefaults::defaultFilePath(olderDomain);
    // exists() follows links and is false for a dangling one. The link test sends that case on to
    // the loader instead of treating it as no older settings.
    if (!QFileInfo::exists(olderFile) && !QFileInfo(olderFile).isSymLink())
        return {};
    // The older installation is never changed: its file is read as it is, whatever it holds.
    const UserDefaults older(olderFile, UserDefaults::Access::readOnly);
    // Checked before any key is copied, so an unreadable file gives this single message and leaves
    // `defaults` unchanged.
    if (const auto &problem = older.loadProblem())
        return {QStringLiteral("The older settings were not copied: %1").arg(problem->description)};
    return copyPreferencesIfNeeded(older, defaults);
}

}  // namespace Inkbay::InstallationMigration
