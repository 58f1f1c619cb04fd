#pragma once

#include <QColor>

namespace Inkbay::MainWindow {

// The pointer-hover feedback of the window's controls. Every visual value is a function of the hover
// flag, the style's one parameter and Reduce Motion; views animate the flag's progress along `curveMs`.
enum class HoverStyle {
    noteCard,        // note cards and space overview cards
    headerControl,   // the round header buttons
    spaceIcon,       // icon picker cells, pagination dots, the footer's new-space button
    spacePickerRow,  // rows of the space switcher and of the icon picker's categories
    popupActionRow,  // the surface under every action row
};

// Which colour a value is drawn in: the palette's text colour, its accent, or a fixed one.
enum class HoverColour { primary, accent, red, white, black };

struct HoverParameters {
    double hoverScale = 1.008;  // note cards
    bool isSelected = false;    // space picker rows
    bool destructive = false;   // popup action rows
};

struct HoverLook {
    double scale = 1;
    int curveMs = 160;
    // Shape of the surface, border and shadow (0: none drawn).
    double cornerRadius = 0;
    double insetX = 0, insetY = 0;  // how far the surface sits inside the view
    bool glass = false;             // the glass surface is drawn under the tint
    bool interactiveGlass = false;
    HoverColour tint = HoverColour::primary;
    double tintOpacity = 0;
    HoverColour border = HoverColour::primary;
    double borderWidth = 0;
    double borderOpacity = 0;
    double shadowOpacity = 0;  // black
    double shadowRadius = 0;
    double shadowOffsetY = 0;
    friend bool operator==(const HoverLook &, const HoverLook &) = default;
};

namespace HoverStyles {
HoverLook look(HoverStyle style, bool hovered, const HoverParameters &parameters = {}, bool reduceMotion = false);
// The look part way between rest (0) and hover (1); the flags of the nearer end are kept.
HoverLook blend(const HoverLook &rest, const HoverLook &hovered, double progress);
}  // namespace HoverStyles

// How a pressed note card is drawn: dimmed, and slightly smaller unless Reduce Motion is on.
struct PressLook {
    double opacity = 1;
    double scale = 1;
    friend bool operator==(const PressLook &, const PressLook &) = default;
};
namespace NoteRowStyle {
PressLook look(bool pressed, bool reduceMotion);
}

// An action row's fixed height: one line or a title with a subtitle.
namespace NoteActionRowMetrics {
constexpr int height(bool hasSubtitle) { return hasSubtitle ? 60 : 34; }
constexpr int horizontalMargin = 11;
constexpr int spacing = 10;
constexpr int iconSlot = 18;
constexpr double cornerRadius = 9;
}  // namespace NoteActionRowMetrics

}  // namespace Inkbay::MainWindow
