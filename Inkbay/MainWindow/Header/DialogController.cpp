/*
 * Turns the window state into the dialog and alerts to show, and turns their answers into store
 * calls and state edits. Dialogs are read from fields of the state, committed through the store
 * and closed by clearing those fields. Alerts work the same way: pendingAlerts() lists the set
 * fields, confirm() acts and then calls dismiss(), and dismiss() clears one field. The only state
 * kept here is the space a pending group deletion belongs to, which must outlast a switch to
 * another space.
 */
#include "Inkbay/MainWindow/Header/DialogController.h"

namespace Inkbay::MainWindow {

bool NameDialogRules::canCommit(const QString &name)
{
    // Trimming is for this check only: three blanks are refused, while " Work " passes and goes to
    // the store as typed.
    return !name.trimmed().isEmpty();
}

DialogController::DialogController(ContentController &window, QObject *parent) : QObject(parent), m_window(window)
{
    // A group deletion asked for by other parts of the window belongs to the space current at that moment.
    connect(&m_window, &ContentController::changed, this, &DialogController::rememberGroupSpace);
    // Picks up a deletion that was already pending before this object was connected.
    rememberGroupSpace();
}

void DialogController::rememberGroupSpace()
{
    const auto &group = m_window.state().deletingGroup;
    if (!group) {
        m_deletingGroupID.reset();
        m_deletingGroupSpaceID.reset();
        return;
    }
    // The space is recorded only when the group id is new. Later changes with the same group still
    // pending, such as a switch of space, leave the first answer in place.
    if (m_deletingGroupID != group->id) {
        m_deletingGroupID = group->id;
        m_deletingGroupSpaceID = m_window.currentSpaceID();
    }
}

DialogKind DialogController::activeDialog() const
{
    const ContentState &s = m_window.state();
    if (s.spaceDialog)
        return s.renaming ? DialogKind::renameSpace : DialogKind::newSpace;
    if (s.groupDialog)
        return s.groupDialog->kind == GroupDialog::Kind::create ? DialogKind::createGroup : DialogKind::renameGroup;
    return DialogKind::none;
}

NameDialogTexts DialogController::texts(DialogKind kind)
{
    // There is no default case, so a compiler that checks enum switches can point out a new kind
    // without texts. For none, all three texts are empty.
    switch (kind) {
    case DialogKind::renameSpace:
        return {QStringLiteral("Rename space"), QStringLiteral("Give this space a name that feels like you."), QStringLiteral("Rename")};
    case DialogKind::createGroup:
        return {QStringLiteral("New group"), QStringLiteral("Give this group a clear name."), QStringLiteral("Create")};
    case DialogKind::renameGroup:
        return {QStringLiteral("Rename group"), QStringLiteral("Give this group a clear name."), QStringLiteral("Rename")};
    case DialogKind::newSpace:
        return {QStringLiteral("New space"), QStringLiteral("Keep notes for a project, topic, or idea together."),
                QStringLiteral("Create space")};
    case DialogKind::none:
        break;
    }
    return {};
}

void DialogController::commitSpaceDialog()
{
    const ContentState &s = m_window.state();
    // Return can reach this with no dialog or a blank name; nothing changes then and the dialog
    // stays as it is.
    if (!s.spaceDialog || !NameDialogRules::canCommit(s.spaceName))
        return;
    NoteStore &store = m_window.store();
    ContentController::ChangeScope scope(m_window, m_window.standardAnimation());
    if (s.renaming) {
        store.renameSpace(s.spaceName, s.renamingSpaceID);
    } else {
        // The number of spaces before and after the call tells whether one was created.
        const qsizetype before = store.library().spaces.size();
        // edge is optional: when unset it compares unequal to -1, so the second argument is false.
        store.createSpace(s.spaceName, s.edge == -1);
        // A store that could not load its library creates nothing: no icon, haptic or sound then.
        if (store.library().spaces.size() > before) {
            // The icon, haptic and sound go to whatever space is current after the creation, which
            // is taken to be the new one.
            if (const auto created = m_window.currentSpaceID()) {
                store.setSpaceIcon(s.newSpaceIcon, *created);
                if (m_window.ports().haptics)
                    m_window.ports().haptics->generic();
                m_window.playSpaceSound(*created);
            }
        }
    }
    // Runs after a rename, a creation and a creation that added nothing alike, so the dialog
    // closes in each case. The name and icon are read before this point.
    m_window.edit([](ContentState &state) {
        state.spaceDialog = false;
        state.edge.reset();
        state.query.clear();
        state.renamingSpaceID.reset();
    }, m_window.standardAnimation());
}

void DialogController::commitGroupDialog()
{
    const ContentState &s = m_window.state();
    if (!s.groupDialog || !NameDialogRules::canCommit(s.groupName))
        return;
    NoteStore &store = m_window.store();
    ContentController::ChangeScope scope(m_window, m_window.standardAnimation());
    // A copy, because s refers to the live state: the kind and ids stay the same even if the store
    // call leads to a change of that state.
    const GroupDialog dialog = *s.groupDialog;
    if (dialog.kind == GroupDialog::Kind::rename)
        store.renameGroup(dialog.groupID, s.groupName, dialog.spaceID);
    else
        store.createGroup(s.groupName, s.groupNoteIDs, dialog.spaceID);
    // Unlike cancelGroupDialog(), a commit also clears the note selection. It comes after the
    // store call, which still needs groupNoteIDs.
    m_window.edit([](ContentState &state) {
        state.selectedNotes.clear();
        state.groupNoteIDs.clear();
        state.groupDialog.reset();
    }, m_window.standardAnimation());
}

void DialogController::cancelGroupDialog()
{
    // selectedNotes is left alone, so the user gets the selection back after cancelling.
    m_window.edit([](ContentState &s) {
        s.groupNoteIDs.clear();
        s.groupDialog.reset();
    });
}

void DialogController::dimTapped()
{
    // Asks in the same order as activeDialog(), so the dialog in front is the one cancelled. With
    // neither open, the group branch clears fields that are already unset.
    if (m_window.state().spaceDialog)
        cancelSpaceDialog();
    else
        cancelGroupDialog();
}

void DialogController::commitActive()
{
    if (m_window.state().spaceDialog)
        commitSpaceDialog();
    else
        commitGroupDialog();
}

void DialogController::cancelActive()
{
    dimTapped();
}

void DialogController::setSpaceName(const QString &name)
{
    // An equal name makes no edit, so a field that reports back the text it was just given does
    // not start another round of changes. The two setters below do the same.
    if (m_window.state().spaceName != name)
        m_window.edit([&name](ContentState &s) { s.spaceName = name; });
}

void DialogController::setGroupName(const QString &name)
{
    if (m_window.state().groupName != name)
        m_window.edit([&name](ContentState &s) { s.groupName = name; });
}

void DialogController::setNewSpaceIcon(const std::optional<SpaceIcon> &icon)
{
    if (m_window.state().newSpaceIcon != icon)
        m_window.edit([&icon](ContentState &s) { s.newSpaceIcon = icon; });
}

// --- Alerts ---------------------------------------------------------------------------------------------

QList<PendingAlert> DialogController::pendingAlerts() const
{
    const ContentState &s = m_window.state();
    const QString cancel = QStringLiteral("Cancel");
    const QString trash = QStringLiteral("Move to Trash");
    QList<PendingAlert> alerts;
    // The order of these checks is the order of showing, since the presenter takes the first
    // entry. With a note deletion and an export error both set, the deletion is asked first and
    // the error follows once that field is cleared.
    if (s.deleting)
        alerts.append({AlertKind::deleteNote, QStringLiteral("Delete this note?"),
                       QStringLiteral("You can restore this note from Settings → Trash."), cancel, trash});
    if (s.deletingSpace)
        alerts.append({AlertKind::deleteSpace, QStringLiteral("Delete this space?"),
                       QStringLiteral("This space and all of its notes will move to Trash. You can restore them in Settings."),
                       cancel, trash});
    if (s.deletingGroup)
        alerts.append({AlertKind::deleteGroup, QStringLiteral("Delete this group?"),
                       QStringLiteral("This removes the group and moves all of its notes to Trash. You can restore them from "
                                      "Settings → Trash."),
                       cancel, QStringLiteral("Move Notes to Trash")});
    // The empty last text means no destructive button, so the presenter builds this alert with OK
    // alone.
    if (s.noteExportError)
        alerts.append({AlertKind::exportFailed, QStringLiteral("Export failed"), *s.noteExportError, QStringLiteral("OK"), {}});
    return alerts;
}

void DialogController::askToDeleteGroup(const NoteGroup &group, const QUuid &spaceID)
{
    // The edit comes first because it can make rememberGroupSpace() record the current space; the
    // two lines below then replace it. For a group of space B asked about while A is current, B is
    // what remains, and later changes see the same id and keep it.
    m_window.edit([&group](ContentState &s) { s.deletingGroup = group; });
    m_deletingGroupID = group.id;
    m_deletingGroupSpaceID = spaceID;
}

void DialogController::confirm(AlertKind kind)
{
    const ContentState &s = m_window.state();
    NoteStore &store = m_window.store();
    switch (kind) {
    case AlertKind::deleteNote:
        if (s.deleting) {
            ContentController::ChangeScope scope(m_window, m_window.standardAnimation());
            store.deleteNote(*s.deleting);
        }
        break;
    case AlertKind::deleteSpace:
        if (s.deletingSpace) {
            ContentController::ChangeScope scope(m_window, m_window.standardAnimation());
            store.deleteSpace(*s.deletingSpace);
        }
        break;
    case AlertKind::deleteGroup:
        if (s.deletingGroup) {
            // The remembered space wins over the current one, which may have changed while the
            // alert was open. With neither known, nothing is deleted and the alert still closes.
            const std::optional<QUuid> space = m_deletingGroupSpaceID ? m_deletingGroupSpaceID : m_window.currentSpaceID();
            if (space) {
                ContentController::ChangeScope scope(m_window, m_window.standardAnimation());
                store.deleteEntireGroup(s.deletingGroup->id, *space);
            }
        }
        break;
    case AlertKind::exportFailed:
        break;
    }
    // Reached for each kind, also when its field was already unset, so the alert never stays
    // pending after a confirmation.
    dismiss(kind);
}

void DialogController::dismiss(AlertKind kind)
{
    // Only the field of this kind is cleared; other alerts stay pending and get their turn.
    m_window.edit([kind](ContentState &s) {
        switch (kind) {
        case AlertKind::deleteNote:
            s.deleting.reset();
            break;
        case AlertKind::deleteSpace:
            s.deletingSpace.reset();
            break;
        case AlertKind::deleteGroup:
            s.deletingGroup.reset();
            break;
        case AlertKind::exportFailed:
            s.noteExportError.reset();
            break;
        }
    });
}

}  // namespace Inkbay::MainWindow
