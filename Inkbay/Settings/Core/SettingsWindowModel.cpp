/*
 * Holds the state behind the settings window and announces changes to it through signals. Setters
 * store the new value first and emit afterwards, a specific signal where there is one and then
 * stateChanged(), so a slot reads the new state. A changed search text also runs followSearch(),
 * which may move the page and the account sub-page. Deletions take two steps, a request and an
 * answer, and the space editor runs from opening through naming to commit or cancel; both reach
 * the library only through the store.
 */
#include "Inkbay/Settings/Core/SettingsWindowModel.h"

#include "Inkbay/Library/NoteStore.h"

namespace Inkbay {

SettingsWindowModel::SettingsWindowModel(NoteStore *store, const std::optional<QString> &section,
                                         AccountPage accountPage, QObject *parent)
    : QObject(parent), m_store(store)
{
    // Written straight into the state, without signals, as nothing can be connected to this object
    // yet.
    if (section)
        m_state.page = SettingsPages::fromRawValue(*section).value_or(SettingsPage::general);
    m_state.accountPage = accountPage;
}

void SettingsWindowModel::cameOnScreen()
{
    // The store is held by a QPointer, which turns null when the store is destroyed, so it is
    // tested before each use.
    if (m_store)
        m_store->purgeExpiredTrash();  // does nothing after a failed load; saves when something went
    followSearch();
}

void SettingsWindowModel::setPage(SettingsPage page)
{
    // Setting the current page again emits nothing, which lets followSearch() and showAccount()
    // call this freely.
    if (m_state.page == page)
        return;
    m_state.page = page;
    emit pageChanged();
    emit stateChanged();
}

void SettingsWindowModel::selectPage(SettingsPage page)
{
    setPage(page);
}

void SettingsWindowModel::setAccountPage(AccountPage page)
{
    if (m_state.accountPage == page)
        return;
    m_state.accountPage = page;
    emit accountPageChanged();
    emit stateChanged();
}

void SettingsWindowModel::setSearchText(const QString &text)
{
    // The comparison is exact, so adding a blank counts as a change and runs the search again.
    if (m_state.searchText == text)
        return;
    m_state.searchText = text;
    emit searchTextChanged();
    emit stateChanged();
    followSearch();
}

void SettingsWindowModel::followSearch()
{
    // A blank query matches every page and so leaves the current one alone. With no match at all
    // the page also stays, and header() reports the failed search instead.
    const QList<SettingsPage> matches = SettingsPages::matching(m_state.searchText);
    // The first match in declaration order, not in sidebar order.
    if (!matches.isEmpty() && !matches.contains(m_state.page))
        setPage(matches.first());
    // Tested after the possible jump above, so a search that has just landed on the account page
    // picks its sub-page too.
    if (m_state.page == SettingsPage::account) {
        if (const auto sub = AccountPages::matching(m_state.searchText))
            setAccountPage(*sub);
    }
}

void SettingsWindowModel::showAccount(const QVariant &object)
{
    // Clearing comes first because it can run followSearch(); the page and sub-page set below then
    // have the last word. The sub-page is set before the page, so a slot on pageChanged() already
    // sees the right one.
    setSearchText(QString());
    // The type must match exactly: a variant holding a number or a string is not converted and
    // leads to the profile.
    setAccountPage(object.metaType() == QMetaType::fromType<AccountPage>()
                       ? object.value<AccountPage>()
                       : AccountPage::profile);
    setPage(SettingsPage::account);
}

SettingsHeader SettingsWindowModel::header() const
{
    // The query is shown as typed, surrounding blanks included, although matching trims it.
    if (searchMatchesNothing())
        return {QStringLiteral("Search"), QStringLiteral("No matches for “") + m_state.searchText + QStringLiteral("”"),
                QStringLiteral("magnifyingglass")};
    return {SettingsPages::title(m_state.page), SettingsPages::subtitle(m_state.page),
            SettingsPages::symbol(m_state.page)};
}

void SettingsWindowModel::requestDeletion(const PendingDeletion &deletion)
{
    // A new request replaces one still waiting, and signals are emitted even when both are equal.
    m_state.pendingDeletion = deletion;
    emit pendingDeletionChanged();
    emit stateChanged();
}

void SettingsWindowModel::answerDeletion(bool confirmed)
{
    // This is a copy, as the state's own value is reset before the deletion is performed.
    const auto deletion = m_state.pendingDeletion;
    if (!deletion)
        return;
    // Cleared before performing, so slots reached from the store's work see no pending deletion,
    // and a second answer ends at the test above.
    m_state.pendingDeletion.reset();
    emit pendingDeletionChanged();
    emit stateChanged();
    if (confirmed)
        perform(*deletion);
}

// Acts at once and neither reads nor clears the pending deletion; confirmation is the caller's
// part, as in answerDeletion().
void SettingsWindowModel::perform(const PendingDeletion &deletion)
{
    if (!m_store)
        return;
    switch (deletion.kind) {
    case PendingDeletion::Kind::space:
        m_store->deleteSpace(deletion.target);
        break;
    case PendingDeletion::Kind::noteForever:
        m_store->permanentlyDeleteTrashedNote(deletion.target);
        break;
    case PendingDeletion::Kind::spaceForever:
        m_store->permanentlyDeleteTrashedSpace(deletion.target);
        break;
    case PendingDeletion::Kind::emptyTrash:
        // Not recorded for undo and no toast; the store saves it at once and does nothing after a
        // failed load.
        m_store->emptyTrash();
        break;
    }
}

void SettingsWindowModel::openSpaceEditor(const std::optional<QUuid> &spaceID)
{
    // The id decides the mode until the next opening: none means create, a value means rename.
    m_state.editingSpaceID = spaceID;
    // Removes the name left from the last opening; it stays empty for a new space or an id the
    // library lacks.
    m_state.spaceName.clear();
    if (spaceID && m_store) {
        for (const Space &space : m_store->library().spaces)
            if (space.id == *spaceID)
                m_state.spaceName = space.name;
    }
    m_state.showingSpaceEditor = true;
    emit spaceEditorChanged();
    emit stateChanged();
}

void SettingsWindowModel::setSpaceName(const QString &name)
{
    if (m_state.spaceName == name)
        return;
    m_state.spaceName = name;
    emit spaceEditorChanged();
    emit stateChanged();
}

void SettingsWindowModel::cancelSpaceEditor()
{
    if (!m_state.showingSpaceEditor)
        return;
    m_state.showingSpaceEditor = false;  // the id and the name stay until the next opening
    emit spaceEditorChanged();
    emit stateChanged();
}

bool SettingsWindowModel::commitSpaceEditor()
{
    if (!m_state.showingSpaceEditor)
        return false;
    // Trimming serves this test only: a name of blanks is refused, while " Work " goes to the
    // store with its blanks.
    if (m_state.spaceName.trimmed().isEmpty())
        return false;
    if (m_store) {
        if (!m_state.editingSpaceID)
            m_store->createSpace(m_state.spaceName, false);
        else
            m_store->renameSpace(m_state.spaceName, *m_state.editingSpaceID);
    }
    // Closes the sheet through the same path as cancelling, so the signals are the same. True
    // tells that the sheet closed, not that the store changed something.
    cancelSpaceEditor();
    return true;
}

QString SettingsWindowModel::spaceEditorTitle() const
{
    // Depends on the id alone, which outlives closing, so the wording does not switch while the
    // sheet goes away.
    return m_state.editingSpaceID ? QStringLiteral("Rename space") : QStringLiteral("New space");
}

QString SettingsWindowModel::spaceEditorMessage() const
{
    return m_state.editingSpaceID ? QStringLiteral("Choose a new name for this space.")
                                  : QStringLiteral("Give this space a name.");
}

QString SettingsWindowModel::spaceEditorAction() const
{
    return m_state.editingSpaceID ? QStringLiteral("Save") : QStringLiteral("Create");
}

void SettingsWindowModel::setSpaceExpanded(const QUuid &spaceID, bool expanded)
{
    // Covers both no-ops: expanding a space already in the set and collapsing one that is not.
    if (m_state.expandedSpaceIDs.contains(spaceID) == expanded)
        return;
    if (expanded)
        m_state.expandedSpaceIDs.insert(spaceID);
    else
        m_state.expandedSpaceIDs.remove(spaceID);
    emit stateChanged();
}

void SettingsWindowModel::setBackupError(const std::optional<QString> &text)
{
    if (m_state.backupError == text)
        return;
    m_state.backupError = text;
    emit stateChanged();
}

void SettingsWindowModel::setDiagnosticsError(const std::optional<QString> &text)
{
    if (m_state.diagnosticsError == text)
        return;
    m_state.diagnosticsError = text;
    emit stateChanged();
}

QString SettingsWindowModel::backupErrorMessage() const
{
    // The fallback is used only when there is no error value; a stored text is returned as it is.
    return m_state.backupError.value_or(QStringLiteral("The library could not be transferred."));
}

void SettingsWindowModel::setImportPreview(const std::optional<LibraryImportPreview> &preview)
{
    // Not compared with the old preview, so each call emits, even when none replaces none. The
    // import mode and the replace confirmation keep their values.
    m_state.importPreview = preview;
    emit stateChanged();
}

void SettingsWindowModel::setImportMode(LibraryImportMode mode)
{
    if (m_state.importMode == mode)
        return;
    m_state.importMode = mode;
    emit stateChanged();
}

void SettingsWindowModel::setShowReplaceConfirmation(bool shown)
{
    if (m_state.showReplaceConfirmation == shown)
        return;
    m_state.showReplaceConfirmation = shown;
    emit stateChanged();
}

void SettingsWindowModel::setImportNotice(const std::optional<QString> &notice)
{
    if (m_state.importNotice == notice)
        return;
    m_state.importNotice = notice;
    emit stateChanged();
}

void SettingsWindowModel::setLastImportBackupPath(const std::optional<QString> &path)
{
    if (m_state.lastImportBackupPath == path)
        return;
    m_state.lastImportBackupPath = path;
    emit stateChanged();
}

}  // namespace Inkbay
