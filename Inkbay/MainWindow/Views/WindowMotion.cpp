/*
 * Maps each window animation tag to its curve in AppDesign::Motion, keeping no state of its own.
 */
#include "Inkbay/MainWindow/Views/WindowMotion.h"

namespace Inkbay::MainWindow {

std::optional<Animation> windowMotion(WindowAnimation animation)
{
    // Without a default label, a compiler's switch warnings can point out an enumerator that has
    // no case.
    switch (animation) {
    case WindowAnimation::none:
        return std::nullopt;
    case WindowAnimation::standard:
        return AppDesign::Motion::standard();
    case WindowAnimation::feedback:
        return AppDesign::Motion::feedback();
    case WindowAnimation::returnSlide:
        return AppDesign::Motion::returnSlide();
    case WindowAnimation::noteSlide:
        return AppDesign::Motion::noteSlide();
    case WindowAnimation::pullSpringBack:
        return AppDesign::Motion::pullSpringBack();
    case WindowAnimation::spaceDialogOpen:
        return AppDesign::Motion::spaceDialogOpen();
    case WindowAnimation::headerReveal:
        return AppDesign::Motion::headerReveal();
    }
    // Reached only by a value that matches no case, which then counts as unanimated.
    return std::nullopt;
}

}  // namespace Inkbay::MainWindow
