#pragma once

#include "Inkbay/Platform/Scheduler.h"

#include <QRectF>
#include <functional>
#include <optional>

namespace Inkbay::MainWindow {

// The ring at the top of the list that shows how far the pull has gone.
struct PullIndicatorGeometry {
    static constexpr double size = 32;
    static constexpr double topPadding = 5;
    double progress = 0;        // 0…1
    double scale = 0.82;        // about the centre
    double opacity = 0;         // 1 while pulling
    double arcDegrees = 0;      // clockwise from the top
    bool plusInAccent = false;  // the plus turns accent-coloured once the pull would create a note
    QRectF frame;               // before scaling, in the page's coordinates

    static PullIndicatorGeometry at(double pullDistance, double pageWidth);
};

}  // namespace Inkbay::MainWindow
