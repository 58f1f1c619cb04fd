/*
 * Turns clicks on header buttons and menu rows into edits of the window's state, and steps the
 * count of visible header buttons towards its target. The popovers exist here as flags and ids in
 * that state; the views read them and call back into this class. Choosing a row usually takes two
 * steps: the open popover's flag or id is cleared at once, and what follows (a dialog, a new note,
 * another popover) runs through later() on the next scheduler turn. The reveal uses the same
 * scheduler, with its pending task kept in the window's state.
 */
#include "Inkbay/MainWindow/Header/HeaderController.h"

namespace Inkbay::MainWindow {

HeaderController::HeaderController(ContentController &window, QObject *parent) : QObject(parent), m_window(window)
{
    connect(&m_window, &ContentController::headerControlsUpdateRequested, this, &HeaderController::updateHeaderControls);
}

HeaderController::~HeaderController() = default;

std::array<HeaderButtonContent, 3> HeaderController::buttons() const
{
    return headerButtons(store().note().has_value(), store().isPinned());
}

void HeaderController::later(std::function<void()> action)
{
    // The weak pointer expires together with this object's m_alive. Without that check, an action
    // that captured `this` would run on a destroyed controller if the window closed before the
    // next turn.
    m_window.scheduler().nextTurn([alive = std::weak_ptr<bool>(m_alive), action = std::move(action)] {
        if (alive.lock())
            action();
    });
}

// --- Reveal -------------------------------------------------------------------------------------------

void HeaderController::updateHeaderControls()
{
    const ContentState &s = m_window.state();
    // The target is 0 when there is no tour, no hover, no temporary reveal and the buttons are set
    // to show on hover; any other combination gives 3.
    const int target = HeaderReveal::target({store().tourStep().has_value(), s.headerHovered,
                                             store().showHeaderControlsOnHover(), s.isRevealingNoteActions});
    m_window.edit([&](ContentState &state) {
        // This also drops a hide pause that is still running: a new target of 3 keeps the buttons
        // out, and a repeated target of 0 starts the 5500 ms again.
        state.headerAnimationTask.cancel();
        // The task starts on the next turn, as a task does; only the newest one ever changes the count.
        state.headerAnimationTask = m_window.scheduler().nextTurn([this, target, alive = std::weak_ptr<bool>(m_alive)] {
            if (alive.lock())
                runReveal(target, true);
        });
    });
}

// Makes one step, then reschedules itself until the count equals the target. From 0 to 3 the count
// is 1 at once, 2 after 65 ms and 3 after 130 ms. From 3 to 0 it waits 5500 ms, then goes to 2, 1
// and 0 at 65 ms intervals. `first` marks a fresh request; rescheduled calls pass false, or hiding
// would begin its pause again on each call and never move.
void HeaderController::runReveal(int target, bool first)
{
    const int count = m_window.state().visibleHeaderActionCount;
    const auto schedule = [this, target](int ms, bool nextFirst) {
        // The task is stored in the state so that the next updateHeaderControls() can cancel the
        // chain between two steps.
        m_window.edit([&](ContentState &state) {
            state.headerAnimationTask = m_window.scheduler().after(ms, [this, target, nextFirst, alive = std::weak_ptr<bool>(m_alive)] {
                if (alive.lock())
                    runReveal(target, nextFirst);
            });
        });
    };
    // This comes before the Reduce Motion branch, so the pause before hiding holds there too; only
    // the stepping is skipped.
    if (first && target == 0 && count > 0) {
        schedule(HeaderReveal::hideDelayMs, false);
        return;
    }
    if (m_window.reduceMotion()) {
        m_window.edit([target](ContentState &state) { state.visibleHeaderActionCount = target; });
        return;
    }
    if (count == target)
        return;
    m_window.edit([target](ContentState &state) { state.visibleHeaderActionCount += state.visibleHeaderActionCount < target ? 1 : -1; },
                  WindowAnimation::headerReveal);
    // Read again from the state, because `count` still holds the value from before the edit.
    if (m_window.state().visibleHeaderActionCount != target)
        schedule(HeaderReveal::stepMs, false);
}

void HeaderController::trigger(HeaderButtonContent::Action action)
{
    using A = HeaderButtonContent::Action;
    switch (action) {
    case A::togglePin:
        store().setIsPinned(!store().isPinned());
        break;
    case A::zenMode:
        m_window.requestZenMode();
        break;
    case A::search:
        m_window.showSearch();
        break;
    case A::noteActions:
        // Passing the opposite of the current flag makes a second click on the button close its
        // popover.
        setNoteActionsShown(!m_window.state().showingNoteActions);
        break;
    case A::listActions:
        setListActionsShown(!m_window.state().showingListActions);
        break;
    }
}

// --- Header popovers ----------------------------------------------------------------------------------

void HeaderController::setNoteActionsShown(bool shown)
{
    setHeaderPopoverShown(&ContentState::showingNoteActions, shown);
}

void HeaderController::setListActionsShown(bool shown)
{
    setHeaderPopoverShown(&ContentState::showingListActions, shown);
}

// The pointer to member picks the flag, so both header popovers share the rule below.
void HeaderController::setHeaderPopoverShown(bool ContentState::*flag, bool shown)
{
    // A popover that reports its own closing after a row has already cleared the flag ends here,
    // without a second edit.
    if (m_window.state().*flag == shown)
        return;
    m_window.edit([flag, shown](ContentState &s) {
        // One popup at a time: opening one closes any other the window shows.
        if (shown) {
            s.showingNoteActions = false;
            s.showingListActions = false;
            s.contextualNoteID.reset();
        }
        // Set last, since the block above may just have cleared this same flag.
        s.*flag = shown;
    });
}

void HeaderController::close(bool ContentState::*flag)
{
    m_window.edit([flag](ContentState &s) { s.*flag = false; });
}

void HeaderController::openNoteAppearance(NoteAppearanceSection section)
{
    // The section is stored in the same edit that closes the actions popover, so it is already in
    // place when showingNoteFormat turns true a turn later.
    m_window.edit([section](ContentState &s) {
        s.showingNoteActions = false;
        s.noteAppearanceSection = section;
    });
    later([this] { m_window.edit([](ContentState &s) { s.showingNoteFormat = true; }); });
}

void HeaderController::perform(const ActionRowContent &row)
{
    using C = ActionRowCommand;
    // Disabled rows are refused here, before their popover is closed, so choosing one leaves it
    // open.
    if (!row.enabled)
        return;
    switch (row.command) {
    case C::newNote: {
        // From either header popover: whichever is open closes first.
        m_window.edit([](ContentState &s) {
            s.showingNoteActions = false;
            s.showingListActions = false;
        });
        later([this] { m_window.newNote(false); });
        break;
    }
    case C::appearance:
        openNoteAppearance(NoteAppearanceSection::appearance);
        break;
    case C::behavior:
        openNoteAppearance(NoteAppearanceSection::behavior);
        break;
    case C::exportNote:
        close(&ContentState::showingNoteActions);
        later([this] { m_window.edit([](ContentState &s) { s.showingNoteExport = true; }); });
        break;
    case C::deleteNote: {
        const auto note = store().note();
        // No store call is made here: the note's id goes into `deleting`. With no open note the
        // popover just closes and `deleting` keeps its value.
        m_window.edit([&note](ContentState &s) {
            s.showingNoteActions = false;
            if (note)
                s.deleting = note->id;
        });
        break;
    }
    case C::newSpace:
        close(&ContentState::showingListActions);
        later([this] { m_window.beginSpace(false); });
        break;
    case C::settings:
        close(&ContentState::showingListActions);
        // The shell port is looked up when the deferred action runs; without one, the popover has
        // closed and nothing else happens.
        later([this] {
            if (m_window.ports().shell)
                m_window.ports().shell->openSettings();
        });
        break;
    case C::createGroup:
        createGroupFromContext();
        break;
    case C::moveTo:
        showDestinations(true);
        break;
    case C::deleteContextNote:
        deleteContextNote();
        break;
    case C::moveToSpace:
        moveContextNotes(row.spaceID);
        break;
    }
}

// --- Context actions ------------------------------------------------------------------------------------

void HeaderController::openContextMenu(const QUuid &noteID, const QUuid &spaceID)
{
    // Goes before contextualNoteID is set, so a menu left on its destinations last time opens on
    // its actions.
    showDestinations(false);
    m_window.edit([&](ContentState &s) {
        // With A and B selected, a click on A acts on both, while a click on C acts on C alone.
        // The selection itself is not changed.
        const bool inSelection = s.selectedNotes.size() > 1 && s.selectedNotes.contains(noteID);
        s.contextualNoteIDs = inSelection ? s.selectedNotes : QSet<QUuid>{noteID};
        s.contextualNoteSourceSpaceID = spaceID;
        s.showingNoteActions = false;
        s.showingListActions = false;
        s.contextualNoteID = noteID;
    });
}

QList<Space> HeaderController::contextDestinations() const
{
    return ActionMenus::moveDestinations(store(), m_window.state().contextualNoteSourceSpaceID);
}

QList<ActionRowContent> HeaderController::contextRows() const
{
    return ActionMenus::contextActions(int(m_window.state().contextualNoteIDs.size()), !contextDestinations().isEmpty());
}

void HeaderController::createGroupFromContext()
{
    // Only the id that keeps the menu open is cleared. contextualNoteIDs and the source space must
    // stay, because the deferred call below reads them.
    m_window.edit([](ContentState &s) { s.contextualNoteID.reset(); });
    // The dialog opens on the next turn and takes the notes the menu was for at that moment.
    later([this] {
        const ContentState &s = m_window.state();
        m_window.beginGroupCreation(s.contextualNoteIDs, s.contextualNoteSourceSpaceID);
    });
}

bool HeaderController::moveContextNotes(const QUuid &destination)
{
    const ContentState &s = m_window.state();
    if (!s.contextualNoteSourceSpaceID)
        return false;
    // A copy rather than a reference into the live state, so the set that was moved is the set
    // that gets deselected.
    const QSet<QUuid> moved = s.contextualNoteIDs;
    if (!store().moveNotes(moved, *s.contextualNoteSourceSpaceID, destination))
        return false;
    // Takes out just the moved notes: moving C while A and B are selected leaves A and B selected.
    m_window.edit([&moved](ContentState &state) { state.selectedNotes.subtract(moved); }, m_window.standardAnimation());
    if (m_window.ports().haptics)
        m_window.ports().haptics->generic();
    m_window.edit([](ContentState &state) { state.contextualNoteID.reset(); });
    return true;
}

void HeaderController::deleteContextNote()
{
    // The right-clicked note, also when the menu was opened for a whole selection.
    m_window.edit([](ContentState &s) {
        // The id must be copied before the reset on the next line empties it.
        s.deleting = s.contextualNoteID;
        s.contextualNoteID.reset();
    });
}

void HeaderController::showDestinations(bool show)
{
    m_window.edit([show](ContentState &s) { s.choosingMoveDestination = show; }, WindowAnimation::none);
}

void HeaderController::dismissContextMenu()
{
    // Skips the edit when the menu is already closed, for example after one of its rows cleared
    // the id.
    if (m_window.state().contextualNoteID)
        m_window.edit([](ContentState &s) { s.contextualNoteID.reset(); });
}

}  // namespace Inkbay::MainWindow
