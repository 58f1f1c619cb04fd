/*
 * Drives a launched shell with synthetic key presses and checks what comes out: the notifications
 * posted, the state of the note store, the text in the focused widget or a request to quit. Most
 * tests build a KeyFixture, give one of its widgets the focus, press keys and then call take(),
 * which runs scheduled work before handing over what was posted. The last three tests press no
 * keys: they check the animation around library undo and redo, the warning after a launch without
 * a global key, and the text form of a binding for the portal.
 */
#include "ShellTestSupport.h"

#include "Inkbay/App/PortalShortcuts.h"

#include "Inkbay/Design/Motion.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"
#include "TableRows.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

namespace Inkbay {
// Stands in for the main window's search field, which the Esc rule recognises by its class.
class SearchInputField final : public QLineEdit {
    Q_OBJECT
};
}  // namespace Inkbay

using namespace ShellTest;

namespace {

// A panel with a text edit and a search field, active, its keys started.
struct KeyFixture {
    ShellFixture f;
    // The three widget pointers stay null until launch builds the panel content through the
    // callback in the constructor. The content widget owns them, so they are not deleted here.
    QTextEdit *editor = nullptr;
    SearchInputField *search = nullptr;
    QLineEdit *field = nullptr;
    // One entry for each notification, in posting order: the bare name, or the name, a space and
    // the object's text when it carries a valid object, as in "Inkbay.step 1".
    QStringList posted;

    KeyFixture()
    {
        // Both callbacks capture this, so a fixture has to stay at the address where it was built.
        f.launch({}, [this](AppEnvironment &env) {
            env.panelContent = [this](NoteStore &, AppDelegate &) -> QWidget * {
                auto *content = new QWidget;
                auto *layout = new QVBoxLayout(content);
                search = new SearchInputField;
                field = new QLineEdit;
                editor = new QTextEdit;
                layout->addWidget(search);
                layout->addWidget(field);
                layout->addWidget(editor);
                return content;
            };
        });
        // Focus and the panel's keys depend on an active window; the two expectations below tell a
        // setup failure from a wrong key rule.
        QApplication::setActiveWindow(f.app->panel());
        EXPECT_TRUE(f.app->panel()->isActiveWindow());
        EXPECT_TRUE(f.app->panelKeysActive());
        // Every name is observed, so an empty take() means that nothing at all was posted, not
        // just that one expected name is absent.
        for (const QString &name : AppNotification::all())
            f.center.observe(name, f.app.get(), [this, name](const QVariant &object) {
                posted.append(object.isValid() ? name + QLatin1Char(' ') + object.toString() : name);
            });
    }
    // Empties the list as it returns it, so each check sees only the keys pressed since the
    // previous call.
    QStringList take()
    {
        f.scheduler->runPending();
        return std::exchange(posted, {});
    }
};

TEST(ShellKeys, TheUsersNewNoteBindingMatchesExactly)
{
    KeyFixture k;
    // Key code 45 with command and shift is Ctrl+Shift+N here, as the portal table at the end also
    // shows.
    k.f.app->store()->setNewNoteShortcut({45, KeyboardShortcutBinding::commandMask | KeyboardShortcutBinding::shiftMask});
    k.editor->setFocus();
    // One modifier too few, then one too many: neither may count as the binding.
    QTest::keyClick(k.editor, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(k.editor, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(k.take().isEmpty());
    QTest::keyClick(k.editor, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(k.take(), QStringList{QStringLiteral("Inkbay.new")});
    QTest::keyClick(k.editor, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(k.take(), QStringList{QStringLiteral("Inkbay.search")});
}

TEST(ShellKeys, StepsEscapeAndTheSearchField)
{
    KeyFixture k;
    k.editor->setFocus();
    // Shift is held for the right step only, and it still counts, unlike the exact match of the
    // new note binding.
    QTest::keyClick(k.editor, Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    QTest::keyClick(k.editor, Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(k.take(), (QStringList{QStringLiteral("Inkbay.step 1"), QStringLiteral("Inkbay.step -1")}));
    QTest::keyClick(k.editor, Qt::Key_Escape);
    EXPECT_EQ(k.take(), QStringList{QStringLiteral("Inkbay.escape")});

    k.search->setFocus();
    k.search->setText(QStringLiteral("query"));
    QTest::keyClick(k.search, Qt::Key_Escape);
    EXPECT_TRUE(k.take().isEmpty()) << "Esc stays in the search field";
}

TEST(ShellKeys, ASheetBlocksThePanelRules)
{
    KeyFixture k;
    k.editor->setFocus();
    k.f.app->panel()->setSheetOpen(true);
    QTest::keyClick(k.editor, Qt::Key_Escape);
    QTest::keyClick(k.editor, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(k.take().isEmpty());
    // Pinning shows in the store, so the empty list above would not prove that Ctrl+Y was blocked.
    EXPECT_FALSE(k.f.app->store()->isPinned());
    k.f.app->panel()->setSheetOpen(false);
    // The same key works once the sheet is closed, which shows that the sheet held it back before.
    QTest::keyClick(k.editor, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(k.f.app->store()->isPinned()) << "Ctrl+Y pins";
}

TEST(ShellKeys, TextSizeKeysReachTheStore)
{
    KeyFixture k;
    k.editor->setFocus();
    // The zoom checked below is the note list's, so no note may be open.
    ASSERT_FALSE(k.f.app->store()->note());
    QTest::keyClick(k.editor, Qt::Key_Equal, Qt::ControlModifier);
    QTest::keyClick(k.editor, Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(k.f.app->store()->noteListZoom(), 120);
    QTest::keyClick(k.editor, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(k.f.app->store()->noteListZoom(), 100);
}

TEST(ShellKeys, CtrlZInATextEditReachesTheShellsUndo)
{
    KeyFixture k;
    NoteStore &store = *k.f.app->store();
    // On the note list with the undo toast showing, Ctrl+Z restores the note even from a text field.
    const QUuid trashed = store.currentSpace().notes.first().id;
    store.deleteNote(trashed);
    ASSERT_TRUE(store.canUndoLibraryFeedback());
    k.field->setFocus();
    QTest::keyClicks(k.field, QStringLiteral("typed"));
    QTest::keyClick(k.field, Qt::Key_Z, Qt::ControlModifier);
    // Had the field handled Ctrl+Z itself, the typed text would have been undone.
    EXPECT_EQ(k.field->text(), QStringLiteral("typed")) << "the field's own undo did not run";
    EXPECT_TRUE(std::any_of(store.currentSpace().notes.begin(), store.currentSpace().notes.end(),
                            [&](const Note &n) { return n.id == trashed; }));

    // With a note open, Ctrl+Z goes to the editor, never to the library history.
    store.deleteNote(store.currentSpace().notes.last().id);
    store.setSelectedNote(store.currentSpace().notes.first().id);
    ASSERT_TRUE(store.note());
    // Counted after the second deletion, which leaves the library something to undo: a Ctrl+Z that
    // went there would raise the count by one.
    const int notesBefore = int(store.currentSpace().notes.size());
    k.editor->setFocus();
    QTest::keyClicks(k.editor, QStringLiteral("abc"));
    QTest::keyClick(k.editor, Qt::Key_Z, Qt::ControlModifier);
    // Typing without a pause forms a single undo step, so one Ctrl+Z removes all three letters.
    EXPECT_EQ(k.editor->toPlainText(), QString());
    EXPECT_EQ(int(store.currentSpace().notes.size()), notesBefore);
    QTest::keyClick(k.editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(k.editor->toPlainText(), QStringLiteral("abc"));
}

TEST(ShellKeys, FocusWidgetSlotsAndQuit)
{
    KeyFixture k;
    k.editor->setFocus();
    k.editor->setPlainText(QStringLiteral("select me"));
    QTest::keyClick(k.editor, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(k.editor->textCursor().selectedText(), QStringLiteral("select me"));
    QTest::keyClick(k.editor, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(k.f.terminations, 1);
}

TEST(ShellKeys, LibraryUndoMovesWithTheStandardSpring)
{
    ShellFixture f;
    AppDelegate &app = f.launch();
    NoteStore &store = *app.store();
    store.back();
    // The outer optional tells whether the library changed at all, the inner one which animation
    // was in force then; an empty inner value means a change without motion.
    std::optional<std::optional<Animation>> seen;
    QObject::connect(&store, &NoteStore::libraryChanged, [&] { seen = AnimationScope::current(); });
    const std::optional<Animation> spring = Animation::spring(0.38, 0.86);
    // The overrides sit in a shared object, so they are cleared however the test ends, or later
    // tests would inherit them.
    struct Reset {
        ~Reset() { AccessibilityPreferences::shared().clearOverrides(); }
    } reset;
    // Row order matters: the redo row deletes nothing and relies on the undo of the row before it
    // for a step to redo.
    const struct {
        bool reduceMotion;
        bool toast;
        bool redo;
        std::optional<Animation> expected;
    } cases[] = {
        {false, true, false, spring},
        {true, true, false, std::nullopt},  // the toast's undo does not move under Reduce Motion
        {false, false, false, spring},
        {true, false, false, spring},  // an older step always moves
        {true, false, true, spring},
    };
    forEachRow(cases, [&](const auto &c) {
        AccessibilityPreferences::shared().setOverride(AccessibilityPreferences::Preference::reduceMotion, c.reduceMotion);
        if (!c.redo) {
            store.deleteNote(store.currentSpace().notes.first().id);
            // Dismissing the toast leaves the deletion in the undo history, so performUndo() then
            // takes the path of an older step.
            if (!c.toast)
                store.dismissLibraryFeedback(store.libraryActionFeedback()->id);
            ASSERT_EQ(store.canUndoLibraryFeedback(), c.toast);
        }
        // Forgets any change signalled by the deletion, so that what is seen next comes from the
        // undo or redo alone.
        seen.reset();
        c.redo ? app.performRedo() : app.performUndo();
        ASSERT_TRUE(seen.has_value()) << "the library changed";
        EXPECT_EQ(*seen, c.expected) << c.reduceMotion << c.toast << c.redo;
        EXPECT_EQ(AnimationScope::depth(), 0);
    });
}

TEST(ShellKeys, WithoutX11TheShowHideKeyIsAFailedRegistration)
{
    ShellFixture f;
    f.launch({QStringLiteral("--background")});
    EXPECT_EQ(f.app->store()->globalShortcutWarning(), NoteStore::globalShortcutUnavailableText);
    EXPECT_EQ(f.app->trayIcon()->toolTip(), QStringLiteral("Quillnest"));
}

}  // namespace

TEST(ShellKeys, ThePortalIsAskedForTheKeyInItsOwnNotation)
{
    using B = KeyboardShortcutBinding;
    // Command becomes CTRL, option ALT and control LOGO. The modifiers come out in a fixed order,
    // so command with shift gives "SHIFT+CTRL+n"; an unknown key code gives no value instead of a
    // partial text.
    const struct {
        B binding;
        std::optional<QString> expected;
    } cases[] = {
        {{1, B::optionMask}, QStringLiteral("ALT+s")},
        {{45, B::commandMask | B::shiftMask}, QStringLiteral("SHIFT+CTRL+n")},
        {{49, B::controlMask}, QStringLiteral("LOGO+space")},
        {{36, B::commandMask | B::optionMask}, QStringLiteral("CTRL+ALT+Return")},
        {{122, B::optionMask}, QStringLiteral("ALT+F1")},
        {{0xFFFF, B::optionMask}, std::nullopt},  // no such key
    };
    for (const auto &c : cases)
        EXPECT_EQ(PortalGlobalShortcut::preferredTrigger(c.binding), c.expected) << c.binding.display().toStdString();
}

#include "KeyboardShellTests.moc"
