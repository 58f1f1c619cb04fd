// The first-run tour from the main window: starting and ending it, and the ring on the control a step
// speaks of.
#include "MainWindowTestSupport.h"

#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/MainWindow/Popovers/PopoverWiring.h"
#include "Inkbay/MainWindow/Popovers/TourActions.h"
#include "Inkbay/MainWindow/Popovers/TourSpotlight.h"
#include "Inkbay/MainWindow/Views/ContentView.h"
#include "Inkbay/MainWindow/Views/EditorPage.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"

#include <QAccessible>
#include <QPushButton>
#include <QTest>

namespace {

using namespace MainWindowTest;
using Inkbay::MainWindow::TourSpotlightRules::Target;
namespace Rules = Inkbay::MainWindow::TourSpotlightRules;

TEST(Tour, StartingFromTheArchiveShowsTheActiveSpacesWithANewNote)
{
    // The window starts from the worst case for the tour: the overview lists the archive and no
    // note is open, so the tour has to leave the overview and make a note itself.
    Window w;
    w.controller->showSpaceOverview(true);
    ASSERT_EQ(w.store->spaceNavigation(), SpaceNavigation::archiveList);
    ASSERT_FALSE(w.store->note());
    // Entering the overview may have recorded animations too. Clearing them means the standard one
    // found below can only come from beginTour.
    w.animations.clear();

    TourActions::beginTour(*w.controller);
    EXPECT_EQ(w.store->spaceNavigation(), SpaceNavigation::active);
    EXPECT_FALSE(w.store->isShowingSpaceOverview());
    ASSERT_TRUE(w.store->note());
    EXPECT_TRUE(w.store->note()->text.isEmpty());
    EXPECT_EQ(w.store->tourStep(), FirstRunTourStep::newNote);
    EXPECT_TRUE(w.animated(WindowAnimation::standard));
    EXPECT_TRUE(w.controller->showsTourCard());
}

TEST(Tour, SearchSelectionAndPopoversCloseAndEveryHeaderButtonShows)
{
    Window w;
    // With the controls set to show on hover, the visible buttons checked below come from the tour
    // and not from the setting.
    w.store->setShowHeaderControlsOnHover(true);
    // One edit opens everything the tour has to close: a search with a query, a selection of two
    // notes, and both action popovers.
    w.controller->edit([&](ContentState &s) {
        s.searching = true;
        s.query = QStringLiteral("al");
        s.selectedNotes = {w.noteID(w.work, 0), w.noteID(w.work, 1)};
        s.showingListActions = true;
        s.showingNoteActions = true;
    });
    TourActions::beginTour(*w.controller);
    EXPECT_FALSE(w.state().searching);
    EXPECT_TRUE(w.state().selectedNotes.isEmpty());
    EXPECT_FALSE(w.state().showingListActions);
    EXPECT_FALSE(w.state().showingNoteActions);
    for (int index = 0; index < 3; ++index)
        EXPECT_TRUE(w.controller->headerActionVisible(index)) << index;

    // Ending does two separate things: the step becomes empty, which removes the tour, and the
    // store records the tour as finished.
    TourActions::endTour(*w.controller);
    EXPECT_EQ(w.store->tourStep(), std::nullopt);
    EXPECT_TRUE(w.store->hasFinishedTour());
}

TEST(Tour, ReduceMotionStartsWithoutAnimation)
{
    Window w;
    w.controller->setReduceMotion(true);
    TourActions::beginTour(*w.controller);
    // The step is checked as well, so a tour that failed to start cannot pass as one that started
    // without animation.
    EXPECT_EQ(w.store->tourStep(), FirstRunTourStep::newNote);
    EXPECT_FALSE(w.animated(WindowAnimation::standard));
}

// The hosted editor as the window sees it, over a real rich-text editor.
struct HostedEditor final : EditorPort {
    // Borrowed, not owned: the editor must outlive its use through this port.
    RichEditor *editor = nullptr;
    QUuid noteID;
    // The null check lives only here. The flush and retire calls below use the pointer directly,
    // so they need an editor that is set.
    bool hasActiveEditor(const QUuid &id) const override { return editor && id == noteID; }
    void flushPendingChange() override { editor->coordinator().flushPendingChange(); }
    void retireForNavigation() override { editor->retireForNavigation(); }
    QImage windowSnapshot() override { return {}; }
    QImage editorSnapshot() override { return {}; }
};

TEST(Tour, TheEditWaitingInTheEditorIsStoredBeforeTheTourStarts)
{
    Window w;
    const QUuid id = w.noteID(w.work, 0);
    w.open(id);
    // The editor gets a scheduler of its own that this test never advances, so typed text stays
    // pending until something flushes it.
    auto editorTime = std::make_shared<FakeScheduler>();
    const Note note = *w.store->note();
    RichEditor editor({note.id, note.richText.value_or(QByteArray()), note.text, note.imageOriginals},
                      w.store->noteAppearance(), editorTime,
                      [&](const RichText::AttributedString &stored, const QMap<QString, QByteArray> &originals) {
                          // A flushed change travels from the editor through the controller to the
                          // store; without this callback the store would keep the old text.
                          w.controller->editorChanged(id, stored, originals);
                      });
    HostedEditor port;
    port.editor = &editor;
    port.noteID = id;
    w.controller->ports().editor = &port;
    editor.show();
    editor.textView()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor.textView(), QStringLiteral(" typed"));
    // These two checks fix the starting point: the typing is still held in the editor, and the
    // store has only "alpha".
    ASSERT_TRUE(editor.coordinator().hasPendingChange());
    ASSERT_EQ(w.store->note()->text, QStringLiteral("alpha"));

    QString textWhenTheTourStarted;
    // The text is captured at the moment the step changes. Reading it after beginTour returns
    // would also pass if the flush came too late.
    QObject::connect(w.store.get(), &NoteStore::tourStepChanged, [&] { textWhenTheTourStarted = w.store->note()->text; });
    TourActions::beginTour(*w.controller);
    EXPECT_EQ(textWhenTheTourStarted, QStringLiteral("alpha typed"));
    EXPECT_FALSE(editor.coordinator().hasPendingChange());
    EXPECT_EQ(w.store->selectedNote(), id);  // the open note stays for the tour
    // The fixture's own port goes back before the local port and editor are destroyed, as both go
    // before the window, which was declared first.
    w.controller->ports().editor = &w.editor;
}

TEST(TourSpotlight, LitOnlyAtItsStep)
{
    // Each ring is an opacity and a corner radius. The radius belongs to the target and stays the
    // same when unlit; only the opacity depends on the step, so the card is 0.95 at slash and 0
    // elsewhere.
    const struct {
        Target target;
        std::optional<FirstRunTourStep> step;
        Rules::Ring ring;
    } cases[] = {
        {Target::editorCard, std::nullopt, {0, 20}},
        {Target::editorCard, FirstRunTourStep::newNote, {0, 20}},
        {Target::editorCard, FirstRunTourStep::slash, {0.95, 20}},
        {Target::editorCard, FirstRunTourStep::pin, {0, 20}},
        {Target::pinButton, FirstRunTourStep::slash, {0, 19}},
        {Target::pinButton, FirstRunTourStep::pin, {0.95, 19}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Rules::ring(c.target, c.step), c.ring);
    // The ring stands 3 outside the control on every side: x 10 becomes 7, y 20 becomes 17, and
    // width and height grow by 6.
    EXPECT_EQ(Rules::ringRect(QRectF(10, 20, 30, 40)), QRectF(7, 17, 36, 46));
}

TEST(TourSpotlight, ARingOverThePinButtonThatTakesNoClicks)
{
    // Opacities are read straight after each step change, with no wait for a fade. The override is
    // shared by the whole process, so the last line of the test removes it.
    AccessibilityPreferences::shared().setOverride(AccessibilityPreferences::Preference::reduceMotion, true);
    Window w;
    QWidget header;
    header.resize(200, 60);
    // A row exactly as tall as its buttons: the ring lies in the header, which has room around it.
    auto *row = new QWidget(&header);
    row->setGeometry(60, 10, 100, 38);
    auto *pin = new QPushButton(QStringLiteral("Pin"), row);
    pin->setGeometry(40, 0, 38, 38);
    int clicks = 0;
    QObject::connect(pin, &QPushButton::clicked, [&] { ++clicks; });
    TourSpotlight *ring = attachTourSpotlight(*w.controller, pin, Target::pinButton, &header);
    header.show();
    EXPECT_EQ(ring->parentWidget(), &header);
    // The button lies at 60 + 40 = 100 across and 10 down in the header, 38 square; 3 more on each
    // side gives 97, 7 and a side of 44.
    EXPECT_EQ(ring->geometry(), QRect(97, 7, 44, 44));
    EXPECT_EQ(ring->drawnOpacity(), 0);
    EXPECT_FALSE(ring->isVisible()) << "an unlit ring takes no part in the header's repaints";

    w.store->setTourStep(FirstRunTourStep::slash);
    EXPECT_EQ(ring->drawnOpacity(), 0);
    EXPECT_FALSE(ring->isVisible());
    w.store->setTourStep(FirstRunTourStep::pin);
    EXPECT_DOUBLE_EQ(ring->drawnOpacity(), 0.95);
    EXPECT_TRUE(ring->isVisible());
    EXPECT_EQ(ring->ring().radius, 19);

    // A click where the ring lies over the button reaches the button.
    EXPECT_EQ(header.childAt(119, 29), pin);
    // mouseClick delivers to the button directly, whatever lies on top, so it is the childAt check
    // at the button's centre that shows the ring lets the pointer through.
    QTest::mouseClick(pin, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    // The ring is lit and on screen here, yet it reports itself invisible and nameless, so
    // assistive tools have nothing to announce.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(ring);
    ASSERT_TRUE(accessible);
    EXPECT_TRUE(accessible->state().invisible);
    EXPECT_TRUE(accessible->text(QAccessible::Name).isEmpty());

    // It follows the control, and the row the control sits in, and hides with the control.
    pin->move(0, 0);
    EXPECT_EQ(ring->geometry(), QRect(57, 7, 44, 44));
    row->move(80, 12);
    EXPECT_EQ(ring->geometry(), QRect(77, 9, 44, 44));
    // The step is still pin, so the ring's visibility needs both a lit step and a visible control;
    // showing the button again brings the ring back without a step change.
    pin->hide();
    EXPECT_FALSE(ring->isVisible());
    pin->show();
    EXPECT_TRUE(ring->isVisible());
    w.store->setTourStep(std::nullopt);
    EXPECT_EQ(ring->drawnOpacity(), 0);
    EXPECT_FALSE(ring->isVisible());
    AccessibilityPreferences::shared().setOverride(AccessibilityPreferences::Preference::reduceMotion, std::nullopt);
}

TEST(TourSpotlight, ARingInTheWindowMovesIntoTheWindowItsRowIsPlacedIn)
{
    Window w;
    // The row has no parent yet, so it is its own window, and the ring is first placed in it.
    auto *row = new QWidget;
    row->resize(100, 38);
    auto *pin = new QPushButton(QStringLiteral("Pin"), row);
    pin->setGeometry(40, 0, 38, 38);
    TourSpotlight *ring = attachTourSpotlightInWindow(*w.controller, pin, Target::pinButton);
    EXPECT_EQ(ring->parentWidget(), row);

    QWidget window;
    window.resize(300, 200);
    auto *header = new QWidget(&window);
    header->setGeometry(0, 16, 300, 60);
    // The row now belongs to the header and is freed with the window. Changing the parent hides a
    // widget, hence the show call below.
    row->setParent(header);
    row->move(150, 10);
    row->show();
    window.show();
    EXPECT_EQ(ring->parentWidget(), &window);
    // The button's place adds up through two parents: 150 + 40 = 190 across and 16 + 10 = 26 down,
    // less 3 each way.
    EXPECT_EQ(ring->geometry(), QRect(187, 23, 44, 44));
    // Only the header moves, by 4, and neither the button nor its row does, so the ring has to
    // follow ancestors further up as well.
    header->move(0, 20);
    EXPECT_EQ(ring->geometry(), QRect(187, 27, 44, 44));
    EXPECT_FALSE(ring->isVisible());
    w.store->setTourStep(FirstRunTourStep::pin);
    EXPECT_TRUE(ring->isVisible()) << "lit, the ring shows in the window it moved into";
}

TEST(Tour, TheWindowsEditorCardCarriesTheRingAndItsWaitingEditIsStoredFirst)
{
    AccessibilityPreferences::shared().setOverride(AccessibilityPreferences::Preference::reduceMotion, true);
    StoreTest::StoreFixture f;
    const Space work = f.space(QStringLiteral("Work"), {f.note(QStringLiteral("alpha"))});
    std::unique_ptr<NoteStore> store = f.open(f.library({work}));
    auto scheduler = std::make_shared<FakeScheduler>();
    {
        ContentView view(*store, scheduler);
        view.resize(420, 560);
        view.show();
        const QUuid id = work.notes[0].id;
        ASSERT_TRUE(store->prepareNoteForEditing(id));
        store->setSelectedNote(id);
        // Widgets waiting for deleteLater are removed now, so the search below cannot pick up a
        // ring from one of them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EditorPage *page = view.editorPage();
        ASSERT_TRUE(page);
        TourSpotlight *ring = nullptr;
        // The search goes by target, since the view may hold spotlights for other controls.
        for (TourSpotlight *candidate : view.findChildren<TourSpotlight *>())
            if (candidate->target() == Target::editorCard)
                ring = candidate;
        ASSERT_TRUE(ring);
        // Drawn in the window, so the part of the ring outside the page is not cut off.
        EXPECT_EQ(ring->parentWidget(), page->window());
        EXPECT_EQ(ring->geometry(),
                  QRect(page->card()->mapTo(page->window(), QPoint(0, 0)), page->card()->size()).adjusted(-3, -3, 3, 3));
        EXPECT_EQ(ring->drawnOpacity(), 0);

        RichEditor *editor = view.hostedEditor();
        ASSERT_TRUE(editor);
        editor->textView()->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor->textView(), QStringLiteral(" typed"));
        QString textWhenTheTourStarted;
        // The signal fires again at each later step; the condition keeps the text as it was when
        // the first step began.
        QObject::connect(store.get(), &NoteStore::tourStepChanged, [&] {
            if (store->tourStep() == FirstRunTourStep::newNote)
                textWhenTheTourStarted = store->note()->text;
        });
        TourActions::beginTour(view.controller());
        EXPECT_EQ(textWhenTheTourStarted, QStringLiteral("alpha typed"));

        // The first call moves from newNote to slash, which lights the card; the second leaves
        // slash, and the ring goes out.
        view.controller().tourNext();
        ASSERT_EQ(store->tourStep(), FirstRunTourStep::slash);
        EXPECT_DOUBLE_EQ(ring->drawnOpacity(), 0.95);
        EXPECT_EQ(ring->ring().radius, 20);
        view.controller().tourNext();
        EXPECT_EQ(ring->drawnOpacity(), 0);
    }
    // The view is already gone at the end of the inner block, so it never sees the override
    // change.
    AccessibilityPreferences::shared().setOverride(AccessibilityPreferences::Preference::reduceMotion, std::nullopt);
}

}  // namespace
