#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace Inkbay {

// Which modifiers are held, as a modifier key event reports them (Command = Ctrl).
struct ModifierState {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
};

// The modifiers held, from presses and releases of single keys: a modifier stays held while any of its
// keys is down, so left and right Ctrl (or Shift, Alt, Meta) count as one key, as the held modifiers of a
// key event do. Releasing one side while the other is still down changes nothing.
class HeldModifierKeys {
public:
    enum class Modifier { ctrl, shift, alt, meta };
    // The state after the press or release of the key with `keycode`.
    ModifierState handle(std::uint32_t keycode, Modifier modifier, bool pressed);
    ModifierState state() const;
    bool isHeld(Modifier modifier) const;
    // Forgets the keys of every modifier `held` does not hold: the server's word wins over presses
    // whose release never arrived.
    void keepOnly(const ModifierState &held);

private:
    std::map<std::uint32_t, Modifier> m_down;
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
