/*
 * Turns mouse events into decisions to swallow or open a menu, remembering between calls just the
 * release that is still owed.
 */
#include "Inkbay/MainWindow/Header/SecondaryClickDecider.h"

namespace Inkbay::MainWindow {

SecondaryClickDecider::Decision SecondaryClickDecider::decide(const Event &e)
{
    if (!e.sameWindow)
        return {};
    // Tested before visibility, so the release is swallowed even if the card was hidden after the
    // press.
    if (m_consumedMouseUp && *m_consumedMouseUp == e.type) {
        m_consumedMouseUp.reset();
        return {true, false};
    }
    const bool down = e.type == Type::leftDown || e.type == Type::rightDown;
    if (down)
        m_consumedMouseUp.reset();
    const bool secondary = e.type == Type::rightDown || (e.type == Type::leftDown && e.ctrlHeld);
    if (!secondary || !e.viewVisible || !e.insideVisible)
        return {};
    m_consumedMouseUp = e.type == Type::rightDown ? Type::rightUp : Type::leftUp;
    return {true, true};
}

}  // namespace Inkbay::MainWindow
