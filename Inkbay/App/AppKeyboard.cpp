// The delegate's keyboard: the show/hide hot key, the panel's own shortcuts and key monitor, the double
// press of Ctrl, and where undo and redo go.
#include "Inkbay/App/AppDelegate.h"

#include "Inkbay/App/GlobalHotKeys.h"
#include "Inkbay/App/PortalShortcuts.h"
#include "Inkbay/App/X11Support.h"
#include "Inkbay/Design/Motion.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/Editor/Views/SlashMenuController.h"
#include "Inkbay/Platform/KeyCodes.h"
#include "Inkbay/Settings/Core/ShortcutService.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTextEdit>

namespace Inkbay {

namespace {

// Sees every key event of the application before the focus widget does (a text edit would otherwise
// take Ctrl+Z, Ctrl+C and Ctrl+V for itself), and hands it to the delegate.
class PanelKeyFilter final : public QObject {
public:
    explicit PanelKeyFilter(AppDelegate &app) : m_app(app) {}

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return m_app.routePanelKey(receiver, event);
        default:
            return false;
        }
    }

private:
    AppDelegate &m_app;
};

// The history of a text widget that keeps its own (a text edit through its document, a line edit).
class WidgetUndo final : public UndoCapable {
public:
    explicit WidgetUndo(QTextEdit *edit)
        : m_canUndo([edit] { return edit->document()->isUndoAvailable(); }),
          m_canRedo([edit] { return edit->document()->isRedoAvailable(); }), m_undo([edit] { edit->undo(); }),
          m_redo([edit] { edit->redo(); })
    {
    }
    explicit WidgetUndo(QLineEdit *edit)
        : m_canUndo([edit] { return edit->isUndoAvailable(); }), m_canRedo([edit] { return edit->isRedoAvailable(); }),
          m_undo([edit] { edit->undo(); }), m_redo([edit] { edit->redo(); })
    {
    }
    bool canUndo() const override { return m_canUndo(); }
    bool canRedo() const override { return m_canRedo(); }
    void undo() override { m_undo(); }
    void redo() override { m_redo(); }

private:
    std::function<bool()> m_canUndo, m_canRedo;
    std::function<void()> m_undo, m_redo;
};

// Borrows a history the widget keeps itself.
class BorrowedUndo final : public UndoCapable {
public:
    explicit BorrowedUndo(UndoCapable *target) : m_target(target) {}
    bool canUndo() const override { return m_target->canUndo(); }
    bool canRedo() const override { return m_target->canRedo(); }
    void undo() override { m_target->undo(); }
    void redo() override { m_target->redo(); }

private:
    UndoCapable *m_target;
};

// The note editor's history. Its text view is a text edit whose document keeps no history of its own,
// so the editor must be found before the text edit is.
class EditorUndo final : public UndoCapable {
public:
    explicit EditorUndo(RichEditor *editor) : m_editor(editor) {}
    bool canUndo() const override { return m_editor->undoManager() && m_editor->undoManager()->canUndo(); }
    bool canRedo() const override { return m_editor->undoManager() && m_editor->undoManager()->canRedo(); }
    void undo() override { m_editor->undo(); }
    void redo() override { m_editor->redo(); }

private:
    RichEditor *m_editor;
};

RichEditor *editorOf(QWidget *widget)
{
    if (auto *editor = qobject_cast<RichEditor *>(widget))
        return editor;
    if (auto *view = qobject_cast<PasteTextView *>(widget))
        return qobject_cast<RichEditor *>(view->parentWidget());
    return nullptr;
}

bool isModifierKey(int key)
{
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_AltGr;
}

}  // namespace

void AppDelegate::installKeyboard()
{
    ShortcutServiceState service;
    service.doublePressAvailable = !m_env.waylandSession;
    if (m_env.waylandSession) {
        service.showHide = ShortcutServiceState::ShowHide::portal;
        installPortal();
    } else if (X11Support::available()) {
        m_hotKeys = std::make_unique<GlobalHotKeys>();
        connect(m_hotKeys.get(), &GlobalHotKeys::resumed, this, &AppDelegate::checkGrabsAfterResume);
        connect(m_hotKeys.get(), &GlobalHotKeys::grabEnded, this, [this] {
            if (m_outsideMonitor)
                m_outsideMonitor->rereadModifiers();
        });
    }
    ShortcutService::shared().setState(service);
    m_keyFilter = std::make_unique<PanelKeyFilter>(*this);
    qApp->installEventFilter(m_keyFilter.get());
}

void AppDelegate::installPortal()
{
    m_portal = std::make_unique<PortalGlobalShortcut>(m_env.portalBus.isEmpty() ? QDBusConnection::sessionBus()
                                                                                 : QDBusConnection(m_env.portalBus));
    connect(m_portal.get(), &PortalGlobalShortcut::offered, this, [this](bool available) {
        m_portalOffered = available;
        if (available) {
            m_portal->bind(m_store->globalShortcut());
            return;
        }
        // No portal: only the desktop's own shortcut settings can reach us, through the toggle command.
        fallBackToDesktopCommand();
    });
    connect(m_portal.get(), &PortalGlobalShortcut::bound, this, [this](const QString &trigger) {
        ShortcutServiceState state = ShortcutService::shared().state();
        state.showHide = ShortcutServiceState::ShowHide::portal;
        state.acceptedTrigger = trigger.isEmpty() ? m_store->globalShortcut().display() : trigger;
        ShortcutService::shared().setState(state);
        showGlobalShortcutState(true, *state.acceptedTrigger);
    });
    // A portal that refused the key, or took it and bound nothing: as without one, until it accepts.
    connect(m_portal.get(), &PortalGlobalShortcut::failed, this, &AppDelegate::fallBackToDesktopCommand);
    QPointer<AppDelegate> self(this);
    connect(m_portal.get(), &PortalGlobalShortcut::activated, this, [self] {
        if (self)
            self->togglePanel();
    });
    m_portal->probe();
}

void AppDelegate::fallBackToDesktopCommand()
{
    ShortcutServiceState state = ShortcutService::shared().state();
    state.showHide = ShortcutServiceState::ShowHide::desktopCommand;
    state.acceptedTrigger.reset();
    ShortcutService::shared().setState(state);
    m_store->setGlobalShortcutWarning(std::nullopt);
    if (m_tray)
        m_tray->setToolTip(ShortcutService::desktopCommandToolTip);
}

void AppDelegate::refreshShortcuts()
{
    if (!m_store)
        return;
    stopPanelKeys();
    const KeyboardShortcutBinding binding = m_store->globalShortcut();
    if (m_portal) {
        // The desktop answers later; the warning and the tool tip follow its answer.
        if (m_portalOffered)
            m_portal->bind(binding);
        if (m_panel && m_panel->isVisible() && m_panel->isActiveWindow())
            startPanelKeys();
        return;
    }
    std::optional<int> registration;
    if (m_hotKeys) {
        if (const auto key = KeyCodes::key(binding.keyCode)) {
            QPointer<AppDelegate> self(this);
            registration = m_hotKeys->add(key->keysym, KeyCodes::x11Modifiers(binding.modifiers), [self] {
                if (self)
                    self->togglePanel();
            });
        }
    }
    // Released after the new registration: with counted grabs an unchanged combination stays grabbed.
    if (m_globalHotKey && m_hotKeys)
        m_hotKeys->remove(*m_globalHotKey);
    m_globalHotKey = registration;
    showGlobalShortcutState(registration.has_value());
    if (m_panel && m_panel->isVisible() && m_panel->isActiveWindow())
        startPanelKeys();
}

void AppDelegate::showGlobalShortcutState(bool registered, const QString &keyText)
{
    if (!m_store)
        return;
    m_store->setGlobalShortcutWarning(registered ? std::nullopt
                                                 : std::optional<QString>(NoteStore::globalShortcutUnavailableText));
    const QString key = keyText.isEmpty() ? m_store->globalShortcut().display() : keyText;
    if (m_tray)
        m_tray->setToolTip(registered ? QStringLiteral("Quillnest (%1)").arg(key) : QStringLiteral("Quillnest"));
}

void AppDelegate::checkGrabsAfterResume()
{
    // Another program may have taken the combination while the recorder listened: then no key is
    // held, and nothing is retried until a binding changes.
    if (!m_hotKeys || !m_globalHotKey || m_hotKeys->isHeld(*m_globalHotKey))
        return;
    m_hotKeys->remove(*m_globalHotKey);
    m_globalHotKey.reset();
    showGlobalShortcutState(false);
}

void AppDelegate::startPanelKeys()
{
    if (m_panelKeysActive)
        return;
    m_panelKeysActive = true;
}

void AppDelegate::stopPanelKeys()
{
    if (!m_panelKeysActive)
        return;
    m_panelKeysActive = false;
}

bool AppDelegate::panelTakesKeys() const
{
    return m_panelKeysActive && m_panel && m_panel->isVisible() && m_panel->isActiveWindow() && !m_panel->hasSheet();
}

bool AppDelegate::routePanelKey(QObject *receiver, QEvent *event)
{
    auto *key = static_cast<QKeyEvent *>(event);
    // Only events on their way to a widget: Qt hands the same key to the window and then to the widget.
    if (!receiver->isWidgetType() || !m_store)
        return false;
    const bool press = event->type() == QEvent::KeyPress;
    const bool release = event->type() == QEvent::KeyRelease;

    // Without X11 the double press of Ctrl can only be seen in our own windows.
    if (!m_outsideMonitor && (press || release) && isModifierKey(key->key()) && !key->isAutoRepeat()) {
        const Qt::KeyboardModifiers mods = key->modifiers();
        handleModifierState({bool(mods & Qt::ControlModifier), bool(mods & Qt::ShiftModifier), bool(mods & Qt::AltModifier),
                             bool(mods & Qt::MetaModifier)},
                            key->timestamp() / 1000.0);
    }
    if (press && (key->modifiers() & Qt::ControlModifier) && !isModifierKey(key->key()))
        m_doubleCommand.reset();
    // An editor's open block menu takes Escape before the window's rules do (the menu says "press Esc").
    const auto slashMenuOpen = [] {
        for (QObject *object = QApplication::focusWidget(); object; object = object->parent())
            if (auto *editor = qobject_cast<RichEditor *>(object))
                return editor->slashMenu().isOpen();
        return false;
    };
    // Escape in the Zen window, with any modifiers, leaves Zen mode before any widget sees it.
    if (!release && key->key() == Qt::Key_Escape && m_zenWindow && !slashMenuOpen()
        && static_cast<QWidget *>(receiver)->window() == m_zenWindow) {
        if (press)
            emit zenModeCloseRequested();
        return true;
    }
    // A popover or menu of the panel holds the keyboard while it is open, and the panel stays the
    // active window under it: the panel's own keys must still reach the panel.
    QWidget *window = static_cast<QWidget *>(receiver)->window();
    const bool panelPopup = window != m_panel && window->windowType() == Qt::Popup && window != m_trayMenu.get();
    if (release || (window != m_panel && !panelPopup) || !panelTakesKeys())
        return false;

    const auto shortcut = [&]() -> std::optional<FocusedPanelShortcut> {
        const auto pressed = keyPress(key->key(), key->modifiers());
        return pressed ? PanelShortcuts::match(*pressed) : std::nullopt;
    }();
    KeyMonitor::Decision decision;
    if (!shortcut) {
        // Only Escape asks where the keyboard is: the walk up the focus widget's parents is not every key's.
        bool searchFocused = false;
        if (key->key() == Qt::Key_Escape)
            for (QObject *object = QApplication::focusWidget(); object && !searchFocused; object = object->parent())
                searchFocused = object->inherits("Inkbay::SearchInputField");
        decision = KeyMonitor::decide({key->key(), key->modifiers(), m_store->newNoteShortcut(), m_store->searchShortcut(), searchFocused,
                                       key->key() == Qt::Key_Escape && slashMenuOpen()});
        if (decision.action == KeyMonitor::Action::passOn && !panelPopup)
            return false;
    }
    if (panelPopup) {
        const QWidget *focus = QApplication::focusWidget();
        const bool textFocus = focus && focus->window() == window && (qobject_cast<const QLineEdit *>(focus) || qobject_cast<const QTextEdit *>(focus));
        if (PopupKeys::owner(shortcut, decision.action, textFocus) == PopupKeys::Owner::popup)
            return false;
        // Closed first: the window the key opens takes the keyboard the popover held, and the panel's
        // focus widget is the one acted on.
        if (press)
            closePanelPopups();
    }
    // Claiming the override keeps the key from the focus widget's own handling and from the actions;
    // the press that follows is acted on.
    if (!press)
        return true;
    if (shortcut) {
        performFocusedShortcut(*shortcut);
        return true;
    }
    switch (decision.action) {
    case KeyMonitor::Action::textSize:
        NoteTextSize::perform(*decision.textSize, *m_store);
        break;
    case KeyMonitor::Action::newNote:
        newNote();
        break;
    case KeyMonitor::Action::search:
        searchNotes();
        break;
    case KeyMonitor::Action::stepBack:
        m_env.notifications->post(AppNotification::inkbayStep, -1);
        break;
    case KeyMonitor::Action::stepForward:
        m_env.notifications->post(AppNotification::inkbayStep, 1);
        break;
    case KeyMonitor::Action::escape:
        m_env.notifications->post(AppNotification::notesEscape);
        break;
    case KeyMonitor::Action::passOn:
        break;
    }
    return true;
}

void AppDelegate::performFocusedShortcut(FocusedPanelShortcut shortcut)
{
    if (!m_panel || !m_panel->isActiveWindow() || m_panel->hasSheet())
        return;
    using S = FocusedPanelShortcut;
    if (const char *slot = PanelShortcuts::focusWidgetSlot(shortcut)) {
        sendToFocusWidget(slot);
        return;
    }
    switch (shortcut) {
    case S::newNote:
        newNote();
        break;
    case S::search:
        searchNotes();
        break;
    case S::pin:
        togglePinnedWindow();
        break;
    case S::settings:
        openSettings();
        break;
    case S::close:
        closePanel();
        break;
    case S::quit:
        requestQuit();
        break;
    case S::undo:
        performUndo();
        break;
    case S::redo:
        performRedo();
        break;
    case S::zoomIn:
    case S::zoomInShifted:
        NoteTextSize::perform(NoteTextSizeCommand::increase, *m_store);
        break;
    case S::zoomOut:
        NoteTextSize::perform(NoteTextSizeCommand::decrease, *m_store);
        break;
    case S::zoomReset:
        NoteTextSize::perform(NoteTextSizeCommand::reset, *m_store);
        break;
    case S::previousSpace:
        m_env.notifications->post(AppNotification::inkbayStep, -1);
        break;
    case S::nextSpace:
        m_env.notifications->post(AppNotification::inkbayStep, 1);
        break;
    default:
        break;
    }
}

void AppDelegate::handleModifierState(const ModifierState &state, double timestamp)
{
    if (!m_store)
        return;
    if (m_doubleCommand.handle(state, timestamp, m_store->doubleCommandEnabled()))
        togglePanel();
}

std::unique_ptr<UndoCapable> AppDelegate::undoTarget(bool &isText) const
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus && m_panel)
        focus = m_panel->focusWidget();
    for (QWidget *widget = focus; widget; widget = widget->parentWidget()) {
        if (RichEditor *editor = editorOf(widget)) {
            // A read-only editor keeps no history; its note is open, so nothing else is undone either.
            if (!editor->undoManager())
                return nullptr;
            isText = true;
            return std::make_unique<EditorUndo>(editor);
        }
        if (auto *own = dynamic_cast<UndoCapable *>(widget)) {
            isText = qobject_cast<QTextEdit *>(widget) || qobject_cast<QLineEdit *>(widget);
            return std::make_unique<BorrowedUndo>(own);
        }
        if (auto *edit = qobject_cast<QTextEdit *>(widget)) {
            isText = true;
            return std::make_unique<WidgetUndo>(edit);
        }
        if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            isText = true;
            return std::make_unique<WidgetUndo>(edit);
        }
    }
    return nullptr;
}

void AppDelegate::runUndo(bool redo)
{
    if (!m_store)
        return;
    bool isText = false;
    const std::unique_ptr<UndoCapable> target = undoTarget(isText);
    UndoRouting::Input input;
    const QWidget *keyWindow = QApplication::activeWindow();
    const UndoRouting::KeyWindow window = !keyWindow                 ? UndoRouting::KeyWindow::none
                                          : keyWindow == m_panel.data() ? UndoRouting::KeyWindow::panel
                                          : keyWindow == m_zenWindow.data() ? UndoRouting::KeyWindow::zen
                                                                     : UndoRouting::KeyWindow::other;
    input.noteOpen = UndoRouting::noteOpenFor(window, m_store->note().has_value());
    input.libraryToastShowing = m_store->canUndoLibraryFeedback();
    input.canUndoLibrary = redo ? m_store->canRedoLibraryAction() : m_store->canUndoLibraryAction();
    input.responderHasHistory = target != nullptr;
    input.responderIsText = isText;
    input.responderCan = target && (redo ? target->canRedo() : target->canUndo());
    switch (redo ? UndoRouting::redo(input) : UndoRouting::undo(input)) {
    case UndoRouting::Route::nothing:
        break;
    case UndoRouting::Route::responder:
        redo ? target->redo() : target->undo();
        break;
    case UndoRouting::Route::libraryFromToast: {
        // The toast's undo moves like the main window's other changes, and not at all under Reduce Motion.
        const auto animation = Motion::effective(AppDesign::Motion::standard());
        std::optional<AnimationScope> scope;
        if (animation)
            scope.emplace(*animation);
        else
            scope.emplace(AnimationScope::Without{});
        // The toast may have gone meanwhile.
        if (m_store->canUndoLibraryFeedback())
            m_store->undoLibraryAction();
        break;
    }
    case UndoRouting::Route::library: {
        // An older step of the history is always animated.
        const AnimationScope scope(AppDesign::Motion::standard());
        redo ? m_store->redoLibraryAction() : m_store->undoLibraryAction();
        break;
    }
    }
}

void AppDelegate::performUndo()
{
    runUndo(false);
}

void AppDelegate::performRedo()
{
    runUndo(true);
}

}  // namespace Inkbay
