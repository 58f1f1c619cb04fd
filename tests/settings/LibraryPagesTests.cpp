/*
 * Runs the spaces, trash and keyboard settings pages against a live store and checks both the
 * widgets and the store after each step. PageFixture opens a store on a given library, shows a
 * settings window on the named page and offers lookups that leave out hidden widgets. The tests
 * click or type through QTest, call settle() where the page has to catch up, and look rows up
 * again after a change, since the page may have replaced them. Spaces and notes are built through
 * the fixture's own StoreFixture before open() is called.
 */
#include "Inkbay/Settings/Pages/LibraryPages.h"
#include "Inkbay/Settings/Widgets/SettingsControls.h"

#include "tests/library/StoreTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include "Inkbay/Design/AlertSheet.h"
#include "TableRows.h"
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Inkbay;
using namespace StoreTest;

namespace {

// Members are destroyed from the last to the first: the window, then the store it points to, then
// the fixture under both. Keep that order. Until open() has run, `store` and `window` are null and
// the other methods can't be used.
struct PageFixture {
    StoreFixture f;
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<SettingsWindow> window;

    void open(const Library &library, const QString &page)
    {
        store = f.open(library);
        window = std::make_unique<SettingsWindow>(store.get(), page, AccountPage::profile, libraryPagesFactory);
        window->resize(900, 700);
        window->show();
        settle();
    }
    // Handling one event may queue another, such as a layout after a rebuild, so the loop is run
    // three times. It doesn't wait for time to pass, so a timer that is not yet due won't fire
    // here.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    // Asked of the view on each call, so that lookups follow the window when its content is
    // replaced.
    QWidget *page() const { return window->view()->pageContent(); }
    // Visible here means that neither the widget nor a parent below the window is hidden; a row
    // scrolled out of sight still counts. The order is that of findChildren, and the tests rely on
    // it when they take the first or the last row.
    template <typename T> QList<T *> all(const QString &name) const
    {
        QList<T *> visible;
        for (T *w : page()->findChildren<T *>(name))
            if (w->isVisibleTo(window.get()))
                visible << w;
        return visible;
    }
    // Null means either none or more than one. Where a name may occur several times, use all() and
    // check the size.
    template <typename T> T *one(const QString &name) const
    {
        const auto found = all<T>(name);
        return found.size() == 1 ? found.first() : nullptr;
    }
};

QStringList texts(const QList<QLabel *> &labels)
{
    QStringList out;
    for (QLabel *l : labels)
        out << l->text();
    return out;
}

}  // namespace

TEST(SpacesPageTest, CountsTextsAndTheLastSpaceRule)
{
    StoreFixture f;
    Space one = f.space("One", {f.note("a")});
    // The group holds the space's only note, which is still counted once: 1 note and 1 group.
    one.groups = {NoteGroup{f.id(), "G", {one.notes[0].id}, false}};
    EXPECT_EQ(SpacesPageTexts::counts(one), "1 note · 1 group");
    EXPECT_EQ(SpacesPageTexts::counts(f.space("None")), "0 notes · 0 groups");
    EXPECT_EQ(SpacesPageTexts::accessibleLabel(one, "1 byte"), "One, 1 notes, 1 byte");

    PageFixture p;
    p.open(p.f.library({p.f.space("Only", {p.f.note("x")})}), "spaces");
    // The only space can't be trashed but can be archived. That leaves no active space, so the
    // page has to say that all are archived and offer a way to restore.
    EXPECT_FALSE(p.one<QToolButton>("trashSpace")->isEnabled());
    EXPECT_TRUE(p.one<QToolButton>("archiveSpace")->isEnabled());
    EXPECT_EQ(p.all<QWidget>("archivedSpacesSection").size(), 0);
    QTest::mouseClick(p.one<QToolButton>("archiveSpace"), Qt::LeftButton);
    p.settle();
    ASSERT_NE(p.one<QLabel>("allArchived"), nullptr);
    EXPECT_EQ(p.all<QWidget>("archivedSpacesSection").size(), 1);
    EXPECT_NE(p.one<QToolButton>("restoreSpace"), nullptr);
}

TEST(SpacesPageTest, UnfoldingListsNotesAndSurvivesArchiving)
{
    PageFixture p;
    Space work = p.f.space("Work", {p.f.note("First\nmore"), p.f.note("Second")});
    Space empty = p.f.space("Empty");
    p.open(p.f.library({work, empty}), "spaces");
    // Rows follow the library's order: [0] is Work and [1] is Empty.
    auto folds = p.all<QAbstractButton>("spaceFold");
    ASSERT_EQ(folds.size(), 2);
    EXPECT_EQ(folds[0]->accessibleDescription(), "Expand notes");
    QTest::mouseClick(folds[1], Qt::LeftButton);
    p.settle();
    EXPECT_NE(p.one<QLabel>("noNotesInSpace"), nullptr);
    // Looked up again instead of using `folds`, whose pointers may be stale if the first unfolding
    // rebuilt the rows.
    QTest::mouseClick(p.all<QAbstractButton>("spaceFold")[0], Qt::LeftButton);
    p.settle();
    ASSERT_EQ(p.all<QWidget>("noteRow").size(), 2);
    // Archive Work: it stays unfolded in the archived list.
    QTest::mouseClick(p.all<QToolButton>("archiveSpace")[0], Qt::LeftButton);
    p.settle();
    // Empty has no notes, so both rows belong to Work, which has moved to the other list.
    EXPECT_EQ(p.all<QWidget>("noteRow").size(), 2);
    EXPECT_EQ(p.store->libraryActionFeedback()->message, "“Work” archived");
    // A note trashed from its row leaves at once, without a question.
    QTest::mouseClick(p.all<QToolButton>("trashNote")[0], Qt::LeftButton);
    p.settle();
    EXPECT_EQ(p.all<QWidget>("noteRow").size(), 1);
    // The note has moved to the trash and can still be restored from there.
    EXPECT_EQ(p.store->library().trashedNotes.size(), 1);

    // Archived spaces come after the active ones, so Empty is now at 0 and Work at 1.
    QTest::mouseClick(p.all<QPushButton>("renameSpace")[1], Qt::LeftButton);  // the archived Work
    EXPECT_EQ(p.window->model()->state().spaceName, "Work");
    // Closed before the next step, so that the empty name checked below comes from the new-space
    // button and not from an editor that was already open.
    p.window->model()->cancelSpaceEditor();
    QTest::mouseClick(p.one<QPushButton>("newSpaceButton"), Qt::LeftButton);
    EXPECT_TRUE(p.window->model()->state().spaceName.isEmpty());
    EXPECT_TRUE(p.window->model()->state().showingSpaceEditor);
}

TEST(TrashPageTest, TrashedSpacesAndNotesRestoreAndRetention)
{
    PageFixture p;
    Space work = p.f.space("Work", {p.f.note("keep")});
    Space old = p.f.space("Old", {p.f.note("one"), p.f.note("two"), p.f.note("three")});
    p.open(p.f.library({work, old}), "trash");
    EXPECT_NE(p.page()->findChild<QWidget *>("appEmptyState"), nullptr);
    EXPECT_EQ(p.one<QPushButton>("emptyTrashButton"), nullptr);

    // Trashes the space together with its notes, which gives three note rows and one space row.
    p.store->deleteSpace(old.id);
    p.settle();
    EXPECT_NE(p.one<QWidget>("trashedSpacesSection"), nullptr);
    ASSERT_NE(p.one<QWidget>("trashedNotesSection"), nullptr);
    // The two kinds of row are told apart by their detail text: notes say which space they are
    // from, and the space says only when it was deleted. That makes 3 + 1 rows.
    const QStringList details = texts(p.all<QLabel>("settingsRowDetail"));
    EXPECT_EQ(details.filter("From Old · ").size(), 3);
    EXPECT_EQ(details.filter("Deleted ").size(), 1);
    EXPECT_EQ(p.one<QPushButton>("emptyTrashButton")->text(), QString::fromUtf8("Empty Trash…"));

    // Restoring the space brings its notes back with it.
    auto restores = p.all<QPushButton>("restoreButton");
    // One button for each of the four rows. The notes are listed first, so last() is the space.
    ASSERT_EQ(restores.size(), 4);
    QTest::mouseClick(restores.last(), Qt::LeftButton);
    p.settle();
    EXPECT_EQ(p.store->library().spaces.size(), 2);
    // The space comes back after Work, at index 1, with its three notes. Nothing is left in the
    // trash, so the empty state returns.
    EXPECT_EQ(p.store->library().spaces[1].notes.size(), 3);
    EXPECT_NE(p.page()->findChild<QWidget *>("appEmptyState"), nullptr);

    // One week: what was deleted more than 7 days ago goes at once.
    p.store->deleteNote(work.notes[0].id);
    // The fixture's clock moves on after the deletion, so the note is 8 × 86400 = 691200 seconds
    // old, against 604800 for a week. No real time has to pass.
    p.f.now = p.f.now.addingSeconds(8 * 86400);
    auto *menu = p.one<SettingsChoiceMenu>("trashRetentionMenu");
    ASSERT_NE(menu, nullptr);
    // Triggering the first choice, one week, does what picking it would, without opening the menu
    // on screen.
    menu->choicesMenu()->actions()[0]->trigger();
    p.settle();
    EXPECT_EQ(p.store->trashRetention(), TrashRetention::oneWeek);
    EXPECT_TRUE(p.store->library().trashedNotes.isEmpty());
}

TEST(KeyboardPageTest, RecordingRefusesTakenCombinationsAndStoresUsableOnes)
{
    PageFixture p;
    p.open(p.f.library({p.f.space("Work")}), "keyboard");
    auto *recorder = p.page()->findChild<ShortcutRecorder *>("recorder-Create a note");
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->recordButton()->text(), "Ctrl+N");
    QTest::mouseClick(recorder->recordButton(), Qt::LeftButton);
    EXPECT_EQ(recorder->recordButton()->text(), QString::fromUtf8("Press shortcut…"));
    // Keys are sent to the button itself, so the test doesn't depend on which widget has the
    // focus.
    QWidget *target = recorder->recordButton();
    QTest::keyClick(target, Qt::Key_Control, Qt::ControlModifier);  // a modifier alone records nothing
    EXPECT_TRUE(recorder->state().isRecording());
    QTest::keyClick(target, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(recorder->errorLabel()->text(), QString::fromUtf8("Already used for “Search every space”."));
    // A refusal leaves the recorder listening, so the next combination can be tried without
    // another click on the button.
    EXPECT_TRUE(recorder->state().isRecording());
    QTest::keyClick(target, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(recorder->state().isRecording());
    // The store keeps its own key codes and masks, not Qt's: Ctrl+Shift+N becomes key code 45 with
    // the command and shift bits, so Ctrl is held as commandMask.
    EXPECT_EQ(p.store->newNoteShortcut(),
              (KeyboardShortcutBinding{45, KeyboardShortcutBinding::commandMask | KeyboardShortcutBinding::shiftMask}));
    EXPECT_EQ(recorder->recordButton()->text(), "Ctrl+Shift+N");

    // Escape ends a recording without storing; switching pages stops listening.
    QTest::mouseClick(recorder->recordButton(), Qt::LeftButton);
    QTest::keyClick(target, Qt::Key_Escape);
    EXPECT_FALSE(recorder->state().isRecording());
    QTest::mouseClick(recorder->recordButton(), Qt::LeftButton);
    ASSERT_TRUE(recorder->state().isRecording());
    QPointer<ShortcutRecorder> guard(recorder);
    // The page is left in the middle of a recording on purpose. A recorder that went on taking
    // keys would swallow the letters typed into the search field next.
    p.window->model()->selectPage(SettingsPage::trash);
    p.settle();
    auto *search = p.window->findChild<QLineEdit *>("settingsSearchField");
    QTest::keyClicks(search, "ab");
    EXPECT_EQ(search->text(), "ab");  // typing reaches the window again
    // Neither the cancelled recording nor the one cut off by the page switch has replaced the
    // stored shortcut.
    EXPECT_EQ(p.store->newNoteShortcut().keyCode, 45u);
}

// A refused combination's notice is shown whole, on the row of the shortcut, whichever notice it is.
TEST(KeyboardPageTest, TheRefusalNoticeShowsWholeInItsRow)
{
    PageFixture p;
    p.open(p.f.library({p.f.space("Work")}), "keyboard");
    auto *recorder = p.page()->findChild<ShortcutRecorder *>("recorder-Create a note");
    ASSERT_NE(recorder, nullptr);
    QWidget *target = recorder->recordButton();
    // Two reasons for a refusal: K has no modifier, and Ctrl+F already belongs to the search.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *notice;
    } cases[] = {
        {Qt::Key_K, Qt::NoModifier, "Include Ctrl, Alt or Meta."},
        {Qt::Key_F, Qt::ControlModifier, "Already used for “Search every space”."},
    };
    // Each round starts its own recording and ends it with Escape, because a refusal alone doesn't
    // end it and the next round's click needs an idle recorder.
    forEachRow(cases, [&](const auto &c) {
        QTest::mouseClick(recorder->recordButton(), Qt::LeftButton);
        QTest::keyClick(target, c.key, c.modifiers);
        p.settle();
        QLabel *notice = recorder->errorLabel();
        ASSERT_EQ(notice->text(), QString::fromUtf8(c.notice));
        // A label returns its full text even when it is drawn cut off, so comparing the text is
        // not enough. The width has to cover the text in the label's own font, and the height at
        // least one line.
        const QFontMetrics metrics(notice->font());
        EXPECT_GE(notice->width(), metrics.horizontalAdvance(notice->text())) << c.notice << ": cut at the side";
        EXPECT_GE(notice->height(), metrics.height()) << c.notice;
        // Inside the row that holds it, top to bottom.
        QWidget *row = recorder->parentWidget();
        // The label's rectangle is moved into the row's coordinates before comparing. A label of
        // full size can still reach past its row and be clipped there.
        const QRect inRow(notice->mapTo(row, QPoint(0, 0)), notice->size());
        EXPECT_TRUE(row->rect().contains(inRow)) << c.notice << ": cut by its row";
        QTest::keyClick(target, Qt::Key_Escape);
    });
}

TEST(KeyboardPageTest, NoticesFollowTheStore)
{
    PageFixture p;
    p.open(p.f.library({p.f.space("Work")}), "keyboard");
    auto *issue = p.page()->findChild<InlineNotice *>("keyboardConfigurationIssue");
    ASSERT_NE(issue, nullptr);
    EXPECT_FALSE(issue->isVisibleTo(p.window.get()));
    // The clash is made through the store, since the recorder would refuse it. No events are
    // processed before the next check, so the notice has to change within this call.
    p.store->setSearchShortcut(p.store->newNoteShortcut());
    EXPECT_TRUE(issue->isVisibleTo(p.window.get()));
    EXPECT_EQ(issue->feedback().message, QString::fromUtf8("Create a note: Already used for “Search every space”."));
    auto *doublePress = p.page()->findChild<QAbstractButton *>("doublePressSwitch");
    // The same switch as every other row.
    ASSERT_NE(qobject_cast<ToggleSwitch *>(doublePress), nullptr);
    doublePress->click();
    EXPECT_TRUE(p.store->doubleCommandEnabled());
}

TEST(LibraryPagesTest, PagesRenderWithTheirContent)
{
    for (const char *page : {"spaces", "trash", "keyboard"}) {
        PageFixture p;
        Space work = p.f.space("Work", {p.f.note("Groceries"), p.f.note("Plans")});
        p.open(p.f.library({work, p.f.space("Home"), p.f.space("Old", {p.f.note("gone")})}), page);
        // Gives the trash page something to list, while unfolding Work does the same for the
        // spaces page. All three pages get the same setup.
        p.store->deleteSpace(p.store->library().spaces[2].id);
        p.window->model()->setSpaceExpanded(work.id, true);
        p.settle();
        const QImage image = p.window->grab().toImage();
        EXPECT_FALSE(image.isNull());
        EXPECT_GT(p.page()->height(), 200) << page;
        if (const QByteArray out = qgetenv("QUILLNEST_SCREENSHOTS"); !out.isEmpty())
            image.save(QString::fromLocal8Bit(out) + "/settings-" + page + ".png");
    }
}

TEST(TrashPageTest, OneNoteBringsItsSpaceBackAndDeletingTheSpaceTakesItsNotes)
{
    PageFixture p;
    Space work = p.f.space("Work", {p.f.note("keep")});
    Space old = p.f.space("Old", {p.f.note("one"), p.f.note("two")});
    p.open(p.f.library({work, old}), "trash");
    p.store->deleteSpace(old.id);
    p.settle();
    const QStringList details = texts(p.all<QLabel>("settingsRowDetail"));
    // The expected date is fixed, which works because the store takes its time from the fixture's
    // clock.
    EXPECT_TRUE(details.contains(QString::fromUtf8("From Old · May 9, 2026"))) << details.join('|').toStdString();
    EXPECT_TRUE(details.contains("Deleted May 9, 2026")) << details.join('|').toStdString();

    // Restoring one note of the trashed space brings the space back with that note only.
    auto restores = p.all<QPushButton>("restoreButton");
    ASSERT_EQ(restores.size(), 3);  // two notes, one space
    // Notes are listed above spaces, so first() is a note.
    QTest::mouseClick(restores.first(), Qt::LeftButton);
    p.settle();
    ASSERT_EQ(p.store->library().spaces.size(), 2);
    EXPECT_EQ(p.store->library().spaces[1].notes.size(), 1);
    EXPECT_TRUE(p.store->library().trashedSpaces.isEmpty());
    EXPECT_EQ(p.one<QWidget>("trashedSpacesSection"), nullptr);
    // The other note stays in the trash, although its space is active again.
    EXPECT_EQ(p.store->library().trashedNotes.size(), 1);

    // Deleting a trashed space for good takes its remaining trashed notes with it.
    p.store->deleteSpace(p.store->library().spaces[1].id);
    p.settle();
    // The space is back in the trash with the note it held, next to the note that never left.
    ASSERT_EQ(p.store->library().trashedSpaces.size(), 1);
    auto deleteButtons = p.all<QToolButton>("deleteForeverButton");
    QTest::mouseClick(deleteButtons.last(), Qt::LeftButton);  // the space's row comes last
    // Moving something to the trash asks nothing, but deleting for good opens an alert first, and
    // the removal follows only from its destructive button.
    ASSERT_NE(p.window->view()->openAlert(), nullptr);
    p.window->view()->openAlert()->findChild<QPushButton *>("destructiveButton")->click();
    p.settle();
    EXPECT_TRUE(p.store->library().trashedSpaces.isEmpty());
    EXPECT_TRUE(p.store->library().trashedNotes.isEmpty());
    EXPECT_NE(p.page()->findChild<QWidget *>("appEmptyState"), nullptr);
}
