/*
 * Drives the header's buttons, popover contents, dialogs, alerts and undo toast as real widgets,
 * checking what they show and what they write back. Most tests build a Parts, make one view over
 * its controller or store, change state through the controller, and then read the widget, the
 * content state and the store. Scheduled work runs on a fake scheduler that the test advances by
 * hand, while fades run on real time and have to be waited for. The two parameterised suites at
 * the end repeat their checks light and dark and hand grabbed pictures to Snapshots.
 */
#include "Inkbay/MainWindow/Header/HeaderParts.h"
#include "Snapshots.h"
#include "Inkbay/Design/PopupControls.h"
#include "Inkbay/MainWindow/Header/HeaderActionsBar.h"
#include "Inkbay/MainWindow/Header/NoteActionRow.h"
#include "Inkbay/MainWindow/Popovers/NoteExportPopover.h"
#include "Inkbay/MainWindow/Views/ContentView.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"
#include "MainWindowTestSupport.h"

#include "tests/common/PixelContrast.h"
#include "tests/common/TestPalettes.h"
#include "WaitFor.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QGraphicsOpacityEffect>
#include <QTest>

using namespace MainWindowTest;

namespace {

// A window core with the header's parts, over a real store.
struct Parts : Window {
    // Parent of the views under test. As a member of the derived struct it is destroyed before the
    // base, so views parented to it go while the controller, store and scheduler they use still
    // exist.
    QWidget host;
    // The adjust callback goes to the base constructor, so it is handed over before the host
    // exists and can't touch any widget.
    explicit Parts(bool dark = false, const std::function<void(Library &)> &adjust = {}) : Window(adjust)
    {
        host.setPalette(TestPalettes::forAppearance(dark));
        // Fills the host with the palette's window colour, so grabbed pictures show the parts on
        // the ground of their appearance.
        host.setAutoFillBackground(true);
        host.resize(420, 560);
    }
    HeaderController &header() { return HeaderParts::headerController(*controller); }
    DialogController &dialogs() { return HeaderParts::dialogController(*controller); }
};

// Waits until a widget that fades in on real time is fully there.
bool appeared(QWidget *widget)
{
    // The effect is looked up again on each poll, so one that is removed during the wait is never
    // read through an old pointer. A widget without an effect counts as fully there; false means
    // the deadline passed first.
    return QTest::qWaitFor([widget] {
        const auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
        return !effect || effect->opacity() >= 1;
    }, faultDeadlineMs);
}

// The assertion returns from this helper only: after a null grab the test is marked failed but the
// caller runs on.
void save(QWidget &widget, const QString &name)
{
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    Snapshots::save(image, name);
}

// A row is 34 high with a title alone and 60 with a subtitle. The tooltip is the hint where one is
// given and falls back to the title, which is why the plain row says "Settings".
TEST(NoteActionRowWidget, HeightFollowsTheSubtitleAndTheTooltipTheHint)
{
    ActionRowContent plain{ActionRowCommand::settings, QStringLiteral("Settings"), QStringLiteral("gearshape")};
    ActionRowContent rich = plain;
    rich.subtitle = QStringLiteral("You can also swipe down to create a new note.");
    rich.hint = QStringLiteral("New note (Ctrl+N)");
    NoteActionRow one(plain, AppFontStyle::system), two(rich, AppFontStyle::system);
    EXPECT_EQ(one.height(), 34);
    EXPECT_EQ(two.height(), 60);
    EXPECT_EQ(one.toolTip(), QStringLiteral("Settings"));
    EXPECT_EQ(two.toolTip(), QStringLiteral("New note (Ctrl+N)"));
    EXPECT_EQ(one.accessibleName(), QStringLiteral("Settings"));
    ActionRowContent disabled = plain;
    disabled.enabled = false;
    EXPECT_FALSE(NoteActionRow(disabled, AppFontStyle::system).isEnabled());
}

// The window's buttons take hover and press from the one control feedback: entering, pressing,
// releasing and leaving move its state and (at once under Reduce Motion) the value each one paints.
TEST(ControlFeedbackWidgets, HoverAndPressReachEveryButton)
{
    // The preferences object is shared by the whole process, so this override outlives the test
    // unless it is taken off at the end. Without it the value would still be on its way when the
    // lines after each event read it.
    AccessibilityPreferences::shared().setOverride(AccessibilityPreferences::Preference::reduceMotion, true);
    HeaderActionButton header;
    header.show();
    NoteActionRow row(ActionRowContent{ActionRowCommand::settings, QStringLiteral("Settings"), QStringLiteral("gearshape")},
                      AppFontStyle::system);
    // The row and the format button are never shown, so they are sized by hand; the press below
    // aims at the centre of that rectangle.
    row.resize(200, row.sizeHint().height());
    NoteExportFormatButton format(NoteExportFormat::markdown, AppFontStyle::system);
    format.resize(format.sizeHint());
    // Feedback is held by reference, so each check reads the live state after the event. The first
    // two widgets stay at 1 from hover to press, where only the pressed flag tells the two apart;
    // the export button steps from 0 to 0.05 to 0.1.
    const struct {
        const char *name;
        QAbstractButton *button;
        const ControlFeedback &feedback;
        double rest, hovered, pressed;
    } cases[] = {
        {"header button", &header, header.feedback(), 0, 1, 1},
        {"action row", &row, row.feedback(), 0, 1, 1},
        {"export format", &format, format.feedback(), 0, 0.05, 0.1},
    };
    for (const auto &c : cases) {
        // Sent straight to the widget and handled before sendEvent returns, so the test depends
        // neither on the real cursor nor on an event loop.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(c.button, &enter);
        EXPECT_TRUE(c.feedback.state().hovered) << c.name;
        EXPECT_DOUBLE_EQ(c.feedback.value(), c.hovered) << c.name;
        const QPoint centre = c.button->rect().center();
        QTest::mousePress(c.button, Qt::LeftButton, Qt::NoModifier, centre);
        EXPECT_TRUE(c.feedback.state().pressed) << c.name;
        EXPECT_DOUBLE_EQ(c.feedback.value(), c.pressed) << c.name;
        // After the release the pointer still counts as inside, so only the pressed flag is
        // checked here. The resting value is due after the leave.
        QTest::mouseRelease(c.button, Qt::LeftButton, Qt::NoModifier, centre);
        EXPECT_FALSE(c.feedback.state().pressed) << c.name;
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(c.button, &leave);
        EXPECT_FALSE(c.feedback.state().hovered) << c.name;
        EXPECT_DOUBLE_EQ(c.feedback.value(), c.rest) << c.name;
    }
    // An empty optional takes the override off again for the tests that follow in this process.
    // The checks above are EXPECTs, which don't return early, so this line is reached even when
    // one fails.
    AccessibilityPreferences::shared().setOverride(AccessibilityPreferences::Preference::reduceMotion, std::nullopt);
}

TEST(HeaderActionsWidget, ButtonsFollowTheRevealAndSayWhatTheyDo)
{
    Parts p;
    p.controller->setReduceMotion(true);
    auto *bar = HeaderParts::makeHeaderActions(*p.controller, &p.host);
    p.host.show();
    EXPECT_FALSE(bar->button(0)->isRevealed());
    p.controller->setHeaderHovered(true);
    // Runs what is due on the fake scheduler before the reveal is read, so the test needs no real
    // wait.
    p.scheduler.runPending();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(bar->button(i)->isRevealed()) << i;
    // The index decides the button: 0 pins the window, 1 searches and 2 opens the list actions.
    EXPECT_EQ(bar->button(1)->toolTip(), QStringLiteral("Search (Ctrl+F)"));
    EXPECT_EQ(bar->button(0)->accessibleName(), QStringLiteral("Pin window on top"));
    EXPECT_EQ(bar->button(0)->accessibleDescription(), QStringLiteral("Unpinned"));
    // The click goes through to the store, and the tooltip then names the opposite action, so the
    // button follows the stored pin and not a flag of its own click.
    QTest::mouseClick(bar->button(0), Qt::LeftButton, {}, QPoint(19, 19));
    EXPECT_TRUE(p.store->isPinned());
    EXPECT_EQ(bar->button(0)->toolTip(), QStringLiteral("Unpin window (Ctrl+Y)"));
    // A click outside the circle, in the square's corner, is not a click on the button.
    QTest::mouseClick(bar->button(0), Qt::LeftButton, {}, QPoint(1, 1));
    // Still pinned proves the corner click was ignored, since a heard one would have unpinned. For
    // a circle of radius 19 around (19, 19), the point (1, 1) lies 18 off each way, about 25.5
    // from the centre.
    EXPECT_TRUE(p.store->isPinned());
    QTest::mouseClick(bar->button(2), Qt::LeftButton, {}, QPoint(19, 19));
    EXPECT_TRUE(p.state().showingListActions);
    // The popover hangs on the button that was clicked, not on the bar as a whole.
    EXPECT_EQ(bar->popoverAnchor(), bar->button(2));
}

TEST(DialogLayerWidget, NewSpaceDialogCommitsOnlyAUsableName)
{
    Parts p;
    // Stands in for the window's content and is sized like the host, which gives the layer
    // something to blur. Layers made with a null content have no blurred picture, as a later test
    // checks.
    auto *content = new QLabel(QStringLiteral("notes"), &p.host);
    content->resize(p.host.size());
    auto *layer = HeaderParts::makeDialogLayer(*p.controller, content, &p.host);
    p.host.show();
    // A widget has focus only while its window is active, so the host must be exposed and
    // activated before any hasFocus() check can hold.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.host, faultDeadlineMs));
    p.host.activateWindow();
    EXPECT_FALSE(layer->isVisible());
    p.controller->beginSpace(false);
    // The layer follows the controller inside the beginSpace call, with no event loop turn in
    // between. The assertion is fatal because the lines below use the dialog.
    ASSERT_EQ(layer->kind(), DialogKind::newSpace);
    EXPECT_TRUE(layer->isVisible());
    EXPECT_TRUE(layer->hasBlurredPicture());
    auto *dialog = qobject_cast<NewSpaceDialog *>(layer->dialog());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->icon(), p.state().newSpaceIcon);
    // The name field takes focus 0.18 s after the card came on screen.
    p.scheduler.advance(179);
    EXPECT_FALSE(dialog->nameField()->hasFocus());
    // 179 + 1 = 180 ms, so the delay is pinned from both sides: no focus one millisecond early,
    // focus exactly on time.
    p.scheduler.advance(1);
    EXPECT_TRUE(dialog->nameField()->hasFocus());

    // Blanks are kept in the state as typed but don't count as a name: the button stays disabled
    // and Return, which bypasses the button, must leave the dialog open too.
    QTest::keyClicks(dialog->nameField(), QStringLiteral("   "));
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    EXPECT_TRUE(p.state().spaceDialog);
    EXPECT_EQ(p.state().spaceName, QStringLiteral("   "));
    // Typed after the three blanks, so the field now holds "   Trips". The space is expected to be
    // called "Trips", which shows that the commit drops the blanks around the name.
    QTest::keyClicks(dialog->nameField(), QStringLiteral("Trips"));
    EXPECT_TRUE(dialog->confirmButton()->isEnabled());
    // Copied before the commit, so the new space is compared with the icon the dialog held,
    // whatever happens to the state on closing.
    const auto icon = p.state().newSpaceIcon;
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    EXPECT_FALSE(p.state().spaceDialog);
    EXPECT_EQ(p.store->currentSpace().name, QStringLiteral("Trips"));
    EXPECT_EQ(p.store->currentSpace().icon, icon);
    EXPECT_FALSE(layer->isVisible());
}

TEST(DialogLayerWidget, TheIconPickerSetsExactlyTheChosenIconAndFocusesTheName)
{
    Parts p;
    auto *layer = HeaderParts::makeDialogLayer(*p.controller, nullptr, &p.host);
    const SpaceIcon cactus{SpaceIcon::Kind::emoji, QStringLiteral("🌵")};
    // Starts with a value and not empty, so a state without an icon could match at the comparison
    // below only if the factory was really called.
    std::optional<SpaceIcon> offered = SpaceIcon{};
    // The picker is returned without a parent and takes choose by value, so its click works after
    // this call has ended. The object name is how the test finds it again.
    layer->setIconPickerFactory([&](const std::optional<SpaceIcon> &current, std::function<void(const SpaceIcon &)> choose) {
        offered = current;
        auto *picker = new QPushButton(QStringLiteral("Cactus"));
        picker->setObjectName(QStringLiteral("fakePicker"));
        QObject::connect(picker, &QPushButton::clicked, [choose, cactus] { choose(cactus); });
        return picker;
    });
    p.host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.host, faultDeadlineMs));
    p.host.activateWindow();
    p.controller->beginSpace(false);
    auto *dialog = qobject_cast<NewSpaceDialog *>(layer->dialog());
    ASSERT_TRUE(dialog);
    dialog->iconButton()->click();
    EXPECT_TRUE(dialog->showingIcons());
    QPushButton *picker = nullptr;
    // The search covers each top-level widget, because the picker may be shown in a window other
    // than the host. The pointer stays null until the name is found, so the fatal assertion guards
    // the click below.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if ((picker = top->findChild<QPushButton *>(QStringLiteral("fakePicker"))))
                return true;
        return false;
    }, faultDeadlineMs));
    EXPECT_EQ(offered, p.state().newSpaceIcon);
    picker->click();
    // One choice does four things within the click: it sets the state, updates the dialog, closes
    // the picker and focuses the name.
    EXPECT_EQ(p.state().newSpaceIcon, cactus);
    EXPECT_EQ(dialog->icon(), cactus);
    EXPECT_FALSE(dialog->showingIcons());
    // The fake scheduler was never advanced in this test, so this focus comes from the choice and
    // not from the delayed focus after opening.
    EXPECT_TRUE(dialog->nameField()->hasFocus());
    QTest::keyClicks(dialog->nameField(), QStringLiteral("Desert"));
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    EXPECT_EQ(p.store->currentSpace().icon, cactus);
}

TEST(DialogLayerWidget, EscapeAndTheDimmingCancelAndTheNameDialogNamesGroups)
{
    Parts p;
    auto *layer = HeaderParts::makeDialogLayer(*p.controller, nullptr, &p.host);
    p.host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.host, faultDeadlineMs));
    // The group is begun with one note selected, the state in which the create dialog is expected.
    p.controller->edit([&](ContentState &s) { s.selectedNotes = {p.noteID(p.work, 0)}; });
    p.controller->beginGroupCreation();
    ASSERT_EQ(layer->kind(), DialogKind::createGroup);
    // The layer was made with no content, so there is nothing to blur, yet the dialog still has to
    // appear.
    EXPECT_FALSE(layer->hasBlurredPicture());
    auto *dialog = qobject_cast<SpaceNameDialog *>(layer->dialog());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("Create"));
    // findChild returns the first label it meets, so the heading must come before any other label
    // in the dialog.
    EXPECT_EQ(dialog->findChild<QLabel *>()->text(), QStringLiteral("New group"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(p.state().groupDialog);

    p.controller->beginSpace(false);
    ASSERT_TRUE(layer->isVisible());
    // A point near the layer's corner lies on the dimming and not on the card, so this is the
    // click that cancels.
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FALSE(p.state().spaceDialog);
    // A new-space card dismissed before its focus delay never takes the focus: the wait is withdrawn.
    EXPECT_EQ(p.scheduler.pendingCount(), 0);
    // Runs time far past the 180 ms with the card gone, so a focus wait left behind would fire
    // here, against a closed dialog.
    p.scheduler.advance(1000);
}

TEST(AlertWidgets, ConfirmActsAndAnyOtherCloseOnlyClears)
{
    Parts p;
    p.host.show();
    auto *alerts = HeaderParts::makeAlerts(*p.controller, &p.host);
    const QUuid note = p.noteID(p.work, 0);
    p.controller->edit([&](ContentState &s) { s.deleting = note; });
    ASSERT_TRUE(alerts->box());
    EXPECT_EQ(alerts->box()->text(), QStringLiteral("Delete this note?"));
    EXPECT_EQ(alerts->box()->informativeText(), QStringLiteral("You can restore this note from Settings → Trash."));
    // Window-modal blocks the window the box belongs to and leaves other windows of the program
    // usable.
    EXPECT_EQ(alerts->box()->windowModality(), Qt::WindowModal);
    // The button is found by object name, so the check doesn't depend on its wording or place. The
    // click must both clear the question and delete: the space goes from three notes to two.
    alerts->box()->findChild<QPushButton *>(QStringLiteral("alertConfirm"))->click();
    EXPECT_FALSE(p.state().deleting);
    EXPECT_EQ(p.store->currentSpace().notes.size(), 2);

    // The same question again, this time closed by reject(). The state is cleared as before, but
    // the count has to stay at 2.
    p.controller->edit([&](ContentState &s) { s.deleting = p.noteID(p.work, 1); });
    ASSERT_TRUE(alerts->box());
    alerts->box()->reject();
    EXPECT_FALSE(p.state().deleting);
    EXPECT_EQ(p.store->currentSpace().notes.size(), 2);

    // Cleared elsewhere: the box goes without acting; then the export alert shows its text verbatim.
    p.controller->edit([&](ContentState &s) { s.deleting = p.noteID(p.work, 1); });
    // Both fields change in one edit, so this tests the swap from one alert to another and not
    // just a close. A count still at 2 shows that the vanished question didn't count as confirmed.
    p.controller->edit([&](ContentState &s) {
        s.deleting.reset();
        s.noteExportError = QStringLiteral("The disk is full.");
    });
    EXPECT_EQ(p.store->currentSpace().notes.size(), 2);
    // box() is asked again after each edit and never kept, because the box of an earlier alert may
    // be gone.
    ASSERT_TRUE(alerts->box());
    EXPECT_EQ(alerts->shownKind(), AlertKind::exportFailed);
    EXPECT_EQ(alerts->box()->informativeText(), QStringLiteral("The disk is full."));
}

TEST(ToastWidget, ShowsWhileUndoIsOfferedAndUndoRemovesItAtOnce)
{
    Parts p;
    auto *toast = HeaderParts::makeFeedbackToast(*p.store, p.scheduler, &p.host);
    p.host.show();
    EXPECT_FALSE(toast->isVisible());
    // The deletion goes directly to the store: the toast listens there and needs no controller.
    p.store->deleteNote(p.noteID(p.work, 0));
    EXPECT_TRUE(toast->isVisible());
    // isVisibleTo asks whether the label would show whenever the toast does, so the answer doesn't
    // depend on the host being on screen.
    EXPECT_TRUE(toast->keyHintLabel()->isVisibleTo(toast));
    EXPECT_EQ(toast->keyHintLabel()->text(), QStringLiteral("Ctrl+Z"));
    EXPECT_EQ(toast->undoButton()->accessibleName(), QStringLiteral("Undo last action"));
    toast->undoButton()->click();
    // Reads the toast's own state, which changes within the click. The widget's fade runs on real
    // time and is not waited for.
    EXPECT_FALSE(toast->toast().isShown());
    EXPECT_EQ(p.store->currentSpace().notes.size(), 3);

    // With a note open, deleting another one must leave out the Ctrl+Z hint.
    p.open(p.noteID(p.work, 1));
    p.store->deleteNote(p.noteID(p.work, 2));
    EXPECT_FALSE(toast->keyHintLabel()->isVisibleTo(toast));
    // Moves the fake clock 6 seconds on, by when the offer must have ended by itself.
    p.scheduler.advance(6000);
    EXPECT_FALSE(toast->toast().isShown());
}

// Most sessions never see the toast: its mark is drawn and its Undo button measured when it first shows.
TEST(ToastWidget, DrawsItsMarkAndSizesUndoWhenFirstShown)
{
    Parts p;
    auto *toast = HeaderParts::makeFeedbackToast(*p.store, p.scheduler, &p.host);
    p.host.show();
    auto *check = toast->findChild<QLabel *>(QStringLiteral("toastCheck"));
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->pixmap().isNull());
    p.store->deleteNote(p.noteID(p.work, 0));
    ASSERT_TRUE(toast->isVisible());
    EXPECT_FALSE(check->pixmap().isNull());
    // Measured in device-independent pixels, so it holds on any screen: at a pixel ratio of 2 the
    // pixmap is 26 by 26 and still counts as 13 by 13.
    EXPECT_EQ(check->pixmap().deviceIndependentSize().toSize(), QSize(13, 13));
    // The layout's hint with a floor of 40 by 22, taken for each side on its own: a hint of 52 by
    // 18 would give 52 by 22.
    EXPECT_EQ(toast->undoButton()->size(), toast->undoButton()->layout()->sizeHint().expandedTo(QSize(40, 22)));
    // Kept from the light host, so that the tint after the palette change can be compared with it.
    const QImage drawn = check->pixmap().toImage();
    // Tinted again when the appearance changes.
    p.host.setPalette(TestPalettes::forAppearance(true));
    EXPECT_NE(check->pixmap().toImage(), drawn);
}

TEST(ContextMenuWidget, MoveToSwitchesToTheDestinationsInPlace)
{
    Parts p;
    p.header().openContextMenu(p.noteID(p.work, 0), p.work.id);
    NoteContextActionsMenu menu(p.header(), 400);
    ASSERT_FALSE(menu.showsDestinations());
    // Three actions, of which the second, index 1, is the move. The same menu then shows the
    // destinations, so no second popover is opened.
    ASSERT_EQ(menu.actions()->rows().size(), 3);
    menu.actions()->rows()[1]->click();
    ASSERT_TRUE(menu.showsDestinations());
    // One row only: the space the note is already in is not offered.
    ASSERT_EQ(menu.destinations()->rows().size(), 1);
    EXPECT_EQ(menu.destinations()->rows()[0]->content().title, QStringLiteral("Home"));
    // The list is as tall as its single row, 34.
    EXPECT_EQ(menu.destinations()->list()->maximumHeight(), 34);
    menu.destinations()->rows()[0]->click();
    // Choosing a destination also clears the note the menu was opened for.
    EXPECT_FALSE(p.state().contextualNoteID);
    EXPECT_EQ(p.store->library().spaces[1].notes.size(), 2);
}

// The undo toast made in one appearance and shown in the other (the user switched while the program
// ran): its check mark is drawn in the colours of the appearance it is shown in, at 3:1 or more
// against the toast.
TEST(FeedbackToastLook, TheCheckMarkFollowsTheAppearance)
{
    // Both directions are tried, since a mark tinted for the wrong appearance might still be
    // readable in one of them.
    for (const bool darkFirst : {false, true}) {
        StoreTest::StoreFixture f;
        Space work = f.space(QStringLiteral("Work"), {f.note(QStringLiteral("alpha")), f.note(QStringLiteral("beta"))});
        std::unique_ptr<NoteStore> store = f.open(f.library({work}));
        FakeScheduler scheduler;
        QWidget host;
        host.setPalette(TestPalettes::forAppearance(darkFirst));
        host.resize(420, 120);
        // Declared after the store, scheduler and host, so it is destroyed first. It lives on the
        // stack and has a parent, so it must leave the host before the host deletes its children.
        LibraryActionFeedbackView toast(*store, scheduler, &host);
        host.show();
        // The palette changes before the first deletion, so the toast is made in one appearance
        // and first shown in the other.
        host.setPalette(TestPalettes::forAppearance(!darkFirst));
        store->deleteNote(work.notes[0].id);
        // A mark caught halfway through the fade would be blended with the host and measure too
        // little contrast.
        ASSERT_TRUE(appeared(&toast));
        toast.setGeometry(QRect(QPoint(10, 10), toast.sizeHint()));
        // The label that shows a picture: the check mark.
        QLabel *check = nullptr;
        for (QLabel *label : toast.findChildren<QLabel *>())
            if (!label->pixmap().isNull())
                check = label;
        ASSERT_TRUE(check);
        const QImage picture = host.grab().toImage();
        const QRect mark(check->mapTo(&host, QPoint(0, 0)), check->size());
        // Widens the mark's rectangle by 6 at the sides and 2 above and below, so it takes in the
        // toast around the mark: 13 by 13 becomes 25 by 17.
        const QRect around = mark.adjusted(-6, -2, 6, 2);
        const QColor surface = PixelContrast::surfaceIn(picture, around);
        EXPECT_GE(PixelContrast::strongest(picture, mark, surface), 3.0) << (darkFirst ? "dark, then light" : "light, then dark");
    }
}

// The window's slots filled with these parts: the buttons end the header, the dialog layer and the
// toast lie over the window.
class HeaderInWindow : public ::testing::TestWithParam<bool> {};

TEST_P(HeaderInWindow, TheSlotsHoldTheHeaderParts)
{
    const bool dark = GetParam();
    StoreTest::StoreFixture f;
    Space work = f.space(QStringLiteral("Work"), {f.note(QStringLiteral("alpha")), f.note(QStringLiteral("beta"))});
    Space home = f.space(QStringLiteral("Home"), {f.note(QStringLiteral("gamma"))});
    std::unique_ptr<NoteStore> store = f.open(f.library({work, home}));
    // Keeps the buttons up without a hover, so no pointer has to be moved for the checks and the
    // picture.
    store->setShowHeaderControlsOnHover(false);
    auto scheduler = std::make_shared<FakeScheduler>();
    // Starts from the default view factory and lets HeaderParts put its own views into it, so the
    // parts are built by the window itself and found by object name.
    ContentView view(*store, scheduler, {}, HeaderParts::install(MainWindowViewFactory::defaults()));
    view.setPalette(TestPalettes::forAppearance(dark));
    view.resize(420, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, faultDeadlineMs));
    scheduler->runPending();
    auto *actions = view.findChild<HeaderActionsBar *>(QStringLiteral("headerActions"));
    ASSERT_TRUE(actions);
    EXPECT_TRUE(actions->isVisible());
    EXPECT_TRUE(actions->button(2)->isVisible());
    // The buttons give way to the search and must come back when it closes.
    view.controller().showSearch();
    EXPECT_FALSE(actions->isVisible());
    view.controller().closeSearch();
    EXPECT_TRUE(actions->isVisible());

    store->deleteNote(work.notes[0].id);
    auto *toast = view.findChild<LibraryActionFeedbackView *>(QStringLiteral("libraryActionFeedback"));
    ASSERT_TRUE(toast);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_TRUE(view.rect().contains(toast->geometry()));
    EXPECT_TRUE(appeared(toast));
    save(view, dark ? QStringLiteral("header-window-dark") : QStringLiteral("header-window-light"));
    // Ends the toast before the dialog opens, so the two overlays are checked one at a time.
    scheduler->advance(6000);
    EXPECT_FALSE(toast->toast().isShown());

    view.controller().beginSpace(false);
    auto *layer = view.findChild<DialogLayer *>(QStringLiteral("dialogLayer"));
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->isVisible());
    // The layer must cover the whole view, header included.
    EXPECT_EQ(layer->geometry(), view.rect());
    EXPECT_TRUE(layer->hasBlurredPicture());
    view.controller().cancelSpaceDialog();
    EXPECT_FALSE(layer->isVisible());
}

// False runs the light appearance and true the dark one.
INSTANTIATE_TEST_SUITE_P(Appearances, HeaderInWindow, ::testing::Values(false, true));

// Every view of the header in both appearances; with QUILLNEST_SNAPSHOT_DIR set they are saved there.
class HeaderSheet : public ::testing::TestWithParam<bool> {};

TEST_P(HeaderSheet, DrawsEveryPart)
{
    const bool dark = GetParam();
    const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    // Gives the second space an emoji, so the move destinations are also drawn with an emoji icon.
    Parts p(dark, [](Library &library) { library.spaces[1].icon = SpaceIcon{SpaceIcon::Kind::emoji, QStringLiteral("🏡")}; });
    p.controller->setReduceMotion(true);
    p.host.setPalette(TestPalettes::forAppearance(dark));
    auto *bar = HeaderParts::makeHeaderActions(*p.controller, &p.host);
    bar->move(200, 20);
    p.store->setShowHeaderControlsOnHover(false);
    p.scheduler.runPending();
    p.host.show();
    save(p.host, QStringLiteral("header-bar") + suffix);
    p.store->setIsPinned(true);
    // With a note open the second button is no longer the search but shows the moon, so the second
    // picture has the bar in its other state.
    p.open(p.noteID(p.work, 0));
    p.scheduler.runPending();
    EXPECT_EQ(bar->button(1)->content().symbol, QStringLiteral("moon"));
    save(p.host, QStringLiteral("header-bar-note") + suffix);
    // Undoes the open note and the pin, so the later pictures start from the list again.
    p.store->back();
    p.store->setIsPinned(false);

    QWidget sheet;
    sheet.setPalette(TestPalettes::forAppearance(dark));
    sheet.setAutoFillBackground(true);
    sheet.resize(760, 420);
    auto *note = makeNoteActionsContent(p.header());
    // The contents are made without a parent. Setting it before the sheet is shown makes the sheet
    // their owner and lets them appear with it.
    note->setParent(&sheet);
    note->move(10, 10);
    auto *list = makeListActionsContent(p.header());
    list->setParent(&sheet);
    list->move(230, 10);
    p.controller->edit([&](ContentState &s) { s.selectedNotes = {p.noteID(p.work, 0), p.noteID(p.work, 1)}; });
    // Must come before the menu and the destination list are made: they are given no note, only
    // what the header holds about the one in context.
    p.header().openContextMenu(p.noteID(p.work, 0), p.work.id);
    auto *context = new NoteContextActionsMenu(p.header(), 400, &sheet);
    context->move(450, 10);
    auto *destinations = new MoveDestinationMenu(p.header().contextDestinations(), AppFontStyle::system, 300, &sheet);
    destinations->move(450, 200);
    sheet.show();
    save(sheet, QStringLiteral("header-popovers") + suffix);

    // Here the dialog is begun before its layer exists, so the layer has to pick up a state that
    // is already set.
    p.controller->beginSpace(false);
    auto *layer = HeaderParts::makeDialogLayer(*p.controller, &sheet, &p.host);
    p.scheduler.advance(1000);
    ASSERT_TRUE(layer->dialog());
    EXPECT_TRUE(appeared(layer->dialog()));  // its entrance runs on real time
    save(p.host, QStringLiteral("header-new-space") + suffix);
    p.controller->cancelSpaceDialog();
    // Sets the rename dialog directly in the state, which shows that the layer chooses its card
    // from these flags and not from the controller method that was called.
    p.controller->edit([](ContentState &s) {
        s.spaceDialog = true;
        s.renaming = true;
        s.spaceName = QStringLiteral("Work");
    });
    save(p.host, QStringLiteral("header-rename-space") + suffix);
    EXPECT_EQ(layer->kind(), DialogKind::renameSpace);
    p.controller->cancelSpaceDialog();

    auto *toast = HeaderParts::makeFeedbackToast(*p.store, p.scheduler, &p.host);
    p.store->deleteNote(p.noteID(p.work, 2));
    toast->placeIn(p.host.rect(), 48);
    EXPECT_TRUE(appeared(toast));  // the fade runs on real time
    save(p.host, QStringLiteral("header-toast") + suffix);
    EXPECT_TRUE(toast->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Appearances, HeaderSheet, ::testing::Values(false, true));

}  // namespace
