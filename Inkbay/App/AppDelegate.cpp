#include "Inkbay/App/AppDelegate.h"

#include "Inkbay/App/Core/PanelRules.h"
#include "Inkbay/App/Core/StartNotices.h"
#include "Inkbay/App/FrameAutosave.h"
#include "Inkbay/App/GlobalHotKeys.h"
#include "Inkbay/App/PortalShortcuts.h"
#include "Inkbay/App/MainWindowHost.h"
#include "Inkbay/MainWindow/Popovers/TourActions.h"
#include "Inkbay/MainWindow/Views/ContentView.h"
#include "Inkbay/App/NotesPanel.h"
#include "Inkbay/App/X11Support.h"
#include "Inkbay/Design/AlertSheet.h"
#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/DisplayFocus.h"
#include "Inkbay/Design/PopupFocusSettle.h"
#include "Inkbay/Diagnostics/CrashDiagnostics.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"
#include "Inkbay/Editor/Core/EditorBreadcrumbs.h"
#include "Inkbay/Editor/Core/EditorRegistry.h"
#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Library/LibraryReadAhead.h"
#include "Inkbay/Library/SettingKeys.h"
#include "Inkbay/Platform/ErrorDescription.h"
#include "Inkbay/Platform/LargeBuffers.h"
#include "Inkbay/Settings/Core/ShortcutService.h"

#include <QApplication>
#include <QCursor>
#include "Inkbay/Design/MenuLook.h"

#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace Inkbay {

namespace {
const QString &panelFrameKey = SettingKeys::panelFrame;
const QString backgroundArgument = QStringLiteral("--background");
const QString defaultTypographyArgument = QStringLiteral("--apply-default-editor-typography");
// Rich text stays in the database until a note is opened, previewed or searched by a filter, whatever
// the library's size: kept in memory it costs as much again as the notes' plain text, for no gain. So do
// the originals of its pictures, which only an opened note, an export or an upload reads: a few dozen
// photos held from the start would cost more than the texts of a thousand notes.
constexpr qint64 lazyImageThresholdBytes = 0;
constexpr qint64 lazyRichTextThresholdBytes = 0;
constexpr int frameSaveDelayMs = 300;
constexpr int settleChecks = 30;
constexpr int settleCheckIntervalMs = 100;

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

// --- Alerts ------------------------------------------------------------------------------------

// A question comes over the window the user is in (the panel, the settings), as a sheet of it, so that
// the window knows it has one and stays.
void SheetAlerts::inform(const QString &message, const QString &informative)
{
    AlertSheet::ask({message, informative, {{QStringLiteral("OK"), AlertButton::Role::normal, QStringLiteral("okButton")}}, 0},
                    QApplication::activeWindow());
}

int SheetAlerts::ask(const QString &message, const QString &informative, const QStringList &buttons)
{
    // The first button is the default; the others act against it (quitting with unsaved changes).
    AlertContent content{message, informative, {}, 0};
    for (const QString &title : buttons)
        content.buttons.append(AlertButton{title, content.buttons.isEmpty() ? AlertButton::Role::normal : AlertButton::Role::destructive, {}});
    return std::max(0, AlertSheet::ask(content, QApplication::activeWindow()));
}

void SheetAlerts::notify(const QString &message, const QString &informative, QWidget *owner)
{
    // A notice, not a question: the program goes on while it shows. Over its owner it is a sheet of that
    // window, kept above it, and the owner stays on screen while it is open: the window manager may not
    // give it the keyboard it takes (weston's does not), and a click on it is not a click elsewhere.
    auto *sheet = new AlertSheet({message, informative, {{QStringLiteral("OK"), AlertButton::Role::normal, QStringLiteral("okButton")}}, 0},
                                 owner);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    if (!owner)
        sheet->setModal(false);
    sheet->show();
    sheet->raise();
}

// --- Launch ------------------------------------------------------------------------------------

AppDelegate::AppDelegate(AppEnvironment environment, QObject *parent) : QObject(parent), m_env(std::move(environment))
{
    if (!m_env.panelContent)
        m_env.panelContent = [](NoteStore &store, AppDelegate &shell) -> QWidget * { return buildMainWindow(store, shell); };
    if (!m_env.keyboardWindow)
        m_env.keyboardWindow = &DisplayFocus::keyboard;
}

AppDelegate::~AppDelegate()
{
    m_trashTimer.cancel();
    m_frameSave.cancel();
    m_resignCheck.cancel();
    if (m_tray)
        m_tray->hide();
    delete m_panel;
    if (m_env.diagnostics)
        EditorBreadcrumbs::setRecorder({});  // the recorder may end with this delegate
}

bool AppDelegate::launch()
{
    if (m_launched)
        return true;
    prepareApplication();
    startDiagnostics();
    if (!readSettings())
        return false;
    readLibraryAhead();
    // The icon comes first: it needs neither the library, nor its menu, nor the show/hide key's grab.
    // A click on it is read once this launch is over, when the menu is there; the key is taken a few
    // steps further on, before the panel is built.
    showTrayIcon();
    if (m_env.trayIconShown)
        m_env.trayIconShown();
    openLibrary();
    observeRequests();
    scheduleTrashPurge();
    buildActions();
    buildTrayMenu();
    installKeyboard();
    refreshShortcuts();
    buildPanelInAppearance();
    followSettings();
    saveEverythingOnQuit();
    record(QStringLiteral("app"), QStringLiteral("launch-completed"), {}, true);
    m_launched = true;
    showFirstPanel();
    watchOutsideInput();
    reportSettingsReset();
    emit launchCompleted();
    return true;
}

void AppDelegate::prepareApplication()
{
    // A tray program: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Menus and popovers stay open while the focus moves between windows of ours.
    PopupFocusSettle::install();
}

void AppDelegate::startDiagnostics()
{
    if (!m_env.diagnostics)
        return;
    // The marker and the first line reach the disk on the recorder's thread while the panel is built.
    m_env.diagnostics->startBeside(m_env.clock());
    // The editors leave their breadcrumbs in the same session.
    CrashDiagnostics *diagnostics = m_env.diagnostics;
    EditorBreadcrumbs::setRecorder(
        {[diagnostics](const QString &category, const QString &action, const EditorBreadcrumbs::Details &details, bool urgent) {
             diagnostics->record(category, action, details, urgent);
         },
         [diagnostics](const QString &category, const QString &action, const QString &noteID,
                       const std::function<EditorBreadcrumbs::Details()> &details, double interval) {
             diagnostics->recordCoalesced(category, action, noteID, details, interval);
         }});
}

bool AppDelegate::readSettings()
{
    m_defaults = std::make_unique<UserDefaults>(m_env.defaultsFile.isEmpty() ? UserDefaults::defaultFilePath(m_env.appID)
                                                                             : m_env.defaultsFile);

    if (m_env.appID == AppEnvironment::applicationID && m_env.migration) {
        try {
            // What the migration left behind is no reason to stop: it is recorded, and the user works on.
            for (const QString &note : m_env.migration(*m_defaults)) {
                qWarning("%s", qPrintable(note));
                record(QStringLiteral("app"), QStringLiteral("migration-skipped"), {{QStringLiteral("reason"), note}}, false);
            }
        } catch (const std::exception &error) {
            m_env.alerts->inform(QString::fromUtf8(migrationFailedMessage),
                                 QStringLiteral("Your original notes are untouched. ") + errorDescription(error));
            requestQuit();
            return false;
        }
    }

    m_startSettingsWrite = std::make_unique<UserDefaults::Batch>(*m_defaults);
    return true;
}

void AppDelegate::readLibraryAhead()
{
    // The library file is opened and read on a worker while the tray icon is shown, after the settings'
    // migration, which may move it; the store made next takes it.
    const QString folder = m_env.libraryFolder.value_or(NoteStore::standardLibraryFolder());
    m_libraryReadAhead = LibraryReadAhead::start(LibraryDatabase::filePathIn(folder), lazyImageThresholdBytes, lazyRichTextThresholdBytes);
}

void AppDelegate::openLibrary()
{
    // Folding every note for search waits until the search opens (the list's content controller starts
    // it): a folded copy of every note is memory as large as the texts, kept only once it is used.
    NoteStoreEnvironment storeEnvironment = m_env.storeEnvironment;
    storeEnvironment.foldSearchLater = true;
    // A first start's new library file is written beside the building of the tray and the panel.
    storeEnvironment.makeNewLibraryOnWorker = true;
    if (m_env.diagnostics && !storeEnvironment.breadcrumb) {
        CrashDiagnostics *diagnostics = m_env.diagnostics;
        storeEnvironment.breadcrumb = [diagnostics](const QString &category, const QString &action, const QMap<QString, QString> &details) {
            diagnostics->record(category, action, details, false);
        };
    }
    // A new library's shortcuts note names the key that works here. On a Wayland session the portal
    // answers only later, if at all: the note names the desktop's own shortcut, which works either way.
    if (m_env.waylandSession && !storeEnvironment.starterShowHideKeys) {
        ShortcutServiceState launching;
        launching.showHide = ShortcutServiceState::ShowHide::portal;
        storeEnvironment.starterShowHideKeys = ShortcutService::showHideKeys(launching, NoteStore::defaultGlobalShortcut().display());
    }
    // A typed key reaches the file through the editor's hand-over and the store's save delay: one clock.
    storeEnvironment.scheduler = m_env.scheduler;
    storeEnvironment.readAhead = std::exchange(m_libraryReadAhead, nullptr);
    m_store = std::make_unique<NoteStore>(m_env.libraryFolder, *m_defaults, true, lazyImageThresholdBytes,
                                          lazyRichTextThresholdBytes, storeEnvironment);
    if (m_env.arguments.contains(defaultTypographyArgument))
        m_store->setNoteAppearance(FirstInstallDefaults::noteAppearance());
    if (m_env.startCloud)
        m_env.startCloud(*m_store);
}

void AppDelegate::observeRequests()
{
    NotificationCenter &center = *m_env.notifications;
    center.observe(AppNotification::notesSettings, this, [this](const QVariant &) { openSettings(); });
    center.observe(AppNotification::notesAccount, this, [this](const QVariant &object) {
        openSettings(QStringLiteral("account"), AppNotification::accountPage(object));
    });
    center.observe(AppNotification::notesTourRequested, this, [this](const QVariant &) { beginTour(); });
    center.observe(AppNotification::notesZenMode, this, [this](const QVariant &) {
        openZenMode();
    });
}

void AppDelegate::buildPanelInAppearance()
{
    // The panel's widgets take the chosen appearance's palette as they are made: applied after them,
    // it would reach every one of them once more.
    AppDesign::Colours::applyAppearance(m_store->appearance());
    buildPanel();
    applySettings();
}

void AppDelegate::followSettings()
{
    connect(m_store.get(), &NoteStore::settingChanged, this, &AppDelegate::applySettings);
    // The desktop's colour scheme and accent change the look of the "system" appearance.
    connect(&AccessibilityPreferences::shared(), &AccessibilityPreferences::changed, this, &AppDelegate::applySettings);
    connect(m_store.get(), &NoteStore::settingChanged, this, [this](const QString &key) {
        if (key == SettingKeys::globalShortcut || key == SettingKeys::newNoteShortcut || key == SettingKeys::searchShortcut)
            refreshShortcuts();
    });
}

void AppDelegate::saveEverythingOnQuit()
{
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        m_startSettingsWrite.reset();
        flushPanelFrame();
        // Whatever ended the event loop, nothing the user typed stays behind.
        if (m_store)
            saveNow();
        if (m_env.diagnostics)
            m_env.diagnostics->finishCleanly(m_env.clock());
    });
}

void AppDelegate::showFirstPanel()
{
    if (m_env.arguments.contains(backgroundArgument)) {
        m_startSettingsWrite.reset();
        return;
    }
    // Written once the first paint is on screen; a start without a panel writes them now.
    connect(m_panel, &NotesPanel::firstPainted, this, [this] { m_startSettingsWrite.reset(); }, Qt::QueuedConnection);
    showPanel();
}

void AppDelegate::watchOutsideInput()
{
    // Clicks elsewhere and the keyboard's modifiers are watched from the end of this launch on; set up
    // after the panel is shown, it costs its showing nothing, and no event is read before the launch ends.
    if (!m_env.watchOutsideClicks || !X11Support::available())
        return;
    // The keyboard is watched only while the double press is wanted.
    // On a Wayland session the keys of other programs never reach us, so there is nothing to watch.
    const auto watchKeys = [this] { return m_store->doubleCommandEnabled() && !m_env.waylandSession; };
    m_outsideMonitor = std::make_unique<X11InputMonitor>(watchKeys());
    connect(m_store.get(), &NoteStore::settingChanged, this, [this, watchKeys](const QString &key) {
        if (key == SettingKeys::doubleCommand)
            m_outsideMonitor->setWatchModifiers(watchKeys());
    });
    connect(m_outsideMonitor.get(), &X11InputMonitor::buttonPressed, this, &AppDelegate::handleOutsideClick);
    // A press on a resize zone becomes the user's resize only once the pointer or the frame moves.
    connect(m_outsideMonitor.get(), &X11InputMonitor::buttonChanged, this, [this](bool pressed, bool moved) {
        pressed ? m_frameChoice.buttonPressed() : m_frameChoice.buttonReleased(moved);
    });
    connect(m_outsideMonitor.get(), &X11InputMonitor::modifiersChanged, this,
            [this](bool ctrl, bool shift, bool alt, bool meta, double timestamp) {
                handleModifierState({ctrl, shift, alt, meta}, timestamp);
            });
    connect(m_outsideMonitor.get(), &X11InputMonitor::keyPressedWithCtrl, this, [this] { m_doubleCommand.reset(); });
}

void AppDelegate::reportSettingsReset()
{
    // Said once: the file is out of the way now, and the next start reads the new one.
    const auto &problem = m_defaults->loadProblem();
    if (!problem)
        return;
    qWarning("%s", qPrintable(problem->description));
    record(QStringLiteral("app"), QStringLiteral("settings-reset"), {{QStringLiteral("reason"), problem->description}}, true);
    const StartNotices::Notice notice = StartNotices::settingsReset(*problem);
    // Over the panel when it shows: a window of its own would open below the floating panel.
    m_env.alerts->notify(notice.message, notice.informative, isPanelVisible() ? m_panel : nullptr);
}

void AppDelegate::beginTour()
{
    if (!m_store)
        return;
    // What the panel's editor still holds reaches the store, and search, selection and popovers close,
    // before the store starts the tour. A panel showing something else only gets the store's tour.
    // The tour runs in the panel, which comes back once Zen mode has handed its note over and gone.
    if (zenState() == PanelRules::ZenState::open)
        emit zenModeCloseRequested();
    if (auto *window = m_panel ? m_panel->findChild<MainWindow::ContentView *>() : nullptr)
        MainWindow::TourActions::beginTour(window->controller());
    else
        m_store->startTour();
    showPanel();
}

void AppDelegate::scheduleTrashPurge()
{
    QPointer<AppDelegate> self(this);
    m_trashTimer = m_env.scheduler->after(PanelRules::trashPurgeIntervalMs, [self] {
        if (!self)
            return;
        self->purgeTick();
        self->scheduleTrashPurge();
    });
}

void AppDelegate::purgeTick()
{
    // The store saves only when something left the trash, and never touches a library it could not load.
    if (m_store && !m_store->loadFailed())
        m_store->purgeExpiredTrash();
}

// --- Building -------------------------------------------------------------------------------------

QAction *AppDelegate::addPanelAction(const QString &text, const QKeySequence &key, std::function<void()> action)
{
    auto *qaction = new QAction(text, this);
    qaction->setShortcut(key);
    qaction->setShortcutContext(Qt::WindowShortcut);
    connect(qaction, &QAction::triggered, this, [action = std::move(action)] { action(); });
    m_actions.append(qaction);
    return qaction;
}

void AppDelegate::buildActions()
{
    using K = QKeySequence;
    addPanelAction(QStringLiteral("Settings…"), K(Qt::CTRL | Qt::Key_Comma), [this] { openSettings(); });
    addPanelAction(QStringLiteral("Quit Quillnest"), K(Qt::CTRL | Qt::Key_Q), [this] { requestQuit(); });
    // The user's own bindings decide the keys of these two.
    addPanelAction(QStringLiteral("New Note"), K(), [this] { newNote(); });
    addPanelAction(QStringLiteral("Search Notes"), K(), [this] { searchNotes(); });
    m_pinAction = addPanelAction(PanelRules::pinMenuTitle(false), K(Qt::CTRL | Qt::Key_Y), [this] { togglePinnedWindow(); });
    m_pinAction->setCheckable(true);
    m_pinAction->setObjectName(QStringLiteral("pinWindow"));
    m_undoAction = addPanelAction(QStringLiteral("Undo"), K(Qt::CTRL | Qt::Key_Z), [this] { performUndo(); });
    m_redoAction = addPanelAction(QStringLiteral("Redo"), K(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [this] { performRedo(); });
    const struct {
        const char *title;
        QKeyCombination key;
        const char *slot;
    } firstResponder[] = {
        {"Cut", QKeyCombination(Qt::CTRL, Qt::Key_X), "cut"},
        {"Copy", QKeyCombination(Qt::CTRL, Qt::Key_C), "copy"},
        {"Paste", QKeyCombination(Qt::CTRL, Qt::Key_V), "paste"},
        {"Select All", QKeyCombination(Qt::CTRL, Qt::Key_A), "selectAll"},
        {"Bold", QKeyCombination(Qt::CTRL, Qt::Key_B), "toggleNoteBold"},
        {"Italic", QKeyCombination(Qt::CTRL, Qt::Key_I), "toggleNoteItalic"},
        {"Underline", QKeyCombination(Qt::CTRL, Qt::Key_U), "toggleNoteUnderline"},
        {"Strikethrough", QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_X), "toggleNoteStrikethrough"},
    };
    for (const auto &item : firstResponder)
        addPanelAction(QString::fromUtf8(item.title), K(item.key), [this, slot = item.slot] { sendToFocusWidget(slot); });
}

QList<QAction *> AppDelegate::panelActions() const
{
    return m_actions;
}

void AppDelegate::sendToFocusWidget(const char *slot)
{
    const QByteArray signature = QMetaObject::normalizedSignature(QByteArray(slot) + "()");
    for (QObject *object = QApplication::focusWidget(); object; object = object->parent()) {
        if (object->metaObject()->indexOfMethod(signature.constData()) >= 0) {
            QMetaObject::invokeMethod(object, slot);
            return;
        }
    }
}

void AppDelegate::showTrayIcon()
{
    m_tray = std::make_unique<QSystemTrayIcon>(QIcon(QStringLiteral(":/quillnest/note.text.svg")));
    m_tray->setToolTip(QStringLiteral("Quillnest"));
    // Its requests go to the display now, so that the tray takes it in while the rest is built.
    m_tray->show();
    X11Support::flush();
}

void AppDelegate::buildTrayMenu()
{
    m_trayMenu = std::make_unique<QMenu>();
    m_trayMenu->setObjectName(QStringLiteral("trayMenu"));
    // Where Qt draws the menu itself (an XEmbed tray), it is the application's own.
    AppDesign::MenuLook::apply(m_trayMenu.get());
    connect(m_trayMenu.get(), &QMenu::aboutToShow, this, [this] { fillTrayMenu(*m_trayMenu); });
    fillTrayMenu(*m_trayMenu);
    m_tray->setContextMenu(m_trayMenu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Trigger:
            // A StatusNotifierItem host does not say where the icon is, but the pointer is on it now.
            // A panel still where it went before anything told, and not moved since, goes there.
            if (!m_tray->geometry().isValid() || m_tray->geometry().isEmpty()) {
                m_trayClickPoint = QCursor::pos();
                if (m_placedAt && m_placedIcon.isEmpty() && m_panel && m_panel->pos() == *m_placedAt)
                    m_hasPositionedPanel = false;
            }
            togglePanel();
            break;
        case QSystemTrayIcon::Context:
        case QSystemTrayIcon::MiddleClick:
            // A StatusNotifierItem host asks for the menu (or sends the secondary activation) and
            // leaves showing it to us; the XEmbed icon has opened it already on a right click.
            if (!m_trayMenu->isVisible())
                m_trayMenu->popup(QCursor::pos());
            break;
        default:
            break;
        }
    });
}

void AppDelegate::fillTrayMenu(QMenu &menu)
{
    menu.clear();
    menu.addAction(QStringLiteral("Open Quillnest"), this, [this] { showPanel(); });
    menu.addAction(QStringLiteral("Settings…"), this, [this] { openSettings(); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Close Window"), QKeySequence(Qt::CTRL | Qt::Key_W), this, [this] { closePanel(); });
    menu.addAction(QStringLiteral("Quit Quillnest"), QKeySequence(Qt::CTRL | Qt::Key_Q), this, [this] { requestQuit(); });
}

void AppDelegate::buildPanel()
{
    QWidget *content = m_env.panelContent(*m_store, *this);
    m_panel = new NotesPanel(content);
    m_panel->addActions(m_actions);
    m_panel->setHoldsOwnSize(PanelRules::holdsOwnSize(QGuiApplication::platformName()));
    X11Support::keepOnAllDesktops(m_panel);
    restorePanelFrame();
    connect(m_panel, &NotesPanel::becameKey, this, [this] {
        m_resignWatch.regained();
        m_resignCheck.cancel();
        startPanelKeys();
    });
    connect(m_panel, &NotesPanel::resignedKey, this, &AppDelegate::panelResignedKey);
    connect(m_panel, &NotesPanel::frameChanged, this, [this] {
        if (m_restoringFrame || !m_panel->isVisible())
            return;
        m_frameChoice.changed(m_panel->geometry());
        m_frameSave.cancel();
        QPointer<AppDelegate> self(this);
        m_frameSave = m_env.scheduler->after(frameSaveDelayMs, [self] {
            if (self)
                self->savePanelFrame();
        });
    });
    m_panel->surface()->setOnPressEnded([this] { savePanelFrame(); });
    // Only a move or resize the user starts makes the frames that follow theirs; any other press (a
    // click in the list) ends what an earlier one started.
    connect(m_panel, &NotesPanel::pressed, this, [this] { m_frameChoice.userEnded(); });
    connect(m_panel, &NotesPanel::userMoveOrResizeBegan, this, [this] { m_frameChoice.userBegan(m_panel->geometry()); });
    // A question of the panel that takes the keyboard is seen at once, however short it stays: the
    // keyboard goes back to the panel when it closes.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
        if (!window || !isPanelVisible() || keyboardHolder(DisplayFocus::Keyboard(window)) != PanelRules::KeyboardHolder::attachment)
            return;
        const bool checkDue = m_resignWatch.isWatching() && m_resignCheck.isPending();
        m_resignWatch.attachmentHasKeyboard();
        if (!checkDue)
            scheduleResignCheck();
    });
    connect(m_panel, &NotesPanel::firstPainted, this, &AppDelegate::panelFirstPainted);
    // Building and first painting the panel leaves freed memory between what stays: it goes back once
    // the first paint is done, where the program would otherwise keep it for as long as it runs.
    connect(m_panel, &NotesPanel::firstPainted, this, &LargeBuffers::giveFreedMemoryBack, Qt::QueuedConnection);
}

void AppDelegate::restorePanelFrame()
{
    const auto frame = FrameAutosave::restore(*m_defaults, panelFrameKey);
    if (!frame)
        return;
    m_restoringFrame = true;
    m_frameChoice.asked(*frame);
    m_panel->setGeometry(*frame);
    m_restoringFrame = false;
    m_hasPositionedPanel = true;
}

void AppDelegate::savePanelFrame()
{
    if (!m_panel)
        return;
    m_frameSave.cancel();
    const QRect frame = m_panel->geometry();
    if (m_frameChoice.keeps(frame))
        FrameAutosave::save(*m_defaults, panelFrameKey, frame);
}

void AppDelegate::flushPanelFrame()
{
    // A move or resize still inside the save delay is the frame the user left the panel with.
    if (m_frameSave.isPending())
        savePanelFrame();
}

void AppDelegate::applySettings()
{
    if (!m_store || !m_panel)
        return;
    const bool pinned = m_store->isPinned();
    if (m_appliedPinned != pinned) {
        m_appliedPinned = pinned;
        applyPinnedState(pinned);
    }
    m_panel->surface()->setBackdropAlpha(PanelRules::backdropAlpha(m_store->glassStyle()));
    const AppAppearance appearance = m_store->appearance();
    // Every window, popup, menu and alert follows the appearance through the application's palette.
    AppDesign::Colours::applyAppearance(appearance);
    m_panel->setPalette(AppDesign::Colours::windowPalette(AppDesign::Colours::usesDarkAppearance(appearance)));
}

void AppDelegate::applyPinnedState(bool pinned)
{
    m_pinAction->setText(PanelRules::pinMenuTitle(pinned));
    m_pinAction->setChecked(pinned);
    if (pinned && isPanelVisible())
        m_panel->raise();
}

// --- Panel -----------------------------------------------------------------------------------------

bool AppDelegate::isPanelVisible() const
{
    return m_panel && m_panel->isVisible();
}

bool AppDelegate::isPanelOnScreen() const
{
    return PanelRules::isShown(isPanelVisible(), X11Support::windowOnScreen(m_panel));
}

bool AppDelegate::isApplicationActive() const
{
    if (m_activeOverride)
        return *m_activeOverride;
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

QRect AppDelegate::iconRect() const
{
    if (m_iconOverride)
        return *m_iconOverride;
    return PanelRules::iconRect(m_tray ? m_tray->geometry() : QRect(), QCursor::pos());
}

void AppDelegate::togglePanel()
{
    if (!m_panel)
        return;
    const double now = m_env.scheduler->uptime();
    if (!PanelRules::acceptsToggle(now, m_lastToggle))
        return;
    m_lastToggle = now;
    recordPanelState(QStringLiteral("toggle"));
    // While Zen mode is open the panel stays hidden: showing is all the toggle can ask for, and what
    // showing brings up is the Zen window.
    if (zenState() != PanelRules::ZenState::closed) {
        showPanel();
        return;
    }
    const bool visible = isPanelOnScreen();
    // Where the keyboard is now, by the display server, as the resign rule reads it: Qt keeps the panel
    // active for a while after the server moved the keyboard away (waiting for a focus that may come
    // back), so a key that follows the move closely, as it does in a busy program, would hide the panel
    // the user meant to bring back.
    const DisplayFocus::Keyboard keyboard = m_env.keyboardWindow();
    const bool isKey = visible && keyboardHolder(keyboard) == PanelRules::KeyboardHolder::panel;
    if (PanelRules::toggleAction(visible, isKey, keyboard.window != nullptr) == PanelRules::ToggleAction::close)
        closePanel();
    else
        showPanel();
}

void AppDelegate::showPanel()
{
    if (!m_panel)
        return;
    recordPanelState(QStringLiteral("show-requested"));
    switch (PanelRules::showTarget(zenState())) {
    case PanelRules::ShowTarget::panel:
        break;
    case PanelRules::ShowTarget::zen:
        bringZenForward();
        return;
    case PanelRules::ShowTarget::nothing:
        return;
    }
    if (!m_hasPositionedPanel) {
        placeAtIcon();
        // Right after launch the tray may not have laid the icon out yet; follow it while it settles.
        followSettlingIcon(settleChecks);
    }
    m_hasPositionedPanel = true;
    // Shown as far as we know, yet kept off screen by the window manager (unmapped, or on another
    // workspace): mapped again, it comes to the workspace in front.
    if (m_panel->isVisible() && !isPanelOnScreen())
        m_panel->hide();
    m_panel->show();
    bringPanelForward();
    // The window manager gets the requests now, not once the program next waits for events.
    X11Support::flush();
    emit panelShown();
    QPointer<AppDelegate> self(this);
    m_env.scheduler->nextTurn([self] {
        if (!self || !self->isPanelVisible())
            return;
        self->bringPanelForward();
        if (self->m_panel->isActiveWindow())
            self->startPanelKeys();
        self->recordPanelState(QStringLiteral("show-completed"));
    });
}

PanelRules::ZenState AppDelegate::zenState() const
{
    if (!m_zenWindow)
        return PanelRules::ZenState::closed;
    return m_zenClosing ? PanelRules::ZenState::closing : PanelRules::ZenState::open;
}

void AppDelegate::bringZenForward()
{
    if (!m_zenWindow)
        return;
    recordPanelState(QStringLiteral("zen-forward"));
    m_zenWindow->raise();
    m_zenWindow->activateWindow();
    X11Support::flush();
}

std::optional<QRect> AppDelegate::knownIconRect() const
{
    if (m_iconOverride)
        return *m_iconOverride;
    if (m_tray && !m_tray->geometry().isEmpty())
        return m_tray->geometry();
    if (m_trayClickPoint)
        return QRect(*m_trayClickPoint, QSize(1, 1));
    return std::nullopt;
}

void AppDelegate::placeAtIcon()
{
    const std::optional<QRect> icon = knownIconRect();
    // Without an icon's place, the screen the user is on: where the pointer is.
    QScreen *screen = QGuiApplication::screenAt(icon ? icon->center() : QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    m_placedAt = icon ? PanelRules::panelOrigin(*icon, screen->availableGeometry(), m_panel->size())
                      : PanelRules::cornerOrigin(screen->availableGeometry(), m_panel->size());
    m_placedIcon = icon.value_or(QRect());
    m_frameChoice.asked(QRect(*m_placedAt, m_panel->size()));
    m_panel->move(*m_placedAt);
}

void AppDelegate::followSettlingIcon(int checksLeft)
{
    if (checksLeft <= 0)
        return;
    QPointer<AppDelegate> self(this);
    m_env.scheduler->after(settleCheckIntervalMs, [self, checksLeft] {
        if (!self || !self->m_panel || !self->m_placedAt)
            return;
        // Once the user has moved the panel, it stays where they put it.
        if (self->m_panel->pos() != *self->m_placedAt)
            return;
        if (self->knownIconRect().value_or(QRect()) != self->m_placedIcon)
            self->placeAtIcon();
        self->followSettlingIcon(checksLeft - 1);
    });
}

// Left open over a panel that hides, a popover or menu would stay on screen alone holding the
// keyboard and the pointer; over a panel brought forward, it would no longer take the keys meant for
// it. The tray menu is not the panel's.
void AppDelegate::closePanelPopups()
{
    while (QWidget *popup = QApplication::activePopupWidget()) {
        if (popup == m_trayMenu.get() || !popup->close())
            break;
    }
}

void AppDelegate::bringPanelForward()
{
    closePanelPopups();
    m_panel->raise();
    QWidget *attachment = showAttachments();
    if (PanelRules::keyboardOnShow(attachment != nullptr) == PanelRules::KeyboardOnShow::attachment)
        attachment->activateWindow();
    else
        m_panel->activateWindow();
}

QList<QWidget *> AppDelegate::panelAttachments() const
{
    QList<QWidget *> found;
    if (!m_panel)
        return found;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window == m_panel || !window->isVisible() || !qobject_cast<QDialog *>(window))
            continue;
        for (QWidget *owner = window->parentWidget(); owner; owner = owner->parentWidget()) {
            if (owner == m_panel) {
                found.append(window);
                break;
            }
        }
    }
    return found;
}

QWidget *AppDelegate::showAttachments()
{
    for (const QPointer<QWidget> &window : std::exchange(m_withdrawnAttachments, {}))
        if (window)
            X11Support::mapQuietly(window);
    const QList<QWidget *> attachments = panelAttachments();
    for (QWidget *window : attachments)
        window->raise();
    // The question the panel waits on takes the keyboard.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && attachments.contains(modal))
        return modal;
    return attachments.isEmpty() ? nullptr : attachments.last();
}

void AppDelegate::hidePanel()
{
    m_frameChoice.userEnded();
    m_resignWatch.hidden();
    m_resignCheck.cancel();
    if (!isPanelVisible())
        return;
    // Its questions and dialogs go with it, still waiting for their answers, and come back with it.
    for (QWidget *window : panelAttachments())
        if (!m_withdrawnAttachments.contains(window) && X11Support::withdrawQuietly(window))
            m_withdrawnAttachments.append(window);
    closePanelPopups();
    m_panel->hide();
    emit panelHidden();
}

void AppDelegate::closePanel()
{
    if (!m_panel)
        return;
    recordPanelState(QStringLiteral("close"));
    stopPanelKeys();
    saveNow();
    hidePanel();
}

void AppDelegate::togglePinnedWindow()
{
    if (m_store)
        m_store->setIsPinned(!m_store->isPinned());
}

void AppDelegate::handleOutsideClick(const QPoint &globalPosition, bool onOurWindow)
{
    if (!m_store || !m_panel)
        return;
    if (m_zenWindow || m_store->isPinned())
        return;
    // Which window was hit is the server's answer from the moment of the press; a frame size Qt holds
    // can lag behind the window manager's.
    if (PanelRules::isIconClick(iconRect(), globalPosition) || onOurWindow)
        return;
    stopPanelKeys();
    saveNow();
    hidePanel();
}

void AppDelegate::panelResignedKey()
{
    if (!m_launched || !m_panel)
        return;
    // Our own menus (the tray menu, a context menu) take the keyboard while open without the panel
    // losing its place, as menus do elsewhere.
    if (QApplication::activePopupWidget() || (m_trayMenu && m_trayMenu->isVisible()))
        return;
    recordPanelState(QStringLiteral("resigned-key"));
    stopPanelKeys();
    saveNow();
    // Whether the user went elsewhere is known only once the focus has settled: a resize the window
    // manager runs, or a dialog of the panel, takes the keyboard for a while and gives it back.
    m_resignWatch.lost();
    m_lastResignSeen.reset();
    scheduleResignCheck();
}

void AppDelegate::scheduleResignCheck()
{
    m_resignCheck.cancel();
    QPointer<AppDelegate> self(this);
    m_resignCheck = m_env.scheduler->after(PanelRules::ResignWatch::settleMs, [self] {
        if (self)
            self->checkResign();
    });
}

PanelRules::KeyboardHolder AppDelegate::keyboardHolder(const DisplayFocus::Keyboard &keyboard) const
{
    QWindow *holder = keyboard.window;
    QWindow *panel = m_panel ? m_panel->windowHandle() : nullptr;
    if (!holder)
        return keyboard.withNoWindow ? PanelRules::KeyboardHolder::nobody : PanelRules::KeyboardHolder::elsewhere;
    if (holder == panel)
        return PanelRules::KeyboardHolder::panel;
    // A menu or popover of ours, or a window owned by the panel (a dialog, an alert).
    if (holder->type() == Qt::Popup)
        return PanelRules::KeyboardHolder::popup;
    for (QWindow *owner = holder->transientParent(); owner; owner = owner->transientParent())
        if (owner == panel)
            return PanelRules::KeyboardHolder::attachment;
    // The keyboard source answers only with windows of this program.
    return PanelRules::KeyboardHolder::ours;
}

void AppDelegate::checkResign()
{
    if (!m_panel || !m_store)
        return;
    const bool watching = m_resignWatch.isWatching();
    const DisplayFocus::Keyboard keyboard = m_env.keyboardWindow();
    const PanelRules::KeyboardHolder holder = keyboardHolder(keyboard);
    const PanelRules::ResignStep step = m_resignWatch.check(holder, m_store->isPinned(), isPanelVisible(), m_panel->hasSheet());
    // The trail says where the keyboard went and what the panel made of it: at the first check after a
    // loss, when the keyboard moves on to another window, and when the watch ends.
    const ResignSeen seen{keyboard.window, holder};
    if (watching && (step != PanelRules::ResignStep::watch || seen != m_lastResignSeen))
        record(QStringLiteral("window"), QStringLiteral("keyboard-check"),
               {{QStringLiteral("holder"), PanelRules::holderName(holder)}, {QStringLiteral("step"), PanelRules::stepName(step)}}, false);
    m_lastResignSeen = step == PanelRules::ResignStep::watch ? std::optional(seen) : std::nullopt;
    switch (step) {
    case PanelRules::ResignStep::watch:
        scheduleResignCheck();
        break;
    case PanelRules::ResignStep::stayInFront:
        m_panel->raise();
        break;
    case PanelRules::ResignStep::stay:
        break;
    case PanelRules::ResignStep::takeBack:
        m_panel->raise();
        m_panel->activateWindow();
        scheduleResignCheck();
        break;
    case PanelRules::ResignStep::hide:
        hidePanel();
        break;
    }
}

void AppDelegate::recordPanelState(const QString &action)
{
    if (!m_panel || !m_store)
        return;
    record(QStringLiteral("window"), action,
           {{QStringLiteral("visible"), flag(m_panel->isVisible())},
            {QStringLiteral("key"), flag(m_panel->isActiveWindow())},
            {QStringLiteral("active"), flag(isApplicationActive())},
            {QStringLiteral("pinned"), flag(m_store->isPinned())},
            // Always above other windows: the floating level.
            {QStringLiteral("level"), QStringLiteral("3")}},
           false);
}

void AppDelegate::record(const QString &category, const QString &action, const QMap<QString, QString> &details, bool urgent)
{
    if (m_env.diagnostics)
        m_env.diagnostics->record(category, action, details, urgent);
}

// --- Actions ---------------------------------------------------------------------------------------

void AppDelegate::newNote()
{
    record(QStringLiteral("navigation"), QStringLiteral("new-note"), {}, true);
    m_env.notifications->post(AppNotification::notesNew);
}

void AppDelegate::searchNotes()
{
    record(QStringLiteral("navigation"), QStringLiteral("search"), {}, true);
    m_env.notifications->post(AppNotification::notesSearch);
}

void AppDelegate::openSettings(std::optional<QString> section, AccountPage page)
{
    emit settingsRequested(section, page);
}

QPalette AppDelegate::windowPalette(bool dark)
{
    return AppDesign::Colours::windowPalette(dark);
}

void AppDelegate::openZenMode()
{
    emit zenModeRequested();
}

void AppDelegate::saveNow()
{
    if (!m_store)
        return;
    // An edit still inside an editor's typing delay is part of what the user expects saved.
    EditorRegistry::shared().flushAll();
    m_store->saveNow();
}

void AppDelegate::requestQuit()
{
    if (!m_store) {
        terminate();
        return;
    }
    flushPanelFrame();
    saveNow();
    const auto error = m_store->saveError();
    if (!error) {
        terminate();
        return;
    }
    const int choice = m_env.alerts->ask(QString::fromUtf8(unsavedMessage), *error,
                                         {QStringLiteral("Keep Open"), QStringLiteral("Quit Anyway")});
    if (choice == 1)
        terminate();
}

void AppDelegate::saveForSessionEnd(const QString &reason)
{
    if (!m_store)
        return;
    saveNow();
    if (const auto error = m_store->saveError()) {
        // The store's text says what failed; it never holds note text.
        qWarning("Quillnest is ending (%s) with changes that could not be saved: %s", qPrintable(reason), qPrintable(*error));
        record(QStringLiteral("app"), QStringLiteral("ended-unsaved"), {{QStringLiteral("reason"), reason}, {QStringLiteral("error"), *error}},
               true);
    }
}

void AppDelegate::endSession(const QString &reason)
{
    saveForSessionEnd(reason);
    terminate();
}

void AppDelegate::terminate()
{
    if (m_env.terminate)
        m_env.terminate();
    else
        QCoreApplication::quit();
}

}  // namespace Inkbay
