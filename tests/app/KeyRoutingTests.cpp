/*
 * Checks, mostly row by row in tables, who gets a key press and what it does. The matchers turn a
 * key and its modifiers into a text size command, a panel shortcut or a key monitor action; the
 * routing functions then take such results together with the state of the windows and name the
 * part that acts. So a shortcut and an action go into the popover's ownership rule, and the answer
 * on whether a note counts as open goes into the undo route. Only the text size commands are also
 * carried out, on a real store in a temporary folder. The other tests pass plain values and need
 * no window.
 */
#include "Inkbay/App/Core/KeyRouting.h"
#include "Inkbay/Library/NoteStore.h"
#include "TableRows.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Inkbay;

namespace {

using T = NoteTextSizeCommand;
constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Alt = Qt::AltModifier;
constexpr auto Meta = Qt::MetaModifier;

// An empty result means the key is not a text size command and is left to others. Alt or Meta next
// to Ctrl rules a match out, while the keypad flag does not: Ctrl with the keypad's plus still
// enlarges.
TEST(TextSizeKeys, Matching)
{
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<T> expected;
    } cases[] = {
        {Qt::Key_Equal, Ctrl, T::increase},
        {Qt::Key_Plus, Ctrl | Shift, T::increase},
        {Qt::Key_Minus, Ctrl, T::decrease},
        {Qt::Key_Underscore, Ctrl | Shift, T::decrease},
        {Qt::Key_0, Ctrl, T::reset},
        {Qt::Key_Equal, Ctrl | Alt, std::nullopt},
        {Qt::Key_Equal, Ctrl | Meta, std::nullopt},
        {Qt::Key_Equal, Qt::NoModifier, std::nullopt},
        {Qt::Key_A, Ctrl, std::nullopt},
        {Qt::Key_Plus, Ctrl | Qt::KeypadModifier, T::increase},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NoteTextSize::matching(c.key, c.modifiers), c.expected) << c.key << " " << int(c.modifiers);
}

// The order of the members matters: the folder must exist before the defaults and the store take
// paths inside it, and the store is given the defaults. Destruction runs the other way round, so
// the folder is removed last.
struct StoreFixture {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    NoteStore store{dir.filePath(QStringLiteral("Quillnest")), defaults, true, 16777216, 25165824};
};

TEST(TextSizeKeys, PerformOnTheNoteListAndOnAnOpenNote)
{
    StoreFixture f;
    NoteStore &store = f.store;
    ASSERT_FALSE(store.note());
    // The steps add up: from 100 three increases reach 130, reset returns to 100, two decreases
    // reach 80, and a third stays there because 80 is the lower bound.
    const struct {
        T command;
        qint64 expected;
    } zoomSteps[] = {
        {T::increase, 110}, {T::increase, 120}, {T::increase, 130}, {T::reset, 100}, {T::decrease, 90},
        {T::decrease, 80},  {T::decrease, 80},  {T::reset, 100},
    };
    for (const auto &step : zoomSteps) {
        NoteTextSize::perform(step.command, store);
        EXPECT_EQ(store.noteListZoom(), step.expected);
    }
    // Ten steps of 10 from 100 would reach 200, but the zoom stops at 180 after the eighth.
    for (int i = 0; i < 10; ++i)
        NoteTextSize::perform(T::increase, store);
    EXPECT_EQ(store.noteListZoom(), 180) << "kept within 80 to 180";
    // The first reset goes from 180 to 100 and signals once; the second finds 100 already set and
    // must stay silent.
    int changes = 0;
    QObject::connect(&store, &NoteStore::settingChanged, [&] { ++changes; });
    NoteTextSize::perform(T::reset, store);
    NoteTextSize::perform(T::reset, store);
    EXPECT_EQ(changes, 1) << "a reset at 100 writes nothing";

    // From here the same commands act on the open note's font size, one point a step, and leave
    // the list's zoom alone.
    store.setSelectedNote(store.currentSpace().notes.first().id);
    ASSERT_TRUE(store.note());
    const qint64 base = store.noteAppearance().fontSize;
    NoteTextSize::perform(T::increase, store);
    EXPECT_EQ(store.noteAppearance().fontSize, base + 1);
    EXPECT_EQ(store.noteListZoom(), 100) << "the open note takes it, not the list";
    // More steps than the range has room for, so the size has to stop at its upper bound of 24.
    for (int i = 0; i < 30; ++i)
        NoteTextSize::perform(T::increase, store);
    EXPECT_EQ(store.noteAppearance().fontSize, 24);
    NoteTextSize::perform(T::reset, store);
    // Reset returns to the first-install size and not to the size the note had when it was opened.
    EXPECT_EQ(store.noteAppearance().fontSize, FirstInstallDefaults::noteAppearance().fontSize);
}

TEST(PanelShortcuts, TheTable)
{
    using S = FocusedPanelShortcut;
    // The modifiers must be exactly those of the row, since one more can mean another command:
    // Ctrl+Z is undo and Ctrl+Shift+Z redo, Ctrl+X cuts and Ctrl+Shift+X strikes through.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<S> expected;
    } cases[] = {
        {Qt::Key_Y, Ctrl, S::pin},
        {Qt::Key_Comma, Ctrl, S::settings},
        {Qt::Key_W, Ctrl, S::close},
        {Qt::Key_Q, Ctrl, S::quit},
        {Qt::Key_Z, Ctrl, S::undo},
        {Qt::Key_Z, Ctrl | Shift, S::redo},
        {Qt::Key_X, Ctrl, S::cut},
        {Qt::Key_X, Ctrl | Shift, S::strikethrough},
        {Qt::Key_C, Ctrl, S::copy},
        {Qt::Key_V, Ctrl, S::paste},
        {Qt::Key_A, Ctrl, S::selectAll},
        {Qt::Key_B, Ctrl, S::bold},
        {Qt::Key_I, Ctrl, S::italic},
        {Qt::Key_U, Ctrl, S::underline},
        {Qt::Key_Equal, Ctrl, S::zoomIn},
        {Qt::Key_Plus, Ctrl | Shift, S::zoomInShifted},
        {Qt::Key_Minus, Ctrl, S::zoomOut},
        {Qt::Key_0, Ctrl, S::zoomReset},
        {Qt::Key_Left, Ctrl | Alt, S::previousSpace},
        {Qt::Key_Right, Ctrl | Alt, S::nextSpace},
        // Exact modifiers only.
        {Qt::Key_Right, Ctrl | Alt | Shift, std::nullopt},
        {Qt::Key_Q, Ctrl | Shift, std::nullopt},
        {Qt::Key_Y, Qt::NoModifier, std::nullopt},
        {Qt::Key_N, Ctrl, std::nullopt},
    };
    forEachRow(cases, [&](const auto &c) {
        const auto press = keyPress(c.key, c.modifiers);
        // A key that cannot be turned into a press ends only its own row, because the assertion
        // returns from the lambda and not from the test.
        ASSERT_TRUE(press) << c.key;
        EXPECT_EQ(PanelShortcuts::match(*press), c.expected) << c.key << " " << int(c.modifiers);
    });
    // Equals the number of matching rows above, so a shortcut added to the table fails here until
    // it gets a row of its own.
    EXPECT_EQ(PanelShortcuts::table().size(), 20);
    EXPECT_STREQ(PanelShortcuts::focusWidgetSlot(S::copy), "copy");
    EXPECT_STREQ(PanelShortcuts::focusWidgetSlot(S::strikethrough), "toggleNoteStrikethrough");
    // Pinning is not an action of the focused widget, so it has no slot name; callers have to
    // expect null.
    EXPECT_EQ(PanelShortcuts::focusWidgetSlot(S::pin), nullptr);
}

TEST(KeyMonitor, Rules)
{
    using A = KeyMonitor::Action;
    using B = KeyboardShortcutBinding;
    // The bindings are part of the input and are not read from any settings, so the rows hold
    // whatever shortcuts a user has chosen.
    const B ctrlShiftN{45, B::commandMask | B::shiftMask};
    const B ctrlF{3, B::commandMask};
    const struct {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool searchFocused;
        A expected;
        // Last and with a default, so that only the block menu row has to name it. The three
        // Escape rows press the same key and differ in the two flags alone: either flag turns
        // escape into passOn.
        bool slashMenuOpen = false;
    } cases[] = {
        {"Ctrl+Shift+N binding", Qt::Key_N, Ctrl | Shift, false, A::newNote},
        {"plain Ctrl+N no longer", Qt::Key_N, Ctrl, false, A::passOn},
        {"Ctrl+Alt+Shift+N is another combination", Qt::Key_N, Ctrl | Alt | Shift, false, A::passOn},
        {"search binding", Qt::Key_F, Ctrl, false, A::search},
        {"Ctrl+Alt+Right steps forward", Qt::Key_Right, Ctrl | Alt, false, A::stepForward},
        {"with Shift as well", Qt::Key_Right, Ctrl | Alt | Shift, false, A::stepForward},
        {"Ctrl+Alt+Left steps back", Qt::Key_Left, Ctrl | Alt, false, A::stepBack},
        {"Ctrl+Left alone does nothing", Qt::Key_Left, Ctrl, false, A::passOn},
        {"Esc in the panel", Qt::Key_Escape, Qt::NoModifier, false, A::escape},
        {"Esc in the search field stays there", Qt::Key_Escape, Qt::NoModifier, true, A::passOn},
        {"Esc goes to an open block menu", Qt::Key_Escape, Qt::NoModifier, false, A::passOn, true},
        {"text size first", Qt::Key_Minus, Ctrl, false, A::textSize},
        {"typing", Qt::Key_A, Qt::NoModifier, false, A::passOn},
    };
    // Stepping is looser here than in the panel's shortcut table: Ctrl+Alt+Shift+Right steps
    // forward, while PanelShortcuts finds no match for it.
    for (const auto &c : cases) {
        KeyMonitor::Input input{c.key, c.modifiers, ctrlShiftN, ctrlF, c.searchFocused, c.slashMenuOpen};
        EXPECT_EQ(KeyMonitor::decide(input).action, c.expected) << c.name;
    }
}

// With a popover of the panel holding the keyboard: whose each key is.
TEST(PopupKeys, ThePanelsKeysCloseThePopoverAndItsOwnKeysStayWithIt)
{
    using S = FocusedPanelShortcut;
    using A = KeyMonitor::Action;
    using O = PopupKeys::Owner;
    // Each row has a shortcut or an action other than passOn, or neither when the key is plain
    // typing. Text focus changes the owner for undo and redo, which then belong to the field; the
    // settings shortcut goes to the panel with or without it.
    const struct {
        const char *name;
        std::optional<S> shortcut;
        A action;
        bool textFocus;
        O expected;
    } cases[] = {
        {"Ctrl+, opens the settings", S::settings, A::passOn, false, O::panel},
        {"Ctrl+, from the popover's text field too", S::settings, A::passOn, true, O::panel},
        {"Ctrl+Q quits", S::quit, A::passOn, false, O::panel},
        {"Ctrl+W closes the panel", S::close, A::passOn, false, O::panel},
        {"Ctrl+Y pins", S::pin, A::passOn, false, O::panel},
        {"Ctrl+= text size", S::zoomIn, A::passOn, false, O::panel},
        {"Ctrl+Alt+Left steps back", S::previousSpace, A::passOn, false, O::panel},
        {"Ctrl+Z undoes the panel's history", S::undo, A::passOn, false, O::panel},
        {"Ctrl+Shift+Z redoes it", S::redo, A::passOn, false, O::panel},
        {"Ctrl+Z in the popover's text field is its own", S::undo, A::passOn, true, O::popup},
        {"Ctrl+Shift+Z in it too", S::redo, A::passOn, true, O::popup},
        {"Ctrl+C copies in the popover", S::copy, A::passOn, false, O::popup},
        {"Ctrl+V pastes in the popover", S::paste, A::passOn, true, O::popup},
        {"Ctrl+A selects in the popover", S::selectAll, A::passOn, true, O::popup},
        {"Ctrl+B in the popover", S::bold, A::passOn, false, O::popup},
        {"the new note binding", std::nullopt, A::newNote, false, O::panel},
        {"the search binding", std::nullopt, A::search, true, O::panel},
        {"text size by the key monitor", std::nullopt, A::textSize, false, O::panel},
        {"stepping forward", std::nullopt, A::stepForward, false, O::panel},
        {"stepping back", std::nullopt, A::stepBack, false, O::panel},
        {"Escape closes the popover", std::nullopt, A::escape, false, O::popup},
        {"typing", std::nullopt, A::passOn, true, O::popup},
        {"arrows and Return in a menu", std::nullopt, A::passOn, false, O::popup},
    };
    forEachRow(cases, [](const auto &c) { EXPECT_EQ(PopupKeys::owner(c.shortcut, c.action, c.textFocus), c.expected) << c.name; });
}

TEST(UndoRouting, Table)
{
    using R = UndoRouting::Route;
    // noteOpen, toast, library, responderHasHistory, responderIsText, responderCan
    const struct {
        const char *name;
        // With a note open the library is not a fallback: in "open note, nothing to undo" the
        // library has an action, yet the route is nothing. On the list, text history that can act
        // comes before the library, while non-text history is used only when the library has none.
        UndoRouting::Input input;
        // The toast changes undo alone. With the same input redo goes to the library, or to the
        // text field when that can act.
        R undo, redo;
    } cases[] = {
        {"note list with the toast", {false, true, true, false, false, false}, R::libraryFromToast, R::library},
        {"note list, older action, no toast", {false, false, true, false, false, false}, R::library, R::library},
        {"typing in an open note", {true, false, true, true, true, true}, R::responder, R::responder},
        {"open note, nothing to undo", {true, false, true, true, true, false}, R::nothing, R::nothing},
        {"search field on the list", {false, false, true, true, true, true}, R::responder, R::responder},
        {"toast wins over a text field on the list", {false, true, true, true, true, true}, R::libraryFromToast, R::responder},
        {"non-text history on the list", {false, false, true, true, false, true}, R::library, R::library},
        {"non-text history, empty library", {false, false, false, true, false, true}, R::responder, R::responder},
        {"nothing anywhere", {false, false, false, false, false, false}, R::nothing, R::nothing},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(UndoRouting::undo(c.input), c.undo) << c.name;
        EXPECT_EQ(UndoRouting::redo(c.input), c.redo) << c.name;
    }
}

// The note open in the panel counts where it is shown (the panel, Zen mode, and with none of our windows
// holding the keyboard); in the settings window Ctrl+Z reaches the library, as its toast says.
TEST(UndoRouting, TheOpenNoteCountsOnlyInTheWindowsThatShowIt)
{
    using W = UndoRouting::KeyWindow;
    const struct {
        const char *name;
        W window;
        // The open note is passed through for the panel, for Zen mode and when no window of ours
        // has the keyboard; any other window makes it count as closed.
        bool noteOpen, expected;
    } cases[] = {
        {"panel, note open", W::panel, true, true},      {"panel, list", W::panel, false, false},
        {"Zen mode", W::zen, true, true},                {"no window of ours", W::none, true, true},
        {"settings, note open in the panel", W::other, true, false}, {"settings, list in the panel", W::other, false, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UndoRouting::noteOpenFor(c.window, c.noteOpen), c.expected) << c.name;
    // So in the settings, right after their toast, Ctrl+Z takes the library action back with a note open.
    UndoRouting::Input settings;
    // Gives false although a note is open, so the input is the same case as the note list with its
    // toast, and undo takes the library route.
    settings.noteOpen = UndoRouting::noteOpenFor(W::other, true);
    settings.libraryToastShowing = settings.canUndoLibrary = true;
    EXPECT_EQ(UndoRouting::undo(settings), UndoRouting::Route::libraryFromToast);
}

}  // namespace
