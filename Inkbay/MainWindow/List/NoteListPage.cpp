/*
 * Makes the list view and the header bar over one controller, handing each the parent it is given.
 */
#include "Inkbay/MainWindow/List/NoteListPage.h"

#include "Inkbay/MainWindow/List/HeaderBar.h"
#include "Inkbay/MainWindow/List/NoteListView.h"

namespace Inkbay::MainWindow {

NoteListView *makeNoteListPage(ContentController &controller, NoteStore &store, QWidget *parent)
{
    // The store passed must be the controller's own; release builds usually drop this check, hence
    // the Q_UNUSED.
    Q_ASSERT(&store == &controller.store());
    Q_UNUSED(store);
    return new NoteListView(controller, parent);
}

HeaderBar *makeHeaderBar(ContentController &controller, NoteStore &store, QWidget *parent, QWidget *spaceHeader)
{
    Q_ASSERT(&store == &controller.store());
    Q_UNUSED(store);
    auto *bar = new HeaderBar(controller, parent);
    if (spaceHeader)
        bar->setSpaceHeader(spaceHeader);
    return bar;
}

}  // namespace Inkbay::MainWindow
