/*
 * Filters the application's events so that open popups outlast a loss of focus that may prove
 * false. A FocusOut that leaves no focus window starts the watch and the hold; during the hold,
 * Close events to popups are refused. The deactivation that follows ends the hold and sets the
 * first delayed check. Each check asks where the keyboard is and passes the answer to the watch,
 * which asks for another check, leaves the popups or has them closed. Reactivation cancels a
 * pending check.
 */
#include "Inkbay/Design/PopupFocusSettle.h"

#include "Inkbay/Design/DisplayFocus.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace Inkbay {

namespace {
bool popupsOpen()
{
    return QApplication::activePopupWidget() != nullptr;
}

void closePopups()
{
    // The newest first, as Qt closes them; a popup that refuses to close ends the loop.
    while (QWidget *popup = QApplication::activePopupWidget()) {
        popup->close();
        if (QApplication::activePopupWidget() == popup)
            break;
    }
}
}  // namespace

void PopupFocusSettle::install(std::shared_ptr<Scheduler> scheduler, std::function<DisplayFocus::Keyboard()> keyboard)
{
    if (!qApp || qApp->findChild<PopupFocusSettle *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    auto *settle = new PopupFocusSettle(std::move(scheduler), std::move(keyboard));
    settle->setParent(qApp);
    qApp->installEventFilter(settle);
}

bool PopupFocusSettle::isSettling()
{
    const auto *settle = qApp ? qApp->findChild<PopupFocusSettle *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    return settle && (settle->m_holding || settle->m_check.isPending() || settle->m_watch.isWatching());
}

PopupFocusSettle::PopupFocusSettle(std::shared_ptr<Scheduler> scheduler, std::function<DisplayFocus::Keyboard()> keyboard)
    : m_scheduler(std::move(scheduler)), m_keyboard(keyboard ? std::move(keyboard) : [] { return DisplayFocus::keyboard(); })
{
}

bool PopupFocusSettle::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusOut:
        // Qt tells the window that had the focus first, then deactivates the application, and closes
        // every popup as it does.
        if (watched->isWindowType() && !QGuiApplication::focusWindow() && QGuiApplication::applicationState() == Qt::ApplicationActive
            && m_watch.deactivated(popupsOpen())) {
            m_holding = true;
            QPointer<PopupFocusSettle> self(this);
            // If no deactivation follows in this turn the hold must still end, or popups would go
            // on refusing closes the user asks for.
            m_scheduler->nextTurn([self] {
                if (self)
                    self->m_holding = false;
            });
        }
        break;
    case QEvent::Close:
        if (m_holding && watched->isWidgetType() && static_cast<QWidget *>(watched)->windowType() == Qt::Popup) {
            // The ignored event tells QWidget::close() that the popup refused; returning true
            // keeps the popup's own handler from accepting it.
            event->ignore();
            return true;
        }
        break;
    case QEvent::ApplicationDeactivate:
        if (watched == qApp && m_holding) {
            // The hold ends before the check is set, as this same filter would otherwise refuse
            // the closes from closePopups().
            m_holding = false;
            scheduleCheck();
        }
        break;
    case QEvent::ApplicationActivate:
        if (watched == qApp) {
            m_watch.activated();
            m_check.cancel();
        }
        break;
    default:
        break;
    }
    return false;
}

void PopupFocusSettle::scheduleCheck()
{
    m_check.cancel();
    QPointer<PopupFocusSettle> self(this);
    m_check = m_scheduler->after(PopupFocusRules::DeactivationWatch::settleMs, [self] {
        if (self)
            self->check();
    });
}

void PopupFocusSettle::check()
{
    const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    const DisplayFocus::Keyboard keyboard = m_keyboard();
    using Holder = PopupFocusRules::KeyboardHolder;
    const Holder holder = keyboard.window ? Holder::ours : keyboard.withNoWindow ? Holder::nobody : Holder::elsewhere;
    switch (m_watch.check(active, holder, popupsOpen())) {
    // While no window at all has the keyboard, checks 1 to 24 end here and the 25th closes, so the
    // popups go about 3 s (25 times 120 ms) after the deactivation.
    case PopupFocusRules::Step::watch:
        scheduleCheck();
        break;
    case PopupFocusRules::Step::close:
        closePopups();
        break;
    case PopupFocusRules::Step::keep:
        break;
    }
}

}  // namespace Inkbay
