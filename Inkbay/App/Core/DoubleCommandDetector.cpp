/*
 * Follows modifier states to spot a double press of Ctrl, and separately tracks single keys to
 * build such states. DoubleCommandGesture filters events by time and passes the rest to
 * DoubleCommandDetector, which remembers whether Ctrl is down and when it was last released.
 * HeldModifierKeys derives its answer from a map of pressed keycodes.
 */
#include "Inkbay/App/Core/DoubleCommandDetector.h"

#include <cmath>

namespace Inkbay {

bool DoubleCommandDetector::handle(const ModifierState &state, double timestamp)
{
    if (state.ctrl) {
        if (state.shift || state.alt || state.meta || m_commandIsDown)
            return false;
        m_commandIsDown = true;
        const std::optional<double> release = m_lastRelease;
        // Consumed by this press whatever the result, so each release can pair with one press
        // only. Released at 10.00 and pressed at 10.20 gives true; pressed at 10.25 gives false.
        m_lastRelease.reset();
        return release && timestamp - *release < doublePressInterval;
    }
    if (m_commandIsDown) {
        m_commandIsDown = false;
        m_lastRelease = timestamp;
    }
    return false;
}

void DoubleCommandDetector::reset()
{
    m_commandIsDown = false;
    m_lastRelease.reset();
}

bool DoubleCommandGesture::handle(const ModifierState &state, double timestamp, bool enabled)
{
    if (std::abs(timestamp - m_lastEvent) <= DoubleCommandDetector::duplicateInterval)
        return false;
    // Recorded even while disabled, so duplicates are still recognised after enabling. A dropped
    // duplicate does not move it.
    m_lastEvent = timestamp;
    if (!enabled)
        return false;
    return m_detector.handle(state, timestamp);
}

ModifierState HeldModifierKeys::handle(std::uint32_t keycode, Modifier modifier, bool pressed)
{
    // Keyed by keycode, so a repeated press adds nothing and an unknown release is harmless.
    if (pressed)
        m_down[keycode] = modifier;
    else
        m_down.erase(keycode);
    return state();
}

bool HeldModifierKeys::isHeld(Modifier modifier) const
{
    for (const auto &[keycode, held] : m_down)
        if (held == modifier)
            return true;
    return false;
}

void HeldModifierKeys::keepOnly(const ModifierState &held)
{
    const auto isStillHeld = [&held](Modifier modifier) {
        switch (modifier) {
        case Modifier::ctrl:
            return held.ctrl;
        case Modifier::shift:
            return held.shift;
        case Modifier::alt:
            return held.alt;
        case Modifier::meta:
            return held.meta;
        }
        return false;
    };
    std::erase_if(m_down, [&](const auto &entry) { return !isStillHeld(entry.second); });
}

ModifierState HeldModifierKeys::state() const
{
    return {isHeld(Modifier::ctrl), isHeld(Modifier::shift), isHeld(Modifier::alt), isHeld(Modifier::meta)};
}

}  // namespace Inkbay
