/*
 * Turns what happens to a button into a state, and that state into the target of one animated
 * value. Button signals, filtered events and confirm() each copy the current state, change one
 * flag and pass the copy to set(). That stores it, aims the value through the rule and only then
 * reports a real change.
 */
#include "Inkbay/Design/ControlFeedback.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPointer>

namespace Inkbay {

ControlFeedback::ControlFeedback(QAbstractButton *button, double initial, Rule rule, Animation curve)
    : QObject(button), m_button(button), m_rule(std::move(rule)), m_curve(std::move(curve)),
      m_value(initial, [button](double) { button->update(); })
{
    m_state.enabled = button->isEnabled();
    button->setAttribute(Qt::WA_Hover);
    button->installEventFilter(this);
    connect(button, &QAbstractButton::pressed, this, [this] {
        State next = m_state;
        next.pressed = true;
        set(next);
    });
    connect(button, &QAbstractButton::released, this, [this] {
        State next = m_state;
        next.pressed = false;
        set(next);
    });
}

ControlFeedback::~ControlFeedback() { m_confirmationEnd.cancel(); }

void ControlFeedback::confirm(Scheduler &scheduler, int durationMs)
{
    // An end still pending from an earlier call would cut this one short: with 1000 ms, a second
    // call at 600 must last until 1600, not 1000.
    m_confirmationEnd.cancel();
    State next = m_state;
    next.confirming = true;
    set(next);
    QPointer<ControlFeedback> self(this);
    m_confirmationEnd = scheduler.after(durationMs, [self] {
        if (!self)
            return;
        // Copied from the state at that moment, so hover and press changes made during the
        // confirmation survive.
        State ended = self->m_state;
        ended.confirming = false;
        self->set(ended);
    });
}

void ControlFeedback::refresh(bool animated)
{
    if (animated)
        m_value.animateTo(m_rule(m_state), m_curve);
    else
        m_value.animateTo(m_rule(m_state), std::nullopt);
    // Repaints even when the rule's result stays the same, since painting may read the state
    // itself.
    m_button->update();
}

void ControlFeedback::set(State state)
{
    const bool changed = !(state == m_state);
    m_state = state;
    refresh();
    if (changed && onStateChange)
        onStateChange();
}

bool ControlFeedback::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_button) {
        State next = m_state;
        switch (event->type()) {
        case QEvent::Enter:
            next.hovered = true;
            break;
        case QEvent::Leave:
            next.hovered = false;
            break;
        case QEvent::EnabledChange:
            next.enabled = m_button->isEnabled();
            break;
        default:
            return false;
        }
        if (!(next == m_state))
            set(next);
    }
    return false;
}

}  // namespace Inkbay
