#pragma once

#include "Inkbay/MainWindow/Core/ContentController.h"

class QWidget;

namespace Inkbay::MainWindow {

// The note list page (space cards, group sections, search results, empty states, pull to create).
QWidget *makeNoteListPage(ContentController &controller, NoteStore &store, QWidget *parent);
// The header with the search field and the filter chips; the space and overview headers plug into it.
QWidget *makeHeaderBar(ContentController &controller, NoteStore &store, QWidget *parent);

}  // namespace Inkbay::MainWindow
