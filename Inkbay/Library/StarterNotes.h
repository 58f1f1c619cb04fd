#pragma once

#include "Inkbay/Library/LibraryTypes.h"
#include "Inkbay/Platform/Identifiers.h"

namespace Inkbay::StarterNotes {

// The welcome note's fixed id, by which the main window recognises it.
QUuid introID();
QUuid shortcutsID();
QString welcomeText();
QString shortcutsText();

// A fresh starter library: one space with the welcome note on top and the shortcuts note below it.
Library library(const Clock &clock = systemClock(), const UuidGenerator &newID = systemUuidGenerator());

}  // namespace Inkbay::StarterNotes
