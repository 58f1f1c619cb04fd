#include "Inkbay/Design/PopupFocusRules.h"

namespace Inkbay::PopupFocusRules {

bool DeactivationWatch::deactivated(bool popupsOpen)
{
    m_watching = popupsOpen;
    m_waited = 0;
    return m_watching;
}

Step DeactivationWatch::check(bool applicationActive, KeyboardHolder holder, bool popupsOpen)
{
    if (!m_watching)
        return Step::keep;
    // Closed meanwhile (a click outside them, a choice made), or the application has the keyboard again.
    if (!popupsOpen || applicationActive) {
        m_watching = false;
        return Step::keep;
    }
    // Still ours as far as the server knows, though Qt has not seen it yet: a later real loss would
    // bring no new deactivation, so the watch goes on rather than ending here.
    if (holder == KeyboardHolder::ours) {
        m_waited = 0;
        return Step::watch;
    }
    // With no window the focus has not settled: the hand-over to a popup of ours may still come.
    if (holder == KeyboardHolder::nobody && ++m_waited < checksWithNoWindow)
        return Step::watch;
    m_watching = false;
    return Step::close;
}

}  // namespace Inkbay::PopupFocusRules
