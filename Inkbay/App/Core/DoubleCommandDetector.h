#pragma once

#include <optional>

namespace Inkbay {

// Which modifiers are held, as a modifier key event reports them (Command = Ctrl).
struct ModifierState {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
};

// The double press of Ctrl on its own: press and release Ctrl, then press it again less than 0.25 s
// after the release. Ctrl together with another modifier never counts, and any Ctrl shortcut typed in
// between resets the gesture.
class DoubleCommandDetector {
public:
    static constexpr double doublePressInterval = 0.25;
    // Modifier events this close together are one event seen twice (from two sources).
    static constexpr double duplicateInterval = 0.02;

    // True when this event completes a double press.
    bool handle(const ModifierState &state, double timestamp);
    // A key typed with Ctrl held.
    void reset();

    bool commandIsDown() const { return m_commandIsDown; }

private:
    bool m_commandIsDown = false;
    std::optional<double> m_lastRelease;
};

// Drops the second of two modifier events that come within 0.02 s, then feeds the detector.
class DoubleCommandGesture {
public:
    // True when the panel should toggle. `enabled` is the user's setting, read at each event.
    bool handle(const ModifierState &state, double timestamp, bool enabled);
    void reset() { m_detector.reset(); }

private:
    DoubleCommandDetector m_detector;
    double m_lastEvent = -1e300;
};

}  // namespace Inkbay
