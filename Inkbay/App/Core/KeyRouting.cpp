/*
 * Turns key presses into panel actions and decides which part of the program handles them.
 * keyPress translates Qt's key and modifiers into the keycode and mask form that the shortcut
 * table and the user's bindings use. KeyMonitor and PanelShortcuts each match such presses, and
 * PopupKeys takes both results to choose between popup and panel. UndoRouting separately picks the
 * history that an undo or redo applies to.
 */
#include "Inkbay/App/Core/KeyRouting.h"

#include "Inkbay/Platform/KeyCodes.h"
#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/Library/NoteStore.h"

namespace Inkbay {

namespace {
using B = KeyboardShortcutBinding;
// The four modifiers that take part in comparisons. Both sides are cut down to them, so another
// bit cannot make equal shortcuts differ.
constexpr quint32 combinationMask = B::commandMask | B::shiftMask | B::optionMask | B::controlMask;
}  // namespace

// Ctrl is required, and Alt or Meta rules the press out. Shift is ignored because it may be needed
// to type the sign: on a US layout Ctrl+Shift+"=" arrives as Key_Plus and Ctrl+Shift+"-" as
// Key_Underscore.
std::optional<NoteTextSizeCommand> NoteTextSize::matching(int key, Qt::KeyboardModifiers modifiers)
{
    if (!(modifiers & Qt::ControlModifier) || (modifiers & (Qt::AltModifier | Qt::MetaModifier)))
        return std::nullopt;
    switch (key) {
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        return NoteTextSizeCommand::increase;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return NoteTextSizeCommand::decrease;
    case Qt::Key_0:
        return NoteTextSizeCommand::reset;
    default:
        return std::nullopt;
    }
}

void NoteTextSize::perform(NoteTextSizeCommand command, NoteStore &store)
{
    // Without an open note the same commands change the zoom of the note list instead of the font.
    if (!store.note()) {
        switch (command) {
        case NoteTextSizeCommand::increase:
            store.adjustNoteListZoom(1);
            break;
        case NoteTextSizeCommand::decrease:
            store.adjustNoteListZoom(-1);
            break;
        case NoteTextSizeCommand::reset:
            if (store.noteListZoom() != 100)
                store.setNoteListZoom(100);
            break;
        }
        return;
    }
    switch (command) {
    case NoteTextSizeCommand::increase:
        store.adjustFont(1);
        break;
    case NoteTextSizeCommand::decrease:
        store.adjustFont(-1);
        break;
    case NoteTextSizeCommand::reset:
        store.resetFont();
        break;
    }
}

std::optional<KeyPress> keyPress(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const auto code = KeyCodes::codeForQtKey(Qt::Key(qtKey), modifiers & Qt::KeypadModifier);
    if (!code)
        return std::nullopt;
    return KeyPress{*code, KeyCodes::maskFromQt(modifiers) & combinationMask};
}

const QList<PanelShortcuts::Entry> &PanelShortcuts::table()
{
    using S = FocusedPanelShortcut;
    constexpr quint32 cmd = B::commandMask, shift = B::shiftMask, opt = B::optionMask;
    // Modifiers are compared exactly, so each accepted combination needs its own entry. Keycode 6
    // is undo with cmd and redo with cmd and shift, and zooming in has a second entry for the
    // shifted press.
    static const QList<Entry> entries{
        {S::pin, {16, cmd}},           {S::settings, {43, cmd}},         {S::close, {13, cmd}},
        {S::quit, {12, cmd}},          {S::undo, {6, cmd}},              {S::redo, {6, cmd | shift}},
        {S::cut, {7, cmd}},            {S::copy, {8, cmd}},              {S::paste, {9, cmd}},
        {S::selectAll, {0, cmd}},      {S::bold, {11, cmd}},             {S::italic, {34, cmd}},
        {S::underline, {32, cmd}},     {S::strikethrough, {7, cmd | shift}}, {S::zoomIn, {24, cmd}},
        {S::zoomInShifted, {24, cmd | shift}}, {S::zoomOut, {27, cmd}},  {S::zoomReset, {29, cmd}},
        {S::previousSpace, {123, cmd | opt}},  {S::nextSpace, {124, cmd | opt}},
    };
    return entries;
}

std::optional<FocusedPanelShortcut> PanelShortcuts::match(const KeyPress &press)
{
    for (const Entry &entry : table())
        if (entry.binding.keyCode == press.keyCode && entry.binding.modifiers == press.modifiers)
            return entry.shortcut;
    return std::nullopt;
}

// Besides naming the slot, a null result tells PopupKeys::owner that the shortcut is not meant for
// the focused widget. A new case here therefore also moves that shortcut to the popup.
const char *PanelShortcuts::focusWidgetSlot(FocusedPanelShortcut shortcut)
{
    switch (shortcut) {
    case FocusedPanelShortcut::cut:
        return "cut";
    case FocusedPanelShortcut::copy:
        return "copy";
    case FocusedPanelShortcut::paste:
        return "paste";
    case FocusedPanelShortcut::selectAll:
        return "selectAll";
    case FocusedPanelShortcut::bold:
        return "toggleNoteBold";
    case FocusedPanelShortcut::italic:
        return "toggleNoteItalic";
    case FocusedPanelShortcut::underline:
        return "toggleNoteUnderline";
    case FocusedPanelShortcut::strikethrough:
        return "toggleNoteStrikethrough";
    default:
        return nullptr;
    }
}

// The order sets the priority. Text size comes first, so a user's binding on Ctrl+"-" is never
// reached, and if both bindings are equal the new note wins over the search.
KeyMonitor::Decision KeyMonitor::decide(const Input &input)
{
    if (const auto command = NoteTextSize::matching(input.qtKey, input.modifiers))
        return {Action::textSize, command};
    const auto press = keyPress(input.qtKey, input.modifiers);
    if (press) {
        const auto matches = [&](const KeyboardShortcutBinding &binding) {
            // Only the binding is masked here, since keyPress has already masked the press.
            return press->keyCode == binding.keyCode && press->modifiers == (binding.modifiers & combinationMask);
        };
        if (matches(input.newNoteBinding))
            return {Action::newNote, {}};
        if (matches(input.searchBinding))
            return {Action::search, {}};
        // Other modifiers held with Ctrl+Alt do not matter for stepping.
        const bool ctrlAlt = (press->modifiers & B::commandMask) && (press->modifiers & B::optionMask);
        if (ctrlAlt && press->keyCode == 123)
            return {Action::stepBack, {}};
        if (ctrlAlt && press->keyCode == 124)
            return {Action::stepForward, {}};
    }
    // Outside the block above, so Escape works even when keyPress finds no code for it. A search
    // field with focus or an open slash menu gets the key itself.
    if (input.qtKey == Qt::Key_Escape)
        return {input.searchFieldHasFocus || input.slashMenuOpen ? Action::passOn : Action::escape, {}};
    return {};
}

PopupKeys::Owner PopupKeys::owner(std::optional<FocusedPanelShortcut> shortcut, KeyMonitor::Action action, bool popupFocusIsText)
{
    using S = FocusedPanelShortcut;
    using A = KeyMonitor::Action;
    // A matched shortcut settles the owner, and `action` is then ignored. Copy goes to the popup,
    // pin to the panel, and undo to the popup only while its focus is in text.
    if (shortcut) {
        if (PanelShortcuts::focusWidgetSlot(*shortcut))
            return Owner::popup;
        if (*shortcut == S::undo || *shortcut == S::redo)
            return popupFocusIsText ? Owner::popup : Owner::panel;
        return Owner::panel;
    }
    switch (action) {
    case A::textSize:
    case A::newNote:
    case A::search:
    case A::stepBack:
    case A::stepForward:
        return Owner::panel;
    case A::escape:
    case A::passOn:
        break;
    }
    return Owner::popup;
}

namespace {
// Shared by undo and redo, which differ only in whether a showing library toast may take
// precedence.
UndoRouting::Route route(const UndoRouting::Input &input, bool fromToast)
{
    using R = UndoRouting::Route;
    if (fromToast && !input.noteOpen && input.libraryToastShowing)
        return R::libraryFromToast;
    // A responder with history keeps the command even when it has nothing left to do. A text field
    // with history but `responderCan` false gives `nothing`, so the library is not changed
    // unexpectedly while the user is typing.
    if (input.responderHasHistory && (input.responderIsText || input.noteOpen))
        return input.responderCan ? R::responder : R::nothing;
    // An open note blocks the library route, so library changes are not undone from inside a note.
    if (!input.noteOpen && input.canUndoLibrary)
        return R::library;
    return input.responderCan ? R::responder : R::nothing;
}
}  // namespace

UndoRouting::Route UndoRouting::undo(const Input &input)
{
    return route(input, true);
}

UndoRouting::Route UndoRouting::redo(const Input &input)
{
    return route(input, false);
}

// An open note counts only when the key window is not `other`.
bool UndoRouting::noteOpenFor(KeyWindow window, bool noteOpen)
{
    return noteOpen && window != KeyWindow::other;
}

}  // namespace Inkbay
