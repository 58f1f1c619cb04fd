#pragma once

#include "Inkbay/Library/KeyboardShortcutBinding.h"

#include <QString>
#include <QUuid>
#include <array>
#include <optional>

namespace Inkbay::MainWindow {

// When a change of the open note starts the temporary reveal of the header buttons: only a note opened
// from the list (none before, one now); stepping from note to note keeps the buttons as they are.
namespace HeaderControlsNavigation {
bool shouldBeginReveal(const std::optional<QUuid> &from, const std::optional<QUuid> &to);
}

// The reveal's timing and its target.
namespace HeaderReveal {
constexpr int hideDelayMs = 5500;   // the pause before the buttons leave
constexpr int stepMs = 65;          // between one button and the next
constexpr int noteRevealMs = 6000;  // a note opened from the list keeps all buttons out this long
constexpr int buttonCount = 3;

struct Inputs {
    bool tourActive = false;
    bool headerHovered = false;
    bool showOnHover = true;
    bool revealingNoteActions = false;
};
int target(const Inputs &inputs);
}  // namespace HeaderReveal

// Key combinations the header names in its help texts, written by the one display function.
namespace HeaderKeys {
// Ctrl with the letter key of the standard keyboard position (the stored bindings' numbering).
QString commandWith(quint32 keyCode);
inline QString pin() { return commandWith(16); }     // Y
inline QString search() { return commandWith(3); }   // F
inline QString newNote() { return commandWith(45); } // N
inline QString undo() { return commandWith(6); }     // Z
}  // namespace HeaderKeys

// One of the three round header buttons as it shows for the window's state.
struct HeaderButtonContent {
    enum class Action { togglePin, zenMode, noteActions, search, listActions };
    Action action = Action::togglePin;
    QString symbol;
    double glyphSize = 15;  // points: the pin glyph is 14 × 14, the others a font size
    QString help;
    QString accessibleName;
    QString accessibleValue;  // empty where the button has none
    bool pinnedLook = false;  // a white circle without glass, glyph in the accent colour
    friend bool operator==(const HeaderButtonContent &, const HeaderButtonContent &) = default;
};

// The three buttons from the left: pin, then Zen mode and the note actions while a note is open, else
// search and the list actions.
std::array<HeaderButtonContent, 3> headerButtons(bool noteOpen, bool pinned);

}  // namespace Inkbay::MainWindow
