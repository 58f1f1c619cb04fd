#pragma once

#include "Inkbay/Design/Tween.h"
#include "Inkbay/Platform/Scheduler.h"

#include <QObject>
#include <functional>

class QAbstractButton;

namespace Inkbay {

// The hover, press and confirmation of one button, and one value (a tint, a scale) animated towards
// what they call for. It follows the button by itself (pointer entering and leaving, presses,
// enabling), so a control only gives the rule from state to value and reads both when it paints.
class ControlFeedback final : public QObject {
public:
    struct State {
        bool hovered = false;
        bool pressed = false;
        bool confirming = false;
        bool enabled = true;
        friend bool operator==(const State &, const State &) = default;
    };
    using Rule = std::function<double(const State &state)>;

    // `curve` animates every change unless Reduce Motion is on.
    ControlFeedback(QAbstractButton *button, double initial, Rule rule, Animation curve);
    ~ControlFeedback() override;

    const State &state() const { return m_state; }
    double value() const { return m_value.value(); }
    // Shows the confirmation for `durationMs`, starting it again when it already shows.
    void confirm(Scheduler &scheduler, int durationMs);
    // Follows the rule again, for inputs it reads besides the state; at once when not `animated`.
    void refresh(bool animated = true);
    // Called after every change of the state (not of the animated value).
    std::function<void()> onStateChange;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void set(State state);
    QAbstractButton *m_button;
    Rule m_rule;
    Animation m_curve;
    State m_state;
    Tween m_value;
    ScheduledCall m_confirmationEnd;
};

}  // namespace Inkbay
