/*
 * Plugs the spaces views into the window's view factory. The makers that install sets look up the
 * window's one SpacesViewFactory when they are called, not when they are installed, so the views
 * of a window share its actions.
 */
#include "Inkbay/MainWindow/Spaces/SpacesParts.h"

#include "Inkbay/MainWindow/Spaces/SpaceFooter.h"
#include "Inkbay/MainWindow/Spaces/SpaceHeader.h"
#include "Inkbay/MainWindow/Spaces/SpaceIconPicker.h"
#include "Inkbay/MainWindow/Spaces/SpaceOverview.h"
#include "Inkbay/MainWindow/Spaces/SpacesViewFactory.h"

namespace Inkbay::MainWindow::SpacesParts {

SpacesViewFactory &spacesFactory(ContentController &window)
{
    // The factory is created with the window as its QObject parent, so it is found among the
    // direct children on later calls and goes away with the window.
    if (auto *existing = window.findChild<SpacesViewFactory *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    // The null scheduler makes the factory use Scheduler::system() for its popovers.
    return *new SpacesViewFactory(window, nullptr, &window);
}

QWidget *makeOverviewHeader(ContentController &window) { return spacesFactory(window).spaceOverviewHeader(); }

MainWindowViewFactory install(MainWindowViewFactory factory)
{
    factory.header = [](ContentController &window, NoteStore &) -> QWidget * { return spacesFactory(window).spaceHeader(); };
    factory.overviewPage = [](ContentController &window, NoteStore &) -> QWidget * { return spacesFactory(window).spaceOverviewPage(); };
    factory.footer = [](ContentController &window, NoteStore &) -> QWidget * { return spacesFactory(window).spaceFooter(); };
    factory.windowDragArea = [](ContentController &window, NoteStore &) -> QWidget * { return spacesFactory(window).windowDragArea(); };
    factory.headerBackdrop = [](ContentController &window, NoteStore &) -> QWidget * { return spacesFactory(window).headerBackdrop(); };
    return factory;
}

std::function<QWidget *(const std::optional<SpaceIcon> &, std::function<void(const SpaceIcon &)>)> iconPickerFactory()
{
    return [](const std::optional<SpaceIcon> &current, std::function<void(const SpaceIcon &)> choose) -> QWidget * {
        return new SpaceIconPicker(current, [choose](const std::optional<SpaceIcon> &icon) {
            // The picker may report no icon, which the caller's function cannot take, so such a
            // report is dropped.
            if (icon && choose)
                choose(*icon);
        });
    };
}

}  // namespace Inkbay::MainWindow::SpacesParts
