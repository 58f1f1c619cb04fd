#include "Inkbay/App/ZenPanel.h"

#include "Inkbay/App/AppDelegate.h"
#include "Inkbay/App/Core/ZenModeRules.h"
#include "Inkbay/App/PanelSurfaces.h"
#include "Inkbay/App/X11Support.h"
#include "Inkbay/App/ZenModeView.h"
#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/WindowTranslucency.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace Inkbay {

// --- Window ------------------------------------------------------------------------------------------

ZenPanel::ZenPanel(ZenModeView *view, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_view(view)
{
    setObjectName(QStringLiteral("zenPanel"));
    setWindowTitle(QStringLiteral("Zen mode"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_surface = new ZenSurface(view, this);
    X11Support::keepOnAllDesktops(this);
    qApp->installEventFilter(this);
}

ZenPanel::~ZenPanel()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool ZenPanel::takeKey(QKeyEvent *key, bool act)
{
    const auto action = ZenPanelKeys::action(key->key(), key->modifiers());
    if (!action)
        return false;
    if (!act)
        return true;
    switch (*action) {
    case ZenPanelKeys::Action::increaseFont:
        emit fontAdjustRequested(1);
        break;
    case ZenPanelKeys::Action::decreaseFont:
        emit fontAdjustRequested(-1);
        break;
    case ZenPanelKeys::Action::resetFont:
        emit fontResetRequested();
        break;
    case ZenPanelKeys::Action::exit:
        emit exitRequested();
        break;
    }
    return true;
}

bool ZenPanel::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress && takeKey(static_cast<QKeyEvent *>(event), true))
        return true;
    if (event->type() == QEvent::ShortcutOverride && takeKey(static_cast<QKeyEvent *>(event), false)) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::Resize)
        m_surface->setGeometry(m_contentFrame.value_or(rect()));
    return QWidget::event(event);
}

void ZenPanel::setContentFrame(const std::optional<QRect> &frame)
{
    m_contentFrame = frame;
    m_surface->setGeometry(frame.value_or(rect()));
}

bool ZenPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Keys on their way to any widget of this window are looked at first, as the window's own dispatch
    // would; the window itself is served by event().
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride) || watched == this || !watched->isWidgetType()
        || static_cast<QWidget *>(watched)->window() != this)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (type == QEvent::ShortcutOverride) {
        if (!takeKey(key, false))
            return false;
        event->accept();
        return true;
    }
    return takeKey(key, true);
}

// --- Host ---------------------------------------------------------------------------------------------

ZenModeHost::ZenModeHost(AppDelegate &shell, QObject *parent)
    : QObject(parent), m_shell(shell), m_reduceMotion([] { return AccessibilityPreferences::shared().reduceMotion(); }),
      m_systemPrefersDark([] { return AppDesign::Colours::systemPrefersDark(); })
{
}

ZenModeHost::~ZenModeHost()
{
    m_done.cancel();
    if (m_animation)
        m_animation->stop();
    delete m_window;
}

void ZenModeHost::install()
{
    connect(&m_shell, &AppDelegate::zenModeRequested, this, &ZenModeHost::showZenMode);
    connect(&m_shell, &AppDelegate::zenModeCloseRequested, this, &ZenModeHost::closeZenMode);
}

void ZenModeHost::applyTheme()
{
    NoteStore *store = m_shell.store();
    if (!m_window || !store)
        return;
    m_window->setPalette(AppDelegate::windowPalette(ZenRules::usesDarkAppearance(store->zenTheme(), m_systemPrefersDark())));
    m_window->view()->applySettings();
}

void ZenModeHost::showZenMode()
{
    NoteStore *store = m_shell.store();
    if (!store || !store->note() || m_window)
        return;
    m_shell.stopPanelKeys();
    QScreen *screen = m_shell.panel() && m_shell.panel()->screen() ? m_shell.panel()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Hands the panel editor's pending change over, so Zen mode opens on what was typed last.
    m_shell.closePanel();
    const QRect target = screen->geometry();
    const bool reduceMotion = m_reduceMotion();

    QPointer<ZenModeHost> self(this);
    auto *view = new ZenModeView(*store, m_shell.scheduler(), reduceMotion, [self] {
        if (self)
            self->closeZenMode();
    });
    connect(view, &ZenModeView::slashMenuShown, this, [this] { m_shell.notifications().post(AppNotification::notesSlashMenuShown); });
    m_window = new ZenPanel(view);
    m_shell.setZenWindow(m_window);
    connect(m_window, &ZenPanel::exitRequested, this, &ZenModeHost::closeZenMode);
    connect(m_window, &ZenPanel::fontAdjustRequested, this, [this](int step) {
        if (NoteStore *store = m_shell.store())
            store->adjustZenFont(step);
    });
    connect(m_window, &ZenPanel::fontResetRequested, this, [this] {
        if (NoteStore *store = m_shell.store())
            store->resetZenFont();
    });
    applyTheme();
    connect(store, &NoteStore::settingChanged, m_window, [self](const QString &key) {
        if (self && key == SettingKeys::zenTheme)
            self->applyTheme();
    });
    // "system" follows the desktop's colour scheme while the window is open.
    connect(&AccessibilityPreferences::shared(), &AccessibilityPreferences::changed, m_window, [self] {
        if (self)
            self->applyTheme();
    });

    // The window maps at its final frame, full screen, as the window manager is told before the map:
    // a compositor that places a window as it first maps it (weston) keeps it there. The note grows
    // inside it from a small square at the centre. Where transparent pixels would show black (no
    // compositor) or under Reduce Motion, the window only fades in, whole.
    const QRect whole(QPoint(0, 0), target.size());
    const QRect seed(whole.center() - QPoint(1, 1), QSize(2, 2));
    const bool grows = !reduceMotion && WindowTranslucency::available();
    m_window->setGeometry(target);
    m_window->setWindowState(Qt::WindowFullScreen);
    m_window->setContentFrame(grows ? seed : whole);
    m_window->setWindowOpacity(0);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    animate(grows ? seed : whole, whole, 0, 1, ZenRules::growMs, true);
}

void ZenModeHost::closeZenMode()
{
    if (!m_window || m_closing)
        return;
    m_closing = true;
    m_shell.setZenClosing();
    // The Zen editor's pending change reaches the store before anything else happens.
    m_window->view()->retireEditor();
    m_shell.saveNow();
    const QRect from = m_window->surface()->geometry();
    const QRect square(from.center() - QPoint(1, 1), QSize(2, 2));
    const bool shrinks = !m_reduceMotion() && WindowTranslucency::available();
    animate(from, shrinks ? square : from, m_window->windowOpacity(), 0, ZenRules::shrinkMs, false);
}

void ZenModeHost::animate(const QRect &from, const QRect &to, double fromOpacity, double toOpacity, int ms, bool grow)
{
    m_done.cancel();
    if (m_animation)
        m_animation->stop();
    m_animation = std::make_unique<QVariantAnimation>();
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(ms);
    m_animation->setEasingCurve(grow ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    QPointer<ZenPanel> window = m_window;
    const auto apply = [window, from, to, fromOpacity, toOpacity](double t) {
        if (!window)
            return;
        const auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
        window->setContentFrame(QRect(QPoint(mix(from.left(), to.left()), mix(from.top(), to.top())),
                                      QSize(std::max(1, mix(from.width(), to.width())), std::max(1, mix(from.height(), to.height())))));
        window->setWindowOpacity(fromOpacity + (toOpacity - fromOpacity) * t);
    };
    connect(m_animation.get(), &QVariantAnimation::valueChanged, this, [apply](const QVariant &v) { apply(v.toDouble()); });
    m_animation->start();
    // The end is reached on the shell's clock, whatever the frames managed: the state never waits on
    // painting.
    QPointer<ZenModeHost> self(this);
    m_done = m_shell.scheduler()->after(ms, [self, apply, grow, window] {
        if (!self)
            return;
        if (self->m_animation)
            self->m_animation->stop();
        apply(1.0);
        if (grow && window)
            window->setContentFrame(std::nullopt);  // from now on the whole window, whatever its size
        if (!grow)
            self->finishClosing(window);
    });
}

void ZenModeHost::finishClosing(QPointer<ZenPanel> window)
{
    // Reached from the shell's clock, never from inside the window's own events: it can go at once,
    // and its editor leaves the registry of open editors with it.
    if (window) {
        window->hide();
        delete window;
    }
    m_window = nullptr;
    m_shell.setZenWindow(nullptr);
    m_closing = false;
    m_shell.notifications().post(AppNotification::notesZenModeDidExit);
    m_shell.showPanel();
}

}  // namespace Inkbay
