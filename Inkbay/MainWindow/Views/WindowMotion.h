#pragma once

#include "Inkbay/Design/Motion.h"
#include "Inkbay/MainWindow/Core/MainWindowPorts.h"
#include "Inkbay/Design/Tween.h"

#include <functional>
#include <optional>

namespace Inkbay::MainWindow {

// The curve a change tagged with `animation` moves along; nothing for a change made without animation.
// Reduce Motion is the tween's to apply: the slides keep their fades (they no longer move), the pull
// spring keeps its spring, the space dialog opens quicker, the rest jumps.
std::optional<Animation> windowMotion(WindowAnimation animation);

}  // namespace Inkbay::MainWindow
