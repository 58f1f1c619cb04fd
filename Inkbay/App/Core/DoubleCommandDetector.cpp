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
    m_lastEvent = timestamp;
    if (!enabled)
        return false;
    return m_detector.handle(state, timestamp);
}

}  // namespace Inkbay
