#pragma once

#include "Inkbay/Settings/Core/SettingsWindowModel.h"

#include <QDate>
#include <QLocale>
#include <QString>

#include <optional>

namespace Inkbay {

// What the about page asks of the desktop: file choosers, and showing files and folders. Tests answer
// these in advance instead of leaving a dialog running.
class SettingsDesktopPort {
public:
    virtual ~SettingsDesktopPort() = default;
    // The chosen path, or none when cancelled.
    virtual std::optional<QString> chooseSaveFile(const QString &suggestedName) = 0;
    virtual std::optional<QString> chooseOpenFile() = 0;
    virtual void revealFile(const QString &path) = 0;
    virtual void openFolder(const QString &path) = 0;
};

// The library export and import of the about page, over the window's state and the store.
namespace LibraryTransferFlow {

QString suggestedExportName(const QDate &today, const QLocale &locale = QLocale());
// "3 spaces  ·  12 notes  ·  2 items in Trash"
QString countsLine(const LibraryImportPreview &preview);
QString importNotice(LibraryImportMode mode, const LibraryImportResult &result);

void exportBackup(SettingsWindowModel &model, SettingsDesktopPort &desktop, const QDate &today);
void chooseImport(SettingsWindowModel &model, SettingsDesktopPort &desktop);
// "Import library": asks for confirmation before a replace.
void confirmImport(SettingsWindowModel &model);
void completeImport(SettingsWindowModel &model);
void cancelImport(SettingsWindowModel &model);

// "Show Diagnostics": the folder made as the diagnostics make it, links judged, and opened. A path
// that another user could have planted on is neither made nor opened, nor is a folder that is not
// there; the window then says why.
void showDiagnostics(SettingsWindowModel &model, SettingsDesktopPort &desktop, const QString &folder);

}  // namespace LibraryTransferFlow

}  // namespace Inkbay
