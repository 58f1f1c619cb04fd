#pragma once

#include <QString>

namespace Inkbay {

// The presentation rules of the small popup controls, kept apart from the widgets that draw them.
namespace PopupControlRules {

// Disclosure row.
double chevronAngle(bool expanded);                  // 90 (pointing down) when expanded, else 0
double disclosureHoverOpacity(bool hovered, bool dimmed);  // 0.075 while hovered and not dimmed
double disclosureOpacity(bool dimmed);               // 0.3 when dimmed
QString disclosureValue(bool expanded);              // "Expanded" / "Collapsed"
QString disclosureHint(const QString &title, bool expanded);  // "Collapse …" / "Expand …"

// Stepper buttons: opacity 0.4 when disabled, 0.72 while pressed, else 1; the hover circle only while
// enabled.
double stepperOpacity(bool enabled, bool pressed);
double stepperHoverOpacity(bool hovered, bool enabled);

// Action buttons.
// destructive: the red fill of a button that deletes.
enum class Emphasis { primary, secondary, destructive };
double actionOpacity(bool pressed);  // 0.78 while pressed

// Hover scale of a control: `scale` while hovered, enabled and Reduce Motion is off, else 1.
double hoverScale(double scale, bool hovered, bool enabled, bool reduceMotion);

// Editor icon control: the tint over the glass circle. Confirmed beats pressed beats hovered.
struct IconTint {
    bool accent = false;  // accent colour instead of the primary colour
    double opacity = 0;
    friend bool operator==(const IconTint &, const IconTint &) = default;
};
IconTint iconTint(bool hovered, bool pressed, bool confirmed);

}  // namespace PopupControlRules

}  // namespace Inkbay
