#pragma once

#include "Inkbay/Library/LibraryTypes.h"
#include "Inkbay/Library/SpaceIcon.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace Inkbay {
class NoteStore;
}

namespace Inkbay::MainWindow {

// What each action row of the window's popovers does; the views hand it back to HeaderController.
enum class ActionRowCommand {
    newNote,
    appearance,
    behavior,
    exportNote,
    deleteNote,
    newSpace,
    settings,
    createGroup,
    moveTo,
    deleteContextNote,
    moveToSpace,
};

// One row of an action popover, as it shows.
struct ActionRowContent {
    ActionRowContent() = default;
    ActionRowContent(ActionRowCommand command, QString title, QString symbol)
        : command(command), title(std::move(title)), symbol(std::move(symbol))
    {
    }
    ActionRowCommand command = ActionRowCommand::newNote;
    QString title;
    QString symbol;
    std::optional<SpaceIcon> spaceIcon;
    bool destructive = false;
    std::optional<QString> subtitle;
    std::optional<QString> hint;  // the tooltip; the title when none
    bool showsSubmenu = false;
    bool enabled = true;
    bool separatorBefore = false;
    QUuid spaceID;  // moveToSpace: the destination
    friend bool operator==(const ActionRowContent &, const ActionRowContent &) = default;
    QString tooltip() const { return hint.value_or(title); }
};

namespace ActionMenus {
// The open note's actions; the new-note hint follows the recorded shortcut.
QList<ActionRowContent> noteActions(const NoteStore &store);
// The list's actions; the first row depends on what the window shows.
QList<ActionRowContent> listActions(const NoteStore &store);
// The card's context actions for `noteCount` notes.
QList<ActionRowContent> contextActions(int noteCount, bool hasDestinations);
// Where contextual notes can move: every active space but their own, in library order.
QList<Space> moveDestinations(const NoteStore &store, const std::optional<QUuid> &sourceSpaceID);
QList<ActionRowContent> destinationRows(const QList<Space> &destinations);
QString createGroupTitle(int noteCount);

// Column layouts of the popovers, in points.
constexpr int headerPopoverWidth = 202;
constexpr int contextMenuWidth = 228;
constexpr int rowSpacing = 3;
constexpr int destinationHeaderHeight = 18;
constexpr int destinationSpacing = 7;
constexpr int contextPadding = 6;
// The destination list gets what the popover allows less the header, spacing and padding.
constexpr double destinationListHeight(double maximumHeight)
{
    return maximumHeight - destinationHeaderHeight - destinationSpacing - 2 * contextPadding;
}
}  // namespace ActionMenus

}  // namespace Inkbay::MainWindow
