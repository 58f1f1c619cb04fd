/*
 * Works out a scroll thumb's rectangle from plain numbers, without a widget.
 */
#include "Inkbay/Design/ScrollCue.h"

#include <algorithm>

namespace Inkbay::AppDesign::ScrollCue {

QRectF thumb(const QRectF &track, double shown, double content, double offset)
{
    if (content <= 0 || track.height() <= 0)
        return {};
    // Showing 50 of 1000 on a track 200 high gives 10, raised to 24; a track shorter than that
    // caps it.
    const double length = std::min(track.height(), std::max(kMinimumThumb, track.height() * std::clamp(shown / content, 0.0, 1.0)));
    const double travel = content - shown;
    const double along = travel > 0 ? std::clamp(offset / travel, 0.0, 1.0) : 0.0;
    return {track.left(), track.top() + (track.height() - length) * along, track.width(), length};
}

}  // namespace Inkbay::AppDesign::ScrollCue
