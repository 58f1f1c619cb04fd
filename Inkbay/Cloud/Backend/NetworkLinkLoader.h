#pragma once

#include "Inkbay/Cloud/Backend/NetworkLink.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace Inkbay::NetworkLinkLoader {

// The module's file name.
inline constexpr char moduleFileName[] = "quillnest-network.so";

// Where the module is looked for, in this order, for a program in `programFolder`: beside it (the build
// tree, or a program unpacked in one folder), then where the installation puts it relative to the
// program. `buildFolder` (the build tree's module folder) only for a program inside `buildRoot`: tests
// run from the build tree, and an installed program never looks into a folder someone else may make.
QStringList folders(const QString &programFolder, const QString &installedRelative, const QString &buildRoot, const QString &buildFolder);

// The module's entry from the first of `folders` whose module loads and has it; else none, and why.
struct Found {
    NetworkLinkMaker maker = nullptr;
    QString why;
};
Found find(const QStringList &folders);

// A new link, from the module loaded the first time it is asked for (and kept for the process's
// life); none when the module cannot be found or loaded, with `why` saying so.
std::unique_ptr<NetworkLink> make(QString *why = nullptr);

}  // namespace Inkbay::NetworkLinkLoader
