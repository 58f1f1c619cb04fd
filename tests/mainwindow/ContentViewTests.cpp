// The main window's widgets over a real store and the real editor, on the offscreen platform, with
// virtual time: which page shows, what typing reaches the store before navigation, the editor's
// identity, the slides and Copy Mode across hiding and destruction.
#include "MainWindowTestSupport.h"

#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/Editor/Views/SlashMenuController.h"
#include "Inkbay/Library/NoteTitles.h"
#include "Inkbay/MainWindow/Views/ContentView.h"
#include "Inkbay/MainWindow/Views/DefaultViews.h"
#include "Inkbay/MainWindow/Views/EditorPage.h"
#include "Inkbay/MainWindow/Views/PageHost.h"
#include "Inkbay/Library/SettingKeys.h"
#include "TableRows.h"

#include <QApplication>
#include <QAbstractScrollArea>
#include <QWheelEvent>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTextFrame>
#include <QToolButton>

namespace MainWindowTest {
namespace {

// Types text as key presses with their text, so that letters outside ASCII arrive as typed.
void typeInto(QWidget *widget, const QString &text)
{
    // Goes by QChar, so a character beyond the basic plane would arrive as two halves; the umlauts
    // and ß typed here are single ones.
    for (const QChar character : text) {
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(character), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(character), Qt::NoModifier);
    }
}

// The tests call into the window without returning to an event loop, so objects handed to
// deleteLater would stay alive. A null receiver means the pending deletions of all objects are
// carried out now.
void processDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Work (alpha, beta, gamma), Home (delta) and the archived Old (epsilon), a real store, virtual time
// and the real window content on screen.
struct ViewFixture {
    StoreTest::StoreFixture f;
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    FakeShell shell;
    FakeSound sound;
    FakeHaptics haptics;
    // Copies made before the store opens. Their ids stay good for looking things up, but later
    // edits do not reach them, which is why stored text is read through storedText.
    Space work, home, old;
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<ContentView> view;

    ViewFixture()
    {
        work = f.space(QStringLiteral("Work"), {f.note(QStringLiteral("alpha")), f.note(QStringLiteral("beta")), f.note(QStringLiteral("gamma"))});
        home = f.space(QStringLiteral("Home"), {f.note(QStringLiteral("delta"))});
        // The last argument makes the space archived, so stepping between active spaces has just
        // Work and Home to go through.
        old = f.space(QStringLiteral("Old"), {f.note(QStringLiteral("epsilon"))}, true);
        store = f.open(f.library({work, home, old}));
        view = std::make_unique<ContentView>(*store, scheduler, ContentPorts{nullptr, &shell, &sound, &haptics});
        view->resize(420, 560);
        view->show();
    }
    // The view goes first, while the store, the clock and the fakes it was given are still alive,
    // and the objects it left for deferred deletion are cleared before those go too.
    ~ViewFixture()
    {
        view.reset();
        processDeferredDeletes();
    }

    ContentController &controller() { return view->controller(); }
    QUuid noteID(const Space &space, int index) const { return space.notes[index].id; }
    // Selects the note as its list row would, then lets the replaced page be deleted so that a
    // test finds the new one. A failed assertion here leaves this method and not the calling test.
    void open(const QUuid &id)
    {
        ASSERT_TRUE(store->prepareNoteForEditing(id));
        store->setSelectedNote(id);
        processDeferredDeletes();
    }
    // Reads the note from the store's library, not from the editor, so it shows what has really
    // been handed over. An id found in no space gives a null string, which compares equal to an
    // empty one.
    QString storedText(const QUuid &id) const
    {
        for (const Space &space : store->library().spaces)
            for (const Note &note : space.notes)
                if (note.id == id)
                    return note.text;
        return QString();
    }
    QString pageName() const { return view->currentPage() ? view->currentPage()->objectName() : QString(); }
    // Puts the caret at the end before typing, so the text is appended whatever the caret position
    // was: typing " panel" into "beta" gives "beta panel". The change then waits in the editor
    // until its delay runs out or navigation collects it.
    void type(const QString &text)
    {
        RichEditor *editor = view->hostedEditor();
        ASSERT_NE(editor, nullptr);
        QTextCursor cursor = editor->textView()->textCursor();
        cursor.movePosition(QTextCursor::End);
        editor->textView()->setTextCursor(cursor);
        typeInto(editor->textView(), text);
    }
};

TEST(ContentViewPages, ThePageAreaShowsTheChosenPage)
{
    // Each row starts from a new window showing Work and brings it to one state; the page is then
    // known by its object name.
    const struct {
        const char *name;
        std::function<void(ViewFixture &)> arrange;
        const char *page;
    } cases[] = {
        {"the current space's notes", [](ViewFixture &) {}, "noteListPage"},
        {"an open note", [](ViewFixture &v) { v.open(v.noteID(v.work, 1)); }, "editorPage"},
        {"the archive list", [](ViewFixture &v) { v.controller().showSpaceOverview(true); }, "spaceOverviewPage"},
        {"search over the archive list shows results",
         [](ViewFixture &v) {
             // Search is entered from the archive list, so the result must be a note list although
             // the overview was showing just before.
             v.controller().showSpaceOverview(true);
             v.controller().showSearch();
         },
         "noteListPage"},
        {"an open note keeps its editor in search",
         [](ViewFixture &v) {
             v.open(v.noteID(v.work, 0));
             // Sets the flag directly on the state, with the note still selected, to check which
             // of the two decides the page.
             v.controller().edit([](ContentState &s) { s.searching = true; });
         },
         "editorPage"},
        {"an archived space shows its notes and the banner", [](ViewFixture &v) { v.controller().selectSpace(v.old.id); }, "noteListPage"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture v;
        c.arrange(v);
        processDeferredDeletes();
        EXPECT_EQ(v.pageName(), QString::fromLatin1(c.page));
        // Besides the expected name, the page host must agree with the controller about which page
        // is current, so that the widgets cannot drift from the state.
        EXPECT_EQ(v.view->pageHost()->currentIdentity(), v.controller().page());
        // A widget counts as visible only if its ancestors are shown as well, which holds because
        // the fixture shows the view.
        const bool banner = v.view->findChild<QWidget *>(QStringLiteral("bannerSlot"))->isVisible();
        EXPECT_EQ(banner, v.controller().showsArchivedSpaceBanner());
        EXPECT_EQ(v.view->findChild<QWidget *>(QStringLiteral("footerSlot"))->isVisible(), v.controller().showsFooter());
    }
}

// The archived space's banner draws its symbol while it shows, and again in the colours of a new
// palette; a window that shows no archived space has drawn none.
TEST(ContentViewPages, TheArchivedSymbolIsDrawnWhileTheBannerShows)
{
    const auto symbol = [](ViewFixture &v) { return v.view->findChild<QLabel *>(QStringLiteral("archivedSymbol"))->pixmap(); };
    const struct {
        const char *name;
        std::function<void(ViewFixture &)> arrange;
        bool drawn;
    } cases[] = {
        {"the current space's notes", [](ViewFixture &) {}, false},
        {"the archive list", [](ViewFixture &v) { v.controller().showSpaceOverview(true); }, false},
        {"an archived space", [](ViewFixture &v) { v.controller().selectSpace(v.old.id); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture v;
        c.arrange(v);
        processDeferredDeletes();
        // Confirms that the row really has the banner state it claims; the pixmap check would say
        // little otherwise.
        ASSERT_EQ(v.controller().showsArchivedSpaceBanner(), c.drawn);
        EXPECT_EQ(!symbol(v).isNull(), c.drawn);
        if (!c.drawn)
            continue;
        // The image is compared before and after with no events handled in between, so the symbol
        // has to be redrawn by the time setPalette returns.
        const QImage before = symbol(v).toImage();
        QPalette changed = v.view->palette();
        changed.setColor(QPalette::WindowText, QColor(200, 30, 30));
        v.view->setPalette(changed);
        EXPECT_NE(symbol(v).toImage(), before) << "the symbol keeps the old palette's colour";
    }
}

// Follows one way through the window: the list's rows, the editor of the row that was activated,
// back to the list, and then the list of another space.
TEST(ContentViewPages, TheListOpensANoteAndTheEditorShowsIt)
{
    ViewFixture v;
    auto *list = qobject_cast<DefaultNoteListPage *>(v.view->currentPage());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->titles(), (QStringList{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}));
    // Rows count from 0, so this opens beta, the second note of Work.
    list->activate(1);
    processDeferredDeletes();
    EXPECT_EQ(v.store->selectedNote(), v.noteID(v.work, 1));
    ASSERT_NE(v.view->hostedEditor(), nullptr);
    EXPECT_EQ(v.view->hostedEditor()->textView()->toPlainText(), QStringLiteral("beta"));
    EXPECT_EQ(v.view->editorPage()->identity(), v.controller().editorIdentity());
    // Back in the list, a change of space replaces the page.
    v.controller().returnToNotes();
    processDeferredDeletes();
    // The guarded pointer turns null once the page is deleted, which shows that the space change
    // made a new page and did not refill the old one.
    QPointer<QWidget> workList = v.view->currentPage();
    v.controller().selectSpace(v.home.id);
    processDeferredDeletes();
    EXPECT_TRUE(workList.isNull());
    EXPECT_EQ(qobject_cast<DefaultNoteListPage *>(v.view->currentPage())->titles(), QStringList{QStringLiteral("delta")});
}

TEST(ContentViewEditor, TextTypedIntoTheEditorIsStoredBeforeAStep)
{
    // Forward and backward steps, the Escape back to the list and a new note: each leaves the note
    // with what was typed, inside the editor's hand-over delay.
    const struct {
        const char *name;
        std::function<void(ContentController &)> leave;
    } cases[] = {
        {"step forward", [](ContentController &c) { c.handleStepRequest(QVariant(1)); }},
        {"step back", [](ContentController &c) { c.handleStepRequest(QVariant(-1)); }},
        {"escape", [](ContentController &c) { c.handleEscape(); }},
        {"new note", [](ContentController &c) { c.newNote(false); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture v;
        // Beta is the middle note of three, so a step has somewhere to go in both directions.
        const QUuid beta = v.noteID(v.work, 1);
        v.open(beta);
        // Guarded, because the editor is expected to be deleted while the test still holds the
        // pointer.
        QPointer<RichEditor> first = v.view->hostedEditor();
        v.type(QStringLiteral(" über Straße"));
        // No virtual time passes between typing and leaving, so the delay cannot have handed the
        // text over. Whatever reaches the store comes from the navigation itself.
        EXPECT_TRUE(first->coordinator().hasPendingChange());
        EXPECT_EQ(v.storedText(beta), QStringLiteral("beta")) << "nothing handed over yet";
        c.leave(v.controller());
        // Checked before the deferred deletions run, so the text must have been stored by the step
        // and not by the old editor's destruction.
        EXPECT_EQ(v.storedText(beta), QStringLiteral("beta über Straße"));
        processDeferredDeletes();
        EXPECT_TRUE(first.isNull()) << "the editor of the note left behind is gone";
    }
}

// The editor's identity is the note's id, a dash and a further part that changes when a rebuild is
// wanted. While the identity stays the same the editor is kept, even if the store's text changes;
// a new identity makes a new editor from the store.
TEST(ContentViewEditor, ANewReloadTokenRebuildsTheEditorFromTheStore)
{
    ViewFixture v;
    const QUuid alpha = v.noteID(v.work, 0);
    v.open(alpha);
    QPointer<RichEditor> before = v.view->hostedEditor();
    ASSERT_FALSE(before.isNull());
    QPointer<QWidget> page = v.view->currentPage();
    const QString identity = v.view->editorPage()->identity();
    // A change left pending by merely opening the note could later overwrite the text that the
    // store receives from elsewhere.
    EXPECT_FALSE(before->coordinator().hasPendingChange()) << "opening a note and laying it out is no edit";
    EXPECT_TRUE(identity.startsWith(uuidText(alpha) + QLatin1Char('-')));

    // Another window (Zen mode) changed the note in the store meanwhile.
    RichText::AttributedString changed(QStringLiteral("alpha, rewritten elsewhere"));
    // Writes to the store behind the editor's back, leaving the open editor with the older text.
    v.store->updateNote(alpha, changed, {});
    EXPECT_EQ(v.view->hostedEditor()->textView()->toPlainText(), QStringLiteral("alpha")) << "the same identity keeps its editor";

    v.controller().handleAppNotification(QStringLiteral("Inkbay.zenModeDidExit"));
    // No deferred deletions are processed by the test at this point, so the old editor has to be
    // gone when the notification call returns.
    EXPECT_TRUE(before.isNull()) << "the old editor is gone";
    ASSERT_NE(v.view->hostedEditor(), nullptr);
    EXPECT_EQ(v.view->hostedEditor()->textView()->toPlainText(), QStringLiteral("alpha, rewritten elsewhere"));
    EXPECT_NE(v.view->editorPage()->identity(), identity);
    EXPECT_EQ(v.view->editorPage()->identity(), v.controller().editorIdentity());
    EXPECT_EQ(v.view->currentPage(), page.data()) << "the page stays: only the editor is new";
}

// Two editors show the same note and each has a change waiting. Leaving the note in this window
// may collect just the change of the editor it hosts.
TEST(ContentViewEditor, NavigationTouchesOnlyThisWindowsEditor)
{
    ViewFixture v;
    const QUuid beta = v.noteID(v.work, 1);
    v.open(beta);
    // A second editor of the same note, as the Zen window shows it, with an edit of its own waiting.
    int otherHandOvers = 0;
    // Built outside the view, with a hand-over callback that merely counts. A count above 0 would
    // mean that the window's navigation had flushed an editor that does not belong to it.
    RichEditor other(RichEditor::Note{beta, {}, QStringLiteral("beta"), {}}, v.store->noteAppearance(), v.scheduler,
                     [&](const RichText::AttributedString &, const QMap<QString, QByteArray> &) { ++otherHandOvers; });
    typeInto(other.textView(), QStringLiteral("zen "));
    ASSERT_TRUE(other.coordinator().hasPendingChange());
    v.type(QStringLiteral(" panel"));

    v.controller().handleStepRequest(QVariant(1));
    // The store holds the panel's text alone: "zen " typed into the other editor is not mixed in.
    EXPECT_EQ(v.storedText(beta), QStringLiteral("beta panel"));
    EXPECT_TRUE(other.coordinator().hasPendingChange()) << "the other window's edit is left to it";
    EXPECT_EQ(otherHandOvers, 0);
    EXPECT_FALSE(other.textView()->isRetiringFromNavigation());
}

// Looks at two movements at their start, midway and at their end: the step between two notes
// inside the editor page, and the return from the editor to the list.
TEST(ContentViewSlides, StepsAndReturnsSlidePicturesOnVirtualTime)
{
    ViewFixture v;
    v.open(v.noteID(v.work, 0));
    v.controller().handleStepRequest(QVariant(1));
    processDeferredDeletes();
    EditorPage *page = v.view->editorPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->noteID(), v.noteID(v.work, 1));
    EXPECT_TRUE(page->outgoingEditor()->hasPicture()) << "the outgoing editor leaves as a picture";
    // The clock has not moved since the step, so the slide stands at its very beginning.
    EXPECT_DOUBLE_EQ(page->slideProgress(), 0);
    v.scheduler->runPending();
    // 130 ms is midway, as the strict bounds on both sides of the progress require.
    v.scheduler->advance(130);
    EXPECT_GT(page->slideProgress(), 0);
    EXPECT_LT(page->slideProgress(), 1);
    const double offset = page->outgoingEditor()->offset();
    EXPECT_LT(offset, 0) << "a forward step moves the picture to the left";
    // 530 ms after the start the slide is over: the picture is dropped and the live editor sits at
    // the page's origin.
    v.scheduler->advance(400);
    EXPECT_DOUBLE_EQ(page->slideProgress(), 1);
    EXPECT_FALSE(page->outgoingEditor()->hasPicture());
    EXPECT_EQ(page->editor()->geometry().topLeft(), QPoint(0, 0));

    v.controller().returnToNotes();
    processDeferredDeletes();
    EXPECT_EQ(v.pageName(), QStringLiteral("noteListPage"));
    // The editor page is already replaced by the list here; what fades and moves over the list is
    // a picture of it.
    EXPECT_TRUE(v.view->returnPicture()->hasPicture());
    EXPECT_DOUBLE_EQ(v.view->returnPicture()->opacity(), 1);
    v.scheduler->runPending();
    v.scheduler->advance(140);
    // The picture moves to the right, opposite to a forward step, and at 140 ms it has covered
    // part of its 28 points.
    EXPECT_GT(v.view->returnPicture()->offset(), 0);
    EXPECT_LT(v.view->returnPicture()->offset(), 28);
    v.scheduler->advance(400);
    EXPECT_FALSE(v.view->returnPicture()->hasPicture());
}

TEST(ContentViewSlides, ASpaceChangeMovesThePagesTheWayTheStepGoes)
{
    const struct {
        int step;
        bool reduceMotion;
        bool slides;
        int side;  // +1: the new page comes in from the right
    } cases[] = {
        {+1, false, true, +1},
        {-1, false, true, -1},
        {+1, true, false, 0},
    };
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << (c.reduceMotion ? " with Reduce Motion" : ""));
        ViewFixture v;
        v.controller().setReduceMotion(c.reduceMotion);
        // Work is the first active space and Home the second, so a step back is tried from Home,
        // where there is a space before it.
        if (c.step < 0)
            v.controller().selectSpace(v.home.id);
        // Lets the slide that selectSpace may have begun run out; otherwise it could be taken for
        // the slide of the step under test.
        v.scheduler->advance(2000);
        processDeferredDeletes();
        // A copy of the id, because the controller's current space changes with the next call.
        const QUuid from = *v.controller().currentSpaceID();
        v.controller().handleStepRequest(QVariant(c.step));
        processDeferredDeletes();
        ASSERT_NE(v.controller().currentSpaceID(), from);
        PageHost *host = v.view->pageHost();
        EXPECT_EQ(host->isSliding(), c.slides);
        EXPECT_EQ(host->outgoingPicture()->hasPicture(), c.slides);
        if (c.slides) {
            v.scheduler->advance(100);
            // A forward step has the new page at a positive x, coming from the right, while the
            // old picture's offset is negative; a backward step mirrors both.
            EXPECT_EQ(host->currentPage()->x() > 0 ? 1 : -1, c.side) << "the new page comes in from its side";
            EXPECT_EQ(host->outgoingPicture()->offset() < 0 ? 1 : -1, c.side) << "the old one leaves on the other";
        }
        v.scheduler->advance(2000);
        EXPECT_FALSE(host->isSliding());
        EXPECT_FALSE(host->outgoingPicture()->hasPicture());
        // When the slide is done the page has to fill the host exactly, with no offset left over.
        EXPECT_EQ(host->currentPage()->geometry(), host->rect());
    });
}

TEST(ContentViewGestures, ScrollingSidewaysStepsAndPullingDownMakesANote)
{
    ViewFixture v;
    // Sends one wheel event to the list under the pointer, then runs the work it scheduled and
    // deletes replaced pages. The scroll area is looked up afresh for every event, because the
    // event before may have replaced the page.
    const auto wheel = [&](QPoint pixels, Qt::ScrollPhase phase) {
        auto *area = v.view->currentPage()->findChild<QAbstractScrollArea *>();
        ASSERT_NE(area, nullptr);
        QWidget *target = area->viewport();
        // The angle delta is three times the pixel delta, so both forms of the movement point the
        // same way.
        QWheelEvent event(QPointF(20, 20), target->mapToGlobal(QPointF(20, 20)), pixels, pixels * 3, Qt::NoButton, Qt::NoModifier, phase,
                          false);
        QApplication::sendEvent(target, &event);
        v.scheduler->runPending();
        processDeferredDeletes();
    };
    // Three movements of 20 points to the left between Begin and End make up one gesture, and the
    // window must answer with a single step from Work to Home.
    wheel({-20, 0}, Qt::ScrollBegin);
    wheel({-20, 0}, Qt::ScrollUpdate);
    wheel({-20, 0}, Qt::ScrollUpdate);
    wheel({0, 0}, Qt::ScrollEnd);
    EXPECT_EQ(v.controller().currentSpaceID(), v.home.id) << "one step for the whole gesture";
    // Time passes so that the page change is over before the next gesture starts.
    v.scheduler->advance(1000);

    // The fingers travel 10 and then 90 points, yet the pull is 86 and not 100. That is still
    // short of the 150 at which a note is made, so the list stays.
    wheel({0, 10}, Qt::ScrollBegin);
    wheel({0, 90}, Qt::ScrollUpdate);
    EXPECT_DOUBLE_EQ(v.controller().state().pullDistance, 86);
    EXPECT_EQ(v.pageName(), QStringLiteral("noteListPage"));
    // Another 80 points go past 150, and the note is made during this update, before the fingers
    // lift.
    wheel({0, 80}, Qt::ScrollUpdate);
    EXPECT_EQ(v.pageName(), QStringLiteral("editorPage")) << "past 150 points the pull makes a note";
    EXPECT_TRUE(v.store->draftNote().has_value());
    EXPECT_EQ(v.haptics.played.last(), QStringLiteral("created"));
    // The id is kept because a second note made at the end of the gesture would also leave a
    // draft; comparing ids tells the two apart.
    const auto draft = v.store->draftNote()->id;
    wheel({0, 0}, Qt::ScrollEnd);
    EXPECT_EQ(v.store->draftNote()->id, draft) << "the end of an accepted pull makes nothing more";
    EXPECT_DOUBLE_EQ(v.controller().state().pullDistance, 0);
}

TEST(ContentViewCopyMode, HidingKeepsItAndDestructionEndsIt)
{
    forEachRow({false, true}, [&](const bool pinnedAtStart) {
        SCOPED_TRACE(pinnedAtStart ? "pinned at start" : "unpinned at start");
        ViewFixture v;
        // Copy Mode pins the window itself, so both earlier states are tried: ending it has to
        // restore the earlier one and not simply unpin.
        v.store->setIsPinned(pinnedAtStart);
        const QUuid alpha = v.noteID(v.work, 0);
        v.open(alpha);
        v.controller().startCopyMode(alpha);
        EXPECT_TRUE(v.store->isPinned());
        v.scheduler->advance(300);
        EXPECT_TRUE(v.view->editorPage()->badge()->isVisible());
        // The document's top margin makes room for the badge, so the first line of the note does
        // not lie under it.
        EXPECT_GE(v.view->hostedEditor()->textView()->document()->rootFrame()->frameFormat().topMargin(), 62);

        // Hiding the panel is not the window going away: Copy Mode and the running tasks stay.
        ASSERT_TRUE(v.controller().state().noteActionRevealTask.isPending());
        // A copy of the handle, since the state that holds the original is destroyed with the view
        // and the test still asks about the task afterwards.
        const ScheduledCall reveal = v.controller().state().noteActionRevealTask;
        v.view->hide();
        v.scheduler->advance(1000);
        EXPECT_TRUE(reveal.isPending());
        EXPECT_EQ(v.controller().state().copyModeNoteID, alpha);
        EXPECT_TRUE(v.store->isPinned());
        v.view->show();
        EXPECT_TRUE(v.view->editorPage()->badge()->isVisible());

        // Destroying the view, unlike hiding it, ends Copy Mode and stops the task that was still
        // pending.
        v.view.reset();
        EXPECT_FALSE(reveal.isPending()) << "going away stops the window's tasks";
        EXPECT_EQ(v.store->isPinned(), pinnedAtStart) << "the pin state from before Copy Mode comes back";
        // A second reader of the same file, so the value must have been written to disk and not
        // just held in memory. A missing key counts as unpinned.
        UserDefaults reread(v.f.dir.filePath(QStringLiteral("defaults.json")));
        EXPECT_EQ(reread.boolValue(Inkbay::SettingKeys::pinned).value_or(false), pinnedAtStart) << "and is stored";
    });
}

TEST(ContentViewCopyMode, TheBadgeTurnsItOff)
{
    ViewFixture v;
    const QUuid alpha = v.noteID(v.work, 0);
    v.open(alpha);
    v.controller().startCopyMode(alpha);
    v.scheduler->advance(300);
    CopyModeBadge *badge = v.view->editorPage()->badge();
    // The button's accessible name is what a screen reader announces, so it is held to the exact
    // text.
    EXPECT_EQ(badge->closeButton()->accessibleName(), QStringLiteral("Turn off Copy Mode"));
    badge->closeButton()->click();
    // The state and the pin change at the click; the badge is given another 300 ms to disappear.
    EXPECT_FALSE(v.controller().state().copyModeNoteID.has_value());
    EXPECT_FALSE(v.store->isPinned());
    v.scheduler->advance(300);
    EXPECT_FALSE(badge->isVisible());
}

// The block menu's Copy Mode and Zen mode rows act on the window that hosts the editor.
TEST(ContentViewEditor, TheBlockMenuSwitchesActOnTheWindow)
{
    ViewFixture v;
    const QUuid alpha = v.noteID(v.work, 0);
    v.open(alpha);
    RichEditor *editor = v.view->hostedEditor();
    ASSERT_NE(editor, nullptr);
    // The signals are emitted directly, without opening the menu, so the test covers just the
    // connection from the hosted editor to the window.
    emit editor->slashMenu().copyModeChangeRequested(true);
    EXPECT_EQ(v.controller().state().copyModeNoteID, alpha);
    emit editor->slashMenu().copyModeChangeRequested(false);
    EXPECT_FALSE(v.controller().state().copyModeNoteID.has_value());
    emit editor->slashMenu().zenModeRequested();
    // Zen mode is checked after the scheduled work has run, and it must have been asked for
    // exactly once.
    v.scheduler->runPending();
    EXPECT_EQ(v.shell.calls.count(QStringLiteral("zen")), 1);
}

}  // namespace
}  // namespace MainWindowTest
