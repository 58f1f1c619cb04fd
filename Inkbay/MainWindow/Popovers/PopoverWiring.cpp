/*
 * Joins the window's ContentController to its popovers and tour rings. The appearance popover gets
 * a binding to showingNoteFormat: state flows out through the getter at each change signal, and a
 * close flows back through the setter. The export popover and the rings are built with the
 * controller or its store. The binding and the factory hold the controller by reference, so it
 * must outlive the popover.
 */
#include "Inkbay/MainWindow/Popovers/PopoverWiring.h"

#include "Inkbay/MainWindow/Core/ContentController.h"
#include "Inkbay/MainWindow/Popovers/NestedNoteAppearancePopover.h"
#include "Inkbay/MainWindow/Popovers/NoteExportPopover.h"
#include "Inkbay/MainWindow/Popovers/ResizingNotePopover.h"
#include "Inkbay/MainWindow/Popovers/TourSpotlight.h"

#include <QWidget>

namespace Inkbay::MainWindow {

ResizingNotePopover *attachNoteAppearancePopover(ContentController &controller, QWidget *anchor,
                                                 std::shared_ptr<Scheduler> scheduler)
{
    // Runs at each showing, so the section is read then and not when the popover was attached.
    auto factory = [&controller](const PresentationBinding &presentation) -> QWidget * {
        return new NestedNoteAppearancePopover(controller.store(), presentation, controller.state().noteAppearanceSection);
    };
    auto *popover = new ResizingNotePopover(anchor, std::make_unique<PopoverWindow>(scheduler), scheduler, factory, anchor);
    const PresentationBinding binding{
        [&controller] { return controller.state().showingNoteFormat; },
        [&controller](bool presented) {
            // The popover reports a close even when the host has cleared the flag itself; the
            // comparison skips an edit that would change nothing.
            if (controller.state().showingNoteFormat != presented)
                controller.edit([presented](ContentState &s) { s.showingNoteFormat = presented; });
        },
    };
    // With the popover as context, Qt drops the connection when it is destroyed, so the captured
    // pointer is not used after that.
    QObject::connect(&controller, &ContentController::changed, popover, [popover, binding] { popover->update(binding); });
    // Covers a flag that was set before the connection existed.
    popover->update(binding);
    return popover;
}

NoteExportPopoverHost *attachNoteExportPopover(ContentController &controller, QWidget *anchor,
                                               std::unique_ptr<SaveLocationPort> saveLocation,
                                               std::shared_ptr<Scheduler> scheduler)
{
    if (!saveLocation)
        saveLocation = std::make_unique<FileDialogSaveLocation>(anchor);
    return new NoteExportPopoverHost(controller, anchor, std::move(saveLocation), std::move(scheduler));
}

TourSpotlight *attachTourSpotlight(ContentController &controller, QWidget *control, TourSpotlightRules::Target target,
                                   QWidget *host)
{
    return new TourSpotlight(controller.store(), control, target, host);
}

}  // namespace Inkbay::MainWindow

namespace Inkbay::MainWindow {

TourSpotlight *attachTourSpotlightInWindow(ContentController &controller, QWidget *control, TourSpotlightRules::Target target)
{
    return TourSpotlight::inWindow(controller.store(), control, target);
}

}  // namespace Inkbay::MainWindow
