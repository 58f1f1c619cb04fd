/*
 * Moves the window between notes, spaces, the search list and the space overview, driven by named
 * notifications, steps, pulls and Escape. Methods change the store and m_state inside a
 * ChangeScope that names the animation for the change. Leaving or switching a note follows one
 * path: take a picture of the editor, retire it, switch the page without animation, then let
 * slideAfterCommit move the picture away on a later turn. Tokens in m_state mark the newest slide,
 * so callbacks left over from an older one do nothing.
 */
#include "Inkbay/MainWindow/Core/ContentController.h"

#include <algorithm>

namespace Inkbay::MainWindow {

namespace {
// How long slideAfterCommit keeps the picture once its slide starts. A value shorter than the
// animation itself would take the picture away in the middle of the movement.
constexpr int returnSlideMs = 280;
constexpr int noteSlideMs = 260;
constexpr double pullTickInterval = 0.08;
}  // namespace

// True only when the editor port exists and holds the selected note, so a caller that got true can
// use m_ports.editor without its own null check.
bool ContentController::activeNoteEditor() const
{
    const auto selected = m_store.selectedNote();
    return selected && m_ports.editor && m_ports.editor->hasActiveEditor(*selected);
}

void ContentController::retireActiveEditor()
{
    if (activeNoteEditor())
        m_ports.editor->retireForNavigation();
}

// The result says whether the name is known, not whether anything happened: a new-note request in
// the archive list still returns true.
bool ContentController::handleAppNotification(const QString &name, const QVariant &object)
{
    if (name == QLatin1String("Inkbay.new"))
        newNote(false);
    else if (name == QLatin1String("Inkbay.search"))
        showSearch();
    else if (name == QLatin1String("Inkbay.step"))
        handleStepRequest(object);
    else if (name == QLatin1String("Inkbay.escape"))
        handleEscape();
    else if (name == QLatin1String("Inkbay.zenModeDidExit"))
        zenModeDidExit();
    else
        return false;
    return true;
}

void ContentController::newNote(bool strongFeedback)
{
    if (m_store.isShowingSpaceOverview()) {
        // With no active space the new-note command asks for a space first; the archive list has none to give.
        if (m_store.spaceNavigation() == SpaceNavigation::active)
            beginSpace(false);
        return;
    }
    ChangeScope scope(*this, WindowAnimation::none);
    m_state.direction = 1;
    // activeNoteEditor asks about the selected note, so the old editor has to be retired before
    // the store is told to create another one.
    retireActiveEditor();
    // Fresh tokens cut off slides still under way: their callbacks compare against the old token,
    // find a mismatch and leave progress and pictures alone. Null pictures with progress 1 are the
    // state in which no slide runs.
    m_state.returnToken = QUuid::createUuid();
    m_state.noteSwipeToken = QUuid::createUuid();
    m_state.returnSnapshot = QImage();
    m_state.noteSwipeSnapshot = QImage();
    m_state.returnProgress = 1;
    m_state.noteSwipeProgress = 1;
    m_store.createNote();
    m_state.selectedNotes.clear();
    m_state.edge.reset();
    setSearching(false);
    m_state.query.clear();
    touch();
    if (strongFeedback && m_ports.haptics)
        m_ports.haptics->created();
}

void ContentController::showSearch()
{
    ChangeScope scope(*this, WindowAnimation::none);
    // Leaving the note also starts a list animation for the current space's cards. The call at the
    // end of this method replaces it with one for the search results, so it has to come second.
    returnToNotes();
    m_state.searchFilter = SearchFilter::all;
    setSearching(true);
    m_state.edge.reset();
    // The query is not cleared here, so results are listed for whatever text m_state.query still
    // holds; closeSearch and newNote are what empty it.
    QList<QUuid> ids;
    for (const SearchNoteResult result : m_store.searchResults(m_state.query, m_state.searchFilter))
        ids.append(result.id());
    beginNoteListAnimation(ids);
}

void ContentController::closeSearch()
{
    ChangeScope scope(*this, WindowAnimation::none);
    setSearching(false);
    m_state.query.clear();
    beginNoteListAnimation(currentSpaceNoteIDs());
}

// The delay grows by 42 ms for each card after the first and stops at 600: 0 or 1 card gives 260,
// 5 cards give 260 + 42 * 4 = 428, and 10 cards would give 638 but get 600.
int ContentController::noteListAnimationDelayMs(qsizetype count)
{
    return int(std::min<qsizetype>(600, 260 + 42 * (std::max<qsizetype>(count, 1) - 1)));
}

void ContentController::beginNoteListAnimation(const QList<QUuid> &noteIDs)
{
    // Without this, the reset of an earlier animation could fire early and clear the IDs of the
    // new one.
    m_state.noteListAnimationResetTask.cancel();
    m_state.animatedNoteCardIDs = QSet<QUuid>(noteIDs.begin(), noteIDs.end());
    // Goes up on each call, even when the IDs are the same as last time, so a repeated animation
    // can still be told from the one before.
    ++m_state.noteListAnimationGeneration;
    m_state.noteListAnimationResetTask = m_scheduler.after(noteListAnimationDelayMs(noteIDs.size()), guarded([this] {
        m_state.animatedNoteCardIDs.clear();
        touch();
    }));
    touch();
}

void ContentController::cancelSpaceDialog()
{
    ChangeScope scope(*this, standardAnimation());
    m_state.spaceDialog = false;
    m_state.edge.reset();
    m_state.renamingSpaceID.reset();
    touch();
}

// One Escape undoes one layer. The order of the branches is the order of precedence: dialogs,
// search, tour, the new-space edge, the open note, the archive levels, and last the panel itself,
// which stays when it is pinned.
void ContentController::handleEscape()
{
    // A card being dragged goes back where it was; that is all this Escape does.
    if (m_state.draggedNote) {
        emit noteDragCancelRequested();
        // Receivers may clear draggedNote while the signal is being emitted. If it is still set,
        // nobody ended the drag, and Escape goes on to the layers below.
        if (!m_state.draggedNote)
            return;
    }
    ChangeScope scope(*this, standardAnimation());
    if (m_state.spaceDialog) {
        cancelSpaceDialog();
    } else if (m_state.groupDialog) {
        m_state.groupNoteIDs.clear();
        m_state.groupDialog.reset();
        touch();
    } else if (m_state.searching) {
        closeSearch();
    } else if (m_store.tourStep()) {
        m_store.setTourStep(std::nullopt);
        m_store.setHasFinishedTour(true);
    } else if (m_state.edge) {
        m_state.edge.reset();
        touch();
    } else if (m_store.selectedNote()) {
        returnToNotes();
    } else if (m_store.spaceNavigation() == SpaceNavigation::archivedSpace) {
        // Archived spaces are left one level at a time: from a single space to the archive list,
        // and with the next Escape from there to the active spaces.
        showSpaceOverview(true);
    } else if (m_store.spaceNavigation() == SpaceNavigation::archiveList) {
        showSpaceOverview(false);
    } else if (!m_store.isPinned()) {
        if (m_ports.shell)
            m_ports.shell->hidePanel();
    }
}

// Shows the list again, with a slide only when there was an active editor to take a picture of.
// Without one the snapshot stays null, progress goes straight to 1 and no callback is scheduled.
void ContentController::returnToNotes()
{
    QImage snapshot;
    if (activeNoteEditor()) {
        // The picture has to be taken while the editor is still in place, so it comes before the
        // retiring.
        snapshot = m_ports.editor->windowSnapshot();
        m_ports.editor->retireForNavigation();
    }
    const QUuid token = QUuid::createUuid();
    {
        // The inner block closes this scope before the slide is scheduled, which keeps the
        // unanimated page change apart from the animated movement that follows.
        ChangeScope scope(*this, WindowAnimation::none);
        m_state.returnToken = token;
        m_state.returnSnapshot = snapshot;
        m_state.returnProgress = snapshot.isNull() ? 1 : 0;
        m_state.noteSwipeToken = QUuid::createUuid();
        m_state.noteSwipeSnapshot = QImage();
        m_state.noteSwipeProgress = 1;
        m_store.back();
        beginNoteListAnimation(currentSpaceNoteIDs());
    }
    if (!snapshot.isNull())
        slideAfterCommit(&ContentState::returnToken, &ContentState::returnProgress, &ContentState::returnSnapshot, token,
                         WindowAnimation::returnSlide, returnSlideMs);
}

// The page change was committed without animation; on the next turn the picture of what was shown
// slides away, and once the slide is over it goes. Both steps act only while their slide is the newest.
void ContentController::slideAfterCommit(QUuid ContentState::*token, double ContentState::*progress,
                                         QImage ContentState::*picture, const QUuid &expected,
                                         WindowAnimation animation, int durationMs)
{
    // Capturing by value copies the QUuid behind the `expected` reference, so the callbacks don't
    // depend on the caller's local token. The member pointers let the return slide and the note
    // slide share this code while each keeps its own fields.
    m_scheduler.nextTurn(guarded([=, this] {
        if (m_state.*token != expected)
            return;
        {
            ChangeScope scope(*this, animation);
            m_state.*progress = 1;
            touch();
        }
        m_scheduler.after(durationMs, guarded([=, this] {
            // Checked again because another navigation may have begun during the slide; its
            // picture now sits in the same field and must not be cleared by this timer.
            if (m_state.*token != expected)
                return;
            m_state.*picture = QImage();
            touch();
        }));
    }));
}

void ContentController::showSpaceOverview(bool archived)
{
    retireActiveEditor();
    m_state.direction = -1;
    ChangeScope scope(*this, standardAnimation());
    if (archived)
        m_store.showArchivedSpaces();
    else
        m_store.showActiveSpaces();
    resetSpaceNavigationUI();
}

void ContentController::handleStepRequest(const QVariant &object)
{
    // Only a whole number names a direction; anything else steps forward.
    const bool isInt = object.typeId() == QMetaType::Int;
    // An int of -1 steps back. The text "-1", a 64-bit integer or an empty variant all count as 1.
    handleHorizontalNavigation(isInt ? object.toInt() : 1);
}

void ContentController::handleHorizontalNavigation(int step)
{
    if (!m_store.selectedNote())
        changeSpace(step);
    else
        changeNote(step);
}

// Does nothing while a dialog, the overview or search is showing. A current space missing from the
// list counts as position 0.
void ContentController::changeSpace(int step)
{
    if (m_state.spaceDialog || m_store.isShowingSpaceOverview() || m_state.searching)
        return;
    m_state.direction = step;
    touch();
    const QList<Space> list = m_store.spaceNavigation() == SpaceNavigation::active ? m_store.activeSpaces() : m_store.archivedSpaces();
    qsizetype position = 0;
    if (const auto current = currentSpaceID())
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list[i].id == *current) {
                position = i;
                break;
            }
    // With three active spaces and the last one open, position 2 and step 1 give target 3, which
    // is out of range, so edge becomes 1. From the first space, step -1 gives target -1 and edge
    // -1. Among archived spaces the same steps change no selection and set no edge.
    const qsizetype target = position + step;
    ChangeScope scope(*this, standardAnimation());
    if (target >= 0 && target < list.size()) {
        selectSpace(list[target].id);
    } else if (m_store.spaceNavigation() == SpaceNavigation::active) {
        // Past either end the footer offers a new space there; stepping never wraps.
        m_state.edge = step;
        touch();
    }
}

void ContentController::changeNote(int step)
{
    if (m_state.spaceDialog)
        return;
    const bool hasEditor = activeNoteEditor();
    // Pending edits are flushed before the store is asked for a neighbour, and this happens even
    // when there turns out to be none.
    if (hasEditor)
        m_ports.editor->flushPendingChange();
    const auto target = m_store.noteID(step);
    if (!target || target == m_store.selectedNote())
        return;
    m_state.direction = step;
    touch();
    // When the store can't prepare the target, the current note stays selected with its editor
    // still in place, which is why the editor is retired only after this check.
    if (!m_store.prepareNoteForEditing(*target))
        return;
    QImage snapshot;
    if (hasEditor) {
        snapshot = m_ports.editor->editorSnapshot();
        m_ports.editor->retireForNavigation();
    }
    const QUuid token = QUuid::createUuid();
    {
        ChangeScope scope(*this, WindowAnimation::none);
        m_state.noteSwipeToken = token;
        m_state.noteSwipeSnapshot = snapshot;
        m_state.noteSwipeProgress = snapshot.isNull() ? 1 : 0;
        m_store.setSelectedNote(*target);
        touch();
    }
    if (!snapshot.isNull())
        slideAfterCommit(&ContentState::noteSwipeToken, &ContentState::noteSwipeProgress, &ContentState::noteSwipeSnapshot,
                         token, WindowAnimation::noteSlide, noteSlideMs);
    if (m_ports.haptics)
        m_ports.haptics->generic();
    if (const auto space = currentSpaceID())
        playSpaceSound(*space);
}

// Returns true only when the pull created a note, which ends the pull for a caller following the
// SwipeGesture::Pull contract. A pull reported as ended springs back and returns false.
bool ContentController::handlePullToCreate(double distance, bool ended)
{
    if (m_store.note() || m_state.searching || m_store.isShowingSpaceOverview())
        return false;
    if (ended) {
        ChangeScope scope(*this, WindowAnimation::pullSpringBack);
        m_state.pullDistance = 0;
        touch();
        return false;
    }
    m_state.pullDistance = distance;
    touch();
    const double now = m_scheduler.uptime();
    // Limits the haptic ticks during a pull: after a tick at 1.00, a call at 1.05 stays silent and
    // one at 1.09 ticks again.
    if (!m_lastPullTick || now - *m_lastPullTick > pullTickInterval) {
        m_lastPullTick = now;
        if (m_ports.haptics)
            m_ports.haptics->generic();
    }
    if (distance < ContentState::pullCreateThreshold)
        return false;
    // The distance is cleared before the note is created, so the new note doesn't appear with the
    // list still pulled down.
    m_state.pullDistance = 0;
    newNote(true);
    return true;
}

void ContentController::zenModeDidExit()
{
    // The Zen window edited the note: build the panel's editor afresh from the store.
    m_state.editorReloadToken = uuidText(QUuid::createUuid());
    touch();
}

void ContentController::disappear()
{
    // The flag makes a second call harmless, so the cleanup below runs once.
    if (m_disappeared)
        return;
    m_disappeared = true;
    stopCopyMode();
    m_state.headerAnimationTask.cancel();
    m_state.noteActionRevealTask.cancel();
    m_state.noteListAnimationResetTask.cancel();
    finishNoteReorder();
}

}  // namespace Inkbay::MainWindow
