/*
 * Holds the main window's interface state and keeps it in step with the note store. Store signals
 * are compared with the last values seen and handed to reactions, which edit m_state and then call
 * touch(). Inside a ChangeScope, touch() only marks the innermost group, which sends one changed
 * signal when it closes; outside any scope the signal goes out at once. The derived values and
 * layout rules are worked out from the store and m_state on each call, so views read them again
 * after changed.
 */
#include "Inkbay/MainWindow/Core/ContentController.h"

#include "Inkbay/Library/StarterNotes.h"

namespace Inkbay::MainWindow {

QString GroupDialog::id() const
{
    return kind == Kind::create ? QStringLiteral("create-") + uuidText(spaceID) : QStringLiteral("rename-") + uuidText(groupID);
}

ContentController::ContentController(NoteStore &store, Scheduler &scheduler, Ports ports, QObject *parent)
    : QObject(parent), m_store(store), m_scheduler(scheduler), m_ports(ports)
{
    // These are seeded before the signals are connected. Otherwise a note that is already open
    // would look newly opened from the list at the first selection signal.
    m_lastSelectedNote = store.selectedNote();
    m_lastTourStep = store.tourStep();
    m_lastShowHeaderControlsOnHover = store.showHeaderControlsOnHover();
    m_lastCurrentSpaceID = currentSpaceID();

    connect(&store, &NoteStore::selectedNoteChanged, this, [this] {
        const std::optional<QUuid> now = m_store.selectedNote();
        if (now == m_lastSelectedNote)
            return;
        // The last value is replaced before the reaction runs, so a signal raised from inside the
        // reaction is compared with the new selection.
        const std::optional<QUuid> before = std::exchange(m_lastSelectedNote, now);
        selectionReaction(before, now);
    });
    connect(&store, &NoteStore::tourStepChanged, this, [this] {
        const auto now = m_store.tourStep();
        if (now == m_lastTourStep)
            return;
        tourStepReaction(std::exchange(m_lastTourStep, now), now);
    });
    connect(&store, &NoteStore::settingChanged, this, &ContentController::settingReaction);
    connect(&store, &NoteStore::libraryChanged, this, &ContentController::libraryReaction);
    connect(&store, &NoteStore::spaceNavigationChanged, this, &ContentController::libraryReaction);
    // The pin state is also acted on once as the window connects.
    pinReaction(store.isPinned());
}

ContentController::~ContentController()
{
    disappear();
}

// --- Change scopes ---------------------------------------------------------------------------------

ContentController::ChangeScope::ChangeScope(ContentController &controller, WindowAnimation animation)
    : m_controller(controller)
{
    m_controller.openScope(animation);
}

// Scopes form a stack, so they have to end in the reverse order of their opening. Keeping each one
// as a local variable ensures this.
ContentController::ChangeScope::~ChangeScope()
{
    m_controller.closeScope();
}

void ContentController::openScope(WindowAnimation animation)
{
    // Only the innermost scope is compared. Opening standard, none, standard therefore makes three
    // separate groups, while standard, standard makes one.
    if (!m_scopes.empty() && m_scopes.back().animation == animation) {
        m_scopes.push_back({animation, false, false});
        return;
    }
    // Another animation inside an open scope: what the outer scope changed so far goes out first.
    for (auto it = m_scopes.rbegin(); it != m_scopes.rend(); ++it)
        if (it->ownsGroup) {
            if (it->dirty) {
                // The flag is cleared before publishing, so the outer scope does not announce the
                // same changes again when it closes.
                it->dirty = false;
                publish(it->animation);
            }
            // Groups further out need no look: they were flushed when this one opened, and touch()
            // has marked only the innermost group since.
            break;
        }
    m_scopes.push_back({animation, true, false});
}

void ContentController::closeScope()
{
    const ScopeEntry entry = m_scopes.back();
    // The entry is popped before publishing. A handler of changed then sees the outer scope's
    // animation, and its own touch() goes to that scope or is published directly.
    m_scopes.pop_back();
    if (!entry.ownsGroup)
        return;
    if (entry.dirty)
        publish(entry.animation);
}

void ContentController::touch()
{
    // Joined entries are passed over because closeScope ignores their dirty flag; only the entry
    // that owns the group publishes.
    for (auto it = m_scopes.rbegin(); it != m_scopes.rend(); ++it)
        if (it->ownsGroup) {
            it->dirty = true;
            return;
        }
    publish(WindowAnimation::none);
}

void ContentController::publish(WindowAnimation animation)
{
    emit changed(animation);
}

WindowAnimation ContentController::activeAnimation() const
{
    return m_scopes.empty() ? WindowAnimation::none : m_scopes.back().animation;
}

// The touch() here falls into the scope opened just before it, so however many fields the callback
// alters, this edit marks the group once.
void ContentController::edit(const std::function<void(ContentState &)> &change, WindowAnimation animation)
{
    ChangeScope scope(*this, animation);
    change(m_state);
    touch();
}

// --- Reactions to the store -----------------------------------------------------------------------

void ContentController::settingReaction(const QString &key)
{
    if (key == SettingKeys::headerControlsOnHover) {
        const bool now = m_store.showHeaderControlsOnHover();
        if (now != std::exchange(m_lastShowHeaderControlsOnHover, now))
            updateHeaderControls();
    } else if (key == SettingKeys::pinned) {
        pinReaction(m_store.isPinned());
    }
    // Every setting counts as a change, since derived values such as headerActionVisible read
    // settings straight from the store.
    touch();
}

// Starting and stopping Copy Mode also change the pin and can arrive here. Pinning is ignored, and
// stopCopyMode clears the note id before it restores the pin, so only an unpin from elsewhere
// takes effect.
void ContentController::pinReaction(bool pinned)
{
    // Unpinning during Copy Mode ends it and leaves the window unpinned: nothing is restored.
    if (!pinned && m_state.copyModeNoteID) {
        m_state.copyModeNoteID.reset();
        touch();
    }
}

void ContentController::selectionReaction(const std::optional<QUuid> &from, const std::optional<QUuid> &to)
{
    // Copy Mode belongs to one note. Closing that note or moving to another ends it by way of
    // stopCopyMode, which also restores the earlier pin state.
    if (m_state.copyModeNoteID && (!to || *to != *m_state.copyModeNoteID))
        stopCopyMode();
    m_state.showingNoteActions = false;
    m_state.showingNoteFormat = false;
    m_state.showingNoteExport = false;
    m_state.noteAppearanceSection.reset();
    // Moving straight from one note to another takes neither branch, so a reveal that is still
    // running keeps its remaining time.
    if (!to) {
        m_state.noteActionRevealTask.cancel();
        m_state.isRevealingNoteActions = false;
        updateHeaderControls();
    } else if (!from) {
        // A note opened from the list: the note actions show for a while.
        m_state.noteActionRevealTask.cancel();
        m_state.visibleHeaderActionCount = 0;
        m_state.isRevealingNoteActions = true;
        updateHeaderControls();
        // The callback runs 6 seconds later, when the scopes open now are gone, so it has to call
        // touch() itself. Closing the note cancels it.
        m_state.noteActionRevealTask = m_scheduler.after(6000, guarded([this] {
            m_state.isRevealingNoteActions = false;
            updateHeaderControls();
            touch();
        }));
    }
    if (to)
        finishNoteReorder();
    touch();
}

void ContentController::tourStepReaction(const std::optional<FirstRunTourStep> &from, const std::optional<FirstRunTourStep> &to)
{
    // Only the start of the tour clears search, selection and open menus. A step from one card to
    // the next, or the end of the tour, just refreshes the header.
    if (!from && to) {
        setSearching(false);
        m_state.query.clear();
        m_state.selectedNotes.clear();
        m_state.showingListActions = false;
        m_state.showingNoteActions = false;
        m_state.contextualNoteID.reset();
    }
    updateHeaderControls();
    touch();
}

void ContentController::libraryReaction()
{
    const std::optional<QUuid> now = currentSpaceID();
    // Both library edits and navigation arrive here, so the space id decides whether the space
    // really changed; only then is a drag ended.
    if (now != m_lastCurrentSpaceID) {
        m_lastCurrentSpaceID = now;
        finishNoteReorder();
    }
    touch();
}

// The query is left as it is; callers that leave search for good clear it themselves.
void ContentController::setSearching(bool searching)
{
    if (m_state.searching == searching)
        return;
    m_state.searching = searching;
    // A search that starts in the middle of a drag ends the drag. The notes are folded for search on
    // workers from now on (a store that folded them at load has them already).
    if (searching) {
        finishNoteReorder();
        m_store.startSearchFolds();
    }
    touch();
}

// --- Derived values -------------------------------------------------------------------------------

bool ContentController::headerActionVisible(int index) const
{
    if (m_state.showingListActions || m_state.showingNoteActions || m_state.showingNoteFormat || m_state.showingNoteExport)
        return true;
    if (m_store.tourStep())
        return true;
    if (index == 0 && m_store.isPinned())
        return true;
    if (!m_store.showHeaderControlsOnHover())
        return true;
    // The count reveals buttons from index 0 upwards: with a count of 2, buttons 0 and 1 show and
    // button 2 stays hidden.
    return index < m_state.visibleHeaderActionCount;
}

QHash<QUuid, SpaceIcon> ContentController::spaceIcons() const
{
    QHash<QUuid, SpaceIcon> icons;
    for (const Space &space : m_store.library().spaces)
        if (space.icon)
            icons.insert(space.id, *space.icon);
    return icons;
}

std::optional<QUuid> ContentController::currentSpaceID() const
{
    // currentSpace() is only asked for when a space exists; an empty library gives no id, and
    // callers have to handle that.
    if (m_store.library().spaces.isEmpty())
        return std::nullopt;
    return m_store.currentSpace().id;
}

QList<QUuid> ContentController::currentSpaceNoteIDs() const
{
    QList<QUuid> ids;
    if (m_store.library().spaces.isEmpty())
        return ids;
    for (const Note &note : m_store.currentSpace().notes)
        ids.append(note.id);
    return ids;
}

bool ContentController::hasVisibleNotes() const
{
    // During a search the results decide, whatever the current space holds. The search is run anew
    // on each call.
    if (m_state.searching)
        return !m_store.searchResults(m_state.query, m_state.searchFilter).isEmpty();
    return !m_store.library().spaces.isEmpty() && !m_store.currentSpace().notes.isEmpty();
}

PageTransition ContentController::pageTransition() const
{
    if (m_reduceMotion)
        return {false, true};
    // A direction of 1 brings the page in from the trailing edge, -1 from the other side.
    return {true, m_state.direction > 0};
}

// --- Layout ---------------------------------------------------------------------------------------

Page ContentController::page() const
{
    // The order of the tests sets the priority: the overview hides an open note, but a search
    // suppresses the overview, and an open note covers the list even while searching.
    if (m_store.isShowingSpaceOverview() && !m_state.searching)
        return {Page::Kind::spaceOverview, {}};
    if (const auto note = m_store.note())
        return {Page::Kind::editor, note->id};
    return {Page::Kind::noteList, currentSpaceID().value_or(QUuid())};
}

bool ContentController::showsWelcomeCard() const
{
    if (m_store.tourStep() || m_store.hasFinishedTour() || m_store.note() || m_state.searching)
        return false;
    if (m_store.spaceNavigation() != SpaceNavigation::active || m_store.isShowingSpaceOverview())
        return false;
    // The card depends on the welcome note itself, so it goes away once that note is no longer in
    // the current space.
    return currentSpaceNoteIDs().contains(StarterNotes::introID());
}

bool ContentController::showsTourCard() const
{
    return m_store.tourStep().has_value();
}

bool ContentController::showsArchivedSpaceBanner() const
{
    return m_store.spaceNavigation() == SpaceNavigation::archivedSpace && !m_store.note() && !m_state.searching;
}

bool ContentController::showsSelectionBar() const
{
    return !m_store.note() && !m_state.searching && !m_state.selectedNotes.isEmpty();
}

bool ContentController::showsFooter() const
{
    return m_store.spaceNavigation() == SpaceNavigation::active && !m_store.isShowingSpaceOverview();
}

int ContentController::toastBottomInset() const
{
    return showsFooter() ? 48 : 12;
}

int ContentController::headerBottomStripHeight() const
{
    return m_store.note() ? 8 : 10;
}

QString ContentController::selectionBarText() const
{
    return QStringLiteral("%1 selected").arg(m_state.selectedNotes.size());
}

void ContentController::setHeaderHovered(bool hovered)
{
    if (hovered == m_state.headerHovered)
        return;
    m_state.headerHovered = hovered;
    updateHeaderControls();
    touch();
}

void ContentController::setReorderingNote(bool reordering)
{
    if (reordering == m_state.isReorderingNote)
        return;
    m_state.isReorderingNote = reordering;
    if (!reordering)
        finishNoteReorder();
    touch();
}

// Every way a drag can end leads here, including opening a note, changing space and starting a
// search. Without a recorded drag it only clears the drop target.
void ContentController::finishNoteReorder()
{
    m_state.noteDropGroupID.reset();
    touch();
    if (!m_state.draggedNote)
        return;
    // The drag is taken out of the state before saving, so a nested call finds nothing left to
    // finish.
    const QUuid dragged = *std::exchange(m_state.draggedNote, std::nullopt);
    const bool moved = std::exchange(m_state.didReorderDraggedNote, false);
    if (moved)
        m_store.saveNow();
    // The click that ends a drag must not open the note; let it pass first.
    m_scheduler.nextTurn(guarded([this, dragged] {
        // By the next turn another drag may have set this for a different note, and that value
        // must stay.
        if (m_state.suppressNoteActivation == dragged) {
            m_state.suppressNoteActivation.reset();
            touch();
        }
    }));
}

void ContentController::changeSpaceArchiveStatus(const Space &space)
{
    // The editor is retired before the store changes, while its space is still the current one.
    // Archiving some other space leaves the editor alone.
    if (currentSpaceID() == space.id && activeNoteEditor())
        retireActiveEditor();
    ChangeScope scope(*this, standardAnimation());
    if (space.isArchived)
        m_store.unarchiveSpace(space.id);
    else
        m_store.archiveSpace(space.id);
    resetSpaceNavigationUI();
}

void ContentController::beginGroupCreation(const std::optional<QSet<QUuid>> &noteIDs, const std::optional<QUuid> &spaceID)
{
    const std::optional<QUuid> target = spaceID ? spaceID : currentSpaceID();
    if (!target)
        return;
    const Space *space = nullptr;
    for (const Space &candidate : m_store.library().spaces)
        if (candidate.id == *target) {
            space = &candidate;
            break;
        }
    if (!space)
        return;
    QSet<QUuid> inSpace;
    for (const Note &note : space->notes)
        inSpace.insert(note.id);
    // Only a missing set falls back to the selection; an empty set that was passed in stays empty
    // and opens no dialog.
    QSet<QUuid> remaining = noteIDs.value_or(m_state.selectedNotes);
    // Notes outside the target space drop out: from A, B and C with C elsewhere, the dialog gets A
    // and B, and the selection shrinks to match.
    remaining.intersect(inSpace);
    if (remaining.isEmpty())
        return;
    ChangeScope scope(*this, WindowAnimation::none);
    m_state.selectedNotes = remaining;
    m_state.groupNoteIDs = remaining;
    m_state.groupName.clear();
    m_state.groupDialog = GroupDialog::create(*target);
    touch();
}

void ContentController::tourBack()
{
    const auto step = m_store.tourStep();
    if (!step)
        return;
    ChangeScope scope(*this, standardAnimation());
    if (const auto previous = Enums::previous(*step))
        m_store.setTourStep(previous);
}

void ContentController::tourNext()
{
    const auto step = m_store.tourStep();
    if (!step)
        return;
    ChangeScope scope(*this, standardAnimation());
    if (const auto next = Enums::next(*step))
        m_store.setTourStep(next);
    else
        endTour();
}

void ContentController::endTour()
{
    // Between the two store calls there is no tour step and the tour is not yet finished, which
    // would let the welcome card show. The scope holds changed back until both are set.
    ChangeScope scope(*this, standardAnimation());
    m_store.setTourStep(std::nullopt);
    m_store.setHasFinishedTour(true);
}

}  // namespace Inkbay::MainWindow
