#pragma once

#include "Inkbay/MainWindow/Core/ContentController.h"

#include <QObject>

namespace Inkbay::MainWindow {

// Which dialog the window's dialog layer shows; the space dialog goes first when both are asked for.
enum class DialogKind { none, newSpace, renameSpace, createGroup, renameGroup };

// The texts of the one-field name dialog.
struct NameDialogTexts {
    QString title;
    QString message;
    QString actionTitle;
    friend bool operator==(const NameDialogTexts &, const NameDialogTexts &) = default;
};

// The window's four alerts, in the order they are attached.
enum class AlertKind { deleteNote, deleteSpace, deleteGroup, exportFailed };

// An alert the window is asking for: which one, and its words.
struct PendingAlert {
    AlertKind kind = AlertKind::deleteNote;
    QString title;
    QString message;
    QString cancelTitle;
    QString destructiveTitle;  // empty: the alert only informs
    friend bool operator==(const PendingAlert &, const PendingAlert &) = default;
};

namespace NameDialogRules {
// A name can be committed when something other than white space and line breaks is left.
bool canCommit(const QString &name);
}  // namespace NameDialogRules

// What the dialogs and alerts of the window do: the dialog layer and the alert presenter read this and
// call its operations. The dialogs themselves change nothing; committing here calls the store.
class DialogController final : public QObject {
    Q_OBJECT
public:
    explicit DialogController(ContentController &window, QObject *parent = nullptr);

    ContentController &window() const { return m_window; }
    DialogKind activeDialog() const;
    // The texts for the name dialog of `kind` (rename space, create or rename group).
    static NameDialogTexts texts(DialogKind kind);
    // Whether the window content beneath is blurred: under the new-space dialog only.
    bool blursContent() const { return activeDialog() == DialogKind::newSpace; }

    void commitSpaceDialog();
    void cancelSpaceDialog() { m_window.cancelSpaceDialog(); }
    void commitGroupDialog();
    void cancelGroupDialog();
    // A tap on the dimming layer.
    void dimTapped();
    // The dialog in front commits or cancels (its buttons, Return and Escape).
    void commitActive();
    void cancelActive();
    void setSpaceName(const QString &name);
    void setGroupName(const QString &name);
    void setNewSpaceIcon(const std::optional<SpaceIcon> &icon);

    // --- Alerts --------------------------------------------------------------------------------------------
    // The alerts whose field is set, in attachment order.
    QList<PendingAlert> pendingAlerts() const;
    // Asks to delete `group` of `spaceID`; the confirmation acts in that space whatever is current then.
    void askToDeleteGroup(const NoteGroup &group, const QUuid &spaceID);
    // The destructive button: acts, then clears the field.
    void confirm(AlertKind kind);
    // Cancel or any other dismissal: clears the field only.
    void dismiss(AlertKind kind);

private:
    void rememberGroupSpace();

    ContentController &m_window;
    // The space a pending group deletion belongs to, kept from the moment it was asked.
    std::optional<QUuid> m_deletingGroupID;
    std::optional<QUuid> m_deletingGroupSpaceID;
};

}  // namespace Inkbay::MainWindow
