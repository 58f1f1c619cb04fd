#pragma once

#include "Inkbay/Export/NoteExporter.h"
#include "Inkbay/Library/LibraryTypes.h"

#include <QString>
#include <optional>

namespace Inkbay::MainWindow {

// What the save dialog of an export is asked to show.
struct SaveDialogRequest {
    QString title;          // "Export " + the note's title
    QString message;        // "Choose where to save this plain text export."
    QString proposedName;   // exportFilename()
    QString nameFilter;     // the one filter of the format, "Word Document (*.docx)"
    QString defaultSuffix;  // the format's extension, added to a name typed without it
    friend bool operator==(const SaveDialogRequest &, const SaveDialogRequest &) = default;
};

namespace NoteExportRules {

// The note's title with every "/", ":" and "\" made "-", trimmed, "Untitled note" when nothing is
// left, then "." and the format's extension.
QString exportFilename(const Note &note, NoteExportFormat format);
SaveDialogRequest saveDialogRequest(const Note &note, NoteExportFormat format);

// The export popover's rows.
QString symbol(NoteExportFormat format);
QString description(NoteExportFormat format);
QString accessibleLabel(NoteExportFormat format);  // "Export as Markdown"

// What the exporter reads of a note whose content is loaded.
ExportedNote exportedNote(const Note &note);

}  // namespace NoteExportRules

}  // namespace Inkbay::MainWindow
