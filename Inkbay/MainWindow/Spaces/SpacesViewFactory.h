#pragma once

#include "Inkbay/MainWindow/Spaces/SpaceActions.h"

#include <QObject>
#include <memory>

class QWidget;

namespace Inkbay::MainWindow {

class SpaceFooter;
class SpaceHeader;
class SpaceIconPickerButton;
class SpaceOverviewHeader;
class SpaceOverviewPage;

// Makes the spaces views of one main window over its controller. The window's view factory calls
// these from its own makers (header, overview page, footer); all views share one SpaceActions, so the
// icon picker and the switcher act on the same state whichever header shows them.
class SpacesViewFactory : public QObject {
    Q_OBJECT
public:
    // `popoverScheduler`: the time source of the popovers (the system's unless a test passes one).
    explicit SpacesViewFactory(ContentController &controller, std::shared_ptr<Scheduler> popoverScheduler = nullptr,
                               QObject *parent = nullptr);
    SpaceActions &actions() { return m_actions; }

    // The standard header; `headerActions` (the header buttons) is placed at its trailing end.
    SpaceHeader *spaceHeader(QWidget *headerActions = nullptr, QWidget *parent = nullptr);
    SpaceOverviewHeader *spaceOverviewHeader(QWidget *headerActions = nullptr, QWidget *parent = nullptr);
    SpaceOverviewPage *spaceOverviewPage(QWidget *parent = nullptr);
    SpaceFooter *spaceFooter(QWidget *parent = nullptr);
    // Empty header areas and the header's background.
    QWidget *windowDragArea(QWidget *parent = nullptr);
    QWidget *headerBackdrop(QWidget *parent = nullptr);
    // The icon button of the new-space dialog, giving the focus to `nameField` after a choice.
    SpaceIconPickerButton *iconPickerButton(QWidget *nameField, QWidget *parent = nullptr);

private:
    ContentController &m_controller;
    SpaceActions m_actions;
    std::shared_ptr<Scheduler> m_popoverScheduler;
};

}  // namespace Inkbay::MainWindow
