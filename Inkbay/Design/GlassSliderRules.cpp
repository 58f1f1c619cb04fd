/*
 * Holds the slider's arithmetic and colours as functions without state. GlassSliderGeometry
 * converts between values and x positions over the same inset track, so position() and value()
 * undo each other within it. The functions in GlassSliderRules turn keys and presses into actions,
 * values and offsets for the caller to apply.
 */
#include "Inkbay/Design/GlassSliderRules.h"

#include "Inkbay/Design/AppColours.h"

#include <algorithm>
#include <cmath>

namespace Inkbay {

double GlassSliderGeometry::inset() const { return std::clamp(width / 2.0, 0.0, kMaximumInset); }

double GlassSliderGeometry::position(double v) const
{
    const double in = inset();
    if (!(lower < upper))
        return in;
    const double clamped = GlassSliderRules::clamp(v, lower, upper);
    // At width 228 and range 0 to 1, the value 0.25 lies at 14 + 200 * 0.25 = 64.
    return in + std::max(0.0, width - 2.0 * in) * (clamped - lower) / (upper - lower);
}

double GlassSliderGeometry::value(double x) const
{
    // Up to 28 wide the inset is half the width, so no track is left to divide by. Beyond that the
    // inset equals kMaximumInset, which is why the constant can stand below.
    if (width <= 2.0 * inset())
        return lower;
    double fraction = (x - kMaximumInset) / (width - 2.0 * kMaximumInset);
    // Must come before std::clamp, which lets NaN through.
    if (std::isnan(fraction))
        fraction = 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    return lower + (upper - lower) * fraction;
}

double GlassSliderGeometry::fillWidth(double v) const { return std::max(0.0, position(v) - inset()); }

namespace GlassSliderRules {

double clamp(double value, double lower, double upper)
{
    // Positive infinity also gives the lower bound, not the upper one.
    if (!std::isfinite(value))
        return lower;
    // std::clamp is undefined when the bounds are reversed, so such a range gives `lower`.
    if (!(lower < upper))
        return lower;
    return std::clamp(value, lower, upper);
}

double keyStep(double lower, double upper, Qt::KeyboardModifiers modifiers)
{
    const double span = upper - lower;
    if (modifiers & Qt::AltModifier)
        return span * 0.001;
    if (modifiers & Qt::ShiftModifier)
        return span * 0.1;
    return span * 0.01;
}

KeyResult key(int qtKey, Qt::KeyboardModifiers modifiers, double current, double lower, double upper)
{
    // The step can overshoot: 0.995 plus 0.01 gives 1.005 in a range of 0 to 1, so the caller has
    // to clamp what it commits.
    const double step = keyStep(lower, upper, modifiers);
    switch (qtKey) {
    case Qt::Key_Tab:
        return {(modifiers & Qt::ShiftModifier) ? KeyAction::focusPrevious : KeyAction::focusNext, 0};
    case Qt::Key_Backtab:
        return {KeyAction::focusPrevious, 0};
    case Qt::Key_Escape:
        return {KeyAction::endDrag, 0};
    case Qt::Key_Home:
        return {KeyAction::commit, lower};
    case Qt::Key_End:
        return {KeyAction::commit, upper};
    case Qt::Key_Left:
    case Qt::Key_Down:
        return {KeyAction::commit, current - step};
    case Qt::Key_Right:
    case Qt::Key_Up:
        return {KeyAction::commit, current + step};
    default:
        return {KeyAction::none, 0};
    }
}

double grabOffset(double pressX, double thumbX)
{
    const double d = pressX - thumbX;
    // With the thumb at 100, a press at 105 keeps 5, so the thumb does not jump; a press at 120
    // gives 0.
    return std::abs(d) <= 13.0 ? d : 0.0;
}

double accessibilityStep(double lower, double upper) { return (upper - lower) / 100.0; }

TrackColours trackColours(bool dark, bool increasedContrast, const QColor &surface)
{
    const QColor ink = dark ? Qt::white : Qt::black;
    QColor filled = ink;
    // Only the filled part is translucent ink; the empty part's colour is worked out against
    // `surface`, so the caller must pass what really lies beneath.
    filled.setAlphaF(increasedContrast ? 1.0f : 0.88f);
    return {AppDesign::Colours::subduedMark(ink, increasedContrast ? 0.38 : 0.18, surface), filled};
}

}  // namespace GlassSliderRules

}  // namespace Inkbay
