#pragma once

#include "Inkbay/Platform/LibraryLock.h"
#include "Inkbay/Platform/UserDefaults.h"

#include <QString>

namespace Inkbay::StartNotices {

// What the program tells the user about its start, as a dialog would show it.
struct Notice {
    QString message;
    QString informative;
    friend bool operator==(const Notice &, const Notice &) = default;
};

// The program cannot start; `reason` says why.
Notice refusal(const QString &reason);

// The start found the program running but could not hand it the arguments; `reason` says why.
Notice notDelivered(const QString &reason);

// Another program holds the library in `folder`, and this start could not reach it.
Notice libraryInUse(const QString &folder, const LibraryLock::Holder &holder, const QString &thisHost);

// The settings file could not be used, so the program runs with its default settings.
Notice settingsReset(const UserDefaults::LoadProblem &problem);

// Whether a refusal is also shown as a dialog: only where someone can see one. A program started from
// the desktop has no terminal, so stderr alone would leave the user with nothing; the offscreen and
// minimal platforms have no screen, and a dialog there would wait for ever.
bool showsDialog(const QString &platformName);

}  // namespace Inkbay::StartNotices
