/*
 * Runs the library's export and import as separate steps over the window model, and opens the
 * diagnostics folder. An import starts in chooseImport, which stores a preview; confirmImport then
 * either completes a merge at once or raises the replace confirmation, and completeImport or
 * cancelImport ends it. Between the steps the preview and the mode live in the model, so each step
 * reads them from there. Standard exceptions from the store end up as error text in the model.
 */
#include "Inkbay/Settings/Core/LibraryTransferFlow.h"

#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Platform/Error.h"
#include "Inkbay/Platform/OwnedPaths.h"

#include <QFileInfo>

namespace Inkbay::LibraryTransferFlow {

namespace {
QString describe(const std::exception &error)
{
    // The cast looks at the dynamic type, so callers must catch by reference; a copy made as
    // std::exception would lose the description.
    if (const auto *known = dynamic_cast<const Error *>(&error))
        return known->description();
    return QString::fromLocal8Bit(error.what());
}
}  // namespace

QString suggestedExportName(const QDate &today, const QLocale &locale)
{
    // The locale sets the short month name, while the order of month, day and year is fixed.
    return QStringLiteral("Quillnest Backup ") + locale.toString(today, QStringLiteral("MMM d, yyyy")) + QStringLiteral(".json");
}

QString countsLine(const LibraryImportPreview &preview)
{
    const QString separator = QStringLiteral("  ·  ");
    // Notes and spaces in Trash make one figure: 3 notes and 2 spaces show as 5 items.
    const qsizetype trash = preview.library.trashedNotes.size() + preview.library.trashedSpaces.size();
    return QString::number(preview.library.spaces.size()) + QStringLiteral(" spaces") + separator
           + QString::number(preview.noteCount()) + QStringLiteral(" notes") + separator + QString::number(trash)
           + QStringLiteral(" items in Trash");
}

QString importNotice(LibraryImportMode mode, const LibraryImportResult &result)
{
    if (mode == LibraryImportMode::replace)
        return QStringLiteral("Library restored. Your previous library was backed up in your data folder.");
    return QStringLiteral("Imported %1 notes and %2 spaces. Your previous library was backed up in your data folder.")
        .arg(result.addedNotes)
        .arg(result.addedSpaces);
}

void exportBackup(SettingsWindowModel &model, SettingsDesktopPort &desktop, const QDate &today)
{
    const auto path = desktop.chooseSaveFile(suggestedExportName(today));
    // A cancelled chooser or a model without a store ends here, with neither notice nor error.
    if (!path || !model.store())
        return;
    try {
        model.store()->exportLibrary(*path);
        model.setImportNotice(QStringLiteral("Library exported to ") + QFileInfo(*path).fileName() + QStringLiteral("."));
        // Drops the backup path an earlier import left, which does not belong to the export notice
        // just set.
        model.setLastImportBackupPath(std::nullopt);
    } catch (const std::exception &error) {
        model.setBackupError(describe(error));
    }
}

void chooseImport(SettingsWindowModel &model, SettingsDesktopPort &desktop)
{
    const auto path = desktop.chooseOpenFile();
    if (!path || !model.store())
        return;
    // Set before the preview is read, so a replace picked for an earlier file does not carry over
    // to this one.
    model.setImportMode(LibraryImportMode::merge);
    try {
        model.setImportPreview(model.store()->previewImport(*path));
    } catch (const std::exception &error) {
        model.setBackupError(describe(error));
    }
}

void confirmImport(SettingsWindowModel &model)
{
    if (model.state().importMode == LibraryImportMode::replace)
        model.setShowReplaceConfirmation(true);
    else
        completeImport(model);
}

void completeImport(SettingsWindowModel &model)
{
    const auto preview = model.state().importPreview;
    if (!preview || !model.store())
        return;
    const LibraryImportMode mode = model.state().importMode;
    try {
        const LibraryImportResult result = model.store()->importLibrary(*preview, mode);
        model.setImportPreview(std::nullopt);
        model.setLastImportBackupPath(result.backupPath);
        model.setImportNotice(importNotice(mode, result));
    } catch (const std::exception &error) {
        model.setBackupError(describe(error));  // the sheet stays open with its choice
    }
}

void cancelImport(SettingsWindowModel &model)
{
    // The import mode is left as it is; chooseImport sets it back to merge for the next file.
    model.setShowReplaceConfirmation(false);
    model.setImportPreview(std::nullopt);
}

void showDiagnostics(SettingsWindowModel &model, SettingsDesktopPort &desktop, const QString &folder)
{
    QString shown;
    try {
        shown = OwnedPaths::makeWritableFolder(folder);
    } catch (const std::exception &notMade) {
        // A folder that is there but could not be made again (a read-only disk) is opened all the same.
        try {
            shown = OwnedPaths::writableFolder(folder);
        } catch (const std::exception &refused) {
            model.setDiagnosticsError(describe(refused));
            return;
        }
        // The path was accepted but may not exist, so the error shown is the first one, which
        // tells why the folder could not be made.
        if (!QFileInfo(shown).isDir()) {
            model.setDiagnosticsError(describe(notMade));
            return;
        }
    }
    desktop.openFolder(shown);
}

}  // namespace Inkbay::LibraryTransferFlow
