/*
 * Computes the looks of hovered and pressed items as plain values, without painting. look() gives
 * the resting or the hovered end of a style, and blend() mixes two such ends by a progress t, 0
 * being rest and 1 hovered. Reduce Motion takes away the scaling and leaves tints, borders and
 * shadows as they are.
 */
#include "Inkbay/MainWindow/Header/HoverStyles.h"

namespace Inkbay::MainWindow {

HoverLook HoverStyles::look(HoverStyle style, bool hovered, const HoverParameters &p, bool reduceMotion)
{
    HoverLook l;
    const auto scaled = [&](double factor) { return hovered && !reduceMotion ? factor : 1.0; };
    switch (style) {
    case HoverStyle::noteCard:
        l.cornerRadius = 16;
        l.scale = scaled(p.hoverScale);
        // Border and shadow are always there and fade in, so hovering animates them.
        l.border = HoverColour::primary;
        l.borderWidth = 1;
        l.borderOpacity = hovered ? 0.16 : 0;
        l.shadowOpacity = hovered ? 0.1 : 0;
        l.shadowRadius = 7;
        l.shadowOffsetY = 2;
        break;
    case HoverStyle::headerControl:
        l.scale = scaled(1.12);
        break;
    case HoverStyle::spaceIcon:
        l.scale = scaled(1.24);
        break;
    case HoverStyle::spacePickerRow:
        l.curveMs = 140;
        l.cornerRadius = 10;
        l.insetX = 5;
        l.insetY = 3;
        // Selection alone is enough for the glass, so a selected row has it at both ends and
        // hovering just deepens its tint from 0.11 to 0.16. An unselected row gets it on hover, at
        // 0.055.
        if (hovered || p.isSelected) {
            l.glass = true;
            l.interactiveGlass = true;
            l.tint = p.isSelected ? HoverColour::accent : HoverColour::primary;
            l.tintOpacity = p.isSelected ? (hovered ? 0.16 : 0.11) : 0.055;
            l.border = HoverColour::white;
            l.borderWidth = 0.75;
            l.borderOpacity = 0.13;
        }
        break;
    case HoverStyle::popupActionRow:
        l.curveMs = 140;
        l.cornerRadius = 9;
        // Glass is on at both ends for this style, so blend() has no surface to fade in and mixes
        // the opacities alone.
        l.glass = true;
        l.interactiveGlass = hovered;
        l.tint = p.destructive ? HoverColour::red : HoverColour::primary;
        l.tintOpacity = p.destructive ? (hovered ? 0.12 : 0.035) : (hovered ? 0.065 : 0.018);
        l.border = HoverColour::white;
        l.borderWidth = 0.75;
        l.borderOpacity = hovered ? 0.16 : 0.075;
        break;
    }
    return l;
}

HoverLook HoverStyles::blend(const HoverLook &rest, const HoverLook &hovered, double t)
{
    // For a scale from 1.0 to 1.12, t = 0.25 gives 1.03.
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    // Fields not mixed below, such as corner radius, insets and shadow radius, switch from one end
    // to the other at t = 0.5.
    HoverLook l = t < 0.5 ? rest : hovered;
    l.scale = mix(rest.scale, hovered.scale);
    l.tintOpacity = mix(rest.tintOpacity, hovered.tintOpacity);
    l.borderOpacity = mix(rest.borderOpacity, hovered.borderOpacity);
    l.borderWidth = mix(rest.borderWidth, hovered.borderWidth);
    l.shadowOpacity = mix(rest.shadowOpacity, hovered.shadowOpacity);
    // A surface that exists at only one end fades with the tint rather than popping.
    if (rest.glass != hovered.glass) {
        // Without this, a row gaining glass would show none until t = 0.5. Colours and border
        // width come from the end that has the glass, while the opacities mixed above carry the
        // fade.
        l.glass = true;
        l.tint = hovered.glass ? hovered.tint : rest.tint;
        l.border = hovered.glass ? hovered.border : rest.border;
        l.borderWidth = hovered.glass ? hovered.borderWidth : rest.borderWidth;
    }
    return l;
}

PressLook NoteRowStyle::look(bool pressed, bool reduceMotion)
{
    if (!pressed)
        return {};
    // Under Reduce Motion the second value stays at 1.0, and the 0.65 alone marks the press.
    return {0.65, reduceMotion ? 1.0 : 0.985};
}

}  // namespace Inkbay::MainWindow
