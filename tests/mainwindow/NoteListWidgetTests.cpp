// The note list's widgets offscreen: cards as accessible buttons, clicks at card frames, the search
// field's Escape, caret and focus, the header's rows, and pictures of the list for review.
#include "MainWindowTestSupport.h"
#include "Snapshots.h"

#include "Inkbay/Library/NoteTitles.h"
#include "Inkbay/MainWindow/List/HeaderBar.h"
#include "Inkbay/MainWindow/List/NoteListContent.h"
#include "Inkbay/MainWindow/List/NoteListPage.h"
#include "Inkbay/MainWindow/List/NoteListView.h"
#include "Inkbay/MainWindow/Views/ContentView.h"
#include "Inkbay/MainWindow/List/SearchInputField.h"
#include "Inkbay/RichText/Rtfd.h"
#include "TableRows.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace MainWindowTest;

namespace {

// Starts from the default palette and replaces only the roles set below, so a role left out keeps
// its default colour in both the light and the dark variant.
QPalette listPalette(bool dark)
{
    QPalette p;
    const QColor window = dark ? QColor(0x1f, 0x20, 0x24) : QColor(0xf3, 0xf3, 0xf5);
    const QColor text = dark ? QColor(0xf2, 0xf2, 0xf4) : QColor(0x1c, 0x1c, 0x1e);
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        p.setColor(role, window);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(role, text);
    QColor placeholder = text;
    // The placeholder is the text colour at 45 per cent opacity, so it follows the light or dark
    // choice without a colour of its own.
    placeholder.setAlphaF(0.45f);
    p.setColor(QPalette::PlaceholderText, placeholder);
    p.setColor(QPalette::Highlight, dark ? QColor(0x5b, 0x9b, 0xff) : QColor(0x2f, 0x6f, 0xed));
    return p;
}

// Draws a two-tone picture, the given colour above and a darker shade of it from row 45 down, and
// returns it encoded in memory; no file is touched.
QByteArray png(const QColor &colour)
{
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 45, 120, 45), colour.darker(160));
    // Painting ends before the image is encoded, so the save reads finished pixels and no painter
    // is still open on the image.
    painter.end();
    QByteArray bytes;
    // The buffer writes straight into bytes and is declared after it, so it goes first when the
    // function ends.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A note with rich text: its text, then links and images.
Note richNote(StoreTest::StoreFixture &f, const QString &text, const QStringList &links = {}, const QList<QColor> &images = {})
{
    RichText::AttributedString rich(text);
    for (const QString &link : links) {
        rich.append(QStringLiteral("\n"), {});
        // The position is read after the newline and before the link is appended, so the range
        // covers the link alone. After the 12 characters of "Reading list" the newline makes 13,
        // and the first link of 25 characters takes 13 to 37; the second starts at 39.
        const qsizetype at = rich.length();
        rich.append(link, {});
        rich.setLink({at, link.size()}, link);
    }
    int n = 0;
    for (const QColor &colour : images) {
        rich.append(QStringLiteral("\n"), {});
        RichText::Attachment attachment;
        // The counter goes up before it is used, so the names run from image1.png and no two
        // attachments of one note share a name.
        attachment.fileName = QStringLiteral("image%1.png").arg(++n);
        attachment.contents = png(colour);
        rich.append(RichText::AttributedString::fromAttachment(attachment));
    }
    // The plain text is taken from the finished rich string, not from the text argument, so both
    // forms of the note hold the same characters, appended links included.
    Note note = f.note(rich.string());
    note.richText = RichText::writeRtfd(rich);
    return note;
}

// A host like the window's: the header above the list on the window colour.
struct Host {
    // Held by value, the widget owns the header and the list as its Qt children; both pointers
    // below are valid only as long as the host lives.
    QWidget widget;
    HeaderBar *header;
    NoteListView *list;
    Host(ContentController &controller, bool dark)
    {
        widget.setPalette(listPalette(dark));
        widget.setAutoFillBackground(true);
        widget.resize(380, 600);
        auto *column = new QVBoxLayout(&widget);
        // There is no margin at the bottom, so the list runs down to the edge of the window.
        column->setContentsMargins(12, 10, 12, 0);
        column->setSpacing(8);
        header = new HeaderBar(controller, &widget);
        column->addWidget(header);
        list = new NoteListView(controller, &widget);
        // The stretch of 1 gives the list all the height the header leaves.
        column->addWidget(list, 1);
        auto *strip = list;
        // These undo the column's side margins of 12: a list 356 wide in a host of 380 gets a
        // contents rectangle of 380 again.
        strip->setContentsMargins(-12, 0, -12, 0);
    }
    void save(const QString &name)
    {
        Snapshots::save(widget.grab().toImage(), name);
    }
};

// The largest difference of one colour channel between two pictures of the same size.
int largestDifference(const QImage &a, const QImage &b)
{
    // Pictures of different sizes start at 255, the most a channel can differ, so they fail any
    // smaller limit whatever their shared pixels look like.
    int largest = a.size() == b.size() ? 0 : 255;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // Alpha counts as a channel too, so two pixels of the same colour but different
            // opacity are not taken as equal.
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                                std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

// Focus and window shortcuts work only in an active window, so tests that type call this first.
// The assertion returns from this helper alone: on failure the test is marked failed, but the
// caller carries on.
void showActive(QWidget &widget)
{
    widget.show();
    QApplication::setActiveWindow(&widget);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
}

}  // namespace

// Reads the list the way a screen reader does, through the interface Qt hands out for the view,
// and checks that the children follow the controller's selection and the store's notes without the
// view being shown.
TEST(NoteListViewTest, CardsAreAccessibleButtonsNamedAfterTheirContent)
{
    // The change is made to the library before the window's store opens on it. A second line in
    // the note shows that the spoken name joins lines with a comma.
    Window w([](Library &library) { library.spaces[0].notes[1].text = QStringLiteral("beta\nsecond line"); });
    NoteListView view(*w.controller);
    view.resize(360, 400);
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&view);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->childCount(), 3);
    EXPECT_EQ(list->child(0)->role(), QAccessible::Button);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("alpha"));
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), QStringLiteral("beta, second line"));
    // Only the state is edited here; the child is asked again afterwards and its name has to tell
    // the new selection.
    w.controller->edit([&](ContentState &s) { s.selectedNotes.insert(w.noteID(w.work, 2)); });
    EXPECT_EQ(list->child(2)->text(QAccessible::Name), QStringLiteral("gamma, selected"));
    // Index and child must agree in both directions, since assistive tools walk from a child back
    // to its place.
    for (int i = 0; i < list->childCount(); ++i)
        EXPECT_EQ(list->indexOfChild(list->child(i)), i);
    // A card that leaves the list is no longer a valid child; the others move up.
    QAccessibleInterface *beta = list->child(1);
    // The interface for beta was fetched before the deletion and is kept across it: it must still
    // be callable, report itself invalid and have no index, rather than answer for the card that
    // took its place.
    w.store->deleteNote(w.noteID(w.work, 1));
    EXPECT_FALSE(beta->isValid());
    EXPECT_EQ(list->indexOfChild(beta), -1);
    ASSERT_EQ(list->childCount(), 2);
    EXPECT_EQ(list->indexOfChild(list->child(1)), 1);
    // Gamma moved from index 2 to 1 and is still selected, so the selection belongs to the note's
    // id and not to its place in the list.
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), QStringLiteral("gamma, selected"));
}

// Clicks go to the viewport at points taken from the card frames, so a wrong frame or a wrong hit
// test shows up as a wrong selection.
TEST(NoteListViewTest, ClicksAtCardFrames)
{
    Window w;
    NoteListView view(*w.controller);
    view.resize(360, 400);
    view.show();
    // The frame is looked up on each call and is in viewport coordinates, the ones the mouse
    // events need, so the point stays right if the layout moves between clicks.
    const auto centre = [&](int i) { return view.viewportFrame(spaceCardIdentity(w.noteID(w.work, i))).center().toPoint(); };
    // With Shift held the click selects the card and must not open the note, which the two checks
    // below tell apart.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(1));
    EXPECT_EQ(w.state().selectedNotes, QSet<QUuid>{w.noteID(w.work, 1)});
    EXPECT_FALSE(w.store->selectedNote());
    // Between two cards is the background: the selection goes.
    const QPoint gap(centre(1).x(), int(view.viewportFrame(spaceCardIdentity(w.noteID(w.work, 1))).bottom()) + 4);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, gap);
    EXPECT_TRUE(w.state().selectedNotes.isEmpty());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(0));
    // A plain click on a card while another is selected does two things: it drops the selection
    // and opens the note clicked.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, centre(2));
    EXPECT_TRUE(w.state().selectedNotes.isEmpty());
    EXPECT_EQ(w.store->selectedNote(), w.noteID(w.work, 2));
}

// A left click with Control held is a secondary click: the card's actions, and the note stays shut.
TEST(NoteListViewTest, AControlClickOpensTheCardsActions)
{
    Window w;
    NoteListView view(*w.controller);
    view.resize(360, 400);
    view.show();
    const QPoint centre = view.viewportFrame(spaceCardIdentity(w.noteID(w.work, 1))).center().toPoint();
    // Qt's test click sends the left button with the modifier set, so the view itself has to tell
    // this from an ordinary click that opens the note.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, centre);
    EXPECT_EQ(w.state().contextualNoteID, w.noteID(w.work, 1));
    EXPECT_FALSE(w.store->selectedNote());
}

// Shows the empty state for a space with no notes and creates a note through its button, which is
// found by its rectangle and clicked through the viewport.
TEST(NoteListViewTest, EmptySpaceCreatesANoteAndWaitsForTheEntrance)
{
    Window w([](Library &library) { library.spaces[1].notes.clear(); });
    // The empty space is chosen before the view is built, so the view has no cards from its very
    // first layout.
    w.controller->selectSpace(w.home.id);
    NoteListView view(*w.controller);
    view.resize(360, 400);
    view.show();
    EXPECT_TRUE(view.showsEmptyState());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.emptySpaceButtonRect().center().toPoint());
    // The new note is a draft of the store at this point.
    EXPECT_TRUE(w.store->draftNote());
}

// Compares pictures of the place where the card stood before, during and after its fade. The fake
// scheduler holds the clock, so each picture is taken at an exact moment of the animation.
TEST(NoteListViewTest, ADeletedCardFadesOutWhereItWasDrawn)
{
    // Each row builds its own window and view, so the deletion in the first leaves nothing behind
    // for the second.
    forEachRow({false, true}, [&](const bool reduceMotion) {
        SCOPED_TRACE(reduceMotion ? "Reduce Motion" : "motion");
        Window w;
        w.controller->setReduceMotion(reduceMotion);
        NoteListView view(*w.controller);
        view.setPalette(listPalette(false));
        view.resize(360, 400);
        view.show();
        const auto picture = [&] {
            QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
            // A new QImage holds undefined pixels, and pictures are compared exactly below, so the
            // image is filled before the view draws on it.
            image.fill(Qt::white);
            QPainter painter(&image);
            view.render(painter);
            return image;
        };
        const QImage before = picture();
        const QString beta = spaceCardIdentity(w.noteID(w.work, 1));
        // The frame is taken before the deletion, while the card is still in the layout. Rounding
        // outwards keeps the card's edge pixels inside the compared area.
        const QRect frame = view.viewportFrame(beta).toAlignedRect();
        {
            // The deletion runs inside the scope that carries the animation, and the inner block
            // ends the scope before anything is checked.
            ContentController::ChangeScope scope(*w.controller, w.controller->standardAnimation());
            w.store->deleteNote(w.noteID(w.work, 1));
        }
        // The list's titles drop beta at once in both rows; a card that is fading is kept apart,
        // among the departing items.
        ASSERT_EQ(view.titles(), (QStringList{QStringLiteral("alpha"), QStringLiteral("gamma")}));
        if (reduceMotion) {
            // Changes are not animated under Reduce Motion: the card is gone at once.
            EXPECT_TRUE(view.departingItems().isEmpty());
            EXPECT_NE(picture().copy(frame), before.copy(frame));
            return;
        }
        EXPECT_EQ(view.departingItems(), QStringList{beta});
        // At first the card is drawn as it was (and gamma has not yet slid up).
        EXPECT_EQ(picture().copy(frame), before.copy(frame));
        // After 90 ms the fade is under way: the picture must differ from the first here and from
        // the last further down, which rules out a card that jumps straight to either end.
        w.scheduler.advance(90);
        const QImage mid = picture().copy(frame);
        EXPECT_NE(mid, before.copy(frame));
        // Two seconds take the clock past the end of the animation, so no departing item may be
        // left.
        w.scheduler.advance(2000);
        EXPECT_TRUE(view.departingItems().isEmpty());
        const QImage after = picture().copy(frame);
        EXPECT_NE(mid, after);
        // Nothing of it is left: the list looks like a fresh one over the same notes.
        NoteListView fresh(*w.controller);
        fresh.setPalette(listPalette(false));
        fresh.resize(360, 400);
        fresh.show();
        QImage expected(fresh.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::white);
        QPainter painter(&expected);
        fresh.render(painter);
        // (The slide of gamma leaves sub-pixel differences.)
        EXPECT_LE(largestDifference(after, expected.copy(frame)), 8);
    });
}

// Follows one Escape from the window to the search field and on to the controller. Focus and
// closing both wait for the scheduler, so runPending stands between each action and its result.
TEST(SearchFieldTest, EscapeClosesAndEmptiesTheSearchInOneStepWithoutReachingTheWindow)
{
    Window w;
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *header = new HeaderBar(*w.controller, &window);
    column->addWidget(header);
    int windowEscapes = 0;
    // This rival for the key counts how often Escape gets past the field; Qt gives a window
    // shortcut the key unless the focused widget claims it first.
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++windowEscapes; });
    showActive(window);
    w.controller->showSearch();
    ASSERT_TRUE(header->searchRow());
    SearchInputField *field = header->searchRow()->input();
    EXPECT_FALSE(field->hasFocus());
    // Before this call the field exists without focus; keys typed earlier would not reach it as a
    // user's would.
    w.scheduler.runPending();
    EXPECT_TRUE(field->hasFocus()) << "the field takes the focus on the next turn";

    QTest::keyClicks(field, QStringLiteral("hello"));
    EXPECT_EQ(w.state().query, QStringLiteral("hello"));
    // The caret goes inside the text on purpose. Setting a line edit's text moves its caret to the
    // end, so writing the query back after each key would leave it at 6 here instead of 3.
    field->setCursorPosition(2);
    QTest::keyClicks(field, QStringLiteral("X"));
    EXPECT_EQ(w.state().query, QStringLiteral("heXllo"));
    EXPECT_EQ(field->cursorPosition(), 3) << "typing keeps the caret";

    // The key goes to the window and not to the field, so it passes Qt's shortcut handling on its
    // way, where the shortcut above could take it.
    QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(w.state().searching) << "the close runs on the next turn";
    w.scheduler.runPending();
    EXPECT_FALSE(w.state().searching);
    EXPECT_TRUE(w.state().query.isEmpty());
    EXPECT_EQ(windowEscapes, 0);
    EXPECT_EQ(header->variant(), HeaderVariant::space);
    // The search row is gone from the header after closing, so the field pointer must not be used
    // from here on; the chip row stays and is merely hidden.
    EXPECT_FALSE(header->searchRow());
    EXPECT_TRUE(header->chipRow()->isHidden());
}

// Drives the field without a header or controller: a hidden field must give up the focus it was
// waiting for, Return must not close, and Escape must close on the scheduler's next turn.
TEST(SearchFieldTest, NoFocusAfterRemovalAndReturnIsNotIntercepted)
{
    FakeScheduler scheduler;
    QWidget window;
    auto *other = new QLineEdit(&window);
    showActive(window);
    other->setFocus();
    // A child added to a window already on screen stays hidden until it is shown, so the focus
    // request comes with the show call below.
    auto *field = new SearchInputField(scheduler, &window);
    int closes = 0;
    field->setOnClose([&] { ++closes; });
    field->show();
    EXPECT_TRUE(field->hasPendingFocus());
    // Hiding before the scheduler runs withdraws the request; otherwise the field would pull the
    // focus away from the other one although nobody can see it.
    field->hide();
    EXPECT_FALSE(field->hasPendingFocus());
    scheduler.runPending();
    EXPECT_FALSE(field->hasFocus());
    EXPECT_TRUE(other->hasFocus());

    field->show();
    scheduler.runPending();
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Escape);
    // Neither key has called back yet. The count of 1 after the next turn belongs to Escape, so
    // Return added nothing.
    EXPECT_EQ(closes, 0);
    scheduler.runPending();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Find what you're looking for"));
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Search all spaces"));
    delete field;
    // The scheduler runs once more after the deletion: work the field had left queued would now
    // run on an object that no longer exists.
    scheduler.runPending();
}

// The chips' titles are measured in a font the panel shows nowhere else: a window that never searches
// makes none of them.
TEST(HeaderBarTest, ChipsAreMadeWhenTheSearchFirstOpens)
{
    Window w;
    HeaderBar header(*w.controller);
    EXPECT_TRUE(header.chips().isEmpty());
    EXPECT_TRUE(header.chipRow()->isHidden());
    w.controller->showSearch();
    ASSERT_EQ(header.chips().size(), 4);
    EXPECT_FALSE(header.chipRow()->isHidden());
    // A chip wider than its two paddings has had its title measured, which shows that the chips
    // are laid out as soon as they are made.
    for (FilterChip *chip : header.chips())
        EXPECT_GT(chip->width(), 2 * chip->look().horizontalPadding) << chip->look().title.toStdString();
    const QList<FilterChip *> made = header.chips();
    w.controller->closeSearch();
    EXPECT_TRUE(header.chipRow()->isHidden());
    w.controller->showSearch();
    // The lists hold pointers, so equality means the very same chips came back, not new ones that
    // look alike.
    EXPECT_EQ(header.chips(), made) << "made once";
}

// Puts the header into the overview and then into search, and checks through the chips that a
// filter lasts for one search only.
TEST(HeaderBarTest, SearchBeatsTheOverviewAndChipsStartOnAll)
{
    Window w;
    HeaderBar header(*w.controller);
    w.store->showArchivedSpaces();
    EXPECT_EQ(header.variant(), HeaderVariant::spaceOverview);
    w.controller->showSearch();
    EXPECT_EQ(header.variant(), HeaderVariant::search);
    ASSERT_EQ(header.chips().size(), 4);
    header.chips()[1]->click();
    EXPECT_EQ(w.state().searchFilter, SearchFilter::tasks);
    EXPECT_TRUE(header.chips()[1]->isChecked());
    // The count is taken after the first click, so any animation the repeated click starts would
    // show as a difference.
    const int changes = int(w.animations.size());
    header.chips()[1]->click();
    EXPECT_EQ(w.animations.size(), changes) << "the selected chip changes nothing";
    // The tasks filter was chosen before closing; reopening has to show the first chip checked
    // again.
    w.controller->closeSearch();
    w.controller->showSearch();
    EXPECT_TRUE(header.chips()[0]->isChecked());
    EXPECT_EQ(header.chips()[1]->accessibleName(), QStringLiteral("Show tasks notes"));
}

// Pictures for review: light and dark, three zooms, search with chips, previews and both empty states.
TEST(NoteListPictures, RendersTheListInItsStates)
{
    StoreTest::StoreFixture f;
    QUuid tripID, ideasID;
    Space work = f.space(QStringLiteral("Work"));
    work.notes = {
        f.note(QStringLiteral("Quarterly planning\nBudget review with the finance team on Thursday")),
        richNote(f, QStringLiteral("Groceries\n☐ Buy milk\n☑ Eggs\n☐ Bread\n☐ Coffee")),
        richNote(f, QStringLiteral("Reading list"), {QStringLiteral("https://example.org/essay"), QStringLiteral("https://example.com/book")}),
        richNote(f, QStringLiteral("Holiday photos\nBeach and mountains"), {}, {Qt::darkCyan, Qt::darkYellow, Qt::darkMagenta, Qt::darkGreen, Qt::darkRed}),
        richNote(f, QStringLiteral("Whiteboard"), {}, {QColor(200, 120, 40)}),
        f.note(QStringLiteral("Call the plumber")),
        f.note(QStringLiteral("Flight times\nDeparture 7:40, milk run via Oslo")),
        f.note(QStringLiteral("Packing list\nPassport, chargers, milk powder for the baby")),
        f.note(QStringLiteral("Old idea")),
    };
    NoteGroup trip{QUuid::createUuid(), QStringLiteral("Trip to Norway"), {work.notes[6].id, work.notes[7].id}, false};
    NoteGroup ideas{QUuid::createUuid(), QStringLiteral("Ideas"), {work.notes[8].id}, true};
    // The ids are kept apart from the groups because a later picture marks these groups in the
    // state by id.
    tripID = trip.id;
    ideasID = ideas.id;
    work.groups = {trip, ideas};
    // With Groceries, Flight times and Packing list this makes four notes that contain "milk",
    // spread over two spaces, for the search picture below.
    Space home = f.space(QStringLiteral("Home"), {f.note(QStringLiteral("Milk the cows\nEvery morning at six, then breakfast"))});
    Space empty = f.space(QStringLiteral("Empty"));
    std::unique_ptr<NoteStore> store = f.open(f.library({work, home, empty}));
    FakeScheduler scheduler;
    ContentController controller(*store, scheduler);

    // Each picture gets a new host over the same controller and store. Zoom, selection, query and
    // pull therefore carry over from one picture to the next and have to be reset by hand.
    const auto shoot = [&](const QString &name, bool dark, bool toEnd = false) {
        Host host(controller, dark);
        host.widget.show();
        // Three seconds on the fake clock let animations settle, and the scroll range is read only
        // after that.
        scheduler.advance(3000);
        if (toEnd)
            host.list->verticalScrollBar()->setValue(host.list->verticalScrollBar()->maximum());
        host.save(name);
        // The test checks no more than that a picture came out; how it looks is for the person
        // reviewing it.
        EXPECT_FALSE(host.widget.grab().isNull());
    };
    shoot(QStringLiteral("list-light-100"), false);
    shoot(QStringLiteral("list-dark-100"), true);
    store->setNoteListZoom(150);
    shoot(QStringLiteral("list-dark-150"), true);
    store->setNoteListZoom(80);
    shoot(QStringLiteral("list-light-80"), false);
    // The zoom lives in the store, so it goes back to 100 or all later pictures would stay at 80.
    store->setNoteListZoom(100);
    // The drag is set directly in the state, without mouse events, so the picture shows one fixed
    // moment of it.
    controller.edit([&](ContentState &s) {
        s.noteDropGroupID = tripID;
        s.draggedGroup = ideasID;
    });
    shoot(QStringLiteral("list-dark-group-drop"), true, true);
    controller.edit([&](ContentState &s) {
        s.noteDropGroupID.reset();
        s.draggedGroup.reset();
    });
    controller.edit([&](ContentState &s) {
        s.selectedNotes = {work.notes[0].id, work.notes[5].id};
        s.pullDistance = 82;
    });
    shoot(QStringLiteral("list-light-selected-pull"), false);
    controller.edit([&](ContentState &s) {
        s.selectedNotes.clear();
        s.pullDistance = 0;
    });
    controller.showSearch();
    controller.edit([](ContentState &s) { s.query = QStringLiteral("milk"); });
    shoot(QStringLiteral("search-dark-milk"), true);
    // The query is emptied in the same edit that sets the filter; otherwise "milk" would go on
    // narrowing the tasks.
    controller.edit([](ContentState &s) {
        s.query.clear();
        s.searchFilter = SearchFilter::tasks;
    });
    shoot(QStringLiteral("search-light-tasks"), false);
    controller.edit([](ContentState &s) { s.searchFilter = SearchFilter::links; });
    shoot(QStringLiteral("search-dark-links"), true);
    // The links filter is still set here, and no note contains these words, so the search shows
    // its empty state.
    controller.edit([](ContentState &s) { s.query = QStringLiteral("nothing like this"); });
    shoot(QStringLiteral("search-dark-empty"), true);
    controller.closeSearch();
    controller.selectSpace(empty.id);
    controller.edit([](ContentState &s) { s.pullDistance = 90; });
    shoot(QStringLiteral("empty-light-pull"), false);
}

// A space of 20,000 notes: the list builds the cards in view and a small margin, no more, and scrolling,
// clicks and the frames the drag reads all follow the cards as they are built.
TEST(NoteListViewTest, ALongListBuildsOnlyTheCardsItShows)
{
    Window w([](Library &library) {
        QList<Note> &notes = library.spaces[0].notes;
        notes.clear();
        for (int i = 0; i < 20000; ++i) {
            Note note = Note::make(QUuid::createUuid(), Timestamp{double(i)});
            // Every third note has one line and the others two, so card heights differ and a
            // card's place cannot be had by multiplying its index.
            note.text = i % 3 == 0 ? QStringLiteral("Note %1").arg(i) : QStringLiteral("Note %1\nwith a second line").arg(i);
            notes.append(note);
        }
    });
    NoteListView view(*w.controller);
    view.resize(360, 600);
    view.show();
    const QList<Note> &notes = w.store->currentSpace().notes;
    // 600 points of 42 to 60 point cards, and half a view above and below.
    EXPECT_LE(view.layout().builtCards(), 40);
    // Cards of at most 60 points need ten to fill the 600 points of the view, so fewer would leave
    // a gap on screen.
    EXPECT_GE(view.layout().builtCards(), 10);
    EXPECT_LE(w.state().noteRowFrames.size(), 40) << "the drag reads the built cards";
    EXPECT_TRUE(w.state().noteRowFrames.contains(notes[0].id));

    QScrollBar *bar = view.verticalScrollBar();
    // Gives a null id for anything but a card, such as the gap between two; callers check for null
    // before relying on it.
    const auto cardAt = [&](const QPoint &point) {
        const ListPointerTarget target = view.targetAt(point);
        return target.kind == ListPointerTarget::Kind::card ? target.noteID : QUuid();
    };
    bar->setValue(bar->maximum() / 2);
    const int middleBuilt = view.layout().builtCards();
    EXPECT_LE(middleBuilt, 80) << "a jump builds the cards where it lands";
    const QUuid middle = cardAt(QPoint(180, 300));
    ASSERT_FALSE(middle.isNull());
    const QRect middleFrame = view.cardRect(middle);
    EXPECT_TRUE(middleFrame.contains(QPoint(180, 300)));
    EXPECT_TRUE(w.state().noteRowFrames.contains(middle)) << "the frames the drag reads moved with the view";
    // The first note's frame has to leave the state too, or the drag could still hit a card
    // scrolled far out of view.
    EXPECT_FALSE(w.state().noteRowFrames.contains(notes[0].id));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(180, 300));
    EXPECT_EQ(w.state().selectedNotes, QSet<QUuid>{middle});
    Snapshots::save(view.grab().toImage(), QStringLiteral("long-list-middle"));

    // Scrolling on by small steps keeps the cards in view in place and builds only what comes in.
    const QUuid top = cardAt(QPoint(180, 20));
    const int topY = view.cardRect(top).top();
    // Each step sets the bar separately, so the layout is updated ten times and an error of a
    // point per step would add up.
    for (int step = 0; step < 10; ++step)
        bar->setValue(bar->value() + 1);
    // The card moves by exactly the ten points scrolled. Cards built on the way must not shift the
    // ones already in view.
    EXPECT_EQ(view.cardRect(top).top(), topY - 10);
    // Ten points are less than the height of the shortest card, 42, so hardly anything new can
    // come in.
    EXPECT_LE(view.layout().builtCards(), middleBuilt + 2);

    // At the end the last card sits above the bottom padding.
    bar->setValue(bar->maximum());
    const QRect last = view.cardRect(notes.last().id);
    // QRect's bottom is the last row inside the rectangle, so 1 is added to get the edge below it.
    EXPECT_NEAR(last.bottom() + 1, view.viewport()->height() - NoteListLayout::bottomPadding, 1.5);
    EXPECT_LE(view.layout().builtCards(), middleBuilt + 45);
}

// A search whose first letters find most of 20,000 notes lists them as the long space list does: the
// list makes the results in view and a margin, no more, in the store's order, at the height each takes;
// the scroll bar reaches the last result, and a click opens the result under it.
TEST(NoteListViewTest, ASearchFindingManyNotesMakesOnlyTheResultsItShows)
{
    Window w([](Library &library) {
        QList<Note> &notes = library.spaces[0].notes;
        notes.clear();
        for (int i = 0; i < 20000; ++i) {
            // 7919 and 20000 have no common factor, so all times are distinct but out of step with
            // the order of insertion: 0, 7919, 15838, then 3757. Results sorted by time and
            // results left as inserted are thus easy to tell apart.
            Note note = Note::make(QUuid::createUuid(), Timestamp{double((i * 7919) % 20000)});
            note.text = i % 3 == 0 ? QStringLiteral("Note %1").arg(i)
                        : i % 3 == 1 ? QStringLiteral("Note %1\nwith a second line").arg(i)
                                     : QStringLiteral("Note %1\n☐ water the plants").arg(i);
            // Only the notes with a task box get rich text. They are 6666 of the 20000, which
            // keeps the tasks row above the 5000 results asked for below.
            if (i % 3 == 2)
                note.richText = RichText::writeRtfd(RichText::AttributedString(note.text));
            notes.append(note);
        }
    });
    NoteListView view(*w.controller);
    view.resize(360, 600);
    view.show();
    w.controller->showSearch();
    QScrollBar *bar = view.verticalScrollBar();
    // Each row pairs a query and filter with the arrangement its cards must have: an excerpt where
    // letters were typed, the plain card for a blank query, a preview where only a chip is set.
    const struct {
        const char *name;
        QString query;
        SearchFilter filter;
        CardLayoutKind layout;
    } rows[] = {
        {"the first letter", QStringLiteral("n"), SearchFilter::all, CardLayoutKind::excerpt},
        {"two letters", QStringLiteral("no"), SearchFilter::all, CardLayoutKind::excerpt},
        {"a letter in a third of the notes", QStringLiteral("w"), SearchFilter::all, CardLayoutKind::excerpt},
        {"a blank query", QString(), SearchFilter::all, CardLayoutKind::plain},
        {"a blank query with the tasks chip", QString(), SearchFilter::tasks, CardLayoutKind::filterPreview},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Query and filter change in one edit, so no search is made for the new query with the
        // previous row's filter.
        w.controller->edit([&](ContentState &s) {
            s.query = row.query;
            s.searchFilter = row.filter;
        });
        // The store is asked directly for the same search, as the measure for the view's size,
        // order and titles.
        const SearchResults results = w.store->searchResults(row.query, row.filter);
        ASSERT_GT(results.size(), 5000);
        ASSERT_EQ(view.layout().size(), results.size());
        // 600 points of 60 to 95 point cards, and half a view above and below.
        EXPECT_LE(view.searchCache().entriesMade(), 40) << "results made";
        // Both counts have to start again with each new search: a row may reach 80 after its trip
        // to the end, and the next one is again held to 40.
        EXPECT_LE(view.layout().madeItems(), 40) << "cards made";
        EXPECT_GE(view.layout().builtCards(), 6);
        EXPECT_LE(w.state().noteRowFrames.size(), 40) << "the drag reads the built cards";
        // The cards in view are the first results, in order, each in its own arrangement.
        for (int i = 0; i < 5; ++i) {
            // Goes from the result's identity to its frame and from the frame's centre back to a
            // note, so frame lookup and hit test have to agree.
            const ListPointerTarget target = view.targetAt(view.viewportFrame(searchCardIdentity(results[i].id())).center());
            EXPECT_EQ(target.noteID, results[i].id()) << i;
            EXPECT_EQ(view.cardContent(i).title, NoteTitles::title(results[i].note())) << i;
            EXPECT_EQ(view.layout().item(i).layout, row.layout) << i;
        }
        // A card out of view is found without making the results before it.
        const int made = view.searchCache().entriesMade();
        EXPECT_EQ(view.layout().indexOfNote(results[results.size() - 1].id()), results.size() - 1);
        EXPECT_EQ(view.searchCache().entriesMade(), made) << "finding a card out of view makes no result";
        // At the end the last result sits above the bottom padding, and little more was made.
        bar->setValue(bar->maximum());
        const QRect last = view.cardRect(results[results.size() - 1].id());
        EXPECT_NEAR(last.bottom() + 1, view.viewport()->height() - NoteListLayout::bottomPadding, 1.5);
        EXPECT_EQ(view.targetAt(QPointF(180, last.center().y())).noteID, results[results.size() - 1].id());
        EXPECT_LE(view.searchCache().entriesMade(), 80);
        EXPECT_LE(view.layout().madeItems(), 80);
        // The next row starts from the top, where its first five results are expected in view.
        bar->setValue(0);
    }
    // A click on a result of the first letter scrolled into view opens it.
    w.controller->edit([&](ContentState &s) {
        s.query = QStringLiteral("n");
        s.searchFilter = SearchFilter::all;
    });
    bar->setValue(bar->maximum() / 2);
    // Looks up the card under a strip one point high, 300 points below the top of the view, and
    // aims at that card's centre. A fixed point could fall into the gap between two cards.
    const QPoint inCard = view.viewportFrame(view.layout().item(view.layout().visibleRange(bar->value() + 300, bar->value() + 301).first).identity())
                              .center()
                              .toPoint();
    const QUuid middle = view.targetAt(inCard).noteID;
    ASSERT_FALSE(middle.isNull());
    Snapshots::save(view.grab().toImage(), QStringLiteral("long-search-middle"));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, inCard);
    // A plain click opens the result and ends the search with it.
    EXPECT_EQ(w.store->selectedNote(), middle);
    EXPECT_FALSE(w.state().searching);
}

// A slow pull in thirty small steps of a touchpad through the window as the program builds it (the
// list as its page): the distance the window shows only grows while the pull goes on, and exactly one
// note is made when it reaches the threshold; the rest of the gesture makes nothing more.
TEST(NoteListPullTest, ASlowPullInSmallStepsGrowsSteadilyAndMakesOneNote)
{
    StoreTest::StoreFixture f;
    const Space work = f.space(QStringLiteral("Work"), {f.note(QStringLiteral("alpha")), f.note(QStringLiteral("beta"))});
    std::unique_ptr<NoteStore> store = f.open(f.library({work}));
    auto scheduler = std::make_shared<FakeScheduler>();
    // Only the list page is set here; withDefaults supplies the other parts of the window.
    MainWindowViewFactory factory;
    factory.listPage = [](ContentController &controller, NoteStore &notes) -> QWidget * {
        return makeNoteListPage(controller, notes, nullptr);
    };
    ContentView view(*store, scheduler, {}, MainWindowViewFactory::withDefaults(factory));
    view.resize(360, 560);
    view.show();
    ASSERT_TRUE(view.findChild<NoteListView *>());
    const qsizetype notesBefore = store->currentSpace().notes.size();

    QList<double> distances;  // as the window showed them while the list was up
    QSet<QUuid> made;
    // As the connection's context object it is declared after both lists and so destroyed before
    // them, which cuts the connection before the lambda's captured lists are gone.
    QObject listening;  // goes before what it fills
    QObject::connect(&view.controller(), &ContentController::changed, &listening, [&] {
        // One draft is seen on many changes; the set keeps its id once, so a size above 1 means a
        // second note was made.
        if (store->draftNote())
            made.insert(store->draftNote()->id);
        // Distances count only while no note is open, because after that the pull belongs to a
        // list no longer in front.
        if (!store->selectedNote())
            distances.append(view.controller().state().pullDistance);
    });
    // Seven points every 60 ms: the threshold of 150 past the first 14 comes at the 24th step.
    const QPoint at(180, 300);
    for (int step = 0; step < 30; ++step) {
        // The first and the last step carry the begin and end phases. The end brings no movement,
        // so 29 steps of 7 points make 203, well past the 164 needed.
        const Qt::ScrollPhase phase = step == 0 ? Qt::ScrollBegin : step == 29 ? Qt::ScrollEnd : Qt::ScrollUpdate;
        const QPoint delta = phase == Qt::ScrollEnd ? QPoint() : QPoint(0, 7);
        // Whatever is under the pointer now: the list, then the editor of the new note.
        QWidget *target = view.childAt(at);
        // childAt gives null where no child lies under the point, and the event then goes to the
        // view itself.
        if (!target)
            target = &view;
        const QPointF local = target->mapFrom(&view, QPointF(at));
        QWheelEvent event(local, target->mapToGlobal(local), delta, delta * 3, Qt::NoButton, Qt::NoModifier, phase, false);
        // The event's own time moves on by 60 ms a step, in line with the scheduler's clock below,
        // so both tell the same speed.
        event.setTimestamp(ulong(1000 + step * 60));
        QApplication::sendEvent(target, &event);
        scheduler->advance(60);
    }
    scheduler->advance(1000);

    ASSERT_GE(distances.size(), 20);
    double shown = 0;
    for (qsizetype i = 0; i < distances.size(); ++i) {
        EXPECT_GE(distances[i], shown) << "step " << i;
        shown = std::max(shown, distances[i]);
    }
    // After 23 steps the pull stands at 161 less the first 14, which is 147; the next step passes
    // 150 and opens the note. The last distance seen may therefore lie just under the threshold.
    EXPECT_GE(shown, 140) << "the pull went the whole way";
    EXPECT_EQ(made.size(), 1) << "one note made";
    EXPECT_TRUE(store->selectedNote() && store->draftNote() && *store->selectedNote() == store->draftNote()->id) << "and opened";
    // A draft is counted apart from the space's notes, so it is added when there is one; the total
    // is 3 whether or not the note is still a draft.
    EXPECT_EQ(store->currentSpace().notes.size() + (store->draftNote() ? 1 : 0), notesBefore + 1) << "and one note in the store";
}
