#pragma once

#include "Inkbay/Library/SpaceIcon.h"
#include "Inkbay/MainWindow/Views/MainWindowViewFactory.h"

#include <functional>
#include <optional>

namespace Inkbay::MainWindow {

class ContentController;
class SpacesViewFactory;

// The spaces part of the main window in the window's slots.
namespace SpacesParts {
// The one spaces factory of a window, made on first use and owned by its controller.
SpacesViewFactory &spacesFactory(ContentController &window);
// The overview's header (title with the switcher, the archive's back button).
QWidget *makeOverviewHeader(ContentController &window);
// Fills the header (the space header), the overview page and the footer.
MainWindowViewFactory install(MainWindowViewFactory factory);
// What the new-space dialog's icon button shows: the picker, reporting the clicked icon.
std::function<QWidget *(const std::optional<SpaceIcon> &, std::function<void(const SpaceIcon &)>)> iconPickerFactory();
}  // namespace SpacesParts

}  // namespace Inkbay::MainWindow
