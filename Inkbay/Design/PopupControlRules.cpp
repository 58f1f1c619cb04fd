/*
 * Turns the state flags of popup controls into angles, opacities, scales and texts; the functions
 * keep no state, so a widget has to ask again after a flag changes.
 */
#include "Inkbay/Design/PopupControlRules.h"

namespace Inkbay::PopupControlRules {

double chevronAngle(bool expanded) { return expanded ? 90.0 : 0.0; }
double disclosureHoverOpacity(bool hovered, bool dimmed) { return hovered && !dimmed ? 0.075 : 0.0; }
double disclosureOpacity(bool dimmed) { return dimmed ? 0.3 : 1.0; }
QString disclosureValue(bool expanded) { return expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"); }
QString disclosureHint(const QString &title, bool expanded)
{
    return (expanded ? QStringLiteral("Collapse ") : QStringLiteral("Expand ")) + title;
}

double stepperOpacity(bool enabled, bool pressed)
{
    // Disabled is tested first: a button disabled while held down gets 0.4, not 0.72.
    if (!enabled)
        return 0.4;
    return pressed ? 0.72 : 1.0;
}
double stepperHoverOpacity(bool hovered, bool enabled) { return hovered && enabled ? 0.08 : 0.0; }

double actionOpacity(bool pressed) { return pressed ? 0.78 : 1.0; }

double hoverScale(double scale, bool hovered, bool enabled, bool reduceMotion)
{
    return hovered && enabled && !reduceMotion ? scale : 1.0;
}

IconTint iconTint(bool hovered, bool pressed, bool confirmed)
{
    if (confirmed)
        return {true, 0.12};
    // A pressed control usually has the pointer over it too, so testing hovered first would give a
    // press the hover's 0.08.
    if (pressed)
        return {false, 0.14};
    if (hovered)
        return {false, 0.08};
    return {false, 0.0};
}

}  // namespace Inkbay::PopupControlRules
