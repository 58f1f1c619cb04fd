/*
 * Builds the rows of the action popovers as plain data, without widgets or state of its own. Each
 * row pairs its texts and symbol with an ActionRowCommand, and the order in the returned list is
 * the order of the rows. For a move, moveDestinations picks the spaces and destinationRows turns
 * them into rows that carry the space's ID.
 */
#include "Inkbay/MainWindow/Header/ActionMenus.h"

#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/MainWindow/Header/HeaderRules.h"

namespace Inkbay::MainWindow {

QList<ActionRowContent> ActionMenus::noteActions(const NoteStore &store)
{
    using C = ActionRowCommand;
    ActionRowContent newNote{C::newNote, QStringLiteral("New note"), QStringLiteral("square.and.pencil")};
    newNote.hint = QStringLiteral("New note (%1)").arg(store.newNoteShortcut().display());
    ActionRowContent remove{C::deleteNote, QStringLiteral("Delete note"), QStringLiteral("trash")};
    remove.destructive = true;
    remove.separatorBefore = true;
    return {newNote,
            {C::appearance, QStringLiteral("Appearance"), QStringLiteral("textformat")},
            {C::behavior, QStringLiteral("Behavior"), QStringLiteral("slider.horizontal.3")},
            {C::exportNote, QStringLiteral("Export note…"), QStringLiteral("square.and.arrow.up")},
            remove};
}

QList<ActionRowContent> ActionMenus::listActions(const NoteStore &store)
{
    using C = ActionRowCommand;
    QList<ActionRowContent> rows;
    if (store.isShowingSpaceOverview()) {
        // The archive list gets no row of its own here, which leaves Settings as its only action.
        if (store.spaceNavigation() == SpaceNavigation::active)
            rows.append({C::newSpace, QStringLiteral("New space…"), QStringLiteral("plus")});
    } else {
        ActionRowContent newNote{C::newNote, QStringLiteral("New note"), QStringLiteral("square.and.pencil")};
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
    // A count of 1 gives "Create group", and 3 gives "Create group from 3 notes". Zero would read
    // "from 0 notes", but contextActions leaves the row out below 1.
    return noteCount == 1 ? QStringLiteral("Create group") : QStringLiteral("Create group from %1 notes").arg(noteCount);
}

QList<ActionRowContent> ActionMenus::contextActions(int noteCount, bool hasDestinations)
{
    using C = ActionRowCommand;
    QList<ActionRowContent> rows;
    if (noteCount >= 1)
        rows.append({C::createGroup, createGroupTitle(noteCount), QStringLiteral("folder.badge.plus")});
    ActionRowContent move{C::moveTo, QStringLiteral("Move to"), QStringLiteral("arrow.right.circle")};
    move.hint = QStringLiteral("Move to another space");
    move.showsSubmenu = true;
    // With nowhere to go the row stays in the menu, only disabled, so the layout is the same
    // either way.
    move.enabled = hasDestinations;
    rows.append(move);
    ActionRowContent remove{C::deleteContextNote, QStringLiteral("Delete note…"), QStringLiteral("trash")};
    remove.destructive = true;
    remove.separatorBefore = true;
    rows.append(remove);
    return rows;
}

QList<Space> ActionMenus::moveDestinations(const NoteStore &store, const std::optional<QUuid> &sourceSpaceID)
{
    QList<Space> destinations;
    // Without a source space there is nothing to leave out, and all active spaces are offered.
    for (const Space &space : store.activeSpaces())
        if (!sourceSpaceID || space.id != *sourceSpaceID)
            destinations.append(space);
    return destinations;
}

QList<ActionRowContent> ActionMenus::destinationRows(const QList<Space> &destinations)
{
    QList<ActionRowContent> rows;
    for (const Space &space : destinations) {
        ActionRowContent row{ActionRowCommand::moveToSpace, space.name, QStringLiteral("square.stack")};
        row.spaceIcon = space.icon;
        // The ID, not the title, says where the notes go, so two spaces with the same name still
        // lead to different places.
        row.spaceID = space.id;
        rows.append(row);
    }
    return rows;
}

}  // namespace Inkbay::MainWindow
