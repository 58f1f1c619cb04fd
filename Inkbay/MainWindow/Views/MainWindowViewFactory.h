#pragma once

#include <QWidget>
#include <functional>

namespace Inkbay {
class NoteStore;
class RichEditor;
}

namespace Inkbay::MainWindow {

class ContentController;

// The slots of the main window that other parts of the window fill. Each builder makes one widget over
// the window's controller and the store; ContentView takes ownership, places it and shows it while its
// slot is shown. A builder that is empty, or that returns nullptr, leaves its slot out.
//
// - header: the header row's content between its drag strips (built once).
// - listPage: the note list page (search results included); built anew for every space.
// - overviewPage: the space overview page (active or archived spaces); built anew each time it shows.
// - footer: the footer below the page area (built once; shown while the footer condition holds).
// - toast: laid over the bottom of the window above the footer (built once); it hides itself when it
//   has nothing to say.
// - dialogs: laid over the whole window, centred (built once); it hides itself when no dialog is open
//   and is given the whole window's rectangle while shown.
// - welcomeCard, tourCard: the first-run cards above the page area (built once; shown under their
//   conditions).
// - windowDragArea: the window's content is laid out inside it, so a press on any part of the window
//   that no control takes reaches it and a drag there moves the window (built once; a plain drag
//   area when empty).
// - headerBackdrop: drawn behind the header row, taking no clicks (built once).
// - editorAttachment: run once on every editor the window builds for the open note, before it takes
//   the keyboard, so that the application can lay what it draws over the text (the editor owns it)
//   and hear what the editor announces.
struct MainWindowViewFactory {
    using Builder = std::function<QWidget *(ContentController &controller, NoteStore &store)>;
    using EditorAttachment = std::function<void(RichEditor &editor)>;

    Builder header;
    Builder listPage;
    Builder overviewPage;
    Builder footer;
    Builder toast;
    Builder dialogs;
    Builder welcomeCard;
    Builder tourCard;
    Builder windowDragArea;
    Builder headerBackdrop;
    EditorAttachment editorAttachment;

    // The least that works for every slot: a plain header with back, space name and new-note controls,
    // a list of the note titles (or search results) that opens a note on click, a list of spaces, a
    // footer that steps between spaces, a one-line toast with Undo, and no dialogs or tour cards.
    static MainWindowViewFactory defaults();
    // Fills every empty builder of `factory` with its default, so that callers replace only what they build.
    static MainWindowViewFactory withDefaults(MainWindowViewFactory factory);
};

}  // namespace Inkbay::MainWindow
