#pragma once

#include <QColor>
#include <Qt>

namespace Inkbay {

// Where the glass slider's value sits along its width, and back. The track is inset by half the thumb
// area (at most 14 points) on both sides.
struct GlassSliderGeometry {
    double width = 0;
    double lower = 0;
    double upper = 1;

    static constexpr double kMaximumInset = 14.0;
    double inset() const;
    // x of the thumb centre for a value (clamped; not finite counts as the lower bound).
    double position(double value) const;
    // The value under x; the lower bound whenever the control is 28 points wide or less.
    double value(double x) const;
    // Width of the filled part of the track for a value.
    double fillWidth(double value) const;
};

namespace GlassSliderRules {
// A value clamped into lower…upper; a value that is not finite becomes the lower bound.
double clamp(double value, double lower, double upper);

// The step of the arrow keys: a thousandth of the range with Alt (wins over Shift), a tenth with Shift,
// else a hundredth.
double keyStep(double lower, double upper, Qt::KeyboardModifiers modifiers);

enum class KeyAction { none, focusNext, focusPrevious, endDrag, commit };
struct KeyResult {
    KeyAction action = KeyAction::none;
    double value = 0;  // for commit: the value to commit (not yet clamped)
};
// What a key does: Tab moves focus (Shift: backwards), Escape ends a drag and passes on, Home and End
// commit the bounds, Left/Down and Right/Up commit the value minus or plus the step.
KeyResult key(int qtKey, Qt::KeyboardModifiers modifiers, double current, double lower, double upper);

// Distance kept between the pointer and the thumb centre during a drag: a press within 13 points of the
// thumb grabs it where it was pressed; a press elsewhere moves the thumb centre under the pointer.
double grabOffset(double pressX, double thumbX);

// The step of the accessibility increment and decrement actions: a hundredth of the range.
double accessibilityStep(double lower, double upper);

// The track's two parts over `surface`, the opaque colour the slider lies on. The empty part is the
// only sign of where the range ends, so it shows at the mark contrast however faint its tint.
struct TrackColours {
    QColor empty;
    QColor filled;
};
TrackColours trackColours(bool dark, bool increasedContrast, const QColor &surface);
}  // namespace GlassSliderRules

}  // namespace Inkbay
