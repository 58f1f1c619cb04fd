#pragma once

#include "Inkbay/Library/LibraryTransfer.h"
#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Settings/Core/SettingsPages.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariant>

#include <optional>

namespace Inkbay {

class NoteStore;

// What the settings window and its pages share. It lives as long as the window, which the shell keeps
// for the rest of the process once opened, so hiding and showing keep all of it.
struct SettingsWindowState {
    SettingsPage page = SettingsPage::general;
    AccountPage accountPage = AccountPage::profile;
    QString searchText;
    std::optional<PendingDeletion> pendingDeletion;
    std::optional<QUuid> editingSpaceID;
    QString spaceName;
    bool showingSpaceEditor = false;
    QSet<QUuid> expandedSpaceIDs;
    std::optional<QString> backupError;
    std::optional<QString> diagnosticsError;  // why "Show Diagnostics" showed nothing
    std::optional<LibraryImportPreview> importPreview;
    LibraryImportMode importMode = LibraryImportMode::merge;
    bool showReplaceConfirmation = false;
    std::optional<QString> importNotice;
    std::optional<QString> lastImportBackupPath;
};

// The header above the page content: the page's own, or the search's while nothing matches.
struct SettingsHeader {
    QString title;
    QString subtitle;
    QString symbol;
    friend bool operator==(const SettingsHeader &, const SettingsHeader &) = default;
};

// The settings window without its widgets: navigation, search, confirmations and the space-name sheet.
// Every change to the library goes through the store.
class SettingsWindowModel : public QObject {
    Q_OBJECT
public:
    // `section` is a page's raw value (anything else, or none, opens General).
    SettingsWindowModel(NoteStore *store, const std::optional<QString> &section = std::nullopt,
                        AccountPage accountPage = AccountPage::profile, QObject *parent = nullptr);

    const SettingsWindowState &state() const { return m_state; }
    NoteStore *store() const { return m_store; }

    // The view came on screen: purge expired trash (saving if anything went), then follow the search.
    void cameOnScreen();

    void selectPage(SettingsPage page);  // a sidebar click; the search stays
    void setAccountPage(AccountPage page);
    void setSearchText(const QString &text);
    void clearSearch() { setSearchText(QString()); }
    // "Inkbay.account" arrived: `object` is an AccountPage, or anything else for the profile.
    void showAccount(const QVariant &object);

    bool searchMatchesNothing() const { return SettingsPages::matching(m_state.searchText).isEmpty(); }
    SettingsHeader header() const;

    // Confirmations.
    void requestDeletion(const PendingDeletion &deletion);
    // Either alert button: the destructive one performs the deletion; both clear it.
    void answerDeletion(bool confirmed);
    void perform(const PendingDeletion &deletion);

    // The space-name sheet.
    void openSpaceEditor(const std::optional<QUuid> &spaceID);
    void setSpaceName(const QString &name);
    void cancelSpaceEditor();
    // Creates or renames; a blank name is refused and the sheet stays open. True when it closed.
    bool commitSpaceEditor();
    QString spaceEditorTitle() const;
    QString spaceEditorMessage() const;
    QString spaceEditorAction() const;

    // Pages' shared state.
    void setSpaceExpanded(const QUuid &spaceID, bool expanded);
    void setBackupError(const std::optional<QString> &text);
    // The transfer alert's message: the error, or a fallback when it is already gone.
    QString backupErrorMessage() const;
    void setDiagnosticsError(const std::optional<QString> &text);
    void setImportPreview(const std::optional<LibraryImportPreview> &preview);
    void setImportMode(LibraryImportMode mode);
    void setShowReplaceConfirmation(bool shown);
    void setImportNotice(const std::optional<QString> &notice);
    void setLastImportBackupPath(const std::optional<QString> &path);

    // The quick start button: the shell answers by closing this window and starting the tour.
    void requestTour() { emit tourRequested(); }

signals:
    void tourRequested();
    // A shortcut recorder of the window starts or stops listening for a combination.
    void shortcutRecordingChanged(bool recording);
    void pageChanged();
    void accountPageChanged();
    void searchTextChanged();
    void pendingDeletionChanged();
    void spaceEditorChanged();
    void stateChanged();  // any change at all

private:
    void followSearch();
    void setPage(SettingsPage page);

    QPointer<NoteStore> m_store;
    SettingsWindowState m_state;
};

}  // namespace Inkbay
