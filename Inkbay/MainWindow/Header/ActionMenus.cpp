#include "Inkbay/MainWindow/Header/ActionMenus.h"

#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/MainWindow/Header/HeaderRules.h"

namespace Inkbay::MainWindow {

QList<ActionRowSpec> ActionMenus::noteActions(const NoteStore &store)
{
    using C = ActionRowCommand;
    ActionRowSpec newNote{C::newNote, QStringLiteral("New note"), QStringLiteral("square.and.pencil")};
    newNote.hint = QStringLiteral("New note (%1)").arg(store.newNoteShortcut().display());
    ActionRowSpec remove{C::deleteNote, QStringLiteral("Delete note"), QStringLiteral("trash")};
    remove.destructive = true;
    remove.separatorBefore = true;
    return {newNote,
            {C::appearance, QStringLiteral("Appearance"), QStringLiteral("textformat")},
            {C::behavior, QStringLiteral("Behavior"), QStringLiteral("slider.horizontal.3")},
            {C::exportNote, QStringLiteral("Export note…"), QStringLiteral("square.and.arrow.up")},
            remove};
}

QList<ActionRowSpec> ActionMenus::listActions(const NoteStore &store)
{
    using C = ActionRowCommand;
    QList<ActionRowSpec> rows;
    if (store.isShowingSpaceOverview()) {
        if (store.spaceNavigation() == SpaceNavigation::active)
            rows.append({C::newSpace, QStringLiteral("New space…"), QStringLiteral("plus")});
    } else {
        ActionRowSpec newNote{C::newNote, QStringLiteral("New note"), QStringLiteral("square.and.pencil")};
        newNote.subtitle = QStringLiteral("You can also swipe down to create a new note.");
        // A fixed text: this hint names the standard combination whatever is recorded.
        newNote.hint = QStringLiteral("New note (%1)").arg(HeaderKeys::newNote());
        rows.append(newNote);
    }
    rows.append({C::settings, QStringLiteral("Settings"), QStringLiteral("gearshape")});
    return rows;
}

QString ActionMenus::createGroupTitle(int noteCount)
{
    return noteCount == 1 ? QStringLiteral("Create group") : QStringLiteral("Create group from %1 notes").arg(noteCount);
}

QList<ActionRowSpec> ActionMenus::contextActions(int noteCount, bool hasDestinations)
{
    using C = ActionRowCommand;
    QList<ActionRowSpec> rows;
    if (noteCount >= 1)
        rows.append({C::createGroup, createGroupTitle(noteCount), QStringLiteral("folder.badge.plus")});
    ActionRowSpec move{C::moveTo, QStringLiteral("Move to"), QStringLiteral("arrow.right.circle")};
    move.hint = QStringLiteral("Move to another space");
    move.showsSubmenu = true;
    move.enabled = hasDestinations;
    rows.append(move);
    ActionRowSpec remove{C::deleteContextNote, QStringLiteral("Delete note…"), QStringLiteral("trash")};
    remove.destructive = true;
    remove.separatorBefore = true;
    rows.append(remove);
    return rows;
}

QList<Space> ActionMenus::moveDestinations(const NoteStore &store, const std::optional<QUuid> &sourceSpaceID)
{
    QList<Space> destinations;
    for (const Space &space : store.activeSpaces())
        if (!sourceSpaceID || space.id != *sourceSpaceID)
            destinations.append(space);
    return destinations;
}

QList<ActionRowSpec> ActionMenus::destinationRows(const QList<Space> &destinations)
{
    QList<ActionRowSpec> rows;
    for (const Space &space : destinations) {
        ActionRowSpec row{ActionRowCommand::moveToSpace, space.name, QStringLiteral("square.stack")};
        row.spaceIcon = space.icon;
        row.spaceID = space.id;
        rows.append(row);
    }
    return rows;
}

}  // namespace Inkbay::MainWindow
