#include "Inkbay/App/SettingsHost.h"

#include "Inkbay/App/AppDelegate.h"
#include "Inkbay/App/FrameAutosave.h"
#include "Inkbay/App/GlobalHotKeys.h"
#include "Inkbay/App/X11Support.h"
#include "Inkbay/Design/WindowDrag.h"
#include "Inkbay/Library/SettingKeys.h"
#include "Inkbay/Diagnostics/CrashDiagnostics.h"
#include "Inkbay/Settings/Pages/LibraryPages.h"
#include "Inkbay/Settings/Pages/PreferencePages.h"
#include "Inkbay/Settings/Widgets/SettingsView.h"

#include <QGuiApplication>
#include <QEvent>
#include <QScreen>
#include <QWindow>

namespace Inkbay {

namespace {
const QString &settingsFrameKey = SettingKeys::settingsFrame;
constexpr int frameSaveDelayMs = 300;
}  // namespace

SettingsHost::SettingsHost(AppDelegate &shell, QObject *parent) : QObject(parent), m_shell(shell)
{
    m_frameSave.setSingleShot(true);
    m_frameSave.setInterval(frameSaveDelayMs);
    connect(&m_frameSave, &QTimer::timeout, this, &SettingsHost::saveFrame);
}

SettingsHost::~SettingsHost()
{
    if (m_frameSave.isActive())
        saveFrame();
    delete m_window;
}

void SettingsHost::install()
{
    connect(&m_shell, &AppDelegate::settingsRequested, this, [this](std::optional<QString> section, AccountPage page) { show(section, page); });
    // However the tour is asked for, it runs in the panel: the settings window steps aside.
    m_shell.notifications().observe(AppNotification::notesTourRequested, this, [this](const QVariant &) {
        if (m_window)
            m_window->hide();
    });
}

bool SettingsHost::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_window)
        return QObject::eventFilter(watched, event);
    if (watched == m_window) {
        const QEvent::Type type = event->type();
        if ((type == QEvent::Move || type == QEvent::Resize) && m_window->isVisible()) {
            m_frameChoice.changed(m_window->geometry());
            m_frameSave.start();
        } else if (type == QEvent::Hide || type == QEvent::Close) {
            saveFrame();
            m_frameChoice.userEnded();
        } else if (type == WindowMover::moveBeganEvent()) {
            m_frameChoice.userBegan(m_window->geometry());
        } else if (type == QEvent::WinIdChange && m_window->windowHandle()) {
            m_window->windowHandle()->installEventFilter(this);
        }
    } else if (watched == m_window->windowHandle() && event->type() == QEvent::MouseButtonPress) {
        // A press inside the window, which the window manager does not take for a move or resize.
        m_frameChoice.userEnded();
    }
    return QObject::eventFilter(watched, event);
}

void SettingsHost::watchPresses()
{
    // The window manager moves and resizes the window by its own frame around it, and anywhere in it
    // while Alt or Super is held: such a press is the user's move or resize. It reaches us only through
    // the display's raw pointer events.
    if (X11InputMonitor *monitor = m_shell.inputMonitor()) {
        // Such a press that comes up where it went down, with nothing moved, was a click.
        connect(monitor, &X11InputMonitor::buttonChanged, this, [this](bool pressed, bool moved) {
            pressed ? m_frameChoice.buttonPressed() : m_frameChoice.buttonReleased(moved);
        });
        connect(monitor, &X11InputMonitor::buttonPressed, this, [this](const QPoint &at, bool) {
            if (!m_window || !m_window->isVisible() || !m_window->frameGeometry().contains(at))
                return;
            const ModifierState held = X11InputMonitor::serverModifiers();
            if (!m_window->geometry().contains(at) || held.alt || held.meta)
                m_frameChoice.userBegan(m_window->geometry());
        });
    }
    m_window->installEventFilter(this);
    if (QWindow *handle = m_window->windowHandle())
        handle->installEventFilter(this);
}

void SettingsHost::restoreFrame()
{
    UserDefaults *defaults = m_shell.defaults();
    if (!defaults)
        return;
    if (const auto frame = FrameAutosave::restore(*defaults, settingsFrameKey)) {
        m_frameChoice.asked(*frame);
        m_window->setGeometry(*frame);
    }
}

void SettingsHost::saveFrame()
{
    m_frameSave.stop();
    UserDefaults *defaults = m_shell.defaults();
    if (!m_window || !defaults)
        return;
    // Only a frame the program or the user chose: one a tiling window manager imposed would come back
    // where nothing tiles.
    const QRect frame = m_window->geometry();
    if (m_frameChoice.keeps(frame))
        FrameAutosave::save(*defaults, settingsFrameKey, frame);
}

void SettingsHost::keepClearOfPinnedPanel()
{
    NotesPanel *panel = m_shell.panel();
    NoteStore *store = m_shell.store();
    if (!panel || !store || !store->isPinned() || !m_shell.isPanelVisible())
        return;
    QScreen *screen = panel->screen();
    if (!screen)
        return;
    // The window manager's frame around the window, as it was last shown; before that, a usual title
    // bar and border.
    const QRect inner = m_window->geometry(), framed = m_window->frameGeometry();
    QMargins frame(inner.left() - framed.left(), inner.top() - framed.top(), framed.right() - inner.right(),
                   framed.bottom() - inner.bottom());
    if (frame.isNull())
        frame = QMargins(4, 30, 4, 4);
    const QRect outer = m_window->geometry().marginsAdded(frame);
    const auto clear = PanelRules::clearOfPanel(outer, panel->frameGeometry(), screen->availableGeometry());
    if (clear && *clear != outer.topLeft())
        m_window->setGeometry(QRect(*clear + QPoint(frame.left(), frame.top()), m_window->size()));
}

void SettingsHost::show(const std::optional<QString> &section, AccountPage accountPage)
{
    NoteStore *store = m_shell.store();
    if (!store)
        return;
    m_shell.saveNow();
    store->purgeExpiredTrash();  // nothing after a failed load; saves when something went
    if (!m_window) {
        m_window = new SettingsWindow(store, section, accountPage,
                                      makeSettingsPagesFactory(nullptr, CrashDiagnostics::shared().directoryPath()));
        connect(m_window->model(), &SettingsWindowModel::tourRequested, this, [this] {
            // The tour runs in the panel: the settings window steps aside.
            if (m_window)
                m_window->hide();
            m_shell.beginTour();
        });
        // While a recorder listens, the global grabs are lifted so that their own keys reach it.
        connect(m_window->model(), &SettingsWindowModel::shortcutRecordingChanged, this, [this](bool recording) {
            if (GlobalHotKeys *keys = m_shell.globalHotKeys())
                recording ? keys->suspend() : keys->resume();
        });
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            m_window->move(area.center() - QPoint(m_window->width() / 2, m_window->height() / 2));
        }
        // Ctrl+Z reaches the library's history from here too, as the undo toast shown here says.
        m_window->addActions(m_shell.undoActions());
        restoreFrame();
        // Moves and resizes are remembered for the next opening, also in a later run.
        watchPresses();
    } else if (section == QStringLiteral("account")) {
        m_window->model()->showAccount(QVariant::fromValue(accountPage));
    }
    // A pinned panel stays above every window: the settings open where it does not cover them.
    keepClearOfPinnedPanel();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

}  // namespace Inkbay
