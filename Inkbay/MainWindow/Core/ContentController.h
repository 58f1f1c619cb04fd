#pragma once

#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/MainWindow/Core/ContentState.h"
#include "Inkbay/MainWindow/Core/MainWindowPorts.h"
#include "Inkbay/Platform/Scheduler.h"

#include <QObject>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace Inkbay::MainWindow {

// The page the page area shows, and the identity that decides when a change replaces it.
struct Page {
    enum class Kind { spaceOverview, noteList, editor };
    Kind kind = Kind::noteList;
    QUuid identity;  // the current space (note list) or the open note (editor); null for the overview
    friend bool operator==(const Page &, const Page &) = default;
};

// How pages enter and leave: a fade only, or a move from the side `direction` names with a fade.
struct PageTransition {
    bool moves = true;
    bool entersFromTrailingEdge = true;
    friend bool operator==(const PageTransition &, const PageTransition &) = default;
};

// Where the note slide draws the incoming editor and the outgoing picture, for the current progress.
struct NoteSlideGeometry {
    double editorOffset = 0;
    double editorOpacity = 1;
    double pictureOffset = 0;
    double pictureOpacity = 0;
};

// The outside world as the main window reaches it; any port may be missing.
struct ContentPorts {
    EditorPort *editor = nullptr;
    ShellPort *shell = nullptr;
    SoundPort *sound = nullptr;
    HapticsPort *haptics = nullptr;
};

// The headless core of the main window: its interface state and every operation on it and on the store.
// Widgets read `state()` and the derived values and forward input here; `changed` tells them what
// changed and with which animation. Time goes through the Scheduler, the outside world through ports.
class ContentController final : public QObject {
    Q_OBJECT
public:
    using Ports = ContentPorts;

    ContentController(NoteStore &store, Scheduler &scheduler, Ports ports = {}, QObject *parent = nullptr);
    // Going away counts as the window disappearing (quit or destruction; hiding the panel is not).
    ~ContentController() override;

    const ContentState &state() const { return m_state; }
    NoteStore &store() const { return m_store; }
    Scheduler &scheduler() const { return m_scheduler; }
    Ports &ports() { return m_ports; }

    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool on) { m_reduceMotion = on; }
    // The spring of the window, or no animation under Reduce Motion.
    WindowAnimation standardAnimation() const { return m_reduceMotion ? WindowAnimation::none : WindowAnimation::standard; }

    // Groups the state changes made inside it into one `changed` with its animation. Nested scopes
    // with the same animation join the outer one; a nested scope with another animation (a change
    // made "without animation" inside an animated one) is published on its own.
    class ChangeScope {
    public:
        ChangeScope(ContentController &controller, WindowAnimation animation);
        ~ChangeScope();
        ChangeScope(const ChangeScope &) = delete;
        ChangeScope &operator=(const ChangeScope &) = delete;

    private:
        ContentController &m_controller;
    };
    // The animation of the innermost open scope; none outside any scope. Views that react to store
    // signals during an operation read it.
    WindowAnimation activeAnimation() const;
    // Applies an edit of the state made by a control bound to it (search text, dialog fields, drags).
    void edit(const std::function<void(ContentState &)> &change, WindowAnimation animation = WindowAnimation::none);

    // Asks the header actions to work out again which header buttons are revealed.
    void updateHeaderControls() { emit headerControlsUpdateRequested(); }

    // --- Derived values ----------------------------------------------------------------------------
    bool headerActionVisible(int index) const;
    QHash<QUuid, SpaceIcon> spaceIcons() const;
    bool hasVisibleNotes() const;
    PageTransition pageTransition() const;
    std::optional<QUuid> currentSpaceID() const;
    QList<QUuid> currentSpaceNoteIDs() const;

    // --- Layout -------------------------------------------------------------------------------------
    Page page() const;
    bool showsWelcomeCard() const;
    bool showsTourCard() const;
    bool showsArchivedSpaceBanner() const;
    bool showsSelectionBar() const;
    bool showsFooter() const;
    int toastBottomInset() const;
    int headerBottomStripHeight() const;
    QString selectionBarText() const;
    void setHeaderHovered(bool hovered);
    void setReorderingNote(bool reordering);
    void finishNoteReorder();
    void changeSpaceArchiveStatus(const Space &space);
    void beginGroupCreation(const std::optional<QSet<QUuid>> &noteIDs = std::nullopt,
                            const std::optional<QUuid> &spaceID = std::nullopt);
    // The first-run cards' actions.
    void tourBack();
    void tourNext();
    void endTour();

    // --- Events and navigation ------------------------------------------------------------------------
    // The shell's application notifications ("Inkbay.new", "Inkbay.search", "Inkbay.step",
    // "Inkbay.escape", "Inkbay.zenModeDidExit"), matched by name whatever object they carry.
    // False for a name the window does not handle.
    bool handleAppNotification(const QString &name, const QVariant &object = QVariant());
    void newNote(bool strongFeedback);
    void showSearch();
    void closeSearch();
    void handleEscape();
    void returnToNotes();
    void showSpaceOverview(bool archived);
    void handleHorizontalNavigation(int step);
    // "Inkbay.step": an Int object gives the step, anything else steps forward.
    void handleStepRequest(const QVariant &object);
    void changeSpace(int step);
    void changeNote(int step);
    bool handlePullToCreate(double distance, bool ended);
    void beginNoteListAnimation(const QList<QUuid> &noteIDs);
    static int noteListAnimationDelayMs(qsizetype count);
    void zenModeDidExit();
    void cancelSpaceDialog();
    // The window goes away for good (quit or destruction): Copy Mode ends, tasks stop, a drag ends.
    void disappear();

    // --- Editor host and Copy Mode ------------------------------------------------------------------
    QString editorIdentity() const;
    bool copyModeActive(const QUuid &noteID) const;
    NoteSlideGeometry noteSlideGeometry(double pictureWidth) const;
    // The same at `progress`, for a view that is part-way through the slide.
    NoteSlideGeometry noteSlideGeometry(double pictureWidth, double progress) const;
    double returnPictureOffset() const;
    double returnPictureOffset(double progress) const;
    void startCopyMode(const QUuid &noteID);
    void stopCopyMode();
    void playSpaceSound(const QUuid &spaceID);
    void requestZenMode();
    void editorChanged(const QUuid &noteID, const RichText::AttributedString &content,
                       const QMap<QString, QByteArray> &imageOriginals);

    // --- Spaces ---------------------------------------------------------------------------------------
    void selectSpace(const QUuid &id);
    void beginSpace(bool keepEdge);
    void resetSpaceNavigationUI();
    // The window's own editor shows the open note and is not being retired.
    bool activeNoteEditor() const;

signals:
    void changed(Inkbay::MainWindow::WindowAnimation animation);
    // The header actions recompute the reveal of the header buttons; nothing else does.
    void headerControlsUpdateRequested();
    // Escape while a card is dragged: the note list, which owns the gesture, puts the card back, and
    // the drag is over. A drag still recorded afterwards was not the list's to end.
    void noteDragCancelRequested();

private:
    struct ScopeEntry {
        WindowAnimation animation;
        bool ownsGroup;
        bool dirty;
    };
    void openScope(WindowAnimation animation);
    void closeScope();
    void touch();
    void publish(WindowAnimation animation);

    void setSearching(bool searching);
    void selectionReaction(const std::optional<QUuid> &from, const std::optional<QUuid> &to);
    void tourStepReaction(const std::optional<FirstRunTourStep> &from, const std::optional<FirstRunTourStep> &to);
    void pinReaction(bool pinned);
    void settingReaction(const QString &key);
    void libraryReaction();
    void retireActiveEditor();
    void slideAfterCommit(QUuid ContentState::*token, double ContentState::*progress, QImage ContentState::*picture,
                          const QUuid &expected, WindowAnimation animation, int durationMs);
    // Scheduled work must not outlive the controller.
    template <typename F>
    Scheduler::Action guarded(F action) const
    {
        return [alive = std::weak_ptr<bool>(m_alive), action] {
            if (alive.lock())
                action();
        };
    }

    NoteStore &m_store;
    Scheduler &m_scheduler;
    Ports m_ports;
    ContentState m_state;
    bool m_reduceMotion = false;
    bool m_disappeared = false;
    std::vector<ScopeEntry> m_scopes;
    std::optional<double> m_lastPullTick;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    // The store's change signals carry no values: the last ones seen, to hand the reactions old and new.
    std::optional<QUuid> m_lastSelectedNote;
    std::optional<FirstRunTourStep> m_lastTourStep;
    bool m_lastShowHeaderControlsOnHover = true;
    std::optional<QUuid> m_lastCurrentSpaceID;
};

}  // namespace Inkbay::MainWindow
