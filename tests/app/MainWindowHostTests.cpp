// The panel's main window inside the real shell: the shell's commands act on it, it reaches the shell
// for Zen mode, settings and hiding, and quitting (not hiding) ends Copy Mode.
#include "ShellTestSupport.h"

#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/MainWindow/Views/ContentView.h"

#include <QApplication>
#include <QTest>

namespace ShellTest {
namespace {

using MainWindow::ContentView;
using MainWindow::Page;

// Starts the shell and looks the content view up by its object name inside the panel. The pointer
// is null when no child has that name, so tests that depend on it check it first. It is looked up
// once only: after f.relaunch() it still means the earlier window, and the new state must be read
// through f.app.
struct HostFixture {
    ShellFixture f;
    ContentView *view = nullptr;

    HostFixture()
    {
        f.launch();
        view = f.app->panel()->findChild<ContentView *>(QStringLiteral("contentView"));
    }
    // Lets the posted notifications and their follow-ups run.
    void settle()
    {
        // The order matters: the pending callbacks may call deleteLater() on objects, and the
        // second call then carries out those deletions. Qt otherwise leaves them to an event loop,
        // which these tests do not run here, so closed views would linger into the next check.
        f.scheduler->runPending();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Asks the shell anew on each call, so no reference to a store outlives the shell that owns
    // it.
    NoteStore &store() { return *f.app->store(); }
};

TEST(MainWindowHost, TheShellsCommandsActOnTheWindow)
{
    HostFixture h;
    ASSERT_NE(h.view, nullptr);
    ASSERT_GE(h.store().activeSpaces().size(), 1);
    h.store().createSpace(QStringLiteral("Second"), false);
    // Starts from the first space whichever one createSpace() left selected, so that a step of 1
    // has somewhere to go.
    h.store().selectSpace(h.store().activeSpaces().first().id);
    h.settle();
    const QUuid first = h.store().currentSpace().id;

    h.f.app->newNote();
    h.settle();
    EXPECT_EQ(h.view->controller().page().kind, Page::Kind::editor) << "Ctrl+N opens a new note";
    ASSERT_NE(h.view->hostedEditor(), nullptr);
    EXPECT_TRUE(h.store().draftNote().has_value());

    // Escape is posted three times in this test and undoes one thing at a time: the open note,
    // then the search, then the panel itself. Each post is settled before the next, as what it
    // closes depends on what is still open.
    h.f.center.post(AppNotification::notesEscape);
    h.settle();
    EXPECT_EQ(h.view->controller().page().kind, Page::Kind::noteList) << "Escape closes the note";
    EXPECT_TRUE(h.f.app->isPanelVisible());

    h.f.center.post(AppNotification::inkbayStep, 1);
    h.settle();
    EXPECT_NE(h.store().currentSpace().id, first) << "a step moves to the next space";
    // A payload that is no number is posted right before a valid step of -1, and both are handled
    // in one settle(). The bad one must not keep the good one from leading back to the first
    // space.
    h.f.center.post(AppNotification::inkbayStep, QStringLiteral("not a number"));
    h.f.center.post(AppNotification::inkbayStep, -1);
    h.settle();
    EXPECT_EQ(h.store().currentSpace().id, first);

    h.f.app->searchNotes();
    h.settle();
    EXPECT_TRUE(h.view->controller().state().searching);
    h.f.center.post(AppNotification::notesEscape);
    h.settle();
    EXPECT_FALSE(h.view->controller().state().searching) << "Escape closes the search first";
    EXPECT_TRUE(h.f.app->isPanelVisible());

    h.f.center.post(AppNotification::notesEscape);
    h.settle();
    EXPECT_FALSE(h.f.app->isPanelVisible()) << "with nothing left to close, Escape hides an unpinned panel";
}

TEST(MainWindowHost, TheWindowReachesTheShell)
{
    HostFixture h;
    int zen = 0;
    int settings = 0;
    QObject::connect(h.f.app.get(), &AppDelegate::zenModeRequested, [&] { ++zen; });
    QObject::connect(h.f.app.get(), &AppDelegate::settingsRequested, [&](std::optional<QString>, AccountPage) { ++settings; });
    // This request must be dropped, not kept for later: the count after the second request is
    // exactly 1, so nothing surfaces when a note opens.
    h.view->controller().requestZenMode();
    h.settle();
    EXPECT_EQ(zen, 0) << "no note open: no Zen mode";
    h.f.app->newNote();
    h.settle();
    h.view->controller().requestZenMode();
    h.settle();
    EXPECT_EQ(zen, 1);
    // Both calls on the shell port are checked without settle(), so they must take effect before
    // they return.
    h.view->controller().ports().shell->openSettings();
    EXPECT_EQ(settings, 1);
    h.view->controller().ports().shell->hidePanel();
    EXPECT_FALSE(h.f.app->isPanelVisible());
}

TEST(MainWindowHost, HidingKeepsCopyModeAndQuittingEndsIt)
{
    HostFixture h;
    // Copy Mode pins the panel. Only from an unpinned start do the checks below show that the pin
    // came from it.
    ASSERT_FALSE(h.store().isPinned());
    // Needs a current space with at least one note, since first() must not be called on an empty
    // list.
    const QUuid note = h.store().currentSpace().notes.first().id;
    ASSERT_TRUE(h.store().prepareNoteForEditing(note));
    h.store().setSelectedNote(note);
    h.settle();
    h.view->controller().startCopyMode(note);
    EXPECT_TRUE(h.store().isPinned());

    h.f.app->closePanel();
    EXPECT_FALSE(h.f.app->isPanelVisible());
    EXPECT_EQ(h.view->controller().state().copyModeNoteID, note) << "hiding is not going away";
    EXPECT_TRUE(h.store().isPinned());
    h.f.app->showPanel();
    EXPECT_EQ(h.view->controller().state().copyModeNoteID, note);

    // Quitting: the window goes with the shell, and the next start finds the panel unpinned again.
    h.f.relaunch();
    // Copy Mode's pin was still set before the relaunch, so false here means that quitting took it
    // back and that the restored value is what the new shell loaded.
    EXPECT_FALSE(h.f.app->store()->isPinned());
}

TEST(MainWindowHost, WhatIsTypedIsSavedWhenThePanelHides)
{
    HostFixture h;
    h.f.app->newNote();
    h.settle();
    ASSERT_NE(h.view->hostedEditor(), nullptr);
    // There is no settle() between typing and hiding: a save left waiting in the scheduler would
    // not have run, so closePanel() itself has to write the text out.
    QTest::keyClicks(h.view->hostedEditor()->textView(), QStringLiteral("written just before hiding"));
    h.f.app->closePanel();
    bool found = false;
    // Searches the stored library, not the live store, and looks through all its spaces so that
    // the test does not depend on where the new note was put.
    for (const Space &space : h.f.stored().spaces)
        for (const Note &note : space.notes)
            found = found || note.text == QStringLiteral("written just before hiding");
    EXPECT_TRUE(found);
}

// Typing "/" in the window's editor opens the block menu, and the application hears of it.
TEST(MainWindowHost, TheBlockMenuAnnouncesItself)
{
    HostFixture h;
    int shown = 0;
    QObject listener;
    h.f.app->notifications().observe(AppNotification::notesSlashMenuShown, &listener, [&](const QVariant &) { ++shown; });
    h.f.app->newNote();
    h.settle();
    ASSERT_NE(h.view->hostedEditor(), nullptr);
    // Text without a slash sets the baseline: the count must still be 0, so the 1 at the end comes
    // from the slash alone.
    QTest::keyClicks(h.view->hostedEditor()->textView(), QStringLiteral("plain text"));
    h.settle();
    EXPECT_EQ(shown, 0);
    QTest::keyClick(h.view->hostedEditor()->textView(), Qt::Key_Return);
    QTest::keyClicks(h.view->hostedEditor()->textView(), QStringLiteral("/"));
    h.settle();
    EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace ShellTest
