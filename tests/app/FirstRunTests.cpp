// The first run inside the real shell: the welcome card of a new library, the tour it starts (also
// when asked for from outside the panel), the tour card's steps, and the prompts of an empty note in
// the panel's editor.
#include "ShellTestSupport.h"
#include "WaitFor.h"

#include "Inkbay/App/NoteSuggestionOverlay.h"
#include "Inkbay/App/QuickStartViews.h"
#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/MainWindow/Views/ContentView.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QLayout>
#include <QThread>
#include <QTest>

#include <atomic>

namespace ShellTest {
namespace {

using MainWindow::ContentView;
using MainWindow::Page;

// Drives one run of the shell for a test: the constructor launches, and each later action is
// followed by settle() so that its effects are in place before a check. The view pointer belongs
// to the panel of the current start, so relaunch() looks it up again; widgets fetched from
// welcome(), card() or prompt() before a relaunch must not be used after it.
struct FirstRun {
    ShellFixture f;
    ContentView *view = nullptr;

    FirstRun() { launch(); }
    void launch()
    {
        f.launch();
        view = f.app->panel()->findChild<ContentView *>(QStringLiteral("contentView"));
        settle();
    }
    // Quits the way the user does and starts again over the same library and settings.
    void relaunch()
    {
        f.relaunch();
        view = f.app->panel()->findChild<ContentView *>(QStringLiteral("contentView"));
        settle();
    }
    void settle()
    {
        // Pending jobs run first because they may call deleteLater. The deletions are then
        // delivered by hand: no event loop runs in between, and a widget still waiting for its
        // deletion would be found by findChild.
        f.scheduler->runPending();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Asks the app each time, so that after a relaunch the reference is to the store of the new
    // start.
    NoteStore &store() { return *f.app->store(); }

    // Null means the card was not built, which is not the same as built and hidden;
    // ACardIsBuiltWhenItFirstShows depends on the difference.
    QWidget *welcome() const { return view->findChild<QuickStartWelcomeView *>(QStringLiteral("quickStartWelcome")); }
    QuickStartCard *card() const { return view->findChild<QuickStartCard *>(QStringLiteral("quickStartCard")); }
    // isVisible also needs every parent up to the window to be shown, so this is false while the
    // panel is closed, whatever the card's own state.
    bool showsWelcome() const { return welcome() && welcome()->isVisible(); }
    bool showsCard() const { return card() && card()->isVisible(); }
    // Clicks a button by object name. The assertions here leave only this helper: a missing or
    // hidden button is recorded as a failure, but the calling test goes on to its next line.
    void click(QWidget *in, const char *name)
    {
        auto *button = in ? in->findChild<QAbstractButton *>(QString::fromLatin1(name)) : nullptr;
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isVisible()) << name;
        button->click();
        settle();
    }
    // The card must have been built and the name must be one of its labels, since neither lookup
    // is checked. Tests check showsCard() or click through the tour before they read a text.
    QString cardText(const char *name) const { return card()->findChild<QLabel *>(QString::fromLatin1(name))->text(); }
    // Null when no editor is hosted or its text view has no overlay. A hidden overlay is still
    // found, so callers check isVisible separately.
    NoteSuggestionOverlay *prompt() const
    {
        RichEditor *editor = view->hostedEditor();
        return editor ? editor->textView()->findChild<NoteSuggestionOverlay *>() : nullptr;
    }
};

// --- The tour asked for from outside the panel -----------------------------------------------------

TEST(FirstRunTour, TheRequestStoresThePendingEditBeforeTheTourStarts)
{
    FirstRun r;
    r.f.app->newNote();
    r.settle();
    ASSERT_NE(r.view->hostedEditor(), nullptr);
    const QUuid note = *r.store().selectedNote();
    // Typed but not yet handed over (the editor waits a moment before it does), with a popover open.
    QTest::keyClicks(r.view->hostedEditor()->textView(), QStringLiteral("typed before the tour"));
    // Sets the flag in the state directly, which stands for an open popover without a click on its
    // button.
    r.view->controller().edit([](MainWindow::ContentState &s) { s.showingNoteActions = true; });
    // A precondition: were the text already in the store, the check after the request would pass
    // even if the request stored nothing.
    ASSERT_NE(r.store().note()->text, QStringLiteral("typed before the tour"));

    QString textWhenTheTourStarted;
    QObject probe;
    // Reads the stored text at the moment the step changes, not after settling, when a late save
    // would look the same. The probe is the connection's context and is declared last, so it is
    // destroyed first and the lambda cannot run on dead locals while the fixture shuts down.
    QObject::connect(&r.store(), &NoteStore::tourStepChanged, &probe, [&] {
        for (const Note &n : r.store().currentSpace().notes)
            if (n.id == note)
                textWhenTheTourStarted = n.text;
    });
    r.f.center.post(AppNotification::notesTourRequested);
    r.settle();

    EXPECT_EQ(textWhenTheTourStarted, QStringLiteral("typed before the tour"));
    EXPECT_EQ(r.store().tourStep(), FirstRunTourStep::newNote);
    EXPECT_EQ(r.store().selectedNote(), note) << "the open note stays open for the tour";
    EXPECT_FALSE(r.view->controller().state().showingNoteActions);
    EXPECT_TRUE(r.f.app->isPanelVisible());
    EXPECT_TRUE(r.showsCard());
}

TEST(FirstRunTour, TheRequestClosesSearchAndSelection)
{
    FirstRun r;
    r.f.app->searchNotes();
    r.settle();
    const QList<QUuid> ids = r.view->controller().currentSpaceNoteIDs();
    ASSERT_FALSE(ids.isEmpty());
    // Puts everything the request has to clear into the state at once: a query, a selected note
    // and the open list actions. Search itself was opened by searchNotes() above, and the
    // assertion below makes sure this edit did not end it.
    r.view->controller().edit([&](MainWindow::ContentState &s) {
        s.query = QStringLiteral("quill");
        s.selectedNotes = {ids.first()};
        s.showingListActions = true;
    });
    ASSERT_TRUE(r.view->controller().state().searching);

    r.f.center.post(AppNotification::notesTourRequested);
    r.settle();
    const auto &state = r.view->controller().state();
    EXPECT_FALSE(state.searching);
    EXPECT_TRUE(state.query.isEmpty());
    EXPECT_TRUE(state.selectedNotes.isEmpty());
    EXPECT_FALSE(state.showingListActions);
    EXPECT_EQ(r.store().tourStep(), FirstRunTourStep::newNote);
    EXPECT_EQ(r.view->controller().page().kind, Page::Kind::editor) << "no note was open: the tour opens a new one";
}

// --- The welcome card ------------------------------------------------------------------------------

// A first start makes its library file on a worker while the tray and the panel are built: the launch
// is over, the panel there and no file written yet while the worker is held; once it goes on, the file
// holds the new library.
TEST(FirstRunLibrary, TheFirstLibraryIsMadeOnAWorkerWhileThePanelIsBuilt)
{
    // Uses the bare fixture, since FirstRun launches in its constructor and leaves no place to
    // install the hook.
    ShellFixture f;
    // The semaphores and the thread id are shared with the callback by value, so they stay alive
    // as long as the callback does, even when the test returns early.
    auto reached = std::make_shared<QSemaphore>();
    auto goOn = std::make_shared<QSemaphore>();
    auto worker = std::make_shared<std::atomic<Qt::HANDLE>>(nullptr);
    f.launch({}, [&](AppEnvironment &env) {
        // Holds whichever thread makes the library: it notes its id, reports that it got here,
        // then waits. The wait has a deadline, so a test that never lets go slows the run down but
        // does not hang it.
        env.storeEnvironment.beforeMakingNewLibrary = [reached, goOn, worker] {
            *worker = QThread::currentThreadId();
            reached->release();
            goOn->tryAcquire(1, faultDeadlineMs);
        };
    });
    // Lets the worker go when an assertion returns early. Being declared after the fixture, the
    // guard runs before the fixture is destroyed. After a normal run it releases a second time,
    // which only leaves a permit nobody takes.
    const auto letGo = qScopeGuard([&] { goOn->release(); });
    ASSERT_TRUE(f.launched);
    const QString file = QDir(f.libraryFolder()).filePath(QStringLiteral("library.sqlite"));
    // A file that exists here means the hold did not keep the launch from writing, so the checks
    // made while the worker is held would say nothing and are skipped.
    if (QFileInfo::exists(file)) {
        ADD_FAILURE() << "the library file was written during the launch, on the interface thread";
    } else {
        // This has to come before the id is read: the worker stores its id before it releases the
        // semaphore, so once this succeeds the value is the worker's and not the initial null.
        EXPECT_TRUE(reached->tryAcquire(1, faultDeadlineMs)) << "the worker never began the new library";
        EXPECT_NE(worker->load(), QThread::currentThreadId());
        EXPECT_NE(f.app->panel(), nullptr);
        EXPECT_FALSE(QFileInfo::exists(file)) << "written before the worker went on";
    }
    // The worker must go on before saveNow(), because the file is expected as soon as that call
    // returns; while held, the worker could not have written it.
    goOn->release();
    f.app->saveNow();
    ASSERT_TRUE(QFileInfo::exists(file));
    const Library stored = f.stored();
    ASSERT_FALSE(stored.spaces.isEmpty());
    const Library held = f.app->store()->library();
    ASSERT_EQ(stored.spaces.size(), held.spaces.size());
    EXPECT_EQ(stored.spaces[0].notes.size(), held.spaces[0].notes.size()) << "the file holds the library in memory";
}

TEST(FirstRunWelcome, ANewLibraryOffersTheTourAndGetStartedBeginsIt)
{
    FirstRun r;
    ASSERT_FALSE(r.store().hasFinishedTour());
    EXPECT_TRUE(r.showsWelcome());
    EXPECT_FALSE(r.showsCard());

    // Only on the list of the space that holds the introduction, outside search.
    r.f.app->searchNotes();
    r.settle();
    EXPECT_FALSE(r.showsWelcome());
    r.f.center.post(AppNotification::notesEscape);
    r.settle();
    EXPECT_TRUE(r.showsWelcome());

    // The interface font reaches the card that is already there (the button keeps its own).
    const auto titleFamily = [&] { return r.welcome()->findChildren<QLabel *>().first()->font().family(); };
    ASSERT_EQ(r.welcome()->findChildren<QLabel *>().first()->text(), QStringLiteral("Welcome to Quillnest"));
    r.store().setAppFontStyle(AppFontStyle::claude);
    r.settle();
    // The expected family comes from AppFontStyles and not from a literal, so the check holds
    // whichever font the machine resolves the style to.
    EXPECT_EQ(titleFamily(), AppFontStyles::font(AppFontStyle::claude, 15, QFont::DemiBold).family());
    r.store().setAppFontStyle(AppFontStyle::system);
    r.settle();
    EXPECT_EQ(titleFamily(), AppFontStyles::font(AppFontStyle::system, 15, QFont::DemiBold).family());

    r.click(r.welcome(), "quickStartBegin");
    EXPECT_EQ(r.store().tourStep(), FirstRunTourStep::newNote);
    EXPECT_FALSE(r.showsWelcome()) << "the tour card takes its place";
    EXPECT_TRUE(r.showsCard());
    EXPECT_EQ(r.view->controller().page().kind, Page::Kind::editor);
    EXPECT_EQ(r.cardText("quickStartTitle"), QStringLiteral("Write a thought")) << "a note is open";
}

TEST(FirstRunWelcome, NotNowHidesItForGood)
{
    FirstRun r;
    ASSERT_TRUE(r.showsWelcome());
    r.click(r.welcome(), "quickStartSkip");
    EXPECT_FALSE(r.showsWelcome());
    EXPECT_FALSE(r.showsCard());
    EXPECT_TRUE(r.store().hasFinishedTour());
    // Skipping leaves no step behind: the tour counts as finished although it never began.
    EXPECT_FALSE(r.store().tourStep().has_value());

    r.relaunch();
    EXPECT_TRUE(r.store().hasFinishedTour());
    EXPECT_FALSE(r.showsWelcome()) << "a reopened library remembers the answer";
}

TEST(FirstRunWelcome, AnUnansweredWelcomeComesBackAfterAQuit)
{
    FirstRun r;
    ASSERT_TRUE(r.showsWelcome());
    // Nothing was clicked, so no answer is stored and the second start must offer the tour like
    // the first.
    r.relaunch();
    EXPECT_TRUE(r.showsWelcome());
}

// A first-run card that does not show is not built with the panel: a returning user's panel has
// neither. Each is there, below the header (the tour's below the welcome card), the moment it first shows.
TEST(FirstRunCard, ACardIsBuiltWhenItFirstShows)
{
    // How many places the slot lies below the header in their shared layout: header at 0 and slot
    // at 2 gives 2, and 1 means directly below. A missing header or slot gives -1, which matches
    // no expected value.
    const auto placeBelowHeader = [](const FirstRun &r, const char *slot) {
        const QWidget *header = r.view->findChild<QWidget *>(QStringLiteral("headerRow"));
        const QWidget *card = r.view->findChild<QWidget *>(QString::fromLatin1(slot));
        const QLayout *column = header ? header->parentWidget()->layout() : nullptr;
        return column && card ? column->indexOf(card) - column->indexOf(header) : -1;
    };
    // On a first start the welcome slot takes place 1 and pushes the tour to 2. For a returning
    // user it was never built, so the tour comes directly below the header.
    const struct {
        const char *name;
        bool returning;  // the tour was done before this start
        bool welcomeBuilt;
        int tourBelowHeader;
    } rows[] = {{"first start", false, true, 2}, {"returning user", true, false, 1}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        FirstRun r;
        // A returning user is made by answering the welcome card and starting again over the same
        // library, so the second start is the one under test.
        if (row.returning) {
            r.click(r.welcome(), "quickStartSkip");
            r.relaunch();
            EXPECT_EQ(r.welcome(), nullptr) << "a welcome that does not show is built";
        } else {
            EXPECT_TRUE(r.showsWelcome());
        }
        EXPECT_EQ(r.card(), nullptr) << "the tour's card is built before the tour";
        r.f.center.post(AppNotification::notesTourRequested);
        r.settle();
        EXPECT_TRUE(r.showsCard()) << "no card once the tour begins";
        // On a first start the welcome card is hidden once the tour begins but still exists, and a
        // hidden widget keeps its index in the layout. That is why the tour slot is expected at 2
        // and not at 1.
        EXPECT_EQ(r.welcome() != nullptr, row.welcomeBuilt);
        EXPECT_EQ(placeBelowHeader(r, "tourSlot"), row.tourBelowHeader);
        if (row.welcomeBuilt) {
            EXPECT_EQ(placeBelowHeader(r, "welcomeSlot"), 1);
        }
    }
}

// --- The tour card ---------------------------------------------------------------------------------

TEST(FirstRunCard, StepsForwardAndBackAndDoneEndsTheTour)
{
    FirstRun r;
    r.click(r.welcome(), "quickStartBegin");
    ASSERT_TRUE(r.showsCard());
    struct Expect {
        const char *button;  // clicked before the check; null for the first
        std::optional<FirstRunTourStep> step;
        QString counter;
        bool back;
        QString next;
    };
    // The rows are one walk, not separate cases: each clicks from the step the row before left.
    // The fourth goes back from pin to slash, so the fifth has to go forward again; the checks
    // after the loop need the card on its last step.
    const QList<Expect> table = {
        {nullptr, FirstRunTourStep::newNote, QStringLiteral("Quick start · 1 of 3"), false, QStringLiteral("Next")},
        {"quickStartNext", FirstRunTourStep::slash, QStringLiteral("Quick start · 2 of 3"), true, QStringLiteral("Next")},
        {"quickStartNext", FirstRunTourStep::pin, QStringLiteral("Quick start · 3 of 3"), true, QStringLiteral("Done")},
        {"quickStartBack", FirstRunTourStep::slash, QStringLiteral("Quick start · 2 of 3"), true, QStringLiteral("Next")},
        {"quickStartNext", FirstRunTourStep::pin, QStringLiteral("Quick start · 3 of 3"), true, QStringLiteral("Done")},
    };
    for (const Expect &row : table) {
        if (row.button)
            r.click(r.card(), row.button);
        SCOPED_TRACE(row.counter.toStdString());
        EXPECT_EQ(r.store().tourStep(), row.step);
        EXPECT_EQ(r.cardText("quickStartCounter"), row.counter);
        // Back stays in the card on the first step and is only hidden, so it can be looked up in
        // every row.
        EXPECT_EQ(r.card()->findChild<QAbstractButton *>(QStringLiteral("quickStartBack"))->isVisible(), row.back);
        EXPECT_EQ(r.card()->findChild<QAbstractButton *>(QStringLiteral("quickStartNext"))->text(), row.next);
    }

    // The last step speaks of the show/hide key and of the pin, as they are now.
    const QString key = r.store().globalShortcut().display();
    EXPECT_EQ(r.cardText("quickStartDetail"), key + QStringLiteral(" brings your notes back. Pin it to stay on top."));
    r.store().setIsPinned(true);
    r.settle();
    EXPECT_EQ(r.cardText("quickStartDetail"), key + QStringLiteral(" brings your notes back. This window stays on top."));
    r.store().setIsPinned(false);

    r.click(r.card(), "quickStartNext");  // Done
    EXPECT_FALSE(r.store().tourStep().has_value());
    EXPECT_TRUE(r.store().hasFinishedTour());
    EXPECT_FALSE(r.showsCard());
    // Leaves the note that the tour opened. The welcome card shows only on the list, so without
    // this step its absence below would prove nothing.
    r.f.center.post(AppNotification::notesEscape);
    r.settle();
    ASSERT_EQ(r.view->controller().page().kind, Page::Kind::noteList);
    EXPECT_FALSE(r.showsWelcome()) << "a finished tour is not offered again";
}

TEST(FirstRunCard, TheCloseButtonEndsTheTourAndTheCardFollowsTheOpenNote)
{
    FirstRun r;
    r.f.center.post(AppNotification::notesTourRequested);
    r.settle();
    ASSERT_TRUE(r.showsCard());
    EXPECT_EQ(r.cardText("quickStartTitle"), QStringLiteral("Write a thought"));
    r.f.center.post(AppNotification::notesEscape);  // Escape ends the tour
    r.settle();
    EXPECT_FALSE(r.store().tourStep().has_value());

    r.f.center.post(AppNotification::notesEscape);  // then it closes the note
    r.settle();
    ASSERT_EQ(r.view->controller().page().kind, Page::Kind::noteList);
    // Opens the question again, so that the finished flag and the missing welcome card checked
    // below can only come from the close button.
    r.store().setHasFinishedTour(false);
    // Sets the step in the store instead of posting the request, because the request opens a new
    // note when none is open and the card would then not say "Make a note".
    r.store().setTourStep(FirstRunTourStep::newNote);
    r.settle();
    EXPECT_EQ(r.cardText("quickStartTitle"), QStringLiteral("Make a note")) << "no note open";
    r.click(r.card(), "quickStartClose");
    EXPECT_FALSE(r.store().tourStep().has_value());
    EXPECT_TRUE(r.store().hasFinishedTour());
    EXPECT_FALSE(r.showsCard());
    EXPECT_FALSE(r.showsWelcome());
}

// --- Prompts of an empty note in the panel's editor ------------------------------------------------

TEST(PanelPrompts, AnEmptyNoteShowsThemAndTypingRemovesThem)
{
    FirstRun r;
    r.f.app->newNote();
    r.settle();
    // The same pointer is used through all the rows below: typing hides the overlay and clearing
    // the note shows it again, without making a new one.
    NoteSuggestionOverlay *prompt = r.prompt();
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_TRUE(prompt->cycler().isCycling());

    // Each row replaces everything typed so far with its keys.
    struct Case {
        const char *what;
        Qt::Key key;
        bool shows;
    };
    // The order matters: "nothing" comes after two rows that hide the prompt, so it shows that the
    // prompt comes back and not just that it was never taken away.
    for (const Case &c : QList<Case>{{"a lone space", Qt::Key_Space, false},
                                     {"a lone line feed", Qt::Key_Return, false},
                                     {"nothing", Qt::Key_Backspace, true},
                                     {"a letter", Qt::Key_A, false}}) {
        PasteTextView *text = r.view->hostedEditor()->textView();
        text->selectAll();
        QTest::keyClick(text, Qt::Key_Backspace);
        // The Backspace row adds no key of its own; the clearing above has already left the note
        // empty, which is the case it checks.
        if (c.key != Qt::Key_Backspace)
            QTest::keyClick(text, c.key);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(prompt->isVisible(), c.shows);
        EXPECT_EQ(prompt->cycler().isCycling(), c.shows);
    }
}

TEST(PanelPrompts, ANoteWithTextShowsNone)
{
    FirstRun r;
    const QUuid note = r.store().currentSpace().notes.first().id;
    // Guards the test's premise: the first note of a new library must have text, or a hidden
    // prompt would be the wrong expectation.
    ASSERT_FALSE(r.store().currentSpace().notes.first().text.isEmpty());
    ASSERT_TRUE(r.store().prepareNoteForEditing(note));
    r.store().setSelectedNote(note);
    r.settle();
    ASSERT_NE(r.view->hostedEditor(), nullptr);
    ASSERT_NE(r.prompt(), nullptr) << "every editor of the panel carries the prompts";
    EXPECT_FALSE(r.prompt()->isVisible());
    EXPECT_FALSE(r.prompt()->cycler().isCycling());
}

TEST(PanelPrompts, AHiddenPanelCyclesWithoutChangingThePrompt)
{
    FirstRun r;
    r.f.app->newNote();
    r.settle();
    NoteSuggestionOverlay *prompt = r.prompt();
    ASSERT_NE(prompt, nullptr);
    // A copy, so that it can still be compared after the cycler has moved on.
    const NoteSuggestion shown = prompt->cycler().suggestion();
    r.f.app->closePanel();
    // Nearly four times the 5001 that is enough to change the prompt once the panel shows again,
    // so a cycler that ran on while hidden would be caught here.
    r.f.scheduler->advance(20000);
    EXPECT_EQ(prompt->cycler().suggestion(), shown);
    EXPECT_TRUE(prompt->cycler().isCycling());
    r.f.app->showPanel();
    r.f.scheduler->advance(5001);
    // Compares the group and not the whole suggestion, so another suggestion from the same group
    // does not count as a change.
    EXPECT_NE(prompt->cycler().suggestion().group, shown.group);
}

// --- Pictures for looking at (not compared): QUILLNEST_SNAPSHOTS=<folder> ----------------------------

TEST(FirstRun, Snapshots)
{
    // An empty value counts as not set. The folder has to exist already, since saving a picture
    // creates no directories.
    const QString folder = qEnvironmentVariable("QUILLNEST_SNAPSHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "QUILLNEST_SNAPSHOTS not set";
    // Pictures of settled states: transitions finish at once.
    AccessibilityPreferences::shared().setOverride(AccessibilityPreferences::Preference::reduceMotion, true);
    // The preferences object is shared by the whole process, so the override is taken off at the
    // end of the test; otherwise later tests would run with reduced motion too.
    const auto restore = qScopeGuard(
        [] { AccessibilityPreferences::shared().setOverride(AccessibilityPreferences::Preference::reduceMotion, std::nullopt); });
    for (const AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        const QString suffix = appearance == AppAppearance::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        // A new run for each appearance: the pass before has already begun its tour, and the
        // welcome picture needs a library where the question is still open.
        FirstRun r;
        r.store().setAppearance(appearance);
        r.settle();
        r.f.app->panel()->grab().save(QDir(folder).filePath(QStringLiteral("firstrun-welcome") + suffix));
        r.click(r.welcome(), "quickStartBegin");
        // Lets timed work that the click started run out before the picture is taken.
        r.f.scheduler->advance(1000);
        r.f.app->panel()->grab().save(QDir(folder).filePath(QStringLiteral("firstrun-prompt") + suffix));
        r.click(r.card(), "quickStartNext");
        r.f.scheduler->advance(1000);
        r.f.app->panel()->grab().save(QDir(folder).filePath(QStringLiteral("firstrun-tour-slash") + suffix));
    }
}

}  // namespace
}  // namespace ShellTest
