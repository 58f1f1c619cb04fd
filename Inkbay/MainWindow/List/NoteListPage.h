#pragma once

#include "Inkbay/MainWindow/Core/ContentController.h"

class QWidget;

namespace Inkbay::MainWindow {

class HeaderBar;
class NoteListView;

// The note list page (space cards, group sections, search results, empty states, pull to create).
NoteListView *makeNoteListPage(ContentController &controller, NoteStore &store, QWidget *parent);
// The header with the search field and the filter chips; `spaceHeader`, when given, shows outside
// search and the overview (until then a plain title does).
HeaderBar *makeHeaderBar(ContentController &controller, NoteStore &store, QWidget *parent, QWidget *spaceHeader = nullptr);

}  // namespace Inkbay::MainWindow
