/*
 * Works out where the editor and its still pictures are drawn during slides, and runs Copy Mode
 * and the switch to another space. The geometry is calculated from m_state without altering it,
 * while the operations change m_state and the store inside change scopes. Ports may be missing, so
 * each is checked before use.
 */
#include "Inkbay/MainWindow/Core/ContentController.h"

namespace Inkbay::MainWindow {

// --- Editor host and Copy Mode --------------------------------------------------------------------

QString ContentController::editorIdentity() const
{
    const auto note = m_store.note();
    // A new reload token changes the identity even while the same note stays open.
    return note ? uuidText(note->id) + QLatin1Char('-') + m_state.editorReloadToken : QString();
}

bool ContentController::copyModeActive(const QUuid &noteID) const
{
    return m_state.copyModeNoteID == noteID;
}

NoteSlideGeometry ContentController::noteSlideGeometry(double pictureWidth) const
{
    return noteSlideGeometry(pictureWidth, m_state.noteSwipeProgress);
}

// With p at 0.25, direction 1 and a width of 400, the editor sits at 300 with opacity 0.25 and the
// picture at -100 with opacity 0.75. The two stay one width apart throughout.
NoteSlideGeometry ContentController::noteSlideGeometry(double pictureWidth, double p) const
{
    // Without a picture the width counts as 0, so the editor stays in place and only its opacity
    // follows p.
    const double width = m_state.noteSwipeSnapshot.isNull() ? 0 : pictureWidth;
    NoteSlideGeometry g;
    // Under Reduce Motion the slide only cross-fades.
    g.editorOffset = m_reduceMotion ? 0 : (1 - p) * m_state.direction * width;
    g.editorOpacity = p;
    g.pictureOffset = m_reduceMotion ? 0 : -(p * m_state.direction) * width;
    g.pictureOpacity = m_state.noteSwipeSnapshot.isNull() ? 0 : 1 - p;
    return g;
}

double ContentController::returnPictureOffset() const
{
    return returnPictureOffset(m_state.returnProgress);
}

double ContentController::returnPictureOffset(double progress) const
{
    return m_reduceMotion ? 0 : progress * 28;
}

void ContentController::startCopyMode(const QUuid &noteID)
{
    // A second start would record the pin set by the first one as the user's own, and stopping
    // would then leave the window pinned.
    if (m_state.copyModeNoteID)
        return;
    ChangeScope scope(*this, WindowAnimation::feedback);
    m_state.wasPinnedBeforeCopyMode = m_store.isPinned();
    m_state.copyModeNoteID = noteID;
    touch();
    m_store.setIsPinned(true);
}

void ContentController::stopCopyMode()
{
    if (!m_state.copyModeNoteID)
        return;
    ChangeScope scope(*this, WindowAnimation::feedback);
    // The id goes first, so pinReaction finds no Copy Mode to end when the pin is restored.
    m_state.copyModeNoteID.reset();
    touch();
    m_store.setIsPinned(m_state.wasPinnedBeforeCopyMode);
}

void ContentController::playSpaceSound(const QUuid &spaceID)
{
    if (m_store.soundEnabled() && m_store.soundVolume() > 0 && m_ports.sound)
        m_ports.sound->play(spaceID, m_store.soundVolume(), m_store.soundStyle());
}

void ContentController::requestZenMode()
{
    if (m_store.note() && m_ports.shell)
        m_ports.shell->openZenMode();
}

void ContentController::editorChanged(const QUuid &noteID, const RichText::AttributedString &content,
                                      const QMap<QString, QByteArray> &imageOriginals)
{
    m_store.updateNote(noteID, content, imageOriginals);
}

// --- Spaces ----------------------------------------------------------------------------------------

void ContentController::selectSpace(const QUuid &id)
{
    // Choosing the current space still goes on while the overview is showing, since that is how
    // the overview is left.
    if (currentSpaceID() == id && !m_store.isShowingSpaceOverview())
        return;
    retireActiveEditor();
    {
        // The block ends the scope before the feedback and the sound, so with no outer scope open
        // the views have already been told.
        ChangeScope scope(*this, standardAnimation());
        m_store.selectSpace(id);
        m_state.selectedNotes.clear();
        m_state.edge.reset();
        m_state.query.clear();
        setSearching(false);
        touch();
    }
    if (m_ports.haptics)
        m_ports.haptics->generic();
    playSpaceSound(id);
}

void ContentController::beginSpace(bool keepEdge)
{
    ChangeScope outer(*this, WindowAnimation::none);
    if (!keepEdge)
        m_state.edge.reset();
    m_state.newSpaceIcon = m_store.suggestedSpaceIcon();
    m_state.renaming = false;
    m_state.renamingSpaceID.reset();
    m_state.spaceName.clear();
    touch();
    // Opening a scope with another animation publishes the prepared fields without animation
    // first. Only the appearance of the dialog is then animated.
    ChangeScope scope(*this, WindowAnimation::spaceDialogOpen);
    m_state.spaceDialog = true;
    touch();
}

// No scope is opened here, so a caller that wants a single animated change has to hold one, as
// changeSpaceArchiveStatus does.
void ContentController::resetSpaceNavigationUI()
{
    m_state.selectedNotes.clear();
    m_state.edge.reset();
    setSearching(false);
    m_state.query.clear();
    m_state.pullDistance = 0;
    touch();
}

}  // namespace Inkbay::MainWindow
