/*
 * Creates the spaces views of one window, handing the same SpaceActions to the header, overview
 * and footer. Nothing is cached: a second call makes a second widget, and one made without a
 * parent belongs to the caller until it is placed.
 */
#include "Inkbay/MainWindow/Spaces/SpacesViewFactory.h"

#include "Inkbay/MainWindow/Spaces/SpaceFooter.h"
#include "Inkbay/MainWindow/Spaces/SpaceHeader.h"
#include "Inkbay/MainWindow/Spaces/SpaceIconPicker.h"
#include "Inkbay/MainWindow/Spaces/SpaceOverview.h"
#include "Inkbay/MainWindow/Spaces/WindowChrome.h"

namespace Inkbay::MainWindow {

// The actions are built over the same controller. A null scheduler is replaced here, so the makers
// below can pass m_popoverScheduler on without checking it.
SpacesViewFactory::SpacesViewFactory(ContentController &controller, std::shared_ptr<Scheduler> popoverScheduler, QObject *parent)
    : QObject(parent), m_controller(controller), m_actions(controller),
      m_popoverScheduler(popoverScheduler ? std::move(popoverScheduler) : Scheduler::system())
{
}

SpaceHeader *SpacesViewFactory::spaceHeader(QWidget *headerActions, QWidget *parent)
{
    return new SpaceHeader(m_actions, headerActions, m_popoverScheduler, parent);
}

SpaceOverviewHeader *SpacesViewFactory::spaceOverviewHeader(QWidget *headerActions, QWidget *parent)
{
    return new SpaceOverviewHeader(m_actions, headerActions, m_popoverScheduler, parent);
}

SpaceOverviewPage *SpacesViewFactory::spaceOverviewPage(QWidget *parent) { return new SpaceOverviewPage(m_actions, parent); }

// The footer runs on the controller's scheduler, not on the popovers' one, so replacing the
// popover scheduler does not change its timing.
SpaceFooter *SpacesViewFactory::spaceFooter(QWidget *parent) { return new SpaceFooter(m_actions, m_controller.scheduler(), parent); }

QWidget *SpacesViewFactory::windowDragArea(QWidget *parent) { return new WindowDragArea(parent); }

QWidget *SpacesViewFactory::headerBackdrop(QWidget *parent) { return new ProgressiveHeaderBackdrop(parent); }

SpaceIconPickerButton *SpacesViewFactory::iconPickerButton(QWidget *nameField, QWidget *parent)
{
    return new SpaceIconPickerButton(nameField, parent, m_popoverScheduler);
}

}  // namespace Inkbay::MainWindow
