/*
 * Starts and ends the tour through the controller, and works out a ring's look from its target and
 * the current step, with no state of its own.
 */
#include "Inkbay/MainWindow/Popovers/TourActions.h"

#include "Inkbay/MainWindow/Core/ContentController.h"

namespace Inkbay::MainWindow {

namespace TourActions {

void beginTour(ContentController &controller)
{
    // Flushed before the edit below clears the selection.
    if (controller.activeNoteEditor() && controller.ports().editor)
        controller.ports().editor->flushPendingChange();
    controller.edit([](ContentState &s) {
        s.searching = false;
        s.selectedNotes.clear();
        s.showingListActions = false;
        s.showingNoteActions = false;
    });
    ContentController::ChangeScope scope(controller, controller.standardAnimation());
    controller.store().startTour();
}

void endTour(ContentController &controller) { controller.endTour(); }

}  // namespace TourActions

namespace TourSpotlightRules {

FirstRunTourStep step(Target target)
{
    return target == Target::editorCard ? FirstRunTourStep::slash : FirstRunTourStep::pin;
}

double radius(Target target) { return target == Target::editorCard ? 20 : 19; }

Ring ring(Target target, std::optional<FirstRunTourStep> current)
{
    // An empty step equals neither target's step, so the opacity is then 0.
    return {current == step(target) ? litOpacity : 0.0, radius(target)};
}

// A 40 by 30 control at (10, 10) gives 46 by 36 at (7, 7).
QRectF ringRect(const QRectF &control) { return control.adjusted(-outset, -outset, outset, outset); }

QColor accentColour() { return QColor::fromRgbF(0, 0.47843f, 1); }

}  // namespace TourSpotlightRules

}  // namespace Inkbay::MainWindow
