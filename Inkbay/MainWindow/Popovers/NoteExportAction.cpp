#include "Inkbay/MainWindow/Popovers/NoteExportAction.h"

#include "Inkbay/MainWindow/Core/ContentController.h"
#include "Inkbay/Platform/Error.h"

namespace Inkbay::MainWindow {

NoteExportAction::NoteExportAction(ContentController &controller, SaveLocationPort &saveLocation)
    : m_controller(controller), m_saveLocation(saveLocation)
{
}

bool NoteExportAction::choose(NoteExportFormat format)
{
    if (!m_controller.store().note())
        return false;
    // The export is what the editor shows: an edit still waiting in it is handed to the store first.
    if (m_controller.activeNoteEditor() && m_controller.ports().editor)
        m_controller.ports().editor->flushPendingChange();
    // A long note's newest text may still be being written.
    if (const auto selected = m_controller.store().selectedNote())
        m_controller.store().finishWriting(*selected);
    const std::optional<Note> note = m_controller.store().note();
    if (!note)
        return false;
    exportNote(*note, format);
    return true;
}

void NoteExportAction::exportNote(const Note &note, NoteExportFormat format)
{
    m_controller.edit([](ContentState &s) { s.showingNoteExport = false; });
    const std::optional<QString> destination = m_saveLocation.chooseSaveLocation(NoteExportRules::saveDialogRequest(note, format));
    if (!destination || destination->isEmpty())
        return;
    Note loaded = note;
    // A note whose content the store still keeps on disk is loaded first: exporting it without would
    // write a file that silently lacks its formatting or images.
    if (loaded.hasDeferredContent() && m_controller.store().prepareNoteForEditing(loaded.id)) {
        if (const std::optional<Note> fresh = m_controller.store().note(); fresh && fresh->id == loaded.id)
            loaded = *fresh;
    }
    std::optional<QString> failure;
    if (loaded.hasDeferredContent()) {
        failure = QStringLiteral("The note’s content could not be read from the library, so nothing was exported.");
    } else {
        try {
            NoteExporter::write(NoteExportRules::exportedNote(loaded), format, *destination);
        } catch (const Error &error) {
            failure = error.description();
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
    }
    if (failure)
        m_controller.edit([&failure](ContentState &s) { s.noteExportError = failure; });
}

}  // namespace Inkbay::MainWindow
