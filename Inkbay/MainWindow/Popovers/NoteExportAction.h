#pragma once

#include "Inkbay/MainWindow/Popovers/NoteExportRules.h"

#include <optional>

namespace Inkbay::MainWindow {

class ContentController;

// Where an export goes: asks the user (a modal save dialog in the application, a prepared answer in
// tests). None when the user cancels.
class SaveLocationPort {
public:
    virtual ~SaveLocationPort() = default;
    virtual std::optional<QString> chooseSaveLocation(const SaveDialogRequest &request) = 0;
};

// The export popover's action: closes the popover, asks where to save and writes the open note there.
// A failed write becomes the window's "Export failed" alert with the error's own description.
class NoteExportAction {
public:
    NoteExportAction(ContentController &controller, SaveLocationPort &saveLocation);

    // A format button: exports the open note, or does nothing (the popover stays open) when no note
    // is open. Returns whether an export was started.
    bool choose(NoteExportFormat format);
    void exportNote(const Note &note, NoteExportFormat format);

private:
    ContentController &m_controller;
    SaveLocationPort &m_saveLocation;
};

}  // namespace Inkbay::MainWindow
