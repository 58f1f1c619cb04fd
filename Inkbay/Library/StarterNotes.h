#pragma once

#include "Inkbay/Library/LibraryTypes.h"
#include "Inkbay/Platform/Identifiers.h"

namespace Inkbay::StarterNotes {

// The welcome note's fixed id, by which the main window recognises it.
QUuid introID();
QUuid shortcutsID();
QString welcomeText();
// `showHideKeys` names the keys that show or hide the program where they are not the default
// combination (a desktop where the program cannot listen for keys of its own).
QString shortcutsText(const std::optional<QString> &showHideKeys = std::nullopt);

// A fresh starter library: one space with the welcome note on top and the shortcuts note below it.
Library library(const Clock &clock = systemClock(), const UuidGenerator &newID = systemUuidGenerator(),
                const std::optional<QString> &showHideKeys = std::nullopt);

}  // namespace Inkbay::StarterNotes
