#pragma once

#include <QWidget>

namespace Inkbay {

class AppDelegate;
class NoteStore;

namespace MainWindow {
class ContentView;
}

// The panel's content: the main window over the application's store, with the shell as its outside
// world (Zen mode, settings, hiding the panel), the space sounds, and the shell's new-note, search,
// step, Escape and Zen-ended notifications acting on it; the quick start's welcome and tour cards,
// and the prompts of an empty note over its editor. Quitting makes it go away before the store saves
// for the last time.
MainWindow::ContentView *buildMainWindow(NoteStore &store, AppDelegate &shell);

}  // namespace Inkbay
