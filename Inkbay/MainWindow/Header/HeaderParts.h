#pragma once

#include "Inkbay/MainWindow/Header/ActionPopovers.h"
#include "Inkbay/MainWindow/Header/AlertPresenter.h"
#include "Inkbay/MainWindow/Header/FeedbackToastView.h"
#include "Inkbay/MainWindow/Header/HeaderActionsBar.h"
#include "Inkbay/MainWindow/Header/NameDialogs.h"
#include "Inkbay/MainWindow/Views/MainWindowViewFactory.h"

namespace Inkbay::MainWindow::HeaderParts {

// The one header controller and dialog controller of a window, made on first use and owned by it.
HeaderController &headerController(ContentController &window);
DialogController &dialogController(ContentController &window);

// The header's row of buttons with its popovers; its popoverAnchor() also carries the note appearance
// and export popovers.
HeaderActionsBar *makeHeaderActions(ContentController &window, QWidget *parent);
// The dimming layer with the name dialogs, covering `parent` and following its size; `contentBeneath`
// is what the new-space dialog blurs.
DialogLayer *makeDialogLayer(ContentController &window, QWidget *contentBeneath, QWidget *parent);
// The four alerts, window-modal over `window`.
AlertPresenter *makeAlerts(ContentController &window, QWidget *windowWidget);
// The undo toast over `parent`; the host places it with placeIn().
LibraryActionFeedbackView *makeFeedbackToast(NoteStore &store, Scheduler &scheduler, QWidget *parent);
// The context popover of the note list whose cards lie in `list`: it opens while the window names a
// contextual note, beside that note's card (`cardRect` gives it in `list`'s coordinates).
NoteContextPopover *makeNoteContextMenu(ContentController &window, QWidget *list, std::function<QRect(const QUuid &)> cardRect);

// Fills the window's slots with these parts: the header builder's content followed by the header
// buttons (hidden while the search field takes the header), the undo toast, and the dialog layer with
// the alerts. `iconPicker`, when given, is what the new-space dialog's icon button opens.
MainWindowViewFactory install(MainWindowViewFactory factory, SpaceIconPickerFactory iconPicker = {});

}  // namespace Inkbay::MainWindow::HeaderParts
