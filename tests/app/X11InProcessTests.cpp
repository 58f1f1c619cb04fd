// Hot keys inside this process, on a private X display (tests/common/X11TestMain.cpp), so that the
// tests can hold the shell's objects.
#include "ShellTestSupport.h"
#include "FakeDesktopBus.h"
#include "X11Session.h"

#include "Inkbay/App/GlobalHotKeys.h"
#include "Inkbay/App/NotesPanel.h"
#include "Inkbay/App/PortalShortcuts.h"
#include "Inkbay/App/SettingsHost.h"
#include "Inkbay/App/Core/SingleInstance.h"
#include "Inkbay/App/Core/ZenModeRules.h"
#include "Inkbay/App/SignInCallbacks.h"
#include "Inkbay/App/ZenModeView.h"
#include "Inkbay/App/ZenPanel.h"
#include "Inkbay/Cloud/Sync/CloudSyncController.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/Settings/Core/ShortcutService.h"
#include "Inkbay/Settings/Pages/LibraryPages.h"
#include "Inkbay/Settings/Widgets/SettingsComponents.h"
#include "Inkbay/Settings/Widgets/SettingsControls.h"
#include "Inkbay/App/X11Support.h"
#include "Inkbay/Library/SettingKeys.h"
#include "TableRows.h"

#include <QJsonDocument>
#include <QStandardPaths>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <QPushButton>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCursor>
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

using namespace ShellTest;

namespace {

// Sends real key and pointer input to the private display the tests run on, so a press passes
// through the X server's grabs and focus rules as a person's would. Tests assert the result
// wherever a later step depends on the input having been sent.
bool xdotool(const QStringList &arguments)
{
    return X11Session::current().xdotool(arguments);
}

// Another X client: holds grabs and owns a window of its own.
struct OtherClient {
    // A connection apart from Qt's makes the server treat this as a different client, so its grabs
    // can conflict with the program's own. It is declared before root because root's initialiser
    // reads the setup data of the open connection.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Closing the connection makes the server drop this client's grabs and windows, so a
    // combination it took is free again for whatever runs next.
    ~OtherClient() { xcb_disconnect(c); }

    // Tries to take the key on the root window and tells whether the server agreed. The server
    // refuses with an access error when another client already holds the same key with the same
    // modifiers there, and that refusal is what the tests look for.
    bool grab(quint8 keycode, quint16 modifiers)
    {
        // The checked form waits for the server's verdict. An unchecked grab would report a
        // refusal only later, as an event in the queue, and the result could not be returned here.
        // No error means the grab is held.
        xcb_generic_error_t *error = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        free(error);
        return !error;
    }
};

// The first key that carries the symbol, or 0 when no key does. In a grab request 0 stands for any
// key, so the symbols passed here should be ones the keyboard really has.
quint8 keycodeOf(quint32 keysym)
{
    const auto codes = X11Support::keycodes(keysym);
    return codes.isEmpty() ? 0 : codes.first();
}

// The keys that carry each symbol are those xkbcommon finds at the first layout's first level, for
// every key of the keyboard, also after a key is given another symbol.
TEST(X11HotKeys, KeycodesAreTheFirstLayoutsFirstLevelOfEveryKey)
{
    // Builds the expected table straight from xkbcommon, without the function under test. It reads
    // the keymap from the server anew at each call, so a call made after a key is remapped sees
    // the new symbol.
    const auto expected = [] {
        QHash<quint32, QList<quint8>> byKeysym;
        xcb_connection_t *c = X11Support::connection();
        xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        // The extension has to be negotiated on this connection before the keymap and device
        // requests below can be made on it.
        EXPECT_TRUE(xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                                XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr));
        xkb_keymap *keymap = xkb_x11_keymap_new_from_device(context, c, xkb_x11_get_core_keyboard_device_id(c), XKB_KEYMAP_COMPILE_NO_FLAGS);
        EXPECT_NE(keymap, nullptr);
        // Core X keycodes fit in eight bits, while xkbcommon's may be larger. Stopping at 255
        // keeps the cast to quint8 below from wrapping a high code round to the number of another
        // key.
        for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); keymap && code <= xkb_keymap_max_keycode(keymap) && code <= 255; ++code) {
            const xkb_keysym_t *symbols = nullptr;
            // Layout 0 and level 0 are the unshifted symbols of the first layout. One key may give
            // several symbols at a level, and it is then listed under each. Codes are visited in
            // rising order, so each list is ascending.
            const int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &symbols);
            for (int i = 0; i < count; ++i)
                byKeysym[symbols[i]].append(quint8(code));
        }
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
        return byKeysym;
    };
    // Looks up the whole table in one call and compares list by list, so the order of the keycodes
    // and any repeated code count as well, not just which keys were found.
    const auto compare = [](const QHash<quint32, QList<quint8>> &oracle) {
        // An empty or tiny table would let the loop below pass while checking next to nothing.
        ASSERT_GT(oracle.size(), 40);
        const QHash<quint32, QList<quint8>> found = X11Support::keycodes(oracle.keys());
        for (auto it = oracle.cbegin(); it != oracle.cend(); ++it)
            EXPECT_EQ(found.value(it.key()), it.value()) << "keysym " << std::hex << it.key();
    };
    compare(expected());
    // A spare key given a symbol of its own, as a user's modmap does.
    ASSERT_TRUE(expected().value(XKB_KEY_udiaeresis).isEmpty());
    // U+00FC is the character of XKB_KEY_udiaeresis, which the line above showed to be on no key.
    // Comparing again afterwards proves that the lookup follows the changed mapping and does not
    // answer from what it read earlier.
    ASSERT_TRUE(X11Session::current().bindCharacters(QStringLiteral("\u00FC")));
    const auto remapped = expected();
    EXPECT_FALSE(remapped.value(XKB_KEY_udiaeresis).isEmpty());
    compare(remapped);
}

TEST(X11HotKeys, RegisteringTwiceAndReleasingOnceKeepsTheGrab)
{
    GlobalHotKeys keys;
    int presses = 0;
    // Both registrations ask for the same combination. The server is asked for it once and the two
    // share that grab, which is why the count stays at 1 until the second of them is removed.
    const auto first = keys.add(XKB_KEY_j, GlobalHotKeys::altMask, [&] { ++presses; });
    const auto second = keys.add(XKB_KEY_j, GlobalHotKeys::altMask, [&] { ++presses; });
    ASSERT_TRUE(first && second);
    EXPECT_EQ(keys.grabCount(), 1);
    keys.remove(*first);
    EXPECT_EQ(keys.grabCount(), 1) << "still grabbed";
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+j")}));
    // With the first registration gone, one press must run one callback. Had the removed callback
    // run too, the count would go to 2 and this wait could miss the value 1.
    EXPECT_TRUE(waitFor([&] { return presses == 1; }));

    keys.remove(*second);
    EXPECT_EQ(keys.grabCount(), 0);
    // Released for good: another client can take it now.
    OtherClient other;
    // The server lets one client at a time hold a combination on the root window, so another
    // client's success shows that the grab was really given back, not merely dropped from the
    // program's own count.
    EXPECT_TRUE(other.grab(keycodeOf(XKB_KEY_j), GlobalHotKeys::altMask));
}

TEST(X11HotKeys, ACombinationAnotherClientHoldsFailsToRegister)
{
    OtherClient other;
    ASSERT_TRUE(other.grab(keycodeOf(XKB_KEY_k), GlobalHotKeys::controlMask | GlobalHotKeys::altMask));
    GlobalHotKeys keys;
    EXPECT_FALSE(keys.add(XKB_KEY_k, GlobalHotKeys::controlMask | GlobalHotKeys::altMask, [] {}));
    EXPECT_EQ(keys.grabCount(), 0);
    // Grabs conflict on the pair of key and modifiers. Ctrl+K is therefore still available while
    // the other client holds Ctrl+Alt+K.
    EXPECT_TRUE(keys.add(XKB_KEY_k, GlobalHotKeys::controlMask, [] {})) << "another combination of the key is free";
}

// Whichever of the lock variants another client holds, the registration fails and keeps none of the
// variants it could take.
TEST(X11HotKeys, AnyLockVariantAnotherClientHoldsLeavesNoneOfOursBehind)
{
    const quint16 combination = GlobalHotKeys::controlMask | GlobalHotKeys::altMask;
    // X matches a grab's modifiers exactly, so a grab of Ctrl+Alt+K alone would not fire while
    // Caps Lock or Num Lock is on. One combination therefore takes four grabs: plain, with either
    // lock, and with both.
    const quint16 variants[] = {0, GlobalHotKeys::lockMask, GlobalHotKeys::numLockMask, GlobalHotKeys::lockMask | GlobalHotKeys::numLockMask};
    const quint8 keycode = keycodeOf(XKB_KEY_k);
    forEachRow(variants, [&](const quint16 held) {
        SCOPED_TRACE(held);
        OtherClient other;
        // Takes a single variant. In the row for lockMask, for example, the plain, Num Lock and
        // double-lock variants stay free, so the registration could get three of its four grabs
        // before or after meeting the refusal.
        ASSERT_TRUE(other.grab(keycode, combination | held));
        GlobalHotKeys keys;
        EXPECT_FALSE(keys.add(XKB_KEY_k, combination, [] {}));
        EXPECT_EQ(keys.grabCount(), 0);
        // Every other variant is free for a third client while ours still runs.
        OtherClient third;
        for (const quint16 variant : variants) {
            if (variant != held) {
                EXPECT_TRUE(third.grab(keycode, combination | variant)) << "variant " << variant << " was left grabbed";
            }
        }
    });
}

TEST(X11HotKeys, TheShellsWarningAndTooltipFollowTheRegistration)
{
    using B = KeyboardShortcutBinding;
    OtherClient other;
    // The other client takes Ctrl+Alt+K before the shell starts, so the refusal happens during the
    // launch itself.
    ASSERT_TRUE(other.grab(keycodeOf(XKB_KEY_k), GlobalHotKeys::controlMask | GlobalHotKeys::altMask));
    ShellFixture f;
    {
        // The shortcut is written in a scope of its own, before the launch, so that the shell
        // finds it among its defaults at start and this second UserDefaults object is gone by
        // then. Key 40 with command and option is Ctrl+Alt+K on this keyboard.
        UserDefaults defaults(f.defaultsFile());
        defaults.setData(Inkbay::SettingKeys::globalShortcut,
                         QJsonDocument(B{40, B::commandMask | B::optionMask}.toJson()).toJson(QJsonDocument::Compact));
    }
    f.launch({QStringLiteral("--background")});
    NoteStore &store = *f.app->store();
    ASSERT_EQ(store.globalShortcut(), (B{40, B::commandMask | B::optionMask}));
    EXPECT_EQ(store.globalShortcutWarning(), NoteStore::globalShortcutUnavailableText);
    EXPECT_EQ(f.app->trayIcon()->toolTip(), QStringLiteral("Quillnest"));

    store.setGlobalShortcut({38, B::optionMask});  // Alt+J
    // Checked without waiting: storing the shortcut registers it and updates the warning and the
    // tool tip before the call returns.
    EXPECT_EQ(store.globalShortcutWarning(), std::nullopt);
    EXPECT_EQ(f.app->trayIcon()->toolTip(), QStringLiteral("Quillnest (Alt+J)"));

    // Another binding changes: the unchanged show/hide combination is registered again and still works.
    store.setNewNoteShortcut({45, B::commandMask | B::shiftMask});
    EXPECT_EQ(store.globalShortcutWarning(), std::nullopt);
    // The new-note binding adds no grab of its own, so the count is still that of the show and
    // hide combination alone. More than 1 would mean the old registration was left behind when it
    // was made again.
    EXPECT_EQ(f.app->globalHotKeys()->grabCount(), 1);
    f.scheduler->advanceSeconds(1);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+j")}));
    EXPECT_TRUE(waitFor([&] { return f.app->isPanelVisible(); })) << "the hot key still shows the panel";
}

TEST(X11HotKeys, WithThePanelHiddenCtrlQReachesTheFocusedClient)
{
    ShellFixture f;
    f.launch({QStringLiteral("--background")});
    ASSERT_FALSE(f.app->isPanelVisible());
    OtherClient other;
    const xcb_window_t window = xcb_generate_id(other.c);
    // X delivers only the events a client selects on its window. Without the key press mask the
    // window could hold the focus and still never be told of Ctrl+Q.
    const uint32_t values[] = {XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE};
    xcb_create_window(other.c, XCB_COPY_FROM_PARENT, window, other.root, 100, 100, 200, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
    xcb_map_window(other.c, window);
    // xcb keeps requests in a buffer; unless they are flushed the window might not exist on the
    // server when the wait below asks about it.
    xcb_flush(other.c);
    // The window manager maps it in its own time; focus can only go to a viewable window.
    ASSERT_TRUE(waitFor([&] {
        // The reply belongs to the caller and is null when the request fails, hence the check
        // before map_state is read and the free on each round.
        auto *attributes = xcb_get_window_attributes_reply(other.c, xcb_get_window_attributes(other.c, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        return viewable;
    }));
    ASSERT_TRUE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}));
    const quint8 q = keycodeOf(XKB_KEY_q);
    bool received = false;
    waitFor([&] {
        // Empties the whole queue in each round, since focus and other key events arrive around
        // the wanted one. Each event is allocated for the caller and has to be freed.
        while (xcb_generic_event_t *event = xcb_poll_for_event(other.c)) {
            // The top bit of the response type marks events sent by another client with SendEvent.
            // Masking it off leaves the plain event number to compare.
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS &&
                reinterpret_cast<xcb_key_press_event_t *>(event)->detail == q)
                received = true;
            free(event);
        }
        return received;
    });
    EXPECT_TRUE(received);
    EXPECT_EQ(f.terminations, 0);
}

// The settings window on its keyboard page, through the shell's own hook.
SettingsWindow *openKeyboardPage(ShellFixture &f, SettingsHost &host)
{
    // The host must be installed before the shell is asked to open the settings, or host.window()
    // would have nothing to return. The callers keep the host alive for as long as they use the
    // window, and check the pointer for null first.
    host.install();
    f.app->openSettings(QStringLiteral("keyboard"), AccountPage::profile);
    return host.window();
}

TEST(X11HotKeys, TheShortcutRecorderHearsTheShowHideCombinationWhileItIsGrabbed)
{
    using B = KeyboardShortcutBinding;
    ShellFixture f;
    f.launch({QStringLiteral("--background")});
    NoteStore &store = *f.app->store();
    ASSERT_EQ(f.app->globalHotKeys()->grabCount(), 1);
    SettingsHost host(*f.app);
    SettingsWindow *window = openKeyboardPage(f, host);
    ASSERT_NE(window, nullptr);
    // Typed keys go to the window with the focus, so the recorder can hear nothing until the
    // settings window is active.
    ASSERT_TRUE(waitFor([&] { return window->isActiveWindow(); }));
    auto *recorder = window->findChild<ShortcutRecorder *>(QStringLiteral("recorder-Show or hide Quillnest"));
    ASSERT_NE(recorder, nullptr);

    // The current combination itself: the recorder hears it instead of the grab showing the panel.
    recorder->recordButton()->click();
    ASSERT_TRUE(recorder->state().isRecording());
    // While a combination is grabbed the server sends it to the grab and not to the focused
    // window. The recorder could never hear Alt+S unless the hot keys were suspended while it
    // records.
    EXPECT_TRUE(f.app->globalHotKeys()->isSuspended());
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+s")}));
    EXPECT_TRUE(waitFor([&] { return !recorder->state().isRecording(); }));
    // The panel must stay hidden and the grab must come back by itself once the recording ends; a
    // grab left suspended would silently disable the hot key.
    EXPECT_FALSE(f.app->isPanelVisible());
    EXPECT_FALSE(f.app->globalHotKeys()->isSuspended());

    // A new combination is stored, and the grab follows it.
    recorder->recordButton()->click();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+d")}));
    // Key 2 with the option modifier is how Alt+D is stored. The wait covers the trip of the key
    // press through the server and the recorder to the store.
    EXPECT_TRUE(waitFor([&] { return store.globalShortcut() == B{2, B::optionMask}; }));
    f.scheduler->advanceSeconds(1);
    // Hiding the window takes the recorder out of play, so the next Alt+D can show the panel only
    // through the grab.
    window->hide();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+d")}));
    EXPECT_TRUE(waitFor([&] { return f.app->isPanelVisible(); })) << "the new combination shows the panel";
}

// Whether this program has raw key events selected on the root window (XInput 2 answers for the
// asking client only: here, the shell inside this process).
bool selectsRawKeys()
{
    xcb_connection_t *c = X11Support::connection();
    // The query goes out on the connection the shell itself uses. The server handles one
    // connection's requests in order, so the answer already reflects a selection made just before,
    // and the callers need no wait.
    auto *reply = xcb_input_xi_get_selected_events_reply(c, xcb_input_xi_get_selected_events(c, X11Support::rootWindow(c)), nullptr);
    if (!reply)
        return false;
    bool keys = false;
    // The reply holds one mask for each device entry that has a selection, so a raw key selection
    // made for any of them counts.
    for (auto it = xcb_input_xi_get_selected_events_masks_iterator(reply); it.rem; xcb_input_event_mask_next(&it)) {
        // An event mask is a run of 32-bit words with one bit for each event type. The raw key
        // press and release bits lie in the first word, which exists only if mask_len is above
        // zero.
        const uint32_t *mask = xcb_input_event_mask_mask(it.data);
        if (it.data->mask_len > 0 &&
            (mask[0] & (XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE)))
            keys = true;
    }
    free(reply);
    return keys;
}

TEST(X11HotKeys, RawKeyEventsAreSelectedOnlyWhileTheDoublePressIsOn)
{
    ShellFixture f;
    // Watching for outside clicks keeps the input monitor running while the gesture is off. The
    // checks below then show that an active monitor leaves the keys alone, which would prove
    // nothing if there were no monitor.
    f.launch({QStringLiteral("--background")}, [](AppEnvironment &env) { env.watchOutsideClicks = true; });
    ASSERT_NE(f.app->inputMonitor(), nullptr);
    ASSERT_TRUE(f.app->inputMonitor()->isActive());
    NoteStore &store = *f.app->store();
    ASSERT_FALSE(store.doubleCommandEnabled());
    EXPECT_FALSE(selectsRawKeys()) << "the gesture is off: no key of any program reaches us";
    EXPECT_FALSE(f.app->inputMonitor()->watchesModifiers());
    store.setDoubleCommandEnabled(true);
    EXPECT_TRUE(selectsRawKeys());
    store.setDoubleCommandEnabled(false);
    EXPECT_FALSE(selectsRawKeys());
}

TEST(X11HotKeys, AGrabTakenWhileTheRecorderListensIsReportedAndANewOneIsHeldOnResume)
{
    using B = KeyboardShortcutBinding;
    ShellFixture f;
    f.launch({QStringLiteral("--background")});
    NoteStore &store = *f.app->store();
    ASSERT_EQ(f.app->trayIcon()->toolTip(), QStringLiteral("Quillnest (Alt+S)"));
    SettingsHost host(*f.app);
    SettingsWindow *window = openKeyboardPage(f, host);
    ASSERT_NE(window, nullptr);
    auto *recorder = window->findChild<ShortcutRecorder *>(QStringLiteral("recorder-Show or hide Quillnest"));
    ASSERT_NE(recorder, nullptr);

    // While the recorder listens our grab is lifted, and another program takes the combination.
    recorder->recordButton()->click();
    ASSERT_TRUE(f.app->globalHotKeys()->isSuspended());
    OtherClient other;
    // This succeeds only because recording has lifted the shell's own grab of Alt+S. It sets up
    // the loss that the shell must notice when it tries to take the key back.
    ASSERT_TRUE(other.grab(keycodeOf(XKB_KEY_s), GlobalHotKeys::altMask));
    // A second click ends the recording without a new combination. The shell then tries to grab
    // Alt+S again, is refused, and has to report it at once although the stored shortcut did not
    // change.
    recorder->recordButton()->click();
    ASSERT_FALSE(f.app->globalHotKeys()->isSuspended());
    EXPECT_EQ(store.globalShortcutWarning(), NoteStore::globalShortcutUnavailableText);
    EXPECT_EQ(f.app->trayIcon()->toolTip(), QStringLiteral("Quillnest")) << "no key is held";

    // A combination recorded while paused is held once the recorder lets go.
    ASSERT_TRUE(waitFor([&] { return window->isActiveWindow(); }));
    recorder->recordButton()->click();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+d")}));
    ASSERT_TRUE(waitFor([&] { return store.globalShortcut() == B{2, B::optionMask}; }));
    // The store changes while the grabs are still paused, so the new combination has to be taken
    // on resume. The old warning must go too, because Alt+D is free even though the other client
    // still holds Alt+S.
    EXPECT_FALSE(f.app->globalHotKeys()->isSuspended());
    EXPECT_EQ(store.globalShortcutWarning(), std::nullopt);
    EXPECT_EQ(f.app->trayIcon()->toolTip(), QStringLiteral("Quillnest (Alt+D)"));
    EXPECT_FALSE(other.grab(keycodeOf(XKB_KEY_d), GlobalHotKeys::altMask)) << "held by us";
}

TEST(X11Panel, APressOnTheBackdropOutsideTheResizeZonesLeavesThePanelWhereItIs)
{
    // Content that takes no presses, so a press in the middle reaches the surface's backdrop.
    NotesPanel panel(new QWidget);
    int pressesEnded = 0;
    panel.surface()->setOnPressEnded([&] { ++pressesEnded; });
    panel.show();
    ASSERT_TRUE(waitFor([&] { return panel.windowHandle() && panel.windowHandle()->isExposed(); }));
    // Clear of the tray along the top edge.
    panel.move(400, 250);
    // Where the window manager finally put it.
    QRect before;
    // Counts polls in a row with an unchanged frame. The first poll differs from the empty
    // rectangle and gives 0, so ten more equal ones are needed, and a move by the window manager
    // starts the count again. The limit of 200 on the top edge rules out a frame that is steady
    // only because the move to y = 250 has not happened yet.
    int stable = 0;
    ASSERT_TRUE(waitFor([&] {
        stable = panel.frameGeometry() == before ? stable + 1 : 0;
        before = panel.frameGeometry();
        return stable >= 10 && before.width() >= panel.minimumWidth() && before.top() >= 200;
    }));
    const QPoint middle = panel.mapToGlobal(panel.rect().center());
    // Driven while this process keeps handling its events, as a person's drag would be.
    QProcess drag;
    // The drag runs as a separate process while waitFor polls. A blocking call would leave this
    // process unable to handle the presses and moves until the drag was over.
    X11Session::current().dragInBackground(drag, X11Session::Drag(middle, QPoint(80, 60)));
    ASSERT_TRUE(waitFor([&] { return drag.state() == QProcess::NotRunning; }));
    ASSERT_EQ(drag.exitCode(), 0);
    ASSERT_TRUE(waitFor([&] { return pressesEnded == 1; })) << "the release ends the press (and saves the frame)";
    // Delivers geometry changes that may still be queued, so that a late move of the panel would
    // show in the comparison.
    QApplication::processEvents();
    EXPECT_EQ(panel.frameGeometry(), before) << "the drag neither moved nor resized the panel";
}

TEST(X11Panel, AWindowModalDialogOfAnyOfItsWidgetsIsASheetWhileItIsShown)
{
    auto *content = new QWidget;
    auto *inner = new QWidget(content);
    NotesPanel panel(content);
    panel.show();
    ASSERT_TRUE(waitFor([&] { return panel.windowHandle() && panel.windowHandle()->isExposed(); }));
    EXPECT_FALSE(panel.hasSheet());
    // A dialog of another window, modal to it, is no sheet of the panel.
    QWidget elsewhere;
    elsewhere.show();
    QDialog foreign(&elsewhere);
    foreign.setWindowModality(Qt::WindowModal);
    foreign.show();
    // Waiting until the dialog is really on screen makes the next check meaningful: the panel had
    // its chance to mistake it for a sheet.
    ASSERT_TRUE(waitFor([&] { return foreign.windowHandle() && foreign.windowHandle()->isExposed(); }));
    EXPECT_FALSE(panel.hasSheet());
    foreign.hide();
    // A dialog of a widget deep inside the panel is.
    QDialog sheet(inner);
    sheet.setWindowModality(Qt::WindowModal);
    EXPECT_FALSE(panel.hasSheet()) << "made, not shown";
    sheet.show();
    EXPECT_TRUE(panel.hasSheet());
    sheet.hide();
    EXPECT_FALSE(panel.hasSheet());
    sheet.show();
    EXPECT_TRUE(panel.hasSheet()) << "shown again";
    // done() hides the dialog without destroying it, so the panel has to notice the closing and
    // cannot wait for the object to go away.
    sheet.done(QDialog::Rejected);
    EXPECT_FALSE(panel.hasSheet()) << "closed";
    // The flag counts on its own: the panel reports a sheet although no dialog is shown.
    panel.setSheetOpen(true);
    EXPECT_TRUE(panel.hasSheet()) << "a sheet the panel was told of";
}

// Pictures of the settings window for looking at (not compared): QUILLNEST_SNAPSHOTS=<folder>.
void snapshotLightAndDark(NoteStore &store, QWidget *window, const QString &name)
{
    // Without the variable nothing is done and the appearance is not touched. With it, the name
    // "keyboard-portal" gives keyboard-portal-light.png and keyboard-portal-dark.png in that
    // folder, and the previous appearance is put back afterwards so the test goes on as before.
    const QString folder = qEnvironmentVariable("QUILLNEST_SNAPSHOTS");
    if (folder.isEmpty())
        return;
    const AppAppearance before = store.appearance();
    for (const AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        store.setAppearance(appearance);
        // The new appearance reaches the widgets through queued events; without handling them the
        // picture could still show the previous colours.
        QApplication::processEvents();
        window->grab().save(QDir(folder).filePath(
            QStringLiteral("%1-%2.png").arg(name, appearance == AppAppearance::dark ? QStringLiteral("dark") : QStringLiteral("light"))));
    }
    store.setAppearance(before);
}

// The shell on a Wayland session, asking a portal on a private bus of its own.
struct WaylandShell {
    PrivateBus bus;
    ShellFixture f;
    // Starts the bus, then the portal if wanted, then the shell, and returns an empty string or
    // the reason of the first failure. The portal has to be on the bus before the launch, because
    // the shell asks for its shortcut while starting.
    QString start(bool withPortal, FakeShortcutsPortal::Binding binding = FakeShortcutsPortal::Binding::accepts)
    {
        const QString failure = bus.start(QStringLiteral("portal-host"));
        if (!failure.isEmpty())
            return failure;
        if (withPortal) {
            portal = std::make_unique<FakeShortcutsPortal>(bus.connection());
            portal->binding = binding;
            if (!portal->install())
                return QStringLiteral("cannot install the portal");
        }
        // The shell's own connection, apart from the portal's.
        if (!QDBusConnection::connectToBus(bus.address(), QStringLiteral("shell-side")).isConnected())
            return QStringLiteral("cannot connect the shell");
        f.launch({QStringLiteral("--background")}, [](AppEnvironment &env) {
            // The shell is told that it runs on Wayland and which named connection to use, so the
            // test process can stay on its X display and leave the real session bus alone.
            env.waylandSession = true;
            env.portalBus = QStringLiteral("shell-side");
        });
        return {};
    }
    // Connection names are shared by the whole process, and connecting under a name in use returns
    // the existing connection. Giving the name up lets the next WaylandShell, such as the next row
    // of a table test, reach its own bus instead of this one.
    ~WaylandShell() { QDBusConnection::disconnectFromBus(QStringLiteral("shell-side")); }
    SettingsRow *row(SettingsWindow *window, const char *name) const
    {
        return window->findChild<SettingsRow *>(QString::fromLatin1(name));
    }
    // Declared last and therefore destroyed first, while the bus whose connection it uses still
    // exists.
    std::unique_ptr<FakeShortcutsPortal> portal;
};

TEST(X11Wayland, ThePortalBindsTheKeyAndTheKeyboardPageShowsWhatTheDesktopAccepted)
{
    WaylandShell shell;
    ASSERT_EQ(shell.start(true), QString());
    ShellFixture &f = shell.f;
    EXPECT_EQ(f.app->globalHotKeys(), nullptr) << "no X11 grab on a Wayland session";
    ASSERT_TRUE(waitFor([&] { return ShortcutService::shared().state().acceptedTrigger.has_value(); }))
        << shell.portal->calls.join(QLatin1Char(' ')).toStdString();
    // The text comes from the portal's answer: its "(desktop)" ending is not part of the trigger
    // the program asks for. Seeing it here and in the tool tip shows that the user is told what
    // the desktop accepted, not what was requested.
    EXPECT_EQ(*ShortcutService::shared().state().acceptedTrigger, QStringLiteral("ALT+s (desktop)"));
    EXPECT_EQ(f.app->trayIcon()->toolTip(), QStringLiteral("Quillnest (ALT+s (desktop))"));
    EXPECT_EQ(f.app->store()->globalShortcutWarning(), std::nullopt);

    SettingsHost host(*f.app);
    SettingsWindow *window = openKeyboardPage(f, host);
    ASSERT_NE(window, nullptr);
    SettingsRow *showHide = shell.row(window, "showHideRow");
    ASSERT_NE(showHide, nullptr);
    ASSERT_NE(showHide->detailLabel(), nullptr);
    EXPECT_EQ(showHide->detailLabel()->text(), QStringLiteral("Your desktop uses ALT+s (desktop)."));
    SettingsRow *doublePress = shell.row(window, "doublePressRow");
    ASSERT_NE(doublePress, nullptr);
    EXPECT_TRUE(doublePress->detailLabel()->text().contains(QStringLiteral("Wayland"))) << doublePress->detailLabel()->text().toStdString();
    // The control is disabled rather than left to do nothing, and the row's text names Wayland as
    // the reason.
    EXPECT_FALSE(doublePress->control()->isEnabled());
    auto *notice = window->findChild<InlineNotice *>(QStringLiteral("desktopShortcutNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isHidden());

    snapshotLightAndDark(*f.app->store(), window, QStringLiteral("keyboard-portal"));

    // A new binding goes to the desktop again.
    f.app->store()->setGlobalShortcut({2, KeyboardShortcutBinding::optionMask | KeyboardShortcutBinding::commandMask});
    // The row is watched while the page stays open, so it has to follow the second answer by
    // itself. Key 2 with option and command comes back as CTRL+ALT+d.
    ASSERT_TRUE(waitFor([&] { return showHide->detailLabel()->text() == QStringLiteral("Your desktop uses CTRL+ALT+d (desktop)."); }))
        << showHide->detailLabel()->text().toStdString();
    window->hide();

    shell.portal->activate(PortalGlobalShortcut::shortcutID);
    EXPECT_TRUE(waitFor([&] { return f.app->isPanelVisible(); })) << "the desktop's key press shows the panel";
}

// Where only the desktop's own shortcut can reach the program: no warning, the tool tip and the keyboard
// page's notice name the toggle command.
void expectToggleCommandAdvice(ShellFixture &f, SettingsWindow *window)
{
    EXPECT_EQ(f.app->store()->globalShortcutWarning(), std::nullopt);
    EXPECT_EQ(f.app->trayIcon()->toolTip(), QStringLiteral("Quillnest (desktop shortcut: Inkbay --toggle)"));
    auto *notice = window->findChild<InlineNotice *>(QStringLiteral("desktopShortcutNotice"));
    // An ASSERT inside a helper leaves only the helper, and the calling test goes on. A caller
    // that needs the notice itself has to look it up and check it again.
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isHidden());
    EXPECT_TRUE(notice->messageLabel()->text().contains(QStringLiteral("“Inkbay --toggle”"))) << notice->messageLabel()->text().toStdString();
}

TEST(X11Wayland, WithoutAPortalTheKeyboardPageSaysHowToReachTheToggleCommand)
{
    WaylandShell shell;
    ASSERT_EQ(shell.start(false), QString());
    ShellFixture &f = shell.f;
    // Whether a portal exists is learned over the bus after the launch, so the state has to settle
    // before the page is opened and read.
    ASSERT_TRUE(waitFor([&] {
        return ShortcutService::shared().state().showHide == ShortcutServiceState::ShowHide::desktopCommand;
    }));
    SettingsHost host(*f.app);
    SettingsWindow *window = openKeyboardPage(f, host);
    ASSERT_NE(window, nullptr);
    expectToggleCommandAdvice(f, window);
    auto *notice = window->findChild<InlineNotice *>(QStringLiteral("desktopShortcutNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->feedback().tone, FeedbackTone::information);
    snapshotLightAndDark(*f.app->store(), window, QStringLiteral("keyboard-no-portal"));
}


// A portal that offers global shortcuts but binds nothing (it answers with no shortcut, or never
// answers): within a few seconds the keyboard page and the tool tip give the toggle command's advice
// instead of waiting for the desktop for ever.
TEST(X11Wayland, APortalThatBindsNothingLeadsToTheToggleCommand)
{
    forEachRow({FakeShortcutsPortal::Binding::bindsNothing, FakeShortcutsPortal::Binding::neverAnswers}, [&](const auto binding) {
        SCOPED_TRACE(binding == FakeShortcutsPortal::Binding::bindsNothing ? "binds nothing" : "never answers");
        WaylandShell shell;
        ASSERT_EQ(shell.start(true, binding), QString());
        ShellFixture &f = shell.f;
        ASSERT_TRUE(waitFor([&] { return shell.portal->calls.contains(QStringLiteral("BindShortcuts")); }));
        EXPECT_TRUE(waitFor([&] {
            return ShortcutService::shared().state().showHide == ShortcutServiceState::ShowHide::desktopCommand;
        }, PortalGlobalShortcut::defaultAnswerMs + 3000));
        SettingsHost host(*f.app);
        SettingsWindow *window = openKeyboardPage(f, host);
        ASSERT_NE(window, nullptr);
        expectToggleCommandAdvice(f, window);
        SettingsRow *showHide = shell.row(window, "showHideRow");
        ASSERT_NE(showHide, nullptr);
        // A row with no detail text, with a hidden one, or with one that says something else is
        // equally good. What must not remain is a visible "Waiting" text.
        EXPECT_TRUE(!showHide->detailLabel() || showHide->detailLabel()->isHidden()
                    || !showHide->detailLabel()->text().startsWith(QStringLiteral("Waiting")))
            << "no longer waiting for the desktop";
        if (binding == FakeShortcutsPortal::Binding::bindsNothing)
            snapshotLightAndDark(*f.app->store(), window, QStringLiteral("keyboard-portal-binds-nothing"));
    });
}


namespace {

// Averages the lightness, from 0 for black to 255 for white, of every third pixel across and down:
// a 9 by 9 area gives 9 samples. An empty area gives 0, which reads as dark, so the area should
// first be shown to be light, as the test below does.
double meanLightness(const QImage &image, const QRect &area)
{
    double sum = 0;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); y += 3)
        for (int x = area.left(); x <= area.right(); x += 3) {
            sum += image.pixelColor(x, y).lightness();
            ++count;
        }
    return count ? sum / count : 0;
}

// Moves the pointer to a place in screen coordinates and presses the left button there. The move
// has to come first, since a click lands wherever the pointer is.
void clickAt(const QPoint &global)
{
    xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

}  // namespace

// The settings window on a real display: "Dark" chosen on its Appearance page turns the window itself
// dark on screen, and the frame the user gave it through the window manager is where it opens after a
// restart.
TEST(X11Settings, DarkChosenInTheWindowDarkensItAndItsFrameOutlivesARestart)
{
    ShellFixture f;
    // The window manager's presses reach the program through the display's raw events.
    f.launch({QStringLiteral("--background")}, [](AppEnvironment &env) { env.watchOutsideClicks = true; });
    f.app->store()->setAppearance(AppAppearance::light);
    QRect frame;
    {
        // The host refers to the running shell, so it lives in a scope that ends before the shell
        // is relaunched. The frame is kept outside the scope to be compared afterwards.
        SettingsHost host(*f.app);
        host.install();
        f.app->openSettings(QStringLiteral("appearance"), AccountPage::profile);
        SettingsWindow *window = host.window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(waitFor([&] { return window->isActiveWindow(); }));
        // A part of the page in the window's own coordinates, clear of its top and left edges. A
        // window of 900 by 600 gives x 450, y 80, width 300 and height 300.
        const QRect content(window->width() / 2, 80, window->width() / 3, window->height() / 2);
        // Taken from the screen and not drawn by the widget, so it shows what the display really
        // holds.
        QImage before = window->screen()->grabWindow(window->winId()).toImage();
        EXPECT_GT(meanLightness(before, content), 150) << "light to begin with";

        auto *menu = window->findChild<QWidget *>(QStringLiteral("appearanceMenu"));
        ASSERT_NE(menu, nullptr);
        // The choice menu runs a loop of its own while it is open: "Dark" is picked from inside it.
        bool menuWasDark = false;
        // Opening the menu from inside waitFor starts the menu's own loop, and the condition being
        // waited for is not looked at until that loop ends. A timer still fires inside it, so it
        // can find the open menu and choose from it.
        QTimer picker;
        picker.setInterval(50);
        QObject::connect(&picker, &QTimer::timeout, [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *popup = qobject_cast<QMenu *>(top);
                if (!popup || !popup->isVisible())
                    continue;
                for (QAction *action : popup->actions()) {
                    if (action->text() != QStringLiteral("Dark"))
                        continue;
                    // Stopped before the click is sent, so that a later tick cannot send a second
                    // click while the menu is closing.
                    picker.stop();
                    menuWasDark = popup->palette().color(QPalette::Window).lightness() < 128;
                    const QPoint at = popup->mapToGlobal(popup->actionGeometry(action).center());
                    // Started detached because the click has to be handled by this very process.
                    // Waiting here for xdotool to finish would hold up the loop that runs the
                    // menu.
                    QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                                                        QString::number(at.y()), QStringLiteral("click"),
                                                                        QStringLiteral("1")});
                    return;
                }
            }
        });
        picker.start();
        clickAt(menu->mapToGlobal(menu->rect().center()));
        ASSERT_TRUE(waitFor([&] { return f.app->store()->appearance() == AppAppearance::dark; }));
        EXPECT_FALSE(menuWasDark) << "the menu of a light window is light";
        // The store changes before the window is repainted, so the screen is read again until it
        // is dark. The limits of 150 before and 90 after lie well apart, so a small change of
        // shade cannot pass for the switch.
        EXPECT_TRUE(waitFor([&] {
            const QImage after = window->screen()->grabWindow(window->winId()).toImage();
            return meanLightness(after, content) < 90;
        })) << "the settings window stays light";

        // The user moves the window by its title bar and resizes it with the window manager's Alt and
        // right button, a drag in two steps each, as a hand makes it.
        const auto drag = [](const QPoint &from, const QPoint &to, int button, const QString &key) {
            X11Session::Drag drag(from, to - from);
            drag.button = button;
            drag.heldKey = key;
            return X11Session::current().drag(drag);
        };
        const QRect placed = window->geometry();
        const QPoint title(window->frameGeometry().center().x(), window->frameGeometry().top() + 8);
        ASSERT_TRUE(drag(title, title + QPoint(-80, 30), 1, {}));
        // geometry() leaves out the window manager's frame and pos() includes it, so their
        // difference is the frame's thickness. With a client area at (300, 200) and a frame 1 wide
        // and 24 high, the old position is (299, 176); the wait ends once pos() is anything else.
        ASSERT_TRUE(waitFor([&] { return window->pos() != placed.topLeft() - (window->geometry().topLeft() - window->pos()); }));
        const QPoint inside = window->geometry().bottomRight() - QPoint(60, 60);
        ASSERT_TRUE(drag(inside, inside + QPoint(53, 48), 3, QStringLiteral("Alt_L")));
        // The drag asks for 53 more in width and 48 more in height. Requiring growth of more than
        // 20 in both leaves room for the window manager's rounding, yet a move alone cannot
        // satisfy it.
        ASSERT_TRUE(waitFor([&] { return window->width() > placed.width() + 20 && window->height() > placed.height() + 20; }))
            << window->width() << "x" << window->height();
        // Records the frame the window really got, not the one the drag aimed at, since that is
        // what the next start has to bring back.
        frame = window->geometry();
        window->close();
    }
    f.relaunch({QStringLiteral("--background")});
    SettingsHost host(*f.app);
    host.install();
    f.app->openSettings(std::nullopt, AccountPage::profile);
    ASSERT_NE(host.window(), nullptr);
    ASSERT_TRUE(waitFor([&] { return host.window()->isVisible(); }));
    EXPECT_EQ(host.window()->size(), frame.size());
    EXPECT_LE((host.window()->pos() - frame.topLeft()).manhattanLength(), 4)
        << host.window()->pos().x() << "," << host.window()->pos().y() << " vs " << frame.x() << "," << frame.y();
}

TEST(X11Zen, TextTypedInARealZenWindowIsStoredAfterEscapeClosesIt)
{
    ShellFixture f;
    f.launch();
    ZenModeHost host(*f.app);
    // Motion is kept on, so opening and closing take their full time on the fixture's scheduler.
    // The test steps through them by advancing growMs and later shrinkMs.
    host.setReduceMotion([] { return false; });
    host.install();
    NoteStore &store = *f.app->store();
    const QUuid id = store.currentSpace().notes.first().id;
    store.setSelectedNote(id);
    f.app->openZenMode();
    f.scheduler->advance(ZenRules::growMs);
    ZenPanel *window = host.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitFor([&] { return window->isActiveWindow(); }));
    PasteTextView *text = window->view()->editor()->textView();
    text->setFocus();
    QTextCursor cursor = text->textCursor();
    cursor.movePosition(QTextCursor::End);
    // textCursor() returns a copy, so moving it changes nothing on screen until it is set back.
    // Without this the typed word might land in the middle of the note and the endsWith checks
    // would fail.
    text->setTextCursor(cursor);
    ASSERT_TRUE(waitFor([&] { return text->hasFocus(); }));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("zenwords")}));
    ASSERT_TRUE(waitFor([&] { return text->toPlainText().endsWith(QStringLiteral("zenwords")); }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    // Escape begins the closing animation. The window counts as open until the scheduler has
    // passed shrinkMs and run what was left pending, so the checks for the closed state come after
    // both steps.
    ASSERT_TRUE(waitFor([&] { return host.isClosing(); }));
    f.scheduler->advance(ZenRules::shrinkMs);
    f.scheduler->runPending();
    EXPECT_FALSE(host.isOpen());
    EXPECT_TRUE(f.app->isPanelVisible());
    // Reads the text from what was stored, not from the store in memory, so the words must have
    // been saved and not merely shown.
    EXPECT_TRUE(storedText(f.stored(), id).endsWith(QStringLiteral("zenwords"))) << storedText(f.stored(), id).toStdString();
}

TEST(X11SignIn, ASecondStartWithTheLinkHandsItOverAndTheAccountPageOpens)
{
    ShellFixture f;
    // This process is the running program: it holds the single-instance socket the real executable
    // finds through XDG_RUNTIME_DIR.
    QTemporaryDir runtime;
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    SingleInstance instance(QDir(runtime.path()).filePath(QStringLiteral("quillnest")));
    // Must hold before the second process starts; otherwise that process would find nobody to hand
    // over to and would become the running program itself.
    ASSERT_EQ(instance.start({}), SingleInstance::Role::primary) << instance.error().toStdString();
    f.app = std::make_unique<AppDelegate>(f.environment({QStringLiteral("--background")}));
    SettingsHost settings(*f.app);
    settings.install();
    int made = 0;
    // Stands in for the step that builds the sync controller and counts its runs, so the test can
    // tell at the end that the one link led to exactly one controller.
    SignInCallbacks signIn(*f.app, [&](NoteStore &store) -> std::unique_ptr<LibrarySaveObserver> {
        ++made;
        return std::make_unique<CloudSyncController>(store, store.defaults(), std::nullopt);
    });
    signIn.install();
    // Connected before the launch, so no handed-over arguments can be missed. With the delegate as
    // the context object the connection ends when the delegate is destroyed.
    QObject::connect(&instance, &SingleInstance::argumentsReceived, f.app.get(),
                     [&](const QStringList &received) { f.app->receiveArguments(received); });
    ASSERT_TRUE(f.app->launch());

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(INKBAY_EXECUTABLE), {QStringLiteral("quillnest://auth/callback?code=handed-over")});
    // The second process waits for this one to take the link, so the wait has to keep this process
    // handling events. A blocking waitForFinished would leave the two waiting for each other.
    ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(waitFor([&] {
        // Work put on the fixture's scheduler runs only when the test asks for it, so each round
        // of the wait runs what has become due before looking for the window.
        f.scheduler->runPending();
        return settings.window() && settings.window()->isVisible();
    }));
    EXPECT_EQ(settings.window()->model()->state().page, SettingsPage::account);
    EXPECT_EQ(settings.window()->model()->state().accountPage, AccountPage::profile);
    EXPECT_EQ(made, 1);
}


}  // namespace
