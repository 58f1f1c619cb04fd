#pragma once

#include "Inkbay/Platform/UserDefaults.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace Inkbay {

// Brings an older installation's notes and settings over: the library folder "Inkbay" beside the
// current "Quillnest" folder, and the settings of the domain "com.local.inkbay". It only ever adds what
// the current installation lacks: nothing existing is overwritten, nothing of the older installation
// is changed, and running it again copies nothing.
namespace InstallationMigration {

inline const QString olderFolderName = QStringLiteral("Inkbay");
inline const QString currentFolderName = QStringLiteral("Quillnest");
inline const QString olderDomain = QStringLiteral("com.local.inkbay");
inline const QString libraryFileName = QStringLiteral("library.json");

// `dataFolder` holds both library folders (the user's data folder when empty); `olderDefaults` is the
// older domain's file (its standard file when empty). Throws the error of a failed library copy, in
// which case no setting is copied. Returns what was left behind and why: an older settings file that
// could not be read (none of it is copied, and it is left as it is), and each setting skipped.
QStringList migrateIfNeeded(UserDefaults &defaults, std::optional<QString> dataFolder = std::nullopt,
                            std::optional<QString> olderDefaults = std::nullopt);

// Copies nothing when the older folder has no library file or the current one has one; only the
// library file when the current folder exists; otherwise the whole older folder. Links are not
// followed: only regular files and folders are copied.
void copyLibraryIfNeeded(const QString &from, const QString &to);

// Keys beginning with "Inkbay" and the two window-frame keys, each with its type, where `target` has
// no value yet. A value that does not hold what its entry declares is skipped, never made up; the
// result names each skipped key and why.
QStringList copyPreferencesIfNeeded(const UserDefaults &older, UserDefaults &target);

}  // namespace InstallationMigration

}  // namespace Inkbay
