#pragma once

#include <QString>

namespace Inkbay::SettingKeys {

// The user-defaults keys of the store's settings. They are also what `NoteStore::settingChanged`
// carries, so views compare against these constants. The texts are stored in users' files: never change them.
inline const QString tourFinished = QStringLiteral("InkbayTourFinished");
inline const QString pinned = QStringLiteral("InkbayPinned");
inline const QString headerControlsOnHover = QStringLiteral("InkbayHeaderControlsOnHover");
inline const QString showNoteSubtitles = QStringLiteral("InkbayShowNoteSubtitles");
inline const QString noteListZoom = QStringLiteral("InkbayNoteListZoom");
inline const QString soundEnabled = QStringLiteral("InkbaySoundEnabled");
inline const QString soundStyle = QStringLiteral("InkbaySoundStyle");
inline const QString soundVolume = QStringLiteral("InkbaySoundVolume");
inline const QString glassStyle = QStringLiteral("InkbayGlassStyle");
inline const QString surfaceOpacity = QStringLiteral("InkbaySurfaceOpacity");
inline const QString zenGlassOpacity = QStringLiteral("InkbayZenGlassOpacity");
inline const QString appearance = QStringLiteral("InkbayAppearance");
inline const QString zenTheme = QStringLiteral("InkbayZenTheme");
inline const QString appFontStyle = QStringLiteral("InkbayAppFontStyle");
inline const QString noteAppearance = QStringLiteral("InkbayNoteAppearance");
inline const QString typographyVersion = QStringLiteral("InkbayEditorTypographyVersion");
inline const QString zenAppearance = QStringLiteral("InkbayZenAppearance");
inline const QString trashRetention = QStringLiteral("InkbayTrashRetention");
inline const QString globalShortcut = QStringLiteral("InkbayGlobalShortcut");
inline const QString newNoteShortcut = QStringLiteral("InkbayNewNoteShortcut");
inline const QString searchShortcut = QStringLiteral("InkbaySearchShortcut");
inline const QString doubleCommand = QStringLiteral("InkbayDoubleCommandEnabled");
inline const QString moveCompleted = QStringLiteral("InkbayMoveCompletedChecklistItemsToBottom");

// Where the panel and the settings window were last, as "x y width height" and the screen's frame.
inline const QString panelFrame = QStringLiteral("NSWindow Frame InkbayPanel");
inline const QString settingsFrame = QStringLiteral("NSWindow Frame InkbaySettings");

}  // namespace Inkbay::SettingKeys
