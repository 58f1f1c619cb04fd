/*
 * Drives the spaces widgets with hand-made mouse events and checks the outcome in the store, the
 * window state and the widgets themselves. Views builds one window with its controller, a view
 * factory and a haptics recorder, all on the same fake scheduler. Opening and closing popovers
 * goes through that scheduler, so tests call runPending() before looking at a popover. Along the
 * way render() saves light and dark pictures when a snapshot folder is set, and does nothing
 * otherwise.
 */
#include "Inkbay/MainWindow/Spaces/SpaceFooter.h"
#include "Snapshots.h"
#include "Inkbay/MainWindow/Spaces/SpaceHeader.h"
#include "Inkbay/MainWindow/Spaces/SpaceIconPicker.h"
#include "Inkbay/MainWindow/Spaces/SpaceListPicker.h"
#include "Inkbay/MainWindow/Spaces/SpaceOverview.h"
#include "Inkbay/MainWindow/Spaces/SpacesViewFactory.h"
#include "Inkbay/MainWindow/Spaces/WindowChrome.h"
#include "Inkbay/Design/Popover.h"
#include "Inkbay/Design/PopupGlassSurface.h"
#include "SpacesTestSupport.h"

#include <QApplication>
#include <QStyle>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>

using namespace SpacesTest;
using MainWindowTest::Window;

namespace {

// A mouse event with explicit local and global positions (the offscreen screen has no real pointer).
void sendMouse(QWidget *widget, QEvent::Type type, QPointF local, QPointF global, Qt::MouseButton button = Qt::LeftButton)
{
    // Qt reports the buttons still held after the event, so a release carries none. A move keeps
    // the button in this set but names no button of its own in the event below, which is how Qt
    // describes a drag.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    // The local point also serves as the scene position. The event can live on the stack because
    // sendEvent() delivers it before returning.
    QMouseEvent event(type, local, local, global, type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Press and release share one point with no move between, so no drag threshold can be crossed.
void click(QWidget *widget, QPointF local)
{
    const QPointF global = widget->mapToGlobal(local);
    sendMouse(widget, QEvent::MouseButtonPress, local, global);
    sendMouse(widget, QEvent::MouseButtonRelease, local, global);
}

QPalette darkPalette()
{
    // Roles that are not set below keep the colours of the default palette.
    QPalette p;
    p.setColor(QPalette::Window, QColor(30, 30, 32));
    p.setColor(QPalette::WindowText, QColor(236, 236, 238));
    p.setColor(QPalette::Base, QColor(40, 40, 44));
    p.setColor(QPalette::Text, QColor(236, 236, 238));
    p.setColor(QPalette::Highlight, QColor(10, 132, 255));
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 155));
    return p;
}

// Draws the view on a window-coloured background, in light and dark, when a folder is named.
void render(QWidget *view, const QString &name)
{
    const QString folder = Snapshots::folder();
    if (folder.isEmpty())
        return;
    for (bool dark : {false, true}) {
        const QPalette palette = dark ? darkPalette() : QApplication::style()->standardPalette();
        view->setPalette(palette);
        // Twice the pixels at a device pixel ratio of 2: a 400 x 38 view gives an 800 x 76 image
        // while painting still uses the view's own coordinates.
        QPixmap pixmap(view->size() * 2);
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(palette.color(QPalette::Window));
        // DrawChildren without DrawWindowBackground leaves the fill above as the backdrop instead
        // of letting the view paint its own.
        view->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
        pixmap.save(QStringLiteral("%1/%2-%3.png").arg(folder, name, dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
    // Tests go on using the view after a picture, so it must not be left with the dark palette.
    view->setPalette(QApplication::style()->standardPalette());
}

// The window's views over the shared three-space library, with popovers on the fake clock.
struct Views {
    // Members are built in this order and destroyed in reverse. The clock points at w.scheduler
    // without owning it, and the recorder and factory also reach into w, so w has to stay first.
    Window w;
    std::shared_ptr<Scheduler> clock{std::shared_ptr<Scheduler>{}, &w.scheduler};
    HapticsRecorder haptics{w.scheduler};
    SpacesViewFactory factory{*w.controller, clock};
    explicit Views(const std::function<void(Library &)> &adjust = {}) : w(adjust) {}
};

}  // namespace

// Follows one picker through browsing, choosing, searching and changing category, then opens a
// second one that starts from a symbol.
TEST(SpaceIconPickerView, SearchCategoriesAndPaintingOnlyVisibleCells)
{
    QList<std::optional<SpaceIcon>> choices;
    SpaceIconPicker picker(std::nullopt, [&choices](const std::optional<SpaceIcon> &icon) { choices.append(icon); });
    picker.show();
    EXPECT_EQ(picker.category(), SpaceIconPickerCategory::all);
    // Grabbing the viewport forces a paint, without which the painted-cell count below would have
    // nothing to report.
    picker.grid()->viewport()->grab();
    const int allCells = int(picker.grid()->gridLayout().cells.size());
    EXPECT_GT(allCells, 3000);
    EXPECT_GT(picker.grid()->lastPaintedCellCount(), 0);
    // The layout holds over 3000 cells, yet a paint may touch at most 40. This bound fails if
    // painting stops being limited to the visible part.
    EXPECT_LE(picker.grid()->lastPaintedCellCount(), 40);
    render(&picker, QStringLiteral("spaces-picker-all"));

    // A click on a cell reports its icon and nothing else changes.
    const auto &first = picker.grid()->gridLayout().cells.first();
    click(picker.grid()->viewport(), first.frame.center());
    ASSERT_EQ(choices.size(), 1);
    EXPECT_EQ(choices[0], SpaceIcon::emojiChoices().first().icon);

    picker.setQuery(QStringLiteral("star"));
    // Search results form a single section without a header, unlike the browsing layout.
    ASSERT_EQ(picker.grid()->sections().size(), 1);
    EXPECT_TRUE(picker.grid()->gridLayout().headers.isEmpty());
    render(&picker, QStringLiteral("spaces-picker-search"));
    picker.setQuery(QStringLiteral("zzzz"));
    EXPECT_EQ(picker.grid()->gridLayout().emptyTexts.size(), 1);
    render(&picker, QStringLiteral("spaces-picker-nothing"));

    // Choosing Flags in the menu while searching clears the search.
    picker.toggleCategoryMenu();
    ASSERT_TRUE(picker.categoryMenu());
    // Stays null if no entry has this text, and the assertion after the loop then ends the test
    // before the pointer is used.
    QAction *flags = nullptr;
    for (QAction *action : picker.categoryMenu()->actions())
        if (action->text() == QStringLiteral("Flags"))
            flags = action;
    ASSERT_TRUE(flags);
    flags->trigger();
    EXPECT_EQ(picker.category(), SpaceIconPickerCategory::flags);
    EXPECT_TRUE(picker.query().isEmpty());
    EXPECT_EQ(picker.grid()->sections().first().title, "Flags");

    // A picker given a symbol starts in the icons category, where the one given no icon started in
    // all. The callback is empty because nothing is chosen here.
    SpaceIconPicker symbols(SpaceIcon{SpaceIcon::Kind::symbol, QStringLiteral("star.fill")}, {});
    EXPECT_EQ(symbols.category(), SpaceIconPickerCategory::icons);
    EXPECT_EQ(symbols.grid()->sections().first().items.size(), 50);
    symbols.show();
    render(&symbols, QStringLiteral("spaces-picker-icons"));
}

TEST(SpaceIconPickerView, AChoiceInTheDialogSetsTheIconClosesThePickerAndFocusesTheName)
{
    // Declared before the dialog so that it is destroyed after it: the button keeps a clock that
    // points here without owning it.
    FakeScheduler scheduler;
    std::shared_ptr<Scheduler> clock(std::shared_ptr<Scheduler>{}, &scheduler);
    QWidget dialog;
    auto *column = new QVBoxLayout(&dialog);
    auto *name = new QLineEdit(&dialog);
    // The name field is handed over as the widget that receives the focus once an icon has been
    // chosen.
    auto *button = new SpaceIconPickerButton(name, &dialog, clock);
    column->addWidget(button);
    column->addWidget(name);
    dialog.show();
    // Focus starts on the button, so the final check proves that it moved to the name field.
    button->setFocus();

    click(button, QPointF(10, 10));
    // The popup opens through the scheduler; until the pending work runs, it is not yet open.
    scheduler.runPending();
    ASSERT_TRUE(button->popup()->isOpen());
    SpaceIconPicker *picker = button->popup()->picker();
    ASSERT_TRUE(picker);
    picker->setQuery(QStringLiteral("rocket"));
    // Taken after the query is set, because the search changes which cell comes first.
    const auto &cell = picker->grid()->gridLayout().cells.first();
    click(picker->grid()->viewport(), cell.frame.center());
    scheduler.runPending();
    EXPECT_EQ(button->icon(), (SpaceIcon{SpaceIcon::Kind::emoji, QString::fromUtf8("\U0001F680")}));
    EXPECT_FALSE(button->popup()->isOpen());
    // focusWidget() gives the child that last received focus inside the dialog, so the check does
    // not need the dialog to be the active window.
    EXPECT_EQ(dialog.focusWidget(), name);
}

TEST(SpaceListPickerView, HeightRowsAndClicks)
{
    Views v;
    // The list's real height must agree with the rule for an empty list as well as for two spaces.
    // No row is used, so the actions can be empty.
    for (int count : {0, 2}) {
        SpaceSwitcherInputs inputs = v.factory.actions().switcherInputs();
        inputs.spaces = inputs.spaces.mid(0, count);
        SpaceListPicker list(inputs, {});
        EXPECT_EQ(list.height(), int(SpaceListPickerLook::height(count)));
    }
    SpaceListPicker list(v.factory.actions().switcherInputs(), SpaceListActions::wiredTo(v.factory.actions()));
    list.show();
    render(&list, QStringLiteral("spaces-switcher"));

    // A press that moves less than 5 selects: no dimming, no haptic.
    QWidget *home = list.row(v.w.home.id);
    ASSERT_TRUE(home);
    const QPointF at(100, 24);
    sendMouse(home, QEvent::MouseButtonPress, at, home->mapToGlobal(at));
    // Four pixels stay below the drag distance, so no row may be marked as dragged and the release
    // still selects the space.
    sendMouse(home, QEvent::MouseMove, at + QPointF(0, 4), home->mapToGlobal(at + QPointF(0, 4)));
    EXPECT_FALSE(list.drag().draggedID);
    sendMouse(home, QEvent::MouseButtonRelease, at + QPointF(0, 4), home->mapToGlobal(at + QPointF(0, 4)));
    EXPECT_EQ(v.w.store->currentSpace().id, v.w.home.id);
    EXPECT_EQ(v.haptics.count(HapticPattern::alignment), 0);
}

TEST(SpaceListPickerView, DraggingARowAboveTheFirstMovesItFirst)
{
    Views v;
    // The list below is built separately from the window's own switcher. Opening the switcher sets
    // the state flag that the last expectation needs to find unchanged.
    v.factory.actions().openSwitcher();
    SpaceListPicker list(v.factory.actions().switcherInputs(), SpaceListActions::wiredTo(v.factory.actions()));
    list.show();
    QWidget *home = list.row(v.w.home.id);
    const QPointF at(100, 24);
    sendMouse(home, QEvent::MouseButtonPress, at, home->mapToGlobal(at));
    // Twenty pixels are well past the drag distance, so this move starts the drag and gives one
    // alignment haptic.
    sendMouse(home, QEvent::MouseMove, at + QPointF(0, -20), home->mapToGlobal(at + QPointF(0, -20)));
    EXPECT_EQ(list.drag().draggedID, v.w.home.id);
    EXPECT_EQ(v.haptics.count(HapticPattern::alignment), 1);
    // In the second row y = 24 - 60 = -36, which with rows 48 high is 12 in the first row, above
    // its middle at 24.
    const QPointF end = at + QPointF(0, -60);  // above the middle of the first row
    sendMouse(home, QEvent::MouseButtonRelease, end, home->mapToGlobal(end));
    EXPECT_FALSE(list.drag().draggedID);
    EXPECT_EQ(v.w.store->activeSpaces().first().id, v.w.home.id);
    // The drop that changes the order has its own haptic, separate from the one at the start of
    // the drag.
    EXPECT_EQ(v.haptics.count(HapticPattern::generic), 1);
    EXPECT_TRUE(v.w.state().showingSpacePicker);  // a reorder leaves the switcher open
}

TEST(SpaceHeaderView, ElementsTitleClicksAndTheSwitcher)
{
    Views v;
    QWidget window;
    window.resize(420, 60);
    // The header becomes a child of the window, and dragging its title moves that window.
    auto *header = v.factory.spaceHeader(nullptr, &window);
    header->setGeometry(10, 10, 400, 38);
    window.show();
    EXPECT_TRUE(header->iconButton()->isVisible());
    EXPECT_TRUE(header->title()->isVisible());
    EXPECT_FALSE(header->archiveBackButton()->isVisible());
    EXPECT_EQ(header->title()->title(), "Work");
    render(&window, QStringLiteral("spaces-header"));

    DraggableSpaceTitle *title = header->title();
    const QPointF centre = title->labelFrame().center();
    struct Case {
        const char *what;
        QPointF press;
        QPointF moved;
        bool opens;
        bool windowMoves;
    };
    // The same 3 px limit decides both outcomes: below it the switcher opens and the window stays,
    // from it on the window moves and the switcher stays shut. A still press too far above the
    // label does neither.
    const QList<Case> cases = {
        {"a still click", centre, {0, 0}, true, false},
        {"moved 2", centre, {2, 0}, true, false},
        {"moved 3", centre, {3, 0}, false, true},
        {"7 above the label", QPointF(centre.x(), title->labelFrame().top() - 7), {0, 0}, false, false},
    };
    for (const Case &c : cases) {
        // Each case starts with the switcher closed, otherwise one opened by the case before would
        // pass for this one's result.
        v.factory.actions().closeSwitcher();
        // Read again for every case, since a drag leaves the window in a new place.
        const QPoint before = window.pos();
        // The global point is fixed before any move. Mapping it again after the window has shifted
        // would add the window's own movement to the pointer's.
        const QPointF global = title->mapToGlobal(c.press);
        sendMouse(title, QEvent::MouseButtonPress, c.press, global);
        sendMouse(title, QEvent::MouseMove, c.press + c.moved, global + c.moved);
        sendMouse(title, QEvent::MouseButtonRelease, c.press + c.moved, global + c.moved);
        EXPECT_EQ(v.w.state().showingSpacePicker, c.opens) << c.what;
        EXPECT_EQ(window.pos() != before, c.windowMoves) << c.what;
    }

    // The switcher opens under the title with the window's spaces.
    v.factory.actions().openSwitcher();
    v.w.scheduler.runPending();
    // The cast gives null if the popover holds another kind of content, which the assertion below
    // catches.
    auto *shown = qobject_cast<SpaceListPicker *>(header->switcher()->popover()->surface().content());
    ASSERT_TRUE(shown);
    // The archived space is not offered, which leaves the two active ones.
    EXPECT_EQ(shown->inputs().spaces.size(), 2);
    // Choosing a space closes it.
    click(shown->row(v.w.home.id), QPointF(50, 24));
    v.w.scheduler.runPending();
    EXPECT_FALSE(v.w.state().showingSpacePicker);
    EXPECT_FALSE(header->switcher()->popover()->isPresented());

    // With a note open: back to notes and the drag stretch only.
    v.w.open(v.w.noteID(v.w.home, 0));
    // The header is brought up to date explicitly after the note opens, before its elements are
    // checked.
    header->refresh();
    EXPECT_TRUE(header->backToNotesButton()->isVisible());
    EXPECT_FALSE(header->title()->isVisible());
    EXPECT_EQ(header->dragArea()->toolTip(), "Drag to move window");
}

// Both grab areas must move the window by exactly the pointer's travel, and dragging the title
// must not count as a click.
TEST(SpaceHeaderView, WithNoWindowManagerTakingTheMoveThePanelFollowsThePointer)
{
    Views v;
    QWidget window;
    window.resize(420, 60);
    auto *header = v.factory.spaceHeader(nullptr, &window);
    header->setGeometry(10, 10, 400, 38);
    window.move(100, 100);
    window.show();
    const struct {
        const char *what;
        QWidget *grabbed;
        QPointF at;
    } cases[] = {
        {"the title", header->title(), header->title()->labelFrame().center()},
        {"the empty strip", header->dragArea(), QRectF(header->dragArea()->rect()).center()},
    };
    for (const auto &c : cases) {
        const QPoint before = window.pos();
        // Pointer positions in the moves are offsets from this press point, not from each other.
        // The window must therefore end at (-30, 75) from where it began, not at the sum of the
        // steps, (15, 57).
        const QPointF global = c.grabbed->mapToGlobal(c.at);
        sendMouse(c.grabbed, QEvent::MouseButtonPress, c.at, global);
        // The local position stays put as the window moves along under the pointer.
        for (const QPointF &step : {QPointF(1, 0), QPointF(4, 2), QPointF(40, -20), QPointF(-30, 75)})
            sendMouse(c.grabbed, QEvent::MouseMove, c.at, global + step);
        sendMouse(c.grabbed, QEvent::MouseButtonRelease, c.at, global + QPointF(-30, 75));
        EXPECT_EQ(window.pos(), before + QPoint(-30, 75)) << c.what;
        EXPECT_FALSE(v.w.state().showingSpacePicker) << c.what;
    }
}

TEST(SpaceHeaderView, TheIconButtonOpensThePickerForItsSpace)
{
    Views v;
    QWidget window;
    auto *header = v.factory.spaceHeader(nullptr, &window);
    header->setGeometry(0, 0, 400, 38);
    window.resize(400, 38);
    window.show();
    // The click sets the state flag, and the picker itself appears once the scheduler has run.
    click(header->iconButton(), QPointF(14, 19));
    v.w.scheduler.runPending();
    EXPECT_TRUE(v.w.state().showingIconPicker);
    SpaceIconPicker *picker = header->iconPicker()->picker();
    ASSERT_TRUE(picker);
    picker->setQuery(QStringLiteral("star.fill"));
    click(picker->grid()->viewport(), picker->grid()->gridLayout().cells.first().frame.center());
    v.w.scheduler.runPending();
    EXPECT_FALSE(v.w.state().showingIconPicker);
    // The choice must reach the current space in the store, not just the button that shows it.
    EXPECT_EQ(v.w.store->currentSpace().icon, (SpaceIcon{SpaceIcon::Kind::symbol, QStringLiteral("star.fill")}));
    EXPECT_FALSE(header->iconPicker()->isOpen());
    render(&window, QStringLiteral("spaces-header-icon"));
}

TEST(SpaceOverviewView, ArchiveRowsAndEmptyStates)
{
    Views v;
    // The state is switched to the archive list before the page is made, so the page has to pick
    // it up on creation.
    v.w.controller->showSpaceOverview(true);
    // Made without a parent, so this test deletes it below, while the window and factory it works
    // with still exist.
    SpaceOverviewPage *page = v.factory.spaceOverviewPage();
    page->resize(360, 300);
    page->show();
    EXPECT_TRUE(page->showsArchiveList());
    QWidget *row = page->row(v.w.old.id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->accessibleName(), "Old, 1 notes");
    EXPECT_EQ(row->accessibleDescription(), "Open this archived space");
    render(page, QStringLiteral("spaces-overview-archive"));
    // The overview header is a separate widget that reads the same window state, so it shows the
    // archive's title and back button without being told.
    QWidget header;
    auto *overviewHeader = v.factory.spaceOverviewHeader(nullptr, &header);
    overviewHeader->setGeometry(0, 0, 360, 38);
    header.resize(360, 38);
    header.show();
    EXPECT_TRUE(overviewHeader->backButton()->isVisible());
    EXPECT_EQ(overviewHeader->titleButton()->accessibleName(), "Archived spaces");
    render(&header, QStringLiteral("spaces-overview-header"));

    click(row, QPointF(40, 20));
    // Opening an archived space makes it the current one, and a direction of 1 is recorded with
    // the change.
    EXPECT_EQ(v.w.store->currentSpace().id, v.w.old.id);
    EXPECT_EQ(v.w.state().direction, 1);
    delete page;

    // Every space archived, the active list shown: the active empty state with its two buttons.
    Views empty([](Library &library) {
        for (Space &space : library.spaces)
            space.isArchived = true;
    });
    // With every space archived the active list has no rows, which is what brings up the empty
    // state.
    empty.w.controller->showSpaceOverview(false);
    SpaceOverviewPage emptyPage(empty.factory.actions());
    emptyPage.resize(360, 300);
    emptyPage.show();
    EXPECT_FALSE(emptyPage.showsArchiveList());
    // Found by object name, so the name set on the button is part of what this test relies on.
    EXPECT_TRUE(emptyPage.findChild<QWidget *>(QStringLiteral("emptyNewSpace")));
    render(&emptyPage, QStringLiteral("spaces-overview-empty"));
}

// The dots stand for spaces while browsing and for the notes of the current space while a note is
// open. In the first mode a click switches, in the second it changes nothing.
TEST(SpaceFooterView, DotsSwitchSpacesAndNoteModeOnlyDisplays)
{
    Views v;
    SpaceFooter *footer = v.factory.spaceFooter();
    footer->resize(360, 80);
    footer->show();
    EXPECT_FALSE(footer->suggestion()->isVisible());
    PaginationDots *dots = footer->dots();
    const auto frames = dots->cellFrames();
    // One dot for each active space; the archived one has none.
    ASSERT_EQ(frames.size(), 2);
    render(footer, QStringLiteral("spaces-footer"));
    click(dots, frames.value(v.w.home.id).center());
    EXPECT_EQ(v.w.store->currentSpace().id, v.w.home.id);

    v.w.controller->changeSpace(1);  // past the last: the suggestion card
    EXPECT_TRUE(footer->suggestion()->isVisible());
    // Its Create button is measured when the card first shows: its title and 12 points on each side.
    QWidget *create = footer->suggestion()->findChild<QWidget *>(QStringLiteral("suggestionCreate"));
    ASSERT_TRUE(create);
    // Lets pending layout work finish, so that the button has its final size before it is
    // measured.
    QApplication::processEvents();
    const double title = QFontMetricsF(create->font()).horizontalAdvance(QStringLiteral("Create"));
    // The text width is rounded up to a whole pixel before the padding is added: a width of 37.2
    // would give 38 + 24 = 62.
    EXPECT_EQ(create->size(), QSize(int(std::ceil(title)) + 24, 24));
    render(footer, QStringLiteral("spaces-footer-suggestion"));

    v.w.open(v.w.noteID(v.w.home, 0));
    footer->refresh();
    EXPECT_EQ(dots->accessibleName(), "Notes in Home");
    // Read again because the cells now belong to notes; the frames taken earlier were keyed by
    // space.
    const auto noteFrames = dots->cellFrames();
    ASSERT_EQ(noteFrames.size(), 1);
    click(dots, noteFrames.begin().value().center());
    // The note that was open is still selected after the click on its dot.
    EXPECT_EQ(v.w.store->selectedNote(), v.w.noteID(v.w.home, 0));
}
