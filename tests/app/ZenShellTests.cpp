/*
 * Drives Zen mode in a shell launched inside the test process: opening, typing, leaving and the
 * panel's return, then the looks of the window, its popover and the quick start views. ZenFixture
 * joins the shell, a ZenModeHost and counters of what Zen mode reports; the tests act through the
 * application, the host, the store or simulated keys. Growing, shrinking and the hiding of the
 * controls follow the shell's fake scheduler, so a test must advance it before it checks their
 * end, and call runPending for work that was queued. The rendering tests paint widgets into images
 * and judge the pixels.
 */
#include "Inkbay/App/Core/ZenModeRules.h"
#include "Inkbay/App/PanelSurfaces.h"
#include "Inkbay/App/QuickStartViews.h"
#include "Inkbay/App/ZenAppearancePopover.h"
#include "Inkbay/App/ZenModeView.h"
#include "Inkbay/App/ZenPanel.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/GlassValueSlider.h"
#include "Inkbay/Design/Popover.h"
#include "Inkbay/Design/PopupControls.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/Editor/Views/SlashMenuController.h"

#include "PixelContrast.h"
#include "ShellTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTest>

using namespace ShellTest;

namespace {

// A launched shell with Zen mode installed, counting what Zen mode tells the rest of the program.
struct ZenFixture {
    // Declared before the host, which is built on this shell's application and must not outlive
    // it.
    ShellFixture f;
    std::unique_ptr<ZenModeHost> host;
    // The host asks for this through a callback, so a test can still set it after the fixture is
    // built, as openInPlace does.
    bool reduceMotion = false;
    int exits = 0;
    int panelShows = 0;

    ZenFixture()
    {
        // launch() has to come first: the host takes a reference to the application, and the
        // observers below are tied to it.
        f.launch();
        host = std::make_unique<ZenModeHost>(*f.app);
        host->setReduceMotion([this] { return reduceMotion; });
        host->install();
        f.center.observe(AppNotification::notesZenModeDidExit, f.app.get(), [this](const QVariant &) { ++exits; });
        QObject::connect(f.app.get(), &AppDelegate::panelShown, [this] { ++panelShows; });
        // Runs what starting up has queued, so that a test begins at rest. A panel show may be
        // among it, which is why the tests compare panelShows with a value they took beforehand.
        f.scheduler->runPending();
    }
    // Lets the host go while the application it refers to still exists. Said outright here, it
    // doesn't hang on the order of the members.
    ~ZenFixture() { host.reset(); }

    NoteStore &store() { return *f.app->store(); }
    // Needs a launched store with at least one note in the current space, as first() on an empty
    // list is not allowed. The id is returned for looking up the stored text later.
    QUuid openFirstNote()
    {
        const QUuid id = store().currentSpace().notes.first().id;
        store().setSelectedNote(id);
        return id;
    }
    // Looks through the top-level windows of the whole application and not just at the host's own,
    // so a second Zen window opened by mistake is counted too.
    static int zenWindows()
    {
        const auto windows = QApplication::topLevelWidgets();
        return int(std::count_if(windows.begin(), windows.end(), [](QWidget *w) { return qobject_cast<ZenPanel *>(w) && w->isVisible(); }));
    }
    // Opens Zen mode on the first note in `theme`, everything in place at once, at `size`.
    ZenPanel *openInPlace(AppAppearance theme, const QSize &size)
    {
        // Set before opening, so that the window already opens without motion.
        reduceMotion = true;
        openFirstNote();
        store().setZenTheme(theme);
        f.app->openZenMode();
        // Lets the growth and the document's delay pass, so the window is settled by the time it
        // is measured or painted.
        f.scheduler->advance(ZenRules::growMs);
        f.scheduler->advance(ZenRules::documentRevealDelayMs);
        ZenPanel *window = host->window();
        if (window) {
            // Resized after the growth, which would otherwise set the geometry again. The events
            // are then processed so that the layout fits the new size before a picture is taken.
            window->resize(size);
            QApplication::processEvents();
        }
        return window;
    }
    // The translucent window as the screen would show it over a backdrop of one colour.
    static QImage shownOver(QWidget *window, const QColor &backdrop)
    {
        // The image starts opaque and the window is painted over it, so its translucent parts mix
        // with the backdrop: white at half strength over a grey of 128 comes out near 192.
        QImage shown(window->size(), QImage::Format_ARGB32);
        shown.fill(backdrop);
        QPainter painter(&shown);
        painter.drawImage(0, 0, window->grab().toImage());
        return shown;
    }
    // Null when there is no Zen window, and also when the window has no editor because no note is
    // open; callers check before typing.
    PasteTextView *zenText() const
    {
        ZenPanel *window = host->window();
        return window && window->view()->editor() ? window->view()->editor()->textView() : nullptr;
    }
    // Opens Zen mode on the open note, grown to its place, with the keyboard at the end of the text.
    PasteTextView *openForTyping()
    {
        f.app->openZenMode();
        f.scheduler->advance(ZenRules::growMs);
        PasteTextView *text = zenText();
        // Returns null instead of asserting, because fatal assertions can't be used in a function
        // that returns a value. The calling test asserts.
        if (!text)
            return nullptr;
        text->setFocus();
        // textCursor() returns a copy, so moving it has no effect on the editor until
        // setTextCursor hands it back.
        QTextCursor cursor = text->textCursor();
        cursor.movePosition(QTextCursor::End);
        text->setTextCursor(cursor);
        return text;
    }
};

TEST(ZenMode, OpensOnceOnTheOpenNoteAndNeverWithoutOne)
{
    ZenFixture z;
    ASSERT_TRUE(z.f.app->isPanelVisible());
    // Closes the open note, so that the request below finds none.
    z.store().back();
    ASSERT_FALSE(z.store().note().has_value());
    z.f.center.post(AppNotification::notesZenMode);
    z.f.scheduler->runPending();
    EXPECT_FALSE(z.host->isOpen());
    EXPECT_TRUE(z.f.app->isPanelVisible()) << "no note: the panel stays";

    z.openFirstNote();
    z.f.center.post(AppNotification::notesZenMode);
    // A second request before the first has run, and a direct call after both: the three together
    // must still leave one window.
    z.f.center.post(AppNotification::notesZenMode);
    z.f.scheduler->runPending();
    z.f.app->openZenMode();  // the main window's way in
    EXPECT_TRUE(z.host->isOpen());
    EXPECT_EQ(ZenFixture::zenWindows(), 1);
    EXPECT_FALSE(z.f.app->isPanelVisible());
    EXPECT_FALSE(z.f.app->panelKeysActive());
    EXPECT_TRUE(z.f.app->zenWindow() != nullptr);

    // It grows from a small square at the screen's centre to the whole screen in 0.34 s.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // At the end of the growth the window has to cover the screen exactly and be fully opaque; a
    // last step left out would show as a slightly smaller or fainter window.
    z.f.scheduler->advance(ZenRules::growMs);
    EXPECT_EQ(z.host->window()->geometry(), screen);
    EXPECT_DOUBLE_EQ(z.host->window()->windowOpacity(), 1.0);
    ASSERT_NE(z.zenText(), nullptr);
}

TEST(ZenMode, EscapeTwiceWhileClosingExitsOnceAndBringsThePanelBackOnce)
{
    ZenFixture z;
    z.openFirstNote();
    z.f.app->openZenMode();
    z.f.scheduler->advance(ZenRules::growMs);
    // Taken after opening, so that shows from the launch don't count.
    const int showsBefore = z.panelShows;
    PasteTextView *text = z.zenText();
    ASSERT_NE(text, nullptr);
    QWidget *window = z.host->window();
    QTest::keyClick(text, Qt::Key_Escape);
    EXPECT_TRUE(z.host->isClosing());
    // The first Escape went to the text, this one goes to the window with modifiers held, and then
    // the host is asked directly. The two later requests find Zen mode closing already and must
    // add neither an exit nor a panel show.
    QTest::keyClick(window, Qt::Key_Escape, Qt::ShiftModifier | Qt::ControlModifier);
    z.host->closeZenMode();
    // The clock has stood still since the first Escape, so the shrinking ends exactly shrinkMs
    // from there. One millisecond earlier the window is still open and the exit not yet announced.
    z.f.scheduler->advance(ZenRules::shrinkMs - 1);
    EXPECT_TRUE(z.host->isOpen()) << "still shrinking";
    EXPECT_EQ(z.exits, 0);
    z.f.scheduler->advance(1);
    z.f.scheduler->runPending();
    EXPECT_FALSE(z.host->isOpen());
    EXPECT_FALSE(z.host->isClosing());
    EXPECT_EQ(z.exits, 1);
    EXPECT_EQ(z.panelShows - showsBefore, 1);
    EXPECT_TRUE(z.f.app->isPanelVisible());
    EXPECT_EQ(ZenFixture::zenWindows(), 0);
}

TEST(ZenMode, TheShellsKeyRoutingSendsEscapeInTheZenWindowToZenMode)
{
    ZenFixture z;
    z.openFirstNote();
    z.f.app->openZenMode();
    PasteTextView *text = z.zenText();
    ASSERT_NE(text, nullptr);
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // routePanelKey returns true when it has used the key up. The letter must come back as false,
    // or it would never reach the editor; Escape is taken even with Alt held.
    EXPECT_FALSE(z.f.app->routePanelKey(text, &letter));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::AltModifier);
    EXPECT_TRUE(z.f.app->routePanelKey(text, &escape));
    EXPECT_TRUE(z.host->isClosing());
}

TEST(ZenMode, WhatIsTypedReachesTheStoreAndTheSizeKeysChangeOnlyTheZenFont)
{
    ZenFixture z;
    const QUuid id = z.openFirstNote();
    // Remembered to show at the end that the size keys left the everyday appearance alone.
    const NoteAppearance everyday = z.store().noteAppearance();
    PasteTextView *text = z.openForTyping();
    ASSERT_NE(text, nullptr);
    QTest::keyClicks(text, QStringLiteral(" written in Zen"));
    ASSERT_TRUE(text->toPlainText().endsWith(QStringLiteral(" written in Zen"))) << text->toPlainText().toStdString();

    // Read from the store instead of being written out here. Two steps up have to fit under the
    // limit of 24, so the starting size may be 22 at most.
    const qint64 size = z.store().zenAppearance().fontSize;
    QTest::keyClick(text, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(z.store().zenAppearance().fontSize, size + 1);
    QTest::keyClick(text, Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(z.store().zenAppearance().fontSize, size + 2);
    QTest::keyClick(text, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(z.store().zenAppearance().fontSize, size + 1);
    // With Alt or Meta the key is the editor's.
    QTest::keyClick(text, Qt::Key_Equal, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(text, Qt::Key_Equal, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_EQ(z.store().zenAppearance().fontSize, size + 1);
    QTest::keyClick(text, Qt::Key_0, Qt::ControlModifier);
    // Ctrl+0 goes back to the size of a first install, not to the size this test happened to start
    // with.
    EXPECT_EQ(z.store().zenAppearance().fontSize, FirstInstallDefaults::zenAppearance().fontSize);
    EXPECT_EQ(z.store().noteAppearance(), everyday);
    EXPECT_EQ(z.host->window()->view()->editor()->appearance(), z.store().zenAppearance()) << "the editor follows";

    // Escape at once: the text is still inside the editor's typing pause, and reaches the store anyway.
    QTest::keyClick(text, Qt::Key_Escape);
    z.f.scheduler->advance(ZenRules::shrinkMs);
    z.f.scheduler->runPending();
    // (Ctrl+Alt+= and Meta+Ctrl+= reached the editor, which typed their "=".)
    EXPECT_TRUE(storedText(z.f.stored(), id).endsWith(QStringLiteral(" written in Zen=="))) << storedText(z.f.stored(), id).toStdString();
}

// The note's editors the user can type in: those on screen.
int editorsOnScreen(const QUuid &note)
{
    // Hidden windows are left out, so an editor that the hidden panel still holds for the same
    // note doesn't count. The sum is above 1 when two editors of the note are on screen together.
    int count = 0;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible())
            for (RichEditor *editor : window->findChildren<RichEditor *>())
                count += editor->isVisible() && editor->noteID() == note ? 1 : 0;
    return count;
}

// While Zen mode is open, every way of asking for the panel (the show/hide key and a second start's
// toggle, a second start's or the tray's "Open Quillnest", the double press of Ctrl) brings the Zen
// window forward with the keyboard: the panel never shows over it with a second editor of the note, and
// what is typed in Zen mode after each is stored.
TEST(ZenMode, EveryWayOfShowingThePanelBringsZenForwardWhileItIsOpen)
{
    ZenFixture z;
    const QUuid id = z.openFirstNote();
    PasteTextView *text = z.openForTyping();
    ASSERT_NE(text, nullptr);
    ASSERT_FALSE(z.f.app->isPanelVisible());
    // The double press of Ctrl is tried as one of the ways below, so its setting has to be on.
    z.store().setDoubleCommandEnabled(true);
    QMenu tray;
    z.f.app->fillTrayMenu(tray);
    QAction *open = nullptr;
    for (QAction *action : tray.actions())
        if (action->text() == QStringLiteral("Open Quillnest"))
            open = action;
    ASSERT_NE(open, nullptr);
    // A clock of its own for handleModifierState, which takes the time as an argument. The fake
    // scheduler doesn't move it, so the loop moves both.
    double seconds = 100;
    // The functions capture by reference and read `seconds` when they run. The show/hide key is
    // tried twice, as the first and the last way, because a toggle that alternated could pass once
    // and fail later.
    const struct {
        const char *name;
        std::function<void()> ask;
    } ways[] = {
        {"the show/hide key", [&] { z.f.app->togglePanel(); }},
        {"a second start", [&] { z.f.app->showPanel(); }},
        {"the tray's Open Quillnest", [&] { open->trigger(); }},
        {"the double press of Ctrl",
         [&] {
             // Down, up, down, up within 0.15 s. This is the fourth way and 10 s are added before
             // each, so the times are 140.00, 140.05, 140.10 and 140.15.
             z.f.app->handleModifierState({true}, seconds);
             z.f.app->handleModifierState({}, seconds + 0.05);
             z.f.app->handleModifierState({true}, seconds + 0.1);
             z.f.app->handleModifierState({}, seconds + 0.15);
         }},
        {"the show/hide key once more", [&] { z.f.app->togglePanel(); }},
    };
    // Another window has the keyboard before each way is tried.
    QWidget elsewhere;
    elsewhere.setWindowTitle(QStringLiteral("Another window"));
    QString typed;
    for (const auto &way : ways) {
        // Ten seconds on both clocks keep one way of asking from being taken together with the one
        // before.
        seconds += 10;
        z.f.scheduler->advanceSeconds(10);
        elsewhere.show();
        elsewhere.activateWindow();
        QApplication::processEvents();
        // Without this the check after way.ask() would prove nothing: Zen mode might have had the
        // keyboard all along.
        ASSERT_EQ(QApplication::activeWindow(), &elsewhere);
        way.ask();
        z.f.scheduler->runPending();
        QApplication::processEvents();
        EXPECT_FALSE(z.f.app->isPanelVisible()) << way.name;
        EXPECT_EQ(editorsOnScreen(id), 1) << way.name;
        EXPECT_EQ(QApplication::activeWindow(), z.host->window()) << way.name << ": Zen mode has the keyboard";
        // The last word of the name with a space before it: "a second start" types " start". The
        // text in the store thus tells which way lost its typing.
        const QString word = QStringLiteral(" %1").arg(QString::fromUtf8(way.name).section(u' ', -1));
        QTest::keyClicks(text, word);
        // Collected over all rounds, so the final check finds a word that is missing or out of
        // order and not just the last one.
        typed += word;
    }
    z.host->closeZenMode();
    z.f.scheduler->advance(ZenRules::shrinkMs);
    z.f.scheduler->runPending();
    EXPECT_TRUE(z.f.app->isPanelVisible()) << "the panel comes back once Zen mode has gone";
    EXPECT_EQ(editorsOnScreen(id), 1);
    EXPECT_TRUE(storedText(z.f.stored(), id).endsWith(typed)) << storedText(z.f.stored(), id).toStdString();
}

// Asking for the panel while Zen mode shrinks away does nothing more than its end does: the panel shows
// once, when the Zen window is gone.
TEST(ZenMode, AskingForThePanelWhileZenModeClosesShowsItOnceAtTheEnd)
{
    ZenFixture z;
    z.openFirstNote();
    ASSERT_NE(z.openForTyping(), nullptr);
    z.host->closeZenMode();
    // Counted once closing has begun. The toggle, the direct request and the end of the shrinking
    // could each show the panel, and the sum of them must be 1.
    const int showsBefore = z.panelShows;
    z.f.app->togglePanel();
    z.f.app->showPanel();
    EXPECT_FALSE(z.f.app->isPanelVisible()) << "Zen mode is still shrinking";
    z.f.scheduler->advance(ZenRules::shrinkMs);
    z.f.scheduler->runPending();
    EXPECT_TRUE(z.f.app->isPanelVisible());
    EXPECT_EQ(z.panelShows - showsBefore, 1);
}

// Typing "/" in Zen mode's editor opens the block menu, and the application hears of it once.
TEST(ZenMode, TheBlockMenuAnnouncesItself)
{
    ZenFixture z;
    int shown = 0;
    QObject listener;
    z.f.center.observe(AppNotification::notesSlashMenuShown, &listener, [&](const QVariant &) { ++shown; });
    z.openFirstNote();
    PasteTextView *text = z.openForTyping();
    ASSERT_NE(text, nullptr);
    // The text already has words and the cursor is at its end, so a new line is needed before "/"
    // can open the menu. The line break alone must announce nothing.
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(shown, 0);
    QTest::keyClicks(text, QStringLiteral("/"));
    z.f.scheduler->runPending();
    EXPECT_EQ(shown, 1);
    // Closes the menu while its editor still exists, before the fixture takes the window down.
    z.host->window()->view()->editor()->slashMenu().closeSlashMenu();
}

TEST(ZenMode, ThemeTintAndControls)
{
    ZenFixture z;
    z.openFirstNote();
    // Replaces the question to the desktop with a fixed answer, so the result doesn't depend on
    // the machine the test runs on.
    z.host->setSystemPrefersDark([] { return false; });
    z.store().setZenTheme(AppAppearance::system);
    z.f.app->openZenMode();
    ZenModeView *view = z.host->window()->view();
    // "system" on a light desktop is light.
    EXPECT_FALSE(GlassPainter::isDark(z.host->window()->palette()));
    EXPECT_EQ(view->themeButton()->toolTip(), "Switch Zen mode to dark");
    // The click stores a fixed dark theme in place of "system", and the open window has to take up
    // the new palette and tooltip at once.
    view->themeButton()->click();
    EXPECT_EQ(z.store().zenTheme(), AppAppearance::dark);
    EXPECT_TRUE(GlassPainter::isDark(z.host->window()->palette()));
    EXPECT_EQ(view->themeButton()->toolTip(), "Switch Zen mode to light");

    // The limits of ZenRules again, this time through the open window: the size is changed in the
    // store, and the buttons must follow without the window being opened anew.
    const struct {
        qint64 size;
        bool smaller, larger;
    } limits[] = {{10, false, true}, {11, true, true}, {23, true, true}, {24, true, false}};
    for (const auto &l : limits) {
        NoteAppearance zen = z.store().zenAppearance();
        zen.fontSize = l.size;
        z.store().setZenAppearance(zen);
        EXPECT_EQ(view->smallerButton()->isEnabled(), l.smaller) << l.size;
        EXPECT_EQ(view->largerButton()->isEnabled(), l.larger) << l.size;
    }
    // The last row left the size at 24, so one step down gives 23.
    view->smallerButton()->click();
    EXPECT_EQ(z.store().zenAppearance().fontSize, 23);

    // The document rises into place 0.32 s after opening; the controls go after 9 s.
    EXPECT_EQ(view->documentOffset(), 72);
    z.f.scheduler->advance(ZenRules::documentRevealDelayMs);
    EXPECT_TRUE(view->controls().documentVisible());
    // The full delay is added on top of the 0.32 s already passed, so the clock stands beyond the
    // 9 s at which the controls go.
    z.f.scheduler->advance(ZenRules::controlsHideDelayMs);
    EXPECT_FALSE(view->controls().controlsVisible());

    // The exit button closes.
    view->exitButton()->click();
    EXPECT_TRUE(z.host->isClosing());
}

TEST(ZenMode, WhenTheNoteGoesAwayOnlyTheTintRemains)
{
    ZenFixture z;
    z.openFirstNote();
    z.f.app->openZenMode();
    ZenModeView *view = z.host->window()->view();
    ASSERT_NE(view->editor(), nullptr);
    // The view drops its editor as soon as the store has no open note, with no scheduler run in
    // between. A pointer to the editor taken earlier must not be used after this.
    z.store().back();
    EXPECT_EQ(view->editor(), nullptr);
    // isVisibleTo(view) asks whether the strip would show if the view did, so it tests the strip's
    // own state and not whether the window is on screen.
    EXPECT_FALSE(view->hoverStrip()->isVisibleTo(view));
    // Sent to the window, as there is no text view left to take it. Escape must still work here,
    // or the user would be stuck with an empty window over the screen.
    QTest::keyClick(z.host->window(), Qt::Key_Escape);
    EXPECT_TRUE(z.host->isClosing());
}

TEST(ZenAppearance, PopoverShowsAndSetsTheZenTypography)
{
    ZenFixture z;
    z.openFirstNote();
    // Known values go into the store before the popover is built, because its labels are read from
    // there: a letter spacing of -0.365 shows as "-0.4 pt".
    z.store().setZenAppearance(FirstInstallDefaults::zenAppearance());
    z.store().setZenGlassOpacity(0.71082763671875);
    ZenAppearancePopover popover(z.store());
    EXPECT_EQ(popover.letterSpacingSlider()->valueLabelWidget()->text(), "-0.4 pt");
    EXPECT_EQ(popover.lineHeightSlider()->valueLabelWidget()->text(), QStringLiteral("1.32×"));
    EXPECT_EQ(popover.glassSlider()->valueLabelWidget()->text(), "71%");
    EXPECT_EQ(popover.sizeStepper()->valueLabel()->text(), ZenRules::fontSizeText(z.store().zenAppearance().fontSize));

    // Far outside the range on purpose. The value is held at 0.95, and 0.0 further down at 0.25,
    // so neither end makes the glass fully opaque or fully clear.
    popover.glassSlider()->slider()->commit(2.0);
    EXPECT_EQ(z.store().zenGlassOpacity(), 0.95);
    EXPECT_EQ(popover.glassSlider()->valueLabelWidget()->text(), "95%");
    popover.glassSlider()->slider()->commit(0.0);
    EXPECT_EQ(z.store().zenGlassOpacity(), 0.25);

    // The popover must change the Zen typography alone; this copy is compared after a style has
    // been chosen.
    const NoteAppearance everyday = z.store().noteAppearance();
    QAction *claude = nullptr;
    for (QAction *action : popover.styleMenu()->choicesMenu()->actions())
        if (action->text() == "Claude-inspired")
            claude = action;
    ASSERT_NE(claude, nullptr);
    claude->trigger();
    EXPECT_EQ(z.store().zenAppearance().fontStyle, NoteFontStyle::claude);
    EXPECT_EQ(z.store().noteAppearance(), everyday);

    popover.lineHeightSlider()->slider()->commit(1.5);
    EXPECT_DOUBLE_EQ(z.store().zenAppearance().lineHeight, 1.5);
    EXPECT_EQ(popover.lineHeightSlider()->valueLabelWidget()->text(), QStringLiteral("1.50×"));

    // Changed in the store behind the popover's back: the stepper has to show the new size and, at
    // the limit of 24, switch its increase button off.
    NoteAppearance zen = z.store().zenAppearance();
    zen.fontSize = 24;
    z.store().setZenAppearance(zen);
    EXPECT_EQ(popover.sizeStepper()->valueLabel()->text(), "24 pt");
    EXPECT_FALSE(popover.sizeStepper()->increaseButton()->isEnabled());
    popover.sizeStepper()->decreaseButton()->click();
    EXPECT_EQ(z.store().zenAppearance().fontSize, 23);
}

TEST(ZenAppearance, OpeningThePopoverHoldsTheControls)
{
    ZenFixture z;
    z.openFirstNote();
    z.f.app->openZenMode();
    ZenModeView *view = z.host->window()->view();
    view->appearanceButton()->click();
    z.f.scheduler->runPending();
    z.f.scheduler->runPending();
    EXPECT_TRUE(view->appearancePopover()->isPresented());
    EXPECT_TRUE(view->controls().showingAppearance());
    // More than six times the 9 s delay, so a countdown still running behind the open popover
    // would have hidden the controls.
    z.f.scheduler->advance(60000);
    EXPECT_TRUE(view->controls().controlsVisible());
}

}  // namespace

namespace {

// The "system" Zen theme on a light and on a dark desktop: the window is drawn in the desktop's
// appearance, the note's text reads on it, and the theme button offers the other one.
TEST(ZenMode, SystemThemeDrawsInTheDesktopsAppearance)
{
    // Each round builds a new fixture, since the click at the end stores a fixed theme that would
    // otherwise carry over into the next round.
    for (const bool desktopDark : {false, true}) {
        ZenFixture z;
        z.host->setSystemPrefersDark([desktopDark] { return desktopDark; });
        ZenPanel *window = z.openInPlace(AppAppearance::system, QSize(900, 600));
        ASSERT_NE(window, nullptr);
        // Over a mid-grey backdrop: the tint pulls it towards black on a dark desktop, white on a light one.
        const QImage shown = ZenFixture::shownOver(window, QColor(128, 128, 128));
        const QString name = desktopDark ? QStringLiteral("zen-system-dark") : QStringLiteral("zen-system-light");
        if (const QString folder = qEnvironmentVariable("QUILLNEST_RENDER_DIR"); !folder.isEmpty())
            shown.save(QDir(folder).filePath(name + QStringLiteral(".png")));
        const QColor surface = PixelContrast::surfaceIn(shown, shown.rect());
        // The backdrop has a lightness of 128, which doesn't count as dark, so on a dark desktop
        // the tint itself must bring the surface below it.
        EXPECT_EQ(surface.lightness() < 128, desktopDark) << name.toStdString() << " " << surface.name().toStdString();
        const QWidget *text = window->view()->editor()->textView()->viewport();
        // The picture is in the window's coordinates and the viewport has its own, so the area is
        // mapped before its pixels are searched.
        const QRect textArea(text->mapTo(window, QPoint(0, 0)), text->size());
        EXPECT_GE(PixelContrast::strongest(shown, textArea, surface), AppDesign::Colours::kTextContrast) << name.toStdString();
        ZenModeView *view = window->view();
        EXPECT_EQ(view->themeButton()->toolTip(), desktopDark ? "Switch Zen mode to light" : "Switch Zen mode to dark");
        // The button replaces "system" with the theme opposite to the desktop's, so the palette
        // must now differ from the desktop's appearance.
        view->themeButton()->click();
        EXPECT_EQ(z.store().zenTheme(), desktopDark ? AppAppearance::light : AppAppearance::dark);
        EXPECT_EQ(GlassPainter::isDark(window->palette()), !desktopDark);
    }
}

// Draws the Zen window, its popover and the quick start views in both appearances; with
// QUILLNEST_RENDER_DIR set the pictures are kept there for a look.
TEST(ZenRender, WindowPopoverAndQuickStartInLightAndDark)
{
    // Empty when the variable isn't set; then no picture is saved, but the checks in `keep` still
    // run.
    const QString folder = qEnvironmentVariable("QUILLNEST_RENDER_DIR");
    const auto keep = [&](const QImage &image, const QString &name) {
        EXPECT_FALSE(image.isNull()) << name.toStdString();
        // Something was drawn: not every pixel is the same.
        bool varied = false;
        // Compares every seventh pixel in both directions with the one in the top left corner and
        // stops at the first difference. A 1280 by 800 picture takes at most 183 × 115 = 21045
        // looks. An image of no size leaves `varied` false.
        for (int y = 0; y < image.height() && !varied; y += 7)
            for (int x = 0; x < image.width() && !varied; x += 7)
                varied = image.pixel(x, y) != image.pixel(0, 0);
        EXPECT_TRUE(varied) << name.toStdString();
        if (!folder.isEmpty())
            image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    };
    for (const bool dark : {false, true}) {
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        ZenFixture z;
        ZenPanel *window = z.openInPlace(dark ? AppAppearance::dark : AppAppearance::light, QSize(1280, 800));
        ASSERT_NE(window, nullptr);
        keep(ZenFixture::shownOver(window, dark ? QColor(40, 60, 90) : QColor(150, 180, 210)), QStringLiteral("zen-window") + suffix);

        ZenAppearancePopover popover(z.store());
        // This popover stands alone and inherits nothing from the Zen window, so the palette is
        // handed over; without it the dark round would not be drawn in the window's colours.
        popover.setPalette(window->palette());
        // It is never shown, so its size has to be worked out here before the image is made from
        // it.
        popover.adjustSize();
        QImage card(popover.size(), QImage::Format_ARGB32);
        card.fill(window->palette().color(QPalette::Window));
        {
            // The inner block ends the painter before the image is read and saved. For the quick
            // start views below, painter.end() does the same.
            QPainter painter(&card);
            popover.render(&painter);
        }
        keep(card, QStringLiteral("zen-popover") + suffix);

        const QPalette palette = AppDelegate::windowPalette(dark);
        QuickStartWelcomeView welcome(AppFontStyle::system, [] {}, [] {});
        QuickStartCard::Inputs inputs;
        inputs.shortcut = QStringLiteral("Alt+S");
        inputs.step = FirstRunTourStep::slash;
        QuickStartCard tour(inputs, [] {}, [] {}, [] {});
        for (QWidget *view : {static_cast<QWidget *>(&welcome), static_cast<QWidget *>(&tour)}) {
            view->setPalette(palette);
            // The width is fixed at 328 and the height is what the view asks for at that moment.
            view->resize(328, view->sizeHint().height());
            // The extra 32 in each direction leave a border of 16 around the view, which is
            // painted at (16, 16): a view 328 wide gives a picture 360 wide.
            QImage image(view->size() + QSize(32, 32), QImage::Format_ARGB32);
            // darker() with a factor below 100 makes a colour lighter, so 80 lifts a dark
            // background and 110 lowers a light one, to set the border apart from the window
            // colour.
            image.fill(palette.color(QPalette::Window).darker(dark ? 80 : 110));
            QPainter painter(&image);
            view->render(&painter, QPoint(16, 16));
            painter.end();
            // The object name becomes the file name, so the two views need different ones or the
            // second picture would replace the first.
            keep(image, view->objectName() + suffix);
        }
    }
}

}  // namespace
