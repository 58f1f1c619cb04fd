#pragma once

#include <QRectF>

// The sign that a list holds more than shows, for lists whose scroll bar stays hidden at rest: a thin
// bar at the trailing edge whose thumb says how much shows and where, and the list fading into its
// surface at an edge past which more lies. A row cut by that edge never shows as a sliver.
namespace Inkbay::AppDesign::ScrollCue {

constexpr double kWidth = 3;
constexpr double kMinimumThumb = 24;
constexpr double kFade = 22;   // the length of an edge's fade
constexpr double kSolid = 7;   // at the very edge the surface covers what lies under it

// The thumb along `track`: as long against it as `shown` is against `content`, at least
// kMinimumThumb, and as far along as `offset` is against the distance the content can scroll.
QRectF thumb(const QRectF &track, double shown, double content, double offset);

}  // namespace Inkbay::AppDesign::ScrollCue
