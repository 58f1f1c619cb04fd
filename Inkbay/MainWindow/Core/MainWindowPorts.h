#pragma once

#include "Inkbay/Library/NoteAppearance.h"

#include <QImage>
#include <QUuid>

namespace Inkbay::MainWindow {

// The editor this window hosts for the open note. Navigation only ever touches this one editor, never
// an editor that another window (Zen mode) shows for the same note.
class EditorPort {
public:
    virtual ~EditorPort() = default;
    // True while the window hosts an editor for `noteID` that is not being retired.
    virtual bool hasActiveEditor(const QUuid &noteID) const = 0;
    // Delivers a waiting edit to the store at once; nothing when no edit waits.
    virtual void flushPendingChange() = 0;
    // Delivers the waiting edit, closes menus and overlays, stops timers and gives up the focus.
    virtual void retireForNavigation() = 0;
    // Still pictures for the slides: the whole window content, and the editor's scrolling area.
    // A null image when none can be made.
    virtual QImage windowSnapshot() = 0;
    virtual QImage editorSnapshot() = 0;
};

// What the window asks of the application shell.
class ShellPort {
public:
    virtual ~ShellPort() = default;
    virtual void openZenMode() = 0;
    virtual void openSettings() = 0;
    // Hides the panel (the window holding the keyboard focus, if any).
    virtual void hidePanel() = 0;
};

// The space-switch sounds.
class SoundPort {
public:
    virtual ~SoundPort() = default;
    virtual void play(const QUuid &spaceID, double volume, SpaceSoundStyle style) = 0;
};

// Tactile feedback; on Linux the sink does nothing, but the timing rules stay.
class HapticsPort {
public:
    virtual ~HapticsPort() = default;
    virtual void generic() = 0;
    // The strong feedback of a new note.
    virtual void created() = 0;
};

// The animation a state change of the window is made with. A view animates what changed accordingly;
// tests assert which one an operation used.
enum class WindowAnimation {
    none,
    standard,         // spring, response 0.38 s, damping 0.86
    feedback,         // ease-out 0.16 s
    returnSlide,      // ease-out 0.28 s of the return picture
    noteSlide,        // ease-in-out 0.26 s of the note picture
    pullSpringBack,   // spring, response 0.32 s, damping 0.78, also under Reduce Motion
    spaceDialogOpen,  // ease-in-out 0.25 s, ease-out 0.15 s under Reduce Motion
    headerReveal,     // spring, response 0.31 s, damping 0.68: one header button in or out
};

}  // namespace Inkbay::MainWindow
