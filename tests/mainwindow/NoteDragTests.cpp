// Groups and drags in the note list: the reorder rule and hit testing over frames, note drops and
// group drags on a real store, the group menu's "Move Notes", and a group drag that ends elsewhere.
#include "MainWindowTestSupport.h"
#include "Snapshots.h"

#include "Inkbay/Design/InteractionHaptics.h"
#include "Inkbay/Design/Motion.h"
#include "Inkbay/MainWindow/List/NoteDrag.h"
#include "Inkbay/MainWindow/List/NoteListContent.h"
#include "Inkbay/MainWindow/List/NoteListView.h"

#include <QMenu>
#include <QTest>

using namespace MainWindowTest;

namespace {

QUuid id(int n)
{
    // Pads the number in decimal with zeros to twelve digits, so id(7) ends in 000000000007. Ids
    // made this way sort like their numbers, which the tie case of the reorder table relies on.
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// The haptics of the drags, recorded on the window's virtual clock.
struct Pulses {
    // Shared with InteractionHaptics, so a test can read the recorded pulses while the drag code
    // is still writing to the same sink.
    std::shared_ptr<RecordingHapticSink> sink;
    explicit Pulses(FakeScheduler &scheduler)
    {
        // The deleter does nothing because the test's window owns the scheduler and this pointer
        // only borrows it. A Pulses must therefore be declared after its window, so that it is
        // destroyed first.
        std::shared_ptr<Scheduler> clock(&scheduler, [](Scheduler *) {});
        sink = std::make_shared<RecordingHapticSink>(clock);
        InteractionHaptics::setSink(sink);
        InteractionHaptics::setScheduler(clock);
        InteractionHaptics::resetClocks();
    }
    ~Pulses()
    {
        // The sink and scheduler are static state that outlasts the test. Left in place, the clock
        // would point at the scheduler of a window that no longer exists.
        InteractionHaptics::setSink(nullptr);
        InteractionHaptics::setScheduler(nullptr);
    }
    qsizetype count() const { return sink->pulses.size(); }
};

// Work: alpha, beta, gamma, delta, epsilon; group "G" lists gamma and delta, group "H" lists epsilon.
struct Grouped {
    // Must stay declared before w: the lambda passed to w assigns both ids while w is being
    // constructed. Declared after it, their own default construction would run later and reset
    // them to null.
    QUuid g, h;
    Window w;
    explicit Grouped(bool collapseG = false)
        : w([this, collapseG](Library &library) {
              Space &work = library.spaces[0];
              // The space already holds alpha, beta and gamma at 0 to 2, so the two appended notes
              // take indices 3 and 4. Their texts are "delta2" and "epsilon2", the spellings the
              // expected lists use.
              work.notes.append(Note::make(QUuid::createUuid(), Timestamp{1}));
              work.notes.last().text = QStringLiteral("delta2");
              work.notes.append(Note::make(QUuid::createUuid(), Timestamp{1}));
              work.notes.last().text = QStringLiteral("epsilon2");
              g = QUuid::createUuid();
              h = QUuid::createUuid();
              // Built only after both appends, since the members are looked up by index. Notes 0
              // and 1 are in neither group and serve as the ungrouped ones.
              work.groups = {NoteGroup{g, QStringLiteral("G"), {work.notes[2].id, work.notes[3].id}, collapseG},
                             NoteGroup{h, QStringLiteral("H"), {work.notes[4].id}, false}};
          })
    {
        // The drag functions hit-test against frames held in the content state. Most tests here
        // create no list view that would fill them in, so the fixture does it once for the
        // starting arrangement.
        reportFrames();
    }
    // Indexes the current order, not the starting one: after a move the same index can name a
    // different note. Tests that go on using a note take its id before dragging it.
    QUuid note(int i) const { return w.store->currentSpace().notes[i].id; }
    QStringList order() const
    {
        QStringList texts;
        for (const Note &n : w.store->currentSpace().notes)
            texts << n.text;
        return texts;
    }
    // Resolves the group through the store and returns its note texts in the order the store gives
    // them. An unknown group yields an empty list, just as a group without notes does.
    QStringList members(const QUuid &group) const
    {
        QStringList texts;
        for (const NoteGroup &gr : w.store->currentSpace().groups)
            if (gr.id == group)
                for (const Note &n : w.store->notes(gr))
                    texts << n.text;
        return texts;
    }
    // Frames as the list lays them out: 40 high cards 8 apart, sections around their header and cards.
    void reportFrames()
    {
        SearchResultsCache cache;
        NoteListTextMetrics metrics;
        NoteListLayout layout = NoteListContent::layout(*w.store, w.state(), cache, {400, metrics});
        // Builds the whole range at once, so that rows far down the list have frames as well.
        layout.build(0, layout.size());
        // The frames are a snapshot. A later move does not refresh them unless this is called
        // again, so points computed from them describe the layout before that move.
        w.controller->edit([&](ContentState &s) {
            s.noteRowFrames = layout.noteFrames();
            s.noteGroupFrames = layout.groupFrames();
        });
    }
    // A note without a recorded frame gives a null rectangle here rather than an error.
    QRectF frame(int i) const { return w.state().noteRowFrames.value(note(i)); }
    QRectF section(const QUuid &group) const { return w.state().noteGroupFrames.value(group); }
};

}  // namespace

TEST(NoteReorderDestinationTest, Table)
{
    // The three real cards have their middles at 20, 70 and 120. The other two sit between them
    // with no height (id 4, middle 75) or no width (id 5, middle 80), so a rule that counted empty
    // frames would choose one of them for y = 74.
    const QHash<QUuid, QRectF> frames{{id(1), QRectF(0, 0, 100, 40)}, {id(2), QRectF(0, 50, 100, 40)}, {id(3), QRectF(0, 100, 100, 40)},
                                      {id(4), QRectF(0, 75, 100, 0)}, {id(5), QRectF(0, 75, 0, 10)}};
    struct Row {
        const char *name;
        double y;
        QUuid excluding;
        std::optional<NoteReorderDestination> expected;
    };
    // The destination pairs a reference note with a flag that is true for "after it". The rule
    // takes the first card whose middle lies strictly below the pointer: 69.9 is above 70 and
    // gives "before 2", while 20 is not above 20 and passes on to note 2. With none left it is
    // "after the last", so y = 74 without note 3 gives "after 2".
    const Row rows[] = {
        {"above every middle: before the first", 5, {}, NoteReorderDestination{id(1), false}},
        {"exactly on a middle counts as below", 20, {}, NoteReorderDestination{id(2), false}},
        {"just above a middle", 69.9, {}, NoteReorderDestination{id(2), false}},
        {"empty frames are never references", 74, {}, NoteReorderDestination{id(3), false}},
        {"below every middle: after the last", 120, {}, NoteReorderDestination{id(3), true}},
        {"the excluded note is never a reference", 74, id(3), NoteReorderDestination{id(2), true}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(NoteReorderDestination::at({10, row.y}, row.excluding, frames), row.expected) << row.name;
    // The only frame belongs to the excluded note, so no reference is left and there is no
    // destination at all.
    EXPECT_EQ(NoteReorderDestination::at({10, 10}, id(1), {{id(1), QRectF(0, 0, 10, 10)}}), std::nullopt);
    // Equal tops keep one order, whatever the dictionary's.
    const QHash<QUuid, QRectF> ties{{id(8), QRectF(0, 0, 100, 40)}, {id(7), QRectF(0, 0, 100, 40)}};
    // Both middles are at 20, so only the tie-break decides: 7 sorts before 8. A pointer above the
    // middle lands before 7 and one below it lands after 8. QHash iteration order is unspecified
    // and could not give a stable answer.
    EXPECT_EQ(NoteReorderDestination::at({10, 5}, {}, ties), (NoteReorderDestination{id(7), false}));
    EXPECT_EQ(NoteReorderDestination::at({10, 30}, {}, ties), (NoteReorderDestination{id(8), true}));
}

TEST(NoteReorderDestinationTest, GroupHitTestingAtTheEdges)
{
    // Covers x from 10 to 210 and y from 100 to 150, with the left and top edges included and the
    // right and bottom ones excluded. QRectF::contains accepts points on every edge, so it cannot
    // simply stand in for this check.
    const QHash<QUuid, QRectF> sections{{id(1), QRectF(10, 100, 200, 50)}};
    EXPECT_EQ(noteGroupAt({10, 100}, sections), id(1)) << "the top-left corner is inside";
    EXPECT_EQ(noteGroupAt({209.9, 149.9}, sections), id(1));
    EXPECT_EQ(noteGroupAt({210, 120}, sections), std::nullopt) << "the right edge is outside";
    EXPECT_EQ(noteGroupAt({50, 150}, sections), std::nullopt) << "the bottom edge is outside";
    EXPECT_EQ(noteGroupAt({9.9, 120}, sections), std::nullopt);
}

TEST(NoteDragTest, DropsJoinLeaveAndPlaceNotes)
{
    struct Row {
        const char *name;
        int dragged;
        // A function rather than a point, because the frames exist only once the row's own fixture
        // has been built.
        std::function<QPointF(const Grouped &)> at;
        QStringList order;
        QStringList g;
        bool collapsed = false;
    };
    // Order is the space's whole note list and g the members of G, so each row checks that the two
    // agree. In the first row the pointer is 1 above the middle of delta2's card, which puts alpha
    // directly before delta2 in both. In the fourth it is 1 below alpha's middle, so delta2 goes
    // before beta, the next ungrouped note.
    const QList<Row> rows{
        {"an ungrouped note released over a group's card joins before it",
         0, [](const Grouped &x) { return QPointF(50, x.frame(3).center().y() - 1); },
         {"beta", "gamma", "alpha", "delta2", "epsilon2"}, {"gamma", "alpha", "delta2"}},
        {"over a group's header it lands after the group's last other note",
         0, [](const Grouped &x) { return QPointF(50, x.section(x.g).top() + 2); },
         {"beta", "gamma", "delta2", "alpha", "epsilon2"}, {"gamma", "delta2", "alpha"}},
        {"over a collapsed group the same", 1, [](const Grouped &x) { return QPointF(50, x.section(x.g).top() + 2); },
         {"alpha", "gamma", "delta2", "beta", "epsilon2"}, {"gamma", "delta2", "beta"}, true},
        {"a grouped note released outside leaves its group among the ungrouped", 3,
         [](const Grouped &x) { return QPointF(50, x.frame(0).center().y() + 1); },
         {"alpha", "delta2", "beta", "gamma", "epsilon2"}, {"gamma"}},
        {"on its own header it goes to the group's end", 2, [](const Grouped &x) { return QPointF(50, x.section(x.g).top() + 2); },
         {"alpha", "beta", "delta2", "gamma", "epsilon2"}, {"delta2", "gamma"}},
    };
    for (const Row &row : rows) {
        // A new fixture for each row, so that one row's move cannot shift the indices and frames
        // of the next.
        Grouped x(row.collapsed);
        Pulses pulses(x.w.scheduler);
        const QUuid note = x.note(row.dragged);
        // Starting on the card's own middle begins the drag without moving anything. The fixed
        // point stands in for a note with no recorded frame.
        const QPointF start = x.w.state().noteRowFrames.contains(note) ? x.frame(row.dragged).center() : QPointF(50, 10);
        NoteDrag::changed(*x.w.controller, note, x.w.work.id, start);
        EXPECT_EQ(x.w.state().draggedNote, note) << row.name;
        const QPointF point = row.at(x);
        // No hover call comes between the start and this release, so the drop has to work out both
        // group and position from its point alone.
        NoteDrag::ended(*x.w.controller, note, x.w.work.id, point);
        EXPECT_EQ(x.order(), row.order) << row.name;
        EXPECT_EQ(x.members(x.g), row.g) << row.name;
        EXPECT_FALSE(x.w.state().draggedNote) << row.name;
        // Ending the drag writes the library out at once instead of leaving the debounced save
        // waiting.
        EXPECT_FALSE(x.w.store->hasPendingSave()) << row.name << ": saved once at the end";
        // Guards against a move that removes the note from one place and loses it, or inserts it
        // twice.
        EXPECT_EQ(x.w.f.stored().spaces[0].notes.size(), 5) << row.name;
    }
}

TEST(NoteDragTest, HoverHighlightsWithoutMovingAndAReleaseInPlaceSavesNothing)
{
    {
        Grouped x;
        Pulses pulses(x.w.scheduler);
        const QUuid alpha = x.note(0);
        NoteDrag::changed(*x.w.controller, alpha, x.w.work.id, x.frame(0).center());
        // Index 3 is delta2, a card inside G, so this hover targets the group and not a place
        // among the ungrouped notes.
        NoteDrag::changed(*x.w.controller, alpha, x.w.work.id, x.frame(3).center());
        EXPECT_EQ(x.w.state().noteDropGroupID, x.g) << "the group under the pointer is highlighted";
        EXPECT_EQ(x.members(x.g), (QStringList{"gamma", "delta2"})) << "nothing joins before the release";
        EXPECT_EQ(x.order().first(), QStringLiteral("alpha"));
        // Releases alpha over its own card, outside every group, so the highlight has to go
        // without alpha having joined G.
        NoteDrag::ended(*x.w.controller, alpha, x.w.work.id, QPointF(50, x.frame(0).center().y()));
        EXPECT_FALSE(x.w.state().noteDropGroupID);
    }
    {
        Grouped x;
        Pulses pulses(x.w.scheduler);
        const QUuid beta = x.note(1);
        const QString before = x.w.f.stored().spaces[0].notes[1].text;
        NoteDrag::changed(*x.w.controller, beta, x.w.work.id, x.frame(1).center());
        NoteDrag::ended(*x.w.controller, beta, x.w.work.id, x.frame(1).center());
        EXPECT_EQ(pulses.count(), 1) << "only the start pulse: released in place, no haptic";
        EXPECT_FALSE(x.w.state().didReorderDraggedNote);
        EXPECT_EQ(x.order(), (QStringList{"alpha", "beta", "gamma", "delta2", "epsilon2"}));
        EXPECT_EQ(x.w.state().suppressNoteActivation, beta) << "the click ending the drag is ignored";
        // The suppression is lifted by a task on the scheduler, not by the end of the drag itself.
        // It has to outlive the release, because the click that belongs to it arrives afterwards.
        x.w.scheduler.runPending();
        EXPECT_FALSE(x.w.state().suppressNoteActivation);
    }
}

TEST(DropHighlightTest, FadesWithTheFeedbackEaseInsteadOfSwitching)
{
    using Look = DropHighlight::Look;
    const QUuid a = id(1), b = id(2);
    // The eased progress at half the fade's duration, taken from the real curve so that the
    // expected strengths follow if the curve changes.
    const double half = AppDesign::Motion::feedback().easingCurve().valueForProgress(0.5);
    ASSERT_GT(half, 0.5) << "an ease-out is past halfway at half time";
    struct Step {
        double at;
        // Two levels of optional: an empty outer one means the step sets no target, an empty inner
        // one means the target becomes "no group". That is why the steps spell out
        // std::optional<QUuid>() to end a highlight, where {} would leave the target alone.
        std::optional<std::optional<QUuid>> target;  // set at `at`, when given
        QList<Look> looks;
        bool animating;
    };
    // The fade takes 0.16 s, so a step 0.08 s after a change sees half time. In the second case a
    // reaches half, fades out for another 0.08 s to (1 - half) * half, and climbs from there to 1
    // by 1.32 instead of restarting at 0. A section whose strength is still 0 is not listed, as
    // with b at 2.0.
    const struct {
        const char *what;
        bool reduceMotion;
        QList<Step> steps;
    } cases[] = {
        {"in, then across to another section, then out",
         false,
         {{1.0, a, {}, true},
          {1.08, {}, {{a, half}}, true},
          {1.16, {}, {{a, 1}}, false},
          {2.0, b, {{a, 1}}, true},
          {2.08, {}, {{a, 1 - half}, {b, half}}, true},
          {2.5, {}, {{b, 1}}, false},
          {3.0, std::optional<QUuid>(), {{b, 1}}, true},
          {3.16, {}, {}, false}}},
        {"back to a section still fading out continues from where it was", false,
         {{1.0, a, {}, true}, {1.08, std::optional<QUuid>(), {{a, half}}, true}, {1.16, a, {{a, (1 - half) * half}}, true},
          {1.32, {}, {{a, 1}}, false}}},
        {"Reduce Motion switches at once", true,
         {{1.0, a, {{a, 1}}, false}, {1.0, b, {{b, 1}}, false}, {1.0, std::optional<QUuid>(), {}, false}}},
    };
    for (const auto &c : cases) {
        DropHighlight highlight;
        for (const Step &step : c.steps) {
            // The target is set before the looks are read at the same instant, so a step shows the
            // state right after the change: the old strengths, already animating.
            if (step.target)
                highlight.setTarget(*step.target, step.at, c.reduceMotion);
            const QList<Look> looks = highlight.looks(step.at);
            // Has to be an assertion that stops the test, since the loop below indexes both lists
            // by the size of one.
            ASSERT_EQ(looks.size(), step.looks.size()) << c.what << " at " << step.at;
            for (qsizetype i = 0; i < looks.size(); ++i) {
                EXPECT_EQ(looks[i].groupID, step.looks[i].groupID) << c.what << " at " << step.at;
                EXPECT_NEAR(looks[i].strength, step.looks[i].strength, 1e-6) << c.what << " at " << step.at;
            }
            EXPECT_EQ(highlight.isAnimating(step.at), step.animating) << c.what << " at " << step.at;
        }
    }
}

TEST(DropHighlightTest, TheListDrawsTheSectionFadingIn)
{
    Grouped x;
    NoteListView view(*x.w.controller);
    view.resize(400, 500);
    view.show();
    // Layout coordinates serve directly as viewport coordinates here because the list has not been
    // scrolled.
    const QRectF section = view.layout().groupFrames().value(x.g);
    // A point of the section's fill that no card covers: in its header row, right of the chevron.
    const QPoint probe(int(section.right()) - 5, int(section.top()) + 12);
    const QColor before = view.viewport()->grab().toImage().pixelColor(probe);
    // How far the probe's colour is from the section without a highlight.
    const auto highlightAt = [&] {
        const QColor now = view.viewport()->grab().toImage().pixelColor(probe);
        // The sum of the differences in the three colour channels: 0 means exactly the colour
        // before, and a stronger highlight gives a larger number.
        return std::abs(now.red() - before.red()) + std::abs(now.green() - before.green()) + std::abs(now.blue() - before.blue());
    };
    x.w.controller->edit([&](ContentState &s) { s.noteDropGroupID = x.g; });
    const int start = highlightAt();
    // The virtual clock moves only when told to. This step lands inside the fade and the next one
    // goes past its end, so the three readings have to grow.
    x.w.scheduler.advance(80);
    const int middle = highlightAt();
    x.w.scheduler.advance(200);
    const int end = highlightAt();
    Snapshots::save(view.viewport()->grab().toImage(), QStringLiteral("list-drop-highlight"));
    {
        QPalette dark = view.palette();
        dark.setColor(QPalette::Window, QColor(30, 30, 32));
        dark.setColor(QPalette::WindowText, QColor(235, 235, 240));
        dark.setColor(QPalette::Base, QColor(44, 44, 46));
        dark.setColor(QPalette::Text, QColor(235, 235, 240));
        const QPalette light = view.palette();
        view.setPalette(dark);
        Snapshots::save(view.viewport()->grab().toImage(), QStringLiteral("list-drop-highlight-dark"));
        // The original palette has to return before the last reading, which compares against a
        // colour grabbed under it.
        view.setPalette(light);
    }
    EXPECT_EQ(start, 0) << "nothing shows at the first frame";
    EXPECT_GT(middle, start);
    EXPECT_GT(end, middle);
    x.w.controller->edit([&](ContentState &s) { s.noteDropGroupID.reset(); });
    x.w.scheduler.advance(200);
    EXPECT_EQ(highlightAt(), 0) << "and it is gone after the drag left";
}

TEST(NoteDragTest, SearchModeDragsNothingAndASearchMidDragSavesOnce)
{
    {
        Grouped x;
        x.w.controller->edit([](ContentState &s) { s.searching = true; });
        // A point far from alpha's own card, so a drag that was wrongly accepted would show up as
        // a changed order.
        NoteDrag::changed(*x.w.controller, x.note(0), x.w.work.id, QPointF(50, 400));
        EXPECT_FALSE(x.w.state().draggedNote);
        NoteDrag::ended(*x.w.controller, x.note(0), x.w.work.id, QPointF(50, 400));
        EXPECT_EQ(x.order(), (QStringList{"alpha", "beta", "gamma", "delta2", "epsilon2"}));
    }
    {
        Grouped x;
        const QUuid alpha = x.note(0);
        NoteDrag::changed(*x.w.controller, alpha, x.w.work.id, x.frame(0).center());
        // The bottom of beta's card lies below its middle, so alpha moves behind beta at once.
        // Among ungrouped notes the order changes during the drag, while a hover over a group
        // waits for the release.
        NoteDrag::changed(*x.w.controller, alpha, x.w.work.id, QPointF(50, x.frame(1).bottom()));
        ASSERT_EQ(x.order().mid(0, 2), (QStringList{"beta", "alpha"}));
        EXPECT_TRUE(x.w.store->hasPendingSave()) << "moves during the drag only ask for the debounced save";
        // Opening the search ends the drag in place of a release: it clears the dragged note and
        // writes the waiting save. The move already made is kept, not undone, so beta is stored
        // first.
        x.w.controller->showSearch();
        EXPECT_FALSE(x.w.state().draggedNote);
        EXPECT_FALSE(x.w.store->hasPendingSave());
        EXPECT_EQ(x.w.f.stored().spaces[0].notes[0].text, QStringLiteral("beta"));
    }
}

TEST(GroupDragTest, EnteringSectionsReordersAndDropsEndTheDrag)
{
    Grouped x;
    Pulses pulses(x.w.scheduler);
    // A third group, K, at the end.
    x.w.store->createGroup(QStringLiteral("K"), {x.note(1)}, x.w.work.id);
    const QUuid k = x.w.store->currentSpace().groups.last().id;
    const auto groups = [&] {
        QStringList names;
        for (const NoteGroup &g : x.w.store->currentSpace().groups)
            names << g.name;
        return names;
    };
    ASSERT_EQ(groups(), (QStringList{"G", "H", "K"}));
    GroupDrag::start(*x.w.controller, x.g);
    GroupDrag::entered(*x.w.controller, x.g, x.w.work.id);
    EXPECT_EQ(groups(), (QStringList{"G", "H", "K"})) << "its own section: nothing";
    // Counted after the start, so that only pulses from entering H are compared.
    const qsizetype before = pulses.count();
    // A dragged group is placed in front of the section it enters. G in front of H is where it
    // already stands, so the order stays the same.
    GroupDrag::entered(*x.w.controller, x.h, x.w.work.id);
    EXPECT_EQ(groups(), (QStringList{"G", "H", "K"})) << "the group just below: unchanged";
    EXPECT_EQ(pulses.count(), before + 1) << "yet reported as done, with a haptic";
    EXPECT_TRUE(GroupDrag::dropOnBackground(*x.w.controller, x.w.work.id)) << "a drop on the list only ends the drag";
    EXPECT_FALSE(x.w.state().draggedGroup);

    GroupDrag::start(*x.w.controller, k);
    x.w.scheduler.advance(100);
    // Entering H puts K in front of it, giving G, K, H. Entering G next moves K in front again,
    // giving K, G, H.
    GroupDrag::entered(*x.w.controller, x.h, x.w.work.id);
    GroupDrag::entered(*x.w.controller, x.g, x.w.work.id);
    EXPECT_EQ(groups(), (QStringList{"K", "G", "H"})) << "upward over several: in front of the last entered";
    EXPECT_TRUE(GroupDrag::dropOnGroup(*x.w.controller));
    EXPECT_FALSE(x.w.state().draggedGroup);
    // Read from the stored library, so the drop must have saved the new order as well as ended the
    // drag.
    EXPECT_EQ(x.w.f.stored().spaces[0].groups.first().name, QStringLiteral("K"));

    // Text from elsewhere, with nothing recorded: refused by the list, not performed on a section.
    EXPECT_FALSE(GroupDrag::backgroundAccepts(x.w.state()));
    EXPECT_FALSE(GroupDrag::dropOnBackground(*x.w.controller, x.w.work.id));
    EXPECT_FALSE(GroupDrag::dropOnGroup(*x.w.controller));
}

TEST(GroupMenuTest, MoveNotesEnablementDestinationsAndSelection)
{
    Grouped x;
    const QSet<QUuid> gNotes{x.note(2), x.note(3)};
    MoveNotesMenu menu = MoveNotesMenu::make(*x.w.store, gNotes, x.w.work.id);
    EXPECT_TRUE(menu.enabled);
    ASSERT_EQ(menu.destinations.size(), 1);
    EXPECT_EQ(menu.destinations[0].name, QStringLiteral("Home")) << "active spaces other than the source; not the archived";
    EXPECT_FALSE(MoveNotesMenu::make(*x.w.store, {}, x.w.work.id).enabled) << "an empty group";
    ASSERT_EQ(MoveNotesMenu::make(*x.w.store, gNotes, x.w.home.id).destinations.size(), 1);
    EXPECT_EQ(MoveNotesMenu::make(*x.w.store, gNotes, x.w.home.id).destinations[0].name, QStringLiteral("Work"));

    // Selects both notes about to move and one that stays, so the check tells removing the moved
    // notes apart from clearing the whole selection.
    x.w.controller->edit([&](ContentState &s) { s.selectedNotes = {x.note(0), x.note(2), x.note(3)}; });
    const QUuid alpha = x.note(0);
    EXPECT_TRUE(moveNotes(*x.w.controller, gNotes, x.w.work.id, x.w.home.id));
    EXPECT_EQ(x.w.state().selectedNotes, QSet<QUuid>{alpha}) << "exactly the moved notes leave the selection";

    // Removes Home, which leaves Work without an active space to move to. The note set passed
    // below is not empty, so the menu can be disabled only for lack of a destination.
    Window single([](Library &library) { library.spaces.removeAt(1); });
    EXPECT_FALSE(MoveNotesMenu::make(*single.store, {single.noteID(single.work, 0)}, single.work.id).enabled)
        << "no other active space";
}

TEST(GroupMenuTest, DeleteEntireGroupReadsInTheDestructiveRed)
{
    Grouped x;
    NoteListView view(*x.w.controller);
    view.resize(400, 500);
    view.show();
    // Counts clearly red pixels: red above 150 and more than 80 above both green and blue. The
    // light grey text of the dark palette, 235, 235, 240, does not count, as its red does not
    // exceed the other two.
    const auto reddish = [](const QImage &image, const QRect &row) {
        int count = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int px = row.left(); px <= row.right(); ++px) {
                // The row comes in widget coordinates and the pixel in image coordinates, which
                // match at a device pixel ratio of 1.
                const QColor c = image.pixelColor(px, y);
                count += c.red() > 150 && c.red() - c.green() > 80 && c.red() - c.blue() > 80;
            }
        return count;
    };
    for (const bool dark : {false, true}) {
        // Made without a parent, so the test owns the menu and deletes it at the end of each pass.
        std::unique_ptr<QMenu> menu(view.groupMenu(x.g, nullptr));
        if (dark) {
            QPalette p = menu->palette();
            p.setColor(QPalette::Window, QColor(40, 40, 42));
            p.setColor(QPalette::Base, QColor(40, 40, 42));
            p.setColor(QPalette::WindowText, QColor(235, 235, 240));
            p.setColor(QPalette::Text, QColor(235, 235, 240));
            p.setColor(QPalette::ButtonText, QColor(235, 235, 240));
            menu->setPalette(p);
        }
        menu->adjustSize();
        menu->show();
        const QImage image = menu->grab().toImage();
        Snapshots::save(image, dark ? QStringLiteral("group-menu-dark") : QStringLiteral("group-menu"));
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            const bool destructive = action->objectName() == QLatin1String("deleteGroup");
            // Checks both directions: the delete entry must have more than 20 red pixels and every
            // other entry at most 20, which leaves room for a few stray ones.
            EXPECT_EQ(reddish(image, menu->actionGeometry(action)) > 20, destructive) << action->text().toStdString() << dark;
        }
        menu->hide();
    }
}

TEST(GroupMenuTest, UngroupKeepsOrderAndHeaderClicksClearTheSelection)
{
    Grouped x;
    NoteListView view(*x.w.controller);
    view.resize(400, 700);
    view.show();
    // Made before the clicks and kept until the end, so its ungroup action is triggered after the
    // group has been collapsed.
    QMenu *menu = view.groupMenu(x.g, &view);
    QStringList titles;
    for (QAction *action : menu->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Rename group", "Ungroup notes", "Move Notes", "Delete entire group"}));

    // Looks the frame up at the moment of each click, in the viewport coordinates that mouseClick
    // expects.
    const auto frameOf = [&](const QString &identity) { return view.viewportFrame(identity); };
    x.w.controller->edit([&](ContentState &s) { s.selectedNotes = {x.note(0)}; });
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, frameOf(spaceCardIdentity(x.note(1))).center().toPoint());
    EXPECT_EQ(x.w.store->selectedNote(), x.note(1)) << "a card click opens";
    // The card click opened a note. Going back closes it before the header is clicked, and the
    // selection is then set again so the header has something to clear.
    x.w.store->back();
    x.w.controller->edit([&](ContentState &s) { s.selectedNotes = {x.note(0)}; });
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, frameOf(groupHeaderIdentity(x.g)).center().toPoint());
    EXPECT_TRUE(x.w.state().selectedNotes.isEmpty()) << "a header is background";
    EXPECT_TRUE(x.w.store->currentSpace().groups[0].isCollapsed) << "and toggles its group";

    // Index 1 is "Ungroup notes" in the titles checked above, so reordering the menu means
    // changing this index too.
    menu->actions()[1]->trigger();
    EXPECT_EQ(x.w.store->currentSpace().groups.size(), 1);
    EXPECT_EQ(x.order(), (QStringList{"alpha", "beta", "gamma", "delta2", "epsilon2"}));
    // Alpha and beta are items 0 and 1, so gamma's card at 2 shows that G's header is gone and its
    // notes have taken its place.
    EXPECT_EQ(NoteListContent::spaceItems(*x.w.store)[2].identity(), spaceCardIdentity(x.note(2)))
        << "the group's notes appear among the ungrouped in the space's order";
    // Deleting a child before its parent is fine in Qt: the menu removes itself from the view,
    // which then does not delete it again.
    delete menu;
}

TEST(GroupDragTest, APlatformDragThatEndsElsewhereLeavesNothingDimmed)
{
    Grouped x;
    NoteListView view(*x.w.controller);
    view.resize(400, 700);
    view.show();
    // Offscreen, the platform's drag ends at once without a drop, as a cancelled drag would.
    view.dragGroup(x.g);
    // With no drop, neither of the drop functions has cleared the dragged group, so dragGroup has
    // to leave it cleared when the platform's drag returns.
    EXPECT_FALSE(x.w.state().draggedGroup);
    EXPECT_FALSE(GroupDrag::backgroundAccepts(x.w.state()));
}
