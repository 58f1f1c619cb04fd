#pragma once

#include "Inkbay/App/Core/DoubleCommandDetector.h"
#include "Inkbay/App/Core/KeyRouting.h"
#include "Inkbay/App/Core/NotificationCenter.h"
#include "Inkbay/App/Core/PanelRules.h"
#include "Inkbay/App/NotesPanel.h"
#include "Inkbay/Design/DisplayFocus.h"
#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Platform/Scheduler.h"
#include "Inkbay/Platform/Timestamp.h"
#include "Inkbay/Platform/UserDefaults.h"

#include <QAction>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

class QMenu;
class QWindow;

namespace Inkbay {

class CrashDiagnostics;
class X11InputMonitor;
class GlobalHotKeys;
class PortalGlobalShortcut;

// An undo history a focus widget keeps (the editor's, a line edit's), as Ctrl+Z reaches it.
class UndoCapable {
public:
    virtual ~UndoCapable() = default;
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
};

// Questions the shell asks the user. Tests answer them in advance.
class AlertPort {
public:
    virtual ~AlertPort() = default;
    virtual void inform(const QString &message, const QString &informative) = 0;
    // The index of the chosen button; the first is the default.
    virtual int ask(const QString &message, const QString &informative, const QStringList &buttons) = 0;
    // Tells without waiting for an answer: the program goes on while the message shows. Over `owner`
    // when given (a window of ours on screen), which keeps it above that window and counts it as its own.
    virtual void notify(const QString &message, const QString &informative, QWidget *owner) = 0;
};

// Alerts drawn in the application's own look.
class SheetAlerts final : public AlertPort {
public:
    void inform(const QString &message, const QString &informative) override;
    int ask(const QString &message, const QString &informative, const QStringList &buttons) override;
    void notify(const QString &message, const QString &informative, QWidget *owner) override;
};

class AppDelegate;
// Builds what the panel shows over the store: the main window unless a test builds something else.
using PanelContentFactory = std::function<QWidget *(NoteStore &store, AppDelegate &shell)>;

// Everything launch takes from its surroundings; tests replace any of it.
struct AppEnvironment {
    static inline const QString applicationID = QStringLiteral("com.orvane.quillnest");

    QStringList arguments;
    QString appID = applicationID;
    std::optional<QString> libraryFolder;  // the standard folder when empty
    QString defaultsFile;                  // the standard defaults file of the app id when empty
    std::shared_ptr<Scheduler> scheduler = Scheduler::system();
    std::shared_ptr<AlertPort> alerts = std::make_shared<SheetAlerts>();
    CrashDiagnostics *diagnostics = nullptr;  // no breadcrumbs when empty
    Clock clock = systemClock();
    NoteStoreEnvironment storeEnvironment;
    // Copies an older installation; may throw. Called only for the application's own id. Returns what
    // it left behind and why.
    std::function<QStringList(UserDefaults &defaults)> migration;
    // Gives the store its cloud controller and starts it.
    std::function<void(NoteStore &store)> startCloud;
    // Ends the event loop.
    std::function<void()> terminate;
    // Called once the tray icon has gone to the display, before anything else of launch: what the icon
    // does not need waits until then (the window icon's pictures, drawn beside the start).
    std::function<void()> trayIconShown;
    PanelContentFactory panelContent;
    // Where "Inkbay." notifications are posted and observed.
    NotificationCenter *notifications = &NotificationCenter::shared();
    // Outside clicks through X11 (when the display is X11); without it only losing focus hides.
    bool watchOutsideClicks = true;
    // A Wayland session: the show/hide key goes through the desktop's portal (or the desktop's own
    // shortcut running the toggle command), and the double press of Ctrl cannot be seen.
    bool waylandSession = false;
    // The name of the D-Bus connection the portal is asked on; the session bus when empty.
    QString portalBus;
    // Where the keyboard is by the display server's answer: the window of ours that holds it, or none
    // when another program holds it or no window does. The X server's input focus on X11, Qt's focus
    // window elsewhere.
    std::function<DisplayFocus::Keyboard()> keyboardWindow;

    // The running program's environment: the process arguments, the standard folders, the shared
    // crash diagnostics, the cloud controller from the bundled configuration and the migration.
    static AppEnvironment standard(const QStringList &arguments);
};

// The application's spine: launch, the tray icon and its menu, the notes panel and when it shows, the
// hourly trash purge, outside clicks and the one way out. Main thread only.
class AppDelegate final : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(AppEnvironment environment, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The launch steps, in order. Returns false when launch ended early (the migration failed).
    bool launch();
    bool isLaunched() const { return m_launched; }

    NoteStore *store() const { return m_store.get(); }
    NotificationCenter &notifications() const { return *m_env.notifications; }
    std::shared_ptr<Scheduler> scheduler() const { return m_env.scheduler; }
    UserDefaults *defaults() const { return m_defaults.get(); }
    NotesPanel *panel() const { return m_panel; }
    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }
    QAction *pinAction() const { return m_pinAction; }
    QList<QAction *> panelActions() const;
    // Undo and Redo: the application's, in every window of ours that holds the keyboard (a widget
    // with a history of its own, as a text field, keeps its keys).
    QList<QAction *> undoActions() const { return {m_undoAction, m_redoAction}; }
    // Fills the tray menu; it is built anew at each opening.
    void fillTrayMenu(QMenu &menu);
    bool hasPositionedPanel() const { return m_hasPositionedPanel; }

    // --- Panel ----------------------------------------------------------------------------------
    void togglePanel();
    void showPanel();
    void closePanel();
    void togglePinnedWindow();
    bool isPanelVisible() const;
    // Visible as the display tells it: mapped by the window manager, on the workspace in front.
    bool isPanelOnScreen() const;
    // A press anywhere on the display (from the X11 monitor), and whether it landed on a window of ours
    // as it was at the press; acts only on presses outside our windows.
    void handleOutsideClick(const QPoint &globalPosition, bool onOurWindow);
    void panelResignedKey();
    // The icon's place, or a 1×1 rectangle at the cursor when the tray does not tell.
    QRect iconRect() const;
    // The icon's place as far as anything told it: the tray, or the last click on the icon.
    std::optional<QRect> knownIconRect() const;
    void setIconGeometryForTesting(std::optional<QRect> rect) { m_iconOverride = rect; }
    void setApplicationActiveForTesting(std::optional<bool> active) { m_activeOverride = active; }

    // --- Actions ----------------------------------------------------------------------------------
    void newNote();
    void searchNotes();
    // The settings window, at `section` (the first page when none).
    void openSettings(std::optional<QString> section = std::nullopt, AccountPage page = AccountPage::profile);
    // The quick start asked for from outside the panel (settings, "Inkbay.tourRequested"): it begins in
    // the panel's window as its own welcome card begins it, and the panel shows.
    void beginTour();
    // Opens Zen mode on the open note (nothing without one, or while Zen mode is open or closing).
    void openZenMode();
    // The Zen window while Zen mode is open, none once it closed (the Zen host tells): outside clicks
    // leave the panel alone meanwhile, and Escape there asks to close it.
    void setZenWindow(QWidget *window)
    {
        m_zenWindow = window;
        m_zenClosing = false;
    }
    QWidget *zenWindow() const { return m_zenWindow; }
    // Zen mode began to shrink away (the host tells); it is closed once the window is gone.
    void setZenClosing() { m_zenClosing = m_zenWindow != nullptr; }
    PanelRules::ZenState zenState() const;
    // Arguments of a later start (e.g. a sign-in link), handed on to whoever handles them; never logged.
    void receiveArguments(const QStringList &arguments) { emit argumentsReceived(arguments); }
    // The user's way out (menus, Ctrl+Q): with unsaved changes the user decides.
    void requestQuit();
    // The system’s way out (SIGTERM, SIGINT, SIGHUP, the session ending): nobody is there to answer a question,
    // so what can be saved is saved, what could not is recorded, and the program ends. `reason` names
    // the cause in the record.
    void endSession(const QString &reason);
    // The session is about to end (logout): saves, records what could not be saved, asks nothing.
    void saveForSessionEnd(const QString &reason);
    // Hands every editor's pending change to the store, then saves.
    void saveNow();

    // --- Keys -------------------------------------------------------------------------------------
    // Registers the show/hide combination again (after any of the three bindings changed), sets or
    // clears the store's warning and the tray tooltip.
    void refreshShortcuts();
    void startPanelKeys();
    void stopPanelKeys();
    bool panelKeysActive() const { return m_panelKeysActive; }
    void performFocusedShortcut(FocusedPanelShortcut shortcut);
    void performUndo();
    void performRedo();
    GlobalHotKeys *globalHotKeys() const { return m_hotKeys.get(); }
    X11InputMonitor *inputMonitor() const { return m_outsideMonitor.get(); }
    // A change of the held modifiers, from X11 raw events (or Qt's key events without X11).
    void handleModifierState(const ModifierState &state, double timestamp);
    // The panel's key routing; true when the event was taken.
    bool routePanelKey(QObject *receiver, QEvent *event);

    // --- Hourly purge -----------------------------------------------------------------------------
    void purgeTick();

    // The palette of our frameless windows in the light or dark appearance.
    static QPalette windowPalette(bool dark);

    static constexpr const char *migrationFailedMessage = "Quillnest couldn't copy your existing notes";
    static constexpr const char *unsavedMessage = "Some changes haven’t been saved";

signals:
    // The last step of launch, after the panel was shown or skipped.
    void launchCompleted();
    void panelShown();
    void panelHidden();
    // Once, when the panel starts to draw for the first time.
    void panelFirstPainted();
    // What the shell asks of the windows built over it (the settings and Zen hosts, sign-in).
    void settingsRequested(std::optional<QString> section, AccountPage page);
    void zenModeRequested();
    void zenModeCloseRequested();
    void argumentsReceived(const QStringList &arguments);

private:
    void terminate();
    // The steps of launch(), in their order.
    void prepareApplication();
    void startDiagnostics();
    bool readSettings();
    void showTrayIcon();
    void readLibraryAhead();
    void openLibrary();
    void observeRequests();
    void buildTrayMenu();
    void buildPanelInAppearance();
    void followSettings();
    void saveEverythingOnQuit();
    void showFirstPanel();
    void watchOutsideInput();
    void reportSettingsReset();
    void buildPanel();
    void buildActions();
    void restorePanelFrame();
    void savePanelFrame();
    void flushPanelFrame();
    void applySettings();
    void applyPinnedState(bool pinned);
    void recordPanelState(const QString &action);
    void record(const QString &category, const QString &action, const QMap<QString, QString> &details, bool urgent);
    void scheduleTrashPurge();
    void hidePanel();
    void bringZenForward();
    // The panel's questions and dialogs on screen (its own windows that wait for an answer).
    QList<QWidget *> panelAttachments() const;
    // Puts back those that hid with the panel and raises them all above it; the one for the keyboard.
    QWidget *showAttachments();
    // Raises the panel, then its questions above it, and gives the keyboard to the window that takes it.
    void bringPanelForward();
    void closePanelPopups();
    void placeAtIcon();
    void followSettlingIcon(int checksLeft);
    bool isApplicationActive() const;
    void scheduleResignCheck();
    void checkResign();
    PanelRules::KeyboardHolder keyboardHolder(const DisplayFocus::Keyboard &keyboard) const;
    void sendToFocusWidget(const char *slot);
    QAction *addPanelAction(const QString &text, const QKeySequence &key, std::function<void()> action);

    AppEnvironment m_env;
    QPointer<QWidget> m_zenWindow;
    bool m_zenClosing = false;
    // The panel's questions and dialogs that hid with it, still waiting for their answers.
    QList<QPointer<QWidget>> m_withdrawnAttachments;
    std::unique_ptr<UserDefaults> m_defaults;
    // The settings a start puts in place (a first start's defaults) reach the disk together once the
    // panel has been painted, not while the panel waits to be shown.
    std::unique_ptr<UserDefaults::Batch> m_startSettingsWrite;
    std::shared_ptr<LibraryReadAhead> m_libraryReadAhead;
    std::unique_ptr<NoteStore> m_store;
    QPointer<NotesPanel> m_panel;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<QMenu> m_trayMenu;
    std::unique_ptr<X11InputMonitor> m_outsideMonitor;
    std::unique_ptr<GlobalHotKeys> m_hotKeys;
    std::optional<int> m_globalHotKey;
    std::unique_ptr<PortalGlobalShortcut> m_portal;
    bool m_portalOffered = false;
    std::unique_ptr<QObject> m_keyFilter;
    bool m_panelKeysActive = false;
    DoubleCommandGesture m_doubleCommand;
    void installKeyboard();
    // The store's warning and the tray's tool tip for whether the show/hide key is held.
    void showGlobalShortcutState(bool registered, const QString &keyText = {});
    // Neither a key grab nor the portal serves: the desktop's own shortcut must run the toggle command.
    void fallBackToDesktopCommand();
    void installPortal();
    void checkGrabsAfterResume();
    bool panelTakesKeys() const;
    std::unique_ptr<UndoCapable> undoTarget(bool &isText) const;
    void runUndo(bool redo);
    QList<QAction *> m_actions;
    QAction *m_pinAction = nullptr;
    QAction *m_undoAction = nullptr;
    QAction *m_redoAction = nullptr;
    ScheduledCall m_trashTimer;
    ScheduledCall m_frameSave;
    bool m_launched = false;
    bool m_hasPositionedPanel = false;
    bool m_restoringFrame = false;
    double m_lastToggle = std::numeric_limits<double>::lowest();
    std::optional<bool> m_appliedPinned;
    std::optional<QRect> m_iconOverride;
    std::optional<QPoint> m_placedAt;
    // Where the pointer was at the last click on a status icon whose host does not tell its place.
    std::optional<QPoint> m_trayClickPoint;
    QRect m_placedIcon;
    std::optional<bool> m_activeOverride;
    PanelRules::FrameChoice m_frameChoice;
    PanelRules::ResignWatch m_resignWatch;
    // Where the last check of the watch found the keyboard (the window is compared, never used).
    struct ResignSeen {
        const QWindow *window = nullptr;
        PanelRules::KeyboardHolder holder = PanelRules::KeyboardHolder::panel;
        bool operator==(const ResignSeen &) const = default;
    };
    std::optional<ResignSeen> m_lastResignSeen;
    ScheduledCall m_resignCheck;
};

}  // namespace Inkbay
