/*
 * Supplies plain widgets for the main window's header, note list, space overview, footer and
 * toast, and the factory that hands them out. The views keep no library state of their own: each
 * has a refresh() that reads the store, in some cases the controller too, and writes the result
 * into its widgets. ContentController::changed triggers that refresh, except in the toast, which
 * follows a signal of the store. Clicks and typing travel the other way, as calls on the
 * controller or the store. Each constructor ends with one refresh(), so a new view shows the
 * present state before any signal arrives.
 */
#include "Inkbay/MainWindow/Views/DefaultViews.h"

#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Library/NoteTitles.h"
#include "Inkbay/MainWindow/Core/ContentController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace Inkbay::MainWindow {

namespace {

// Item data role holding the id of the note or space a row stands for. Clicks are resolved through
// it rather than by title, since two rows may carry the same text.
const int idRole = Qt::UserRole + 1;

// Shared by both list pages. With Qt::NoFocus a click on a row still reports itemClicked but
// leaves the keyboard focus where it was, for example in the search field.
QListWidget *makeList(QWidget *parent, const QString &name)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(name);
    list->setFrameShape(QFrame::NoFrame);
    // The window's surface shows through the list.
    list->setAutoFillBackground(false);
    // The viewport is a separate widget with its own fill flag, so clearing the flag on the list
    // alone is not enough.
    list->viewport()->setAutoFillBackground(false);
    list->setSpacing(3);
    list->setFocusPolicy(Qt::NoFocus);
    return list;
}

// Like the lists, these buttons take no focus, so pressing one does not pull the keyboard away
// from the widget being typed in.
QPushButton *makeButton(QWidget *parent, const QString &name, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

// --- Header ----------------------------------------------------------------------------------------

DefaultHeader::DefaultHeader(ContentController &controller, NoteStore &store, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_store(store)
{
    setObjectName(QStringLiteral("defaultHeader"));
    setFixedHeight(38);
    m_back = makeButton(this, QStringLiteral("backButton"), QStringLiteral("Back"));
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("spaceTitle"));
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_newNote = makeButton(this, QStringLiteral("newNoteButton"), QStringLiteral("New Note"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_back);
    // Title and search field have the same stretch, but refresh() shows just one of them at a
    // time. A hidden widget takes no room in the layout, so the visible one gets all the spare
    // width.
    layout->addWidget(m_title, 1);
    layout->addWidget(m_search, 1);
    layout->addWidget(m_newNote);
    connect(m_back, &QPushButton::clicked, this, [this] { m_controller.returnToNotes(); });
    connect(m_newNote, &QPushButton::clicked, this, [this] { m_controller.newNote(false); });
    // textEdited fires for the user's typing but not for setText(), so the write in refresh()
    // cannot loop back into the controller.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_controller.edit([&](ContentState &state) { state.query = text; });
    });
    connect(&controller, &ContentController::changed, this, &DefaultHeader::refresh);
    refresh();
}

void DefaultHeader::refresh()
{
    const auto &state = m_controller.state();
    m_back->setVisible(m_store.note().has_value());
    m_search->setVisible(state.searching);
    m_title->setVisible(!state.searching);
    // setText() moves the cursor to the end, so it runs only when the text differs. Typing "x"
    // after the "a" of "abc" makes both the field and the query "axbc"; the call is skipped and
    // the cursor stays after the "x".
    if (m_search->text() != state.query)
        m_search->setText(state.query);
    // Comes after the visibility changes above, because a hidden field cannot take the focus.
    if (state.searching && !m_search->hasFocus() && isVisible())
        m_search->setFocus();
    // currentSpace() is asked for only when the library has spaces; with none, and outside the
    // overview, the title stays empty.
    QString title;
    if (m_store.isShowingSpaceOverview())
        title = m_store.spaceNavigation() == SpaceNavigation::archiveList ? QStringLiteral("Archived spaces") : QStringLiteral("Spaces");
    else if (!m_store.library().spaces.isEmpty())
        title = m_store.currentSpace().name;
    m_title->setText(title);
}

// --- Note list -------------------------------------------------------------------------------------

DefaultNoteListPage::DefaultNoteListPage(ContentController &controller, NoteStore &store, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_store(store)
{
    setObjectName(QStringLiteral("noteListPage"));
    m_list = makeList(this, QStringLiteral("noteList"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 4, 16, 4);
    layout->addWidget(m_list);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { activate(m_list->row(item)); });
    connect(&controller, &ContentController::changed, this, &DefaultNoteListPage::refresh);
    refresh();
}

// Collects the wanted rows first and touches the list only if they differ from what it shows. The
// change signal also arrives for changes that leave the rows alone, and a needless rebuild would
// lose the scroll position.
void DefaultNoteListPage::refresh()
{
    QList<QPair<QUuid, QString>> rows;
    const auto &state = m_controller.state();
    if (state.searching) {
        for (const SearchNoteResult result : m_store.searchResults(state.query, state.searchFilter))
            rows.append({result.id(), NoteTitles::title(result.note())});
    } else if (!m_store.library().spaces.isEmpty()) {
        for (const Note &note : m_store.currentSpace().notes)
            rows.append({note.id, NoteTitles::title(note)});
    }
    // The size test comes first so that item(i) exists for every index compared. Order, ids and
    // titles all count: with equal sizes, a renamed note or two swapped rows still lead to a
    // rebuild.
    bool same = rows.size() == m_list->count();
    for (int i = 0; same && i < rows.size(); ++i)
        same = m_list->item(i)->data(idRole).toUuid() == rows[i].first && m_list->item(i)->text() == rows[i].second;
    if (same)
        return;
    m_list->clear();
    for (const auto &[id, title] : rows) {
        // Passing the list to the constructor appends the item and gives the list ownership, so
        // clear() deletes it later.
        auto *item = new QListWidgetItem(title, m_list);
        item->setData(idRole, id);
    }
}

QStringList DefaultNoteListPage::titles() const
{
    QStringList result;
    for (int i = 0; i < m_list->count(); ++i)
        result.append(m_list->item(i)->text());
    return result;
}

// Opens the note of a clicked row. A row out of range, such as the -1 that row() gives for an item
// not in the list, does nothing.
void DefaultNoteListPage::activate(int row)
{
    if (row < 0 || row >= m_list->count())
        return;
    // The id is copied out of the item, so it stays valid even if selecting the note leads to
    // refresh() and the items are deleted.
    const QUuid id = m_list->item(row)->data(idRole).toUuid();
    // Swallows the activation of this one note while the controller's state names it; other rows
    // still open.
    if (m_controller.state().suppressNoteActivation == id)
        return;
    // Preparation must come before the selection: if the store refuses, the selection stays as it
    // was and no sound plays.
    if (!m_store.prepareNoteForEditing(id))
        return;
    m_store.setSelectedNote(id);
    if (const auto space = m_controller.currentSpaceID())
        m_controller.playSpaceSound(*space);
}

// --- Space overview --------------------------------------------------------------------------------

DefaultSpaceOverviewPage::DefaultSpaceOverviewPage(ContentController &controller, NoteStore &store, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_store(store)
{
    setObjectName(QStringLiteral("spaceOverviewPage"));
    m_list = makeList(this, QStringLiteral("spaceList"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 4, 16, 4);
    layout->addWidget(m_list);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        m_controller.selectSpace(item->data(idRole).toUuid());
    });
    connect(&controller, &ContentController::changed, this, &DefaultSpaceOverviewPage::refresh);
    refresh();
}

void DefaultSpaceOverviewPage::refresh()
{
    // Any navigation value other than active lists the archived spaces.
    const QList<Space> spaces =
        m_store.spaceNavigation() == SpaceNavigation::active ? m_store.activeSpaces() : m_store.archivedSpaces();
    m_list->clear();
    for (const Space &space : spaces) {
        auto *item = new QListWidgetItem(space.name, m_list);
        item->setData(idRole, space.id);
    }
}

// --- Footer ----------------------------------------------------------------------------------------

DefaultFooter::DefaultFooter(ContentController &controller, NoteStore &store, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_store(store)
{
    setObjectName(QStringLiteral("defaultFooter"));
    auto *previous = makeButton(this, QStringLiteral("previousSpace"), QStringLiteral("‹"));
    auto *next = makeButton(this, QStringLiteral("nextSpace"), QStringLiteral("›"));
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("footerSpaceName"));
    m_name->setAlignment(Qt::AlignCenter);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->addWidget(previous);
    layout->addWidget(m_name, 1);
    layout->addWidget(next);
    // The footer passes only a direction, -1 or 1; what happens at either end of the spaces is the
    // controller's decision.
    connect(previous, &QPushButton::clicked, this, [this] { m_controller.changeSpace(-1); });
    connect(next, &QPushButton::clicked, this, [this] { m_controller.changeSpace(1); });
    connect(&controller, &ContentController::changed, this, &DefaultFooter::refresh);
    refresh();
}

void DefaultFooter::refresh()
{
    m_name->setText(m_store.library().spaces.isEmpty() ? QString() : m_store.currentSpace().name);
}

// --- Toast -----------------------------------------------------------------------------------------

DefaultToast::DefaultToast(ContentController &, NoteStore &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("defaultToast"));
    m_message = new QLabel(this);
    auto *undo = makeButton(this, QStringLiteral("toastUndo"), QStringLiteral("Undo"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 6, 8, 6);
    layout->addWidget(m_message, 1);
    layout->addWidget(undo);
    connect(undo, &QPushButton::clicked, this, [this] { m_store.undoLibraryAction(); });
    // The toast depends on the store's feedback alone, which is why the constructor leaves its
    // controller parameter unnamed.
    connect(&store, &NoteStore::libraryActionFeedbackChanged, this, &DefaultToast::refresh);
    refresh();
}

// The feedback is optional: without it the message is emptied and the toast hides, and with it the
// toast appears.
void DefaultToast::refresh()
{
    const auto &feedback = m_store.libraryActionFeedback();
    m_message->setText(feedback ? feedback->message : QString());
    setVisible(feedback.has_value());
}

void DefaultToast::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased edge inside the widget: a 200 by 40 toast gets a
    // capsule from (0.5, 0.5) to (199.5, 39.5).
    GlassPainter::paint(painter, GlassPainter::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)),
                        GlassPainter::look(GlassEnvironment::current(), false), palette());
}

// --- The factory -----------------------------------------------------------------------------------

MainWindowViewFactory MainWindowViewFactory::defaults()
{
    MainWindowViewFactory factory;
    // The builders create widgets without a parent, so the caller must place them in a parent or
    // delete them. The views hold references to the controller and the store, and both must
    // outlive them.
    factory.header = [](ContentController &c, NoteStore &s) -> QWidget * { return new DefaultHeader(c, s); };
    factory.listPage = [](ContentController &c, NoteStore &s) -> QWidget * { return new DefaultNoteListPage(c, s); };
    factory.overviewPage = [](ContentController &c, NoteStore &s) -> QWidget * { return new DefaultSpaceOverviewPage(c, s); };
    factory.footer = [](ContentController &c, NoteStore &s) -> QWidget * { return new DefaultFooter(c, s); };
    factory.toast = [](ContentController &c, NoteStore &s) -> QWidget * { return new DefaultToast(c, s); };
    return factory;
}

// Fills the gaps in a partly set factory and keeps every builder already there. Given only a
// footer, the result has that footer plus the default header, pages and toast. The parameter is a
// copy, so the caller's own factory does not change.
MainWindowViewFactory MainWindowViewFactory::withDefaults(MainWindowViewFactory factory)
{
    const MainWindowViewFactory fallback = defaults();
    const auto fill = [](Builder &builder, const Builder &fallbackBuilder) {
        if (!builder)
            builder = fallbackBuilder;
    };
    fill(factory.header, fallback.header);
    fill(factory.listPage, fallback.listPage);
    fill(factory.overviewPage, fallback.overviewPage);
    fill(factory.footer, fallback.footer);
    fill(factory.toast, fallback.toast);
    // defaults() assigns nothing to this builder or the four after it, so filling them adds no
    // view from here.
    fill(factory.dialogs, fallback.dialogs);
    fill(factory.welcomeCard, fallback.welcomeCard);
    fill(factory.tourCard, fallback.tourCard);
    fill(factory.windowDragArea, fallback.windowDragArea);
    fill(factory.headerBackdrop, fallback.headerBackdrop);
    return factory;
}

}  // namespace Inkbay::MainWindow
