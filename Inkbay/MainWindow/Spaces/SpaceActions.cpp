/*
 * Turns space commands into edits of ContentState, calls on the controller and changes in the
 * store. Commands given from the switcher also clear its flag, either through closeSwitcher() or
 * within their own edit. switcherInputs() and paginationInputs() gather fresh values from the
 * store on each call. Besides the controller pointer, the object keeps only the id of the space
 * for which the icon picker was opened.
 */
#include "Inkbay/MainWindow/Spaces/SpaceActions.h"

#include "Inkbay/Design/InteractionHaptics.h"

namespace Inkbay::MainWindow {

namespace {
qsizetype indexIn(const QList<Space> &spaces, const QUuid &id)
{
    for (qsizetype i = 0; i < spaces.size(); ++i)
        if (spaces[i].id == id)
            return i;
    return -1;
}
}  // namespace

SpaceActions::SpaceActions(ContentController &controller) : m_controller(&controller) {}

std::optional<Space> SpaceActions::currentSpace() const
{
    const auto &spaces = store().library().spaces;
    const int index = store().spaceIndex();
    if (index < 0 || index >= spaces.size())
        return std::nullopt;
    return spaces[index];
}

SpaceSwitcherInputs SpaceActions::switcherInputs() const
{
    SpaceSwitcherInputs inputs;
    inputs.spaces = store().activeSpaces();
    // Outside active navigation the selection stays empty, so no space is marked as current.
    if (store().spaceNavigation() == SpaceNavigation::active)
        if (const auto space = currentSpace())
            inputs.selectedSpaceID = space->id;
    inputs.archivedCount = int(store().archivedSpaces().size());
    return inputs;
}

void SpaceActions::openSwitcher()
{
    m_controller->edit([](ContentState &s) { s.showingSpacePicker = true; });
}

void SpaceActions::closeSwitcher()
{
    m_controller->edit([](ContentState &s) { s.showingSpacePicker = false; });
}

void SpaceActions::switchTo(const QUuid &spaceID)
{
    const qsizetype found = indexIn(store().library().spaces, spaceID);
    // An unknown id counts as index 0 for the direction only; selectSpace() still gets the id as
    // given.
    const qsizetype index = found < 0 ? 0 : found;
    // Going from index 3 to 1 gives -1; going from 1 to 3, or staying put, gives 1. It is set
    // before selectSpace() so that the switch finds it in place.
    const int direction = index < store().spaceIndex() ? -1 : 1;
    m_controller->edit([direction](ContentState &s) { s.direction = direction; });
    m_controller->selectSpace(spaceID);
}

void SpaceActions::select(const QUuid &spaceID)
{
    // One scope spans both calls, so closing the switcher and changing the space share the same
    // animation setting.
    ContentController::ChangeScope scope(*m_controller, WindowAnimation::none);
    closeSwitcher();
    switchTo(spaceID);
}

void SpaceActions::rename(const Space &space)
{
    // A single edit sets the id, the current name and the dialog flag together, so the dialog
    // never shows without its values.
    m_controller->edit([&space](ContentState &s) {
        s.renaming = true;
        s.renamingSpaceID = space.id;
        s.spaceName = space.name;
        s.showingSpacePicker = false;
        s.spaceDialog = true;
    });
}

void SpaceActions::archive(const Space &space)
{
    closeSwitcher();
    m_controller->changeSpaceArchiveStatus(space);
}

void SpaceActions::remove(const Space &space)
{
    // Deletes nothing by itself: it only records the id in deletingSpace.
    m_controller->edit([&space](ContentState &s) {
        s.showingSpacePicker = false;
        s.deletingSpace = space.id;
    });
}

void SpaceActions::showArchived()
{
    closeSwitcher();
    m_controller->showSpaceOverview(true);
}

void SpaceActions::create()
{
    closeSwitcher();
    // The lambda captures a copy of the guarded pointer instead of this, so it stays valid if this
    // object is gone and does nothing if the controller is.
    m_controller->scheduler().nextTurn([controller = m_controller] {
        if (controller)
            controller->beginSpace(false);
    });
}

void SpaceActions::reorder(const QUuid &spaceID, int index)
{
    bool moved = false;
    {
        // The inner block ends the scope before the haptic tick; moved is declared outside so that
        // it survives the block.
        ContentController::ChangeScope scope(*m_controller, m_controller->standardAnimation());
        moved = store().moveActiveSpace(spaceID, index);
    }
    if (moved)
        InteractionHaptics::reorderTick();
}

void SpaceActions::openIconPicker()
{
    const auto space = currentSpace();
    // Without a current space the id is empty, and chooseIcon() then stores nothing but still
    // closes the picker.
    m_iconPickerSpaceID = space ? std::optional<QUuid>(space->id) : std::nullopt;
    m_controller->edit([](ContentState &s) { s.showingIconPicker = true; });
}

void SpaceActions::closeIconPicker()
{
    m_iconPickerSpaceID.reset();
    m_controller->edit([](ContentState &s) { s.showingIconPicker = false; });
}

void SpaceActions::chooseIcon(const std::optional<SpaceIcon> &icon)
{
    if (m_iconPickerSpaceID)
        store().setSpaceIcon(icon, *m_iconPickerSpaceID);
    closeIconPicker();
}

PaginationInputs SpaceActions::paginationInputs() const
{
    PaginationInputs inputs;
    // A selected note takes precedence over the space list. This branch leaves names and icons
    // empty, as the items are note ids.
    if (const auto note = store().selectedNote()) {
        inputs.noteMode = true;
        inputs.items = store().editorNoteIDs();
        inputs.selected = *note;
        inputs.activeDescription = QStringLiteral("Current note");
        const auto space = currentSpace();
        inputs.accessibilityLabel = QStringLiteral("Notes in ") + (space ? space->name : QString());
        inputs.accessibilityHint = QStringLiteral("Swipe left or right to move between notes");
        return inputs;
    }
    for (const Space &space : store().activeSpaces()) {
        inputs.items.append(space.id);
        inputs.names.insert(space.id, space.name);
    }
    // With no current space, selected stays a null id.
    if (const auto space = currentSpace())
        inputs.selected = space->id;
    inputs.activeDescription = QStringLiteral("Current space");
    inputs.icons = m_controller->spaceIcons();
    return inputs;
}

void SpaceActions::archiveActive(const QUuid &spaceID)
{
    const QList<Space> active = store().activeSpaces();
    // Searching the active list alone keeps an archived space from reaching
    // changeSpaceArchiveStatus(), and yields the full Space which that call takes.
    const qsizetype index = indexIn(active, spaceID);
    if (index >= 0)
        m_controller->changeSpaceArchiveStatus(active[index]);
}

void SpaceActions::dismissSuggestion()
{
    m_controller->edit([](ContentState &s) { s.edge.reset(); }, m_controller->standardAnimation());
}

}  // namespace Inkbay::MainWindow
