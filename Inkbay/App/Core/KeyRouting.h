#pragma once

#include "Inkbay/Library/KeyboardShortcutBinding.h"

#include <QList>
#include <Qt>
#include <optional>

namespace Inkbay {

class NoteStore;

// Ctrl with =, + (bigger), - or _ (smaller) and 0 (back to normal): the note's text when a note is open,
// the note list's zoom otherwise.
enum class NoteTextSizeCommand { increase, decrease, reset };

namespace NoteTextSize {
// `key` is the key as Qt reports it (the character the key types); Ctrl must be held, Alt and Meta not.
std::optional<NoteTextSizeCommand> matching(int key, Qt::KeyboardModifiers modifiers);
void perform(NoteTextSizeCommand command, NoteStore &store);
}  // namespace NoteTextSize

// The panel's own shortcuts, active only while the panel has focus.
enum class FocusedPanelShortcut : quint32 {
    newNote = 1, search, pin, settings, close, quit, undo, redo, cut, copy, paste, selectAll, bold, italic,
    underline, strikethrough, zoomIn, zoomInShifted, zoomOut, zoomReset, previousSpace, nextSpace
};

// A key press as stored bindings name it: US-position key code and the four combination modifiers.
struct KeyPress {
    quint32 keyCode = 0;
    quint32 modifiers = 0;  // KeyboardShortcutBinding masks, Caps Lock left out
};
// Nothing for keys the tables do not know.
std::optional<KeyPress> keyPress(int qtKey, Qt::KeyboardModifiers modifiers);

namespace PanelShortcuts {
struct Entry {
    FocusedPanelShortcut shortcut;
    KeyboardShortcutBinding binding;
};
// Every registered shortcut, in order (New Note and Search come from the user's bindings instead).
const QList<Entry> &table();
std::optional<FocusedPanelShortcut> match(const KeyPress &press);
// The slot of a shortcut that goes to the focus widget ("copy", "toggleNoteBold"); null for the others.
const char *focusWidgetSlot(FocusedPanelShortcut shortcut);
}  // namespace PanelShortcuts

// What the panel's key monitor does with a key press that no panel shortcut took.
namespace KeyMonitor {
enum class Action { passOn, textSize, newNote, search, stepBack, stepForward, escape };
struct Input {
    int qtKey = 0;
    Qt::KeyboardModifiers modifiers;
    KeyboardShortcutBinding newNoteBinding;
    KeyboardShortcutBinding searchBinding;
    bool searchFieldHasFocus = false;
    // The focused editor's block menu is open: Escape closes the menu (or goes back a page) first.
    bool slashMenuOpen = false;
};
struct Decision {
    Action action = Action::passOn;
    std::optional<NoteTextSizeCommand> textSize;
};
Decision decide(const Input &input);
}  // namespace KeyMonitor

// A key pressed while a popover or menu of the panel holds the keyboard (it does while it is open).
// The keys a popover uses itself stay with it: Escape closes it, typing and the editing keys belong to
// its own fields. The panel's keys (a window or a note to open, search, pin, text size, a space to
// step to, undo and redo outside a text field) are meant for the panel: the popover closes and the
// panel acts on them, as if the popover had not been open.
namespace PopupKeys {
enum class Owner { popup, panel };
Owner owner(std::optional<FocusedPanelShortcut> shortcut, KeyMonitor::Action action, bool popupFocusIsText);
}  // namespace PopupKeys

// Which history Ctrl+Z and Ctrl+Shift+Z reach: the focused editor's own, or the library's.
namespace UndoRouting {
enum class Route { nothing, responder, libraryFromToast, library };
struct Input {
    bool noteOpen = false;
    bool libraryToastShowing = false;  // the undo toast belongs to the newest library action
    bool canUndoLibrary = false;       // or redo, for redo
    bool responderHasHistory = false;  // the focus widget (or an ancestor) keeps an undo history
    bool responderIsText = false;
    bool responderCan = false;         // that history can undo (or redo)
};
Route undo(const Input &input);
Route redo(const Input &input);
// The window of ours that holds the keyboard as Ctrl+Z comes: none, the panel, Zen mode, or another
// (the settings window).
enum class KeyWindow { none, panel, zen, other };
// Whether the note open in the panel counts as open for Ctrl+Z: in the windows that show it, and with
// none of ours holding the keyboard (the panel's history is meant then). Another window does not show
// it: there the library's history is reached, as its undo toast says.
bool noteOpenFor(KeyWindow window, bool noteOpen);
}  // namespace UndoRouting

}  // namespace Inkbay
