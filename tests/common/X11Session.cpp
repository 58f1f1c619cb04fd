/*
 * Runs a private X display out of child processes and lets tests drive and inspect it. start()
 * brings the server, an optional session bus, the window manager and the tray up in that order,
 * each step waiting for the one before, and stop() ends them in reverse. The queries share one xcb
 * connection, m_connection, and give an empty answer while it is null; the two methods that wait
 * for events open short-lived connections of their own from m_display. Input and screenshots go
 * through external programs run against the same display, so start() has to succeed before the
 * tests use any of it.
 */
#include "X11Session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A round trip to the server for each call. The 0 asks it to create a name it does not know yet,
// so XCB_ATOM_NONE comes back when there is no reply or the request failed, not because a name is
// new.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

// A line a child writes to a pipe (a display number, a bus address), or empty when it says nothing
// within `seconds`.
QByteArray lineFrom(int fd, int seconds)
{
    QByteArray line;
    // One deadline for the whole line: a child that trickles out bytes gets no extra time for each
    // of them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!line.endsWith('\n')) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd ready{fd, POLLIN, 0};
        // A timeout and a failed poll both give up, and the part of the line read so far is
        // dropped.
        if (left <= 0 || poll(&ready, 1, int(left)) <= 0)
            return {};
        char c = 0;
        // Zero bytes here means that every write end is closed, as after a child that died early.
        // That ends the wait at once, provided the caller has closed its own copy of the write
        // end.
        if (read(fd, &c, 1) != 1)
            return {};
        line.append(c);
    }
    return line.trimmed();
}

QString loadAverage()
{
    // Keeps the first three fields, the 1, 5 and 15 minute averages: "0.52 0.58 0.59 1/467 12345"
    // becomes "0.52 0.58 0.59".
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2) : QStringLiteral("?");
}

}  // namespace

X11Session &X11Session::current()
{
    // Built on the first call and destroyed at normal exit, where the destructor ends whatever
    // children are left.
    static X11Session session;
    return session;
}

X11Session::~X11Session()
{
    // After an earlier stop() there is no connection and no child left, so this second call does
    // nothing.
    stop();
}

// Returns the child's pid, or -1 when fork failed. A positive pid does not mean that the program
// runs: when exec fails the child exits with 127, and callers notice by the line or the selection
// owner that fails to appear.
pid_t X11Session::spawn(const std::vector<QByteArray> &command, const std::vector<QByteArray> &environment, int keepFd)
{
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Ends with the test program, even when that crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers a parent that dies after prctl. One that died between fork and
        // prctl has already handed the child to another process, which the changed parent pid
        // shows.
        if (getppid() != parent)
            _exit(1);
        // putenv keeps the pointer instead of copying the text, so the "NAME=value" strings must
        // live until exec; they do, in the child's copy of `environment`.
        for (const QByteArray &variable : environment)
            putenv(const_cast<char *>(variable.constData()));
        // Silences the child's standard output, unless that descriptor is itself the pipe the
        // caller reads from: pipe() can hand out descriptor 1 when the test program runs with its
        // output closed.
        if (keepFd < 0 || keepFd != STDOUT_FILENO) {
            if (FILE *ignored = freopen("/dev/null", "w", stdout))
                (void)ignored;
        }
        // The pointers lead into the strings of `command`, which outlives the exec, and the list
        // has to end with a null pointer.
        std::vector<char *> argv;
        for (const QByteArray &word : command)
            argv.push_back(const_cast<char *>(word.constData()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // _exit, not exit: the child must not run the exit handlers and static destructors it
        // inherited, among them this session's, which would signal the parent's other children.
        _exit(127);
    }
    // Kept in starting order, which stop() walks backwards.
    if (pid > 0)
        m_children.push_back(pid);
    return pid;
}

// A failure return leaves what has already started running and recorded, for stop() to end.
QString X11Session::start(const Options &options)
{
    int announced[2];
    if (pipe(announced) != 0)
        return QStringLiteral("no pipe for the display number");
    // Width, height and colour depth in Xvfb's form: the default 1280 by 800 gives "1280x800x24".
    const QByteArray screen = QByteArray::number(options.screen.width()) + 'x' + QByteArray::number(options.screen.height()) + "x24";
    const pid_t server = spawn({"Xvfb", "-displayfd", QByteArray::number(announced[1]), "-screen", "0", screen, "-nolisten", "tcp"},
                               {}, announced[1]);
    // The parent's copy of the write end has to go before the read below; otherwise a server that
    // dies at once would look like a slow one until the 30 seconds are over.
    close(announced[1]);
    // The server writes its number once it accepts connections.
    const QByteArray number = server > 0 ? lineFrom(announced[0], 30) : QByteArray();
    close(announced[0]);
    if (number.isEmpty())
        return QStringLiteral("Xvfb named no display");
    m_display = QStringLiteral(":") + QString::fromLatin1(number);
    // Set before anything else is spawned: the window manager and trayer get no display argument
    // and find the server through this inherited variable.
    qputenv("DISPLAY", m_display.toLatin1());
    auto *c = xcb_connect(m_display.toLatin1().constData(), nullptr);
    // xcb_connect returns an object even when it fails, so the error is asked for separately and
    // the object still has to be released.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return QStringLiteral("Xvfb does not accept connections on ") + m_display;
    }
    m_connection = c;
    // A loaded machine can hold a key down past the repeat delay between xdotool's press and release:
    // the display repeats no keys, so a shortcut acts exactly once.
    const uint32_t noRepeat = XCB_AUTO_REPEAT_MODE_OFF;
    xcb_change_keyboard_control(c, XCB_KB_AUTO_REPEAT_MODE, &noRepeat);
    // xcb buffers requests that have no reply; the flush sends this one now.
    xcb_flush(c);

    std::vector<QByteArray> managerEnvironment;
    std::vector<QByteArray> manager{"openbox", "--sm-disable"};
    if (options.windowManager == WindowManager::xfwm4) {
        // xfwm4 keeps its settings behind a session bus: it gets a private one.
        int address[2];
        if (pipe(address) != 0)
            return QStringLiteral("no pipe for the bus address");
        // A bus that cannot be started closes its end of the pipe, so it shows below as an empty
        // address.
        spawn({"dbus-daemon", "--session", "--nofork", "--print-address=" + QByteArray::number(address[1])}, {}, address[1]);
        close(address[1]);
        const QByteArray bus = lineFrom(address[0], 20);
        close(address[0]);
        if (bus.isEmpty())
            return QStringLiteral("dbus-daemon for xfwm4 did not start");
        // No accessibility bus: it would outlive the session.
        managerEnvironment = {"DBUS_SESSION_BUS_ADDRESS=" + bus, "NO_AT_BRIDGE=1", "GTK_A11Y=none"};
        manager = {"xfwm4", "--compositor=off"};
    }
    m_windowManager = spawn(manager, managerEnvironment);
    // Notices a failed fork. A window manager that is not installed still has a pid here and fails
    // at the wait below.
    if (m_windowManager <= 0)
        return QString::fromLatin1(manager.front()) + QStringLiteral(" did not start");
    // Managing the screen once it owns WM_S0 and announces what it supports (xdotool checks that list).
    if (!waitFor([&] { return hasSelectionOwner("WM_S0") && supports("_NET_ACTIVE_WINDOW") && supports("_NET_CURRENT_DESKTOP"); }))
        return QString::fromLatin1(manager.front()) + QStringLiteral(" did not take the screen");
    // openbox drops what reaches it while it starts, requests and a window's map request alike (that
    // window then never shows), until its event loop runs, a while after it has announced itself. It
    // listens once it answers: asked again until then.
    if (!windowManagerAnswered(faultDeadlineMs, 100))
        return QString::fromLatin1(manager.front()) + QStringLiteral(" never answered a request");

    // Comes after the window manager has answered, so the tray's own map request does not fall
    // into the time in which openbox drops requests.
    if (options.tray) {
        if (spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24", "--SetDockType", "true",
                   "--transparent", "false"}) <= 0)
            return QStringLiteral("trayer did not start");
        // A tray host announces itself for screen 0 by owning this selection; programs look there
        // for a place to dock their icons.
        if (!waitFor([&] { return hasSelectionOwner("_NET_SYSTEM_TRAY_S0"); }))
            return QStringLiteral("trayer did not take the tray selection");
    }
    return {};
}

// Can be called after a start() that failed halfway. m_display and the DISPLAY variable keep their
// last value, while the queries on the shared connection answer empty from here on.
void X11Session::stop()
{
    if (m_connection) {
        xcb_disconnect(static_cast<xcb_connection_t *>(m_connection));
        m_connection = nullptr;
    }
    // Tray host and window manager first, the server last.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        kill(*it, SIGTERM);
        const pid_t child = *it;
        // waitpid gives 0 while the child still runs, its pid once it has been reaped, and -1 when
        // there is nothing to wait for; the last two both end the wait.
        if (!waitFor([child] { return waitpid(child, nullptr, WNOHANG) != 0; }, 3000)) {
            // A process that a test has left stopped does not act on SIGTERM, but SIGKILL ends it
            // all the same, so the blocking waitpid after it comes back.
            kill(*it, SIGKILL);
            waitpid(*it, nullptr, 0);
        }
    }
    m_children.clear();
    m_windowManager = 0;
}

// Accepts a property of any type as long as it is a single 32-bit value, which lets activeWindow()
// read _NET_ACTIVE_WINDOW, whose type is WINDOW and not CARDINAL.
std::optional<quint32> X11Session::cardinal(unsigned window, const char *name) const
{
    auto *c = static_cast<xcb_connection_t *>(m_connection);
    if (!c)
        return std::nullopt;
    if (window == 0)
        window = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto *reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom(c, name), XCB_ATOM_ANY, 0, 1), nullptr);
    std::optional<quint32> value;
    // A property that is not set comes back with format 0 and no value, a window that is gone as a
    // null reply; both leave the result empty. The value is copied out before the reply is freed.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        value = *static_cast<const quint32 *>(xcb_get_property_value(reply));
    free(reply);
    return value;
}

bool X11Session::supports(const char *hint) const
{
    auto *c = static_cast<xcb_connection_t *>(m_connection);
    if (!c)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t wanted = atom(c, hint);
    // The length of a request counts 4-byte units, so this reads up to 1024 atoms.
    auto *reply = xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 1024), nullptr);
    bool found = false;
    if (reply && reply->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        // The length of a reply counts bytes: 60 atoms arrive as 240, and 240 / 4 gives the end of
        // the array.
        found = std::find(atoms, atoms + xcb_get_property_value_length(reply) / 4, wanted) != atoms + xcb_get_property_value_length(reply) / 4;
    }
    free(reply);
    return found;
}

unsigned X11Session::activeWindow() const
{
    // Without a connection or without the property the answer is 0 too, the same as for no active
    // window.
    return cardinal(0, "_NET_ACTIVE_WINDOW").value_or(0);
}

// Finds out by trying a grab, as X has no request that asks who holds the pointer. Outside the
// moment of that try it leaves the pointer as it was.
bool X11Session::pointerHeldByAnother() const
{
    auto *c = static_cast<xcb_connection_t *>(m_connection);
    if (!c)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto *reply = xcb_grab_pointer_reply(
        c, xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME), nullptr);
    // Any other refusal, or no reply at all, counts as not held.
    const bool held = reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    // The try succeeded, so the pointer is now the test's and must be given back. Without the
    // flush the ungrab could wait in xcb's buffer while the programs on the display get no pointer
    // input.
    if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
    free(reply);
    return held;
}

bool X11Session::hasSelectionOwner(const char *selection) const
{
    auto *c = static_cast<xcb_connection_t *>(m_connection);
    if (!c)
        return false;
    auto *reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(c, selection)), nullptr);
    // A selection without an owner still gets a reply, one that names window 0.
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    free(reply);
    return owned;
}

std::vector<X11Session::Window> X11Session::windowsOfProcess(qint64 pid) const
{
    auto *c = static_cast<xcb_connection_t *>(m_connection);
    if (!c)
        return {};
    // Looked up once here, which spares a round trip for each window of the tree.
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    return windowsWhere([c, pidAtom, pid](unsigned window) {
        auto *property = xcb_get_property_reply(c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        // A window without the property has a value of length 0, so the length is checked before
        // the value is read. The property holds 32 bits, hence the narrowed pid.
        const bool ours = property && xcb_get_property_value_length(property) == 4 &&
                          *static_cast<uint32_t *>(xcb_get_property_value(property)) == uint32_t(pid);
        free(property);
        return ours;
    });
}

std::vector<X11Session::Window> X11Session::windowsOfClass(const QString &windowClass) const
{
    auto *c = static_cast<xcb_connection_t *>(m_connection);
    if (!c)
        return {};
    return windowsWhere([c, windowClass](unsigned window) {
        // WM_CLASS holds the instance name and the class name, each ended by a zero byte.
        auto *property = xcb_get_property_reply(c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
        if (!property)
            return false;
        // "xterm\0XTerm\0" splits into "xterm", "XTerm" and an empty rest, so index 1 is the class
        // name. A window without the property yields fewer than two parts and does not match.
        const QList<QByteArray> names =
            QByteArray(static_cast<const char *>(xcb_get_property_value(property)), xcb_get_property_value_length(property)).split('\0');
        free(property);
        return names.size() > 1 && QString::fromLatin1(names[1]) == windowClass;
    });
}

// Walks the whole tree from the root, which is tested as well, and asks `matches` about each
// window once. Siblings are taken from the end of the server's bottom-to-top list, so the topmost
// comes first.
std::vector<X11Session::Window> X11Session::windowsWhere(const std::function<bool(unsigned)> &matches) const
{
    // Asked through xcb, a window that goes away while it is read is only a missing reply, where an
    // Xlib client such as xdotool would stop at the error.
    std::vector<Window> result;
    auto *c = static_cast<xcb_connection_t *>(m_connection);
    if (!c)
        return result;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t nameAtom = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    std::vector<xcb_window_t> pending{root};
    while (!pending.empty()) {
        const xcb_window_t window = pending.back();
        pending.pop_back();
        if (auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr)) {
            const xcb_window_t *children = xcb_query_tree_children(tree);
            // Children are queued whether or not their parent matches: a window manager puts a
            // program's windows inside frames of its own, so the wanted ones often lie deeper.
            pending.insert(pending.end(), children, children + xcb_query_tree_children_length(tree));
            free(tree);
        }
        if (!matches(window))
            continue;
        // Each detail is a request of its own. One that fails leaves its default, and the window
        // is still reported.
        Window found;
        found.id = window;
        if (auto *attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr)) {
            // Viewable means mapped with every ancestor mapped too, so a window inside an unmapped
            // frame does not count.
            found.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
        }
        if (auto *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)) {
            // The position in `geometry` is relative to the parent, so the window's own origin is
            // translated to the root instead: a borderless window at (1, 20) in a borderless frame
            // at (100, 50) gives (101, 70).
            if (auto *translated = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr)) {
                found.geometry = QRect(translated->dst_x, translated->dst_y, geometry->width, geometry->height);
                free(translated);
            }
            free(geometry);
        }
        // Reads up to 1024 bytes, and just a title stored as UTF8_STRING; one of another type
        // leaves the name empty.
        if (auto *title = xcb_get_property_reply(c, xcb_get_property(c, 0, window, nameAtom, utf8, 0, 256), nullptr)) {
            found.name = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(title)),
                                           xcb_get_property_value_length(title));
            free(title);
        }
        result.push_back(found);
    }
    return result;
}

namespace {
// Reads `c`'s events until one for which `matches` holds, or `timeoutMs` passes.
bool awaitEvent(xcb_connection_t *c, int timeoutMs, const std::function<bool(const xcb_generic_event_t &)> &matches)
{
    QElapsedTimer clock;
    clock.start();
    // A broken connection ends the wait with false rather than using up the time.
    while (!xcb_connection_has_error(c)) {
        bool found = false;
        // Empties the whole queue even after a match, as each event has to be freed. Once `found`
        // is set, `matches` is not asked again.
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            found = found || matches(*event);
            free(event);
        }
        // Checked after the queue was read, so even a wait of 0 ms looks once at what has already
        // arrived.
        const qint64 left = timeoutMs - clock.elapsed();
        if (found || left <= 0)
            return found;
        pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
        // Sleeps until the server sends something, at most 100 ms at a time: with 250 ms left and
        // silence, that makes waits of about 100, 100 and 50.
        poll(&readable, 1, int(std::min<qint64>(left, 100)));
    }
    return false;
}
}  // namespace

bool X11Session::pingAnswered(const std::vector<unsigned> &windows, int timeoutMs) const
{
    // A connection of its own: watching the root's substructure on the shared one would pile up events
    // nobody reads.
    xcb_connection_t *c = xcb_connect(m_display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(c, "_NET_WM_PING");
    // The answer goes to the root window, for whoever watches its structure (Qt's choice) or its
    // substructure (what the window-manager hints standard asks for).
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // The checked form waits for the server, so the root is being watched before the first ping
    // leaves and a quick answer cannot be missed.
    free(xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask)));
    static quint32 tokens = 0;
    // A fresh token for each call, 0x51000001 and then 0x51000002, so a late answer to an earlier
    // ping is not taken for this one. The low 24 bits wrap after 16777216 calls.
    const quint32 token = 0x51000000u | (++tokens & 0xffffffu);
    for (const unsigned window : windows) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols;
        message.data.data32[0] = ping;
        // The protocol has a timestamp here, which the client sends back unchanged; that makes it
        // usable as the token.
        message.data.data32[1] = token;
        message.data.data32[2] = window;
        // With an empty event mask the server delivers the message to the client that created the
        // window, whatever events that client has selected.
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
    }
    xcb_flush(c);
    const bool answered = awaitEvent(c, timeoutMs, [&](const xcb_generic_event_t &event) {
        // The top bit marks an event that came through SendEvent, as the answer does: 161 & 0x7f
        // is 33, a client message.
        if ((event.response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto &reply = reinterpret_cast<const xcb_client_message_event_t &>(event);
        return reply.type == protocols && reply.data.data32[0] == ping && reply.data.data32[1] == token;
    });
    xcb_disconnect(c);
    return answered;
}

// The answer is a property that the window manager sets on a window made just for this question,
// so other windows' changes cannot be mistaken for it.
bool X11Session::windowManagerAnswered(int timeoutMs, int askAgainMs) const
{
    xcb_connection_t *c = xcb_connect(m_display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t request = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
    // A window never mapped, of our own, for the window manager to answer about.
    const xcb_window_t window = xcb_generate_id(c);
    // Selected as the window is created, before the first request goes out, so the answer cannot
    // slip by unseen.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_EVENT_MASK, &events);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = request;
    QElapsedTimer clock;
    clock.start();
    bool answered = false;
    int asked = 0;
    while (!answered && clock.elapsed() < timeoutMs) {
        ++asked;
        // Sent to the root with the substructure masks, where a window manager listens for
        // requests; `window` inside the message says which one is meant.
        xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(c);
        const qint64 left = timeoutMs - clock.elapsed();
        // With `askAgainMs` at 100 and 250 ms in all, it asks at about 0, 100 and 200 and waits 50
        // the last time. With 0, one request gets the whole time. A late answer to an earlier
        // request counts as well.
        answered = awaitEvent(c, int(askAgainMs > 0 ? std::min<qint64>(askAgainMs, left) : left), [&](const xcb_generic_event_t &event) {
            if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                return false;
            const auto &change = reinterpret_cast<const xcb_property_notify_event_t &>(event);
            return change.window == window && change.atom == extents;
        });
    }
    // Asked more than once: the window manager dropped what came while it was not listening yet, which
    // the test program's log says, so that a window manager that never listens shows apart from one that
    // starts late.
    if (asked > 1)
        std::fprintf(stderr, "the window manager %s after %d requests in %lld ms: it drops what reaches it while it starts\n",
                     answered ? "answered" : "never answered", asked, static_cast<long long>(clock.elapsed()));
    // Closing the connection also destroys the window created on it.
    xcb_disconnect(c);
    return answered;
}

namespace {
// The keysym of a character: Latin-1 characters are their own keysym, the rest are Unicode keysyms.
xcb_keysym_t keysymOf(char32_t character)
{
    // "é" (U+00E9) stays 0xE9, while "€" (U+20AC) becomes 0x010020AC.
    if ((character >= 0x20 && character <= 0x7e) || (character >= 0xa0 && character <= 0xff))
        return character;
    return 0x01000000 | character;
}
}  // namespace

// Reads the whole keymap, notes which keysyms it has and which keycodes are empty, then fills
// empty ones. When they run out it returns false, and the characters bound up to then stay bound.
bool X11Session::bindCharacters(const QString &characters)
{
    auto *c = static_cast<xcb_connection_t *>(m_connection);
    if (!c)
        return false;
    const xcb_setup_t *setup = xcb_get_setup(c);
    const int first = setup->min_keycode;
    // Both ends count: keycodes 8 to 255 make 248.
    const int count = setup->max_keycode - first + 1;
    auto *mapping = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, xcb_keycode_t(first), uint8_t(count)), nullptr);
    if (!mapping)
        return false;
    const int perKey = mapping->keysyms_per_keycode;
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    std::vector<xcb_keysym_t> present;
    std::vector<xcb_keycode_t> spare;
    for (int code = 0; code < count; ++code) {
        bool empty = true;
        // The table is flat, one row of `perKey` keysyms for each keycode. With 7 columns and 8 as
        // the first keycode, column 1 of keycode 10 is at 2 * 7 + 1 = 15.
        for (int column = 0; column < perKey; ++column)
            if (const xcb_keysym_t keysym = keysyms[code * perKey + column]) {
                empty = false;
                present.push_back(keysym);
            }
        if (empty)
            spare.push_back(xcb_keycode_t(first + code));
    }
    free(mapping);
    const auto has = [&](xcb_keysym_t keysym) { return std::find(present.begin(), present.end(), keysym) != present.end(); };
    size_t next = 0;
    for (const char32_t character : characters.toUcs4()) {
        // The first keysym is the plain key, the second the one with Shift. A character without
        // case gets the same keysym for both.
        const xcb_keysym_t pair[2] = {keysymOf(QChar::toLower(character)), keysymOf(QChar::toUpper(character))};
        // The lower case decides for the pair: after "é" has been bound, "É" finds it in `present`
        // and takes no second keycode.
        if (has(pair[0]))
            continue;
        if (next >= spare.size())
            return false;
        xcb_change_keyboard_mapping(c, 1, spare[next++], 2, pair);
        present.push_back(pair[0]);
    }
    // A round trip, so that the server has the new map before anyone reads it.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return true;
}

// Waits for the program to end. No value means failure, while a success that printed nothing is an
// empty array; xdotool() relies on that difference.
std::optional<QByteArray> X11Session::client(const QString &program, const QStringList &arguments, int timeoutMs) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    const QString command = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    if (!process.waitForFinished(timeoutMs)) {
        std::fprintf(stderr, "%s did not end within %d ms (load average %s); killed.\n", qPrintable(command), timeoutMs,
                     qPrintable(loadAverage()));
        process.kill();
        // Collects the killed process, so that QProcess is not destroyed while it still runs.
        process.waitForFinished(3000);
        return std::nullopt;
    }
    // The exit code means something just after a normal exit, so a crash is tested for first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed (exit %d): %s\n", qPrintable(command), process.exitCode(),
                     process.readAllStandardError().trimmed().constData());
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

QString X11Session::run(const QString &program, const QStringList &arguments, int timeoutMs) const
{
    // A failure and a success without output look the same here.
    return QString::fromUtf8(client(program, arguments, timeoutMs).value_or(QByteArray())).trimmed();
}

bool X11Session::xdotool(const QStringList &arguments) const
{
    double sleeps = 0;
    // Stops one short of the end, so a final "sleep" without a number is not read past. Two sleeps
    // of 0.5 raise the limit from 20000 to 21000 ms.
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == QStringLiteral("sleep"))
            sleeps += arguments[i + 1].toDouble();
    return client(QStringLiteral("xdotool"), arguments, 20000 + int(sleeps * 1000)).has_value();
}

// Builds one chain of commands, so the whole drag is a single xdotool process and its pauses are
// not stretched by starting new ones.
QStringList X11Session::Drag::xdotoolArguments() const
{
    const auto number = [](auto value) { return QString::number(value); };
    QStringList arguments{QStringLiteral("mousemove")};
    if (!window.isEmpty())
        arguments << QStringLiteral("--window") << window;
    arguments << number(from.x()) << number(from.y()) << QStringLiteral("sleep") << QStringLiteral("0.3");
    if (!heldKey.isEmpty())
        arguments << QStringLiteral("keydown") << heldKey;
    arguments << QStringLiteral("mousedown") << number(button) << QStringLiteral("sleep") << QStringLiteral("0.4");
    QPoint at;
    for (int step = 1; step <= steps; ++step) {
        // Each target is computed from the start of the drag, so rounding does not add up: 10
        // pixels in 3 steps reach 3, 6 and 10, sent as moves of 3, 3 and 4. With 0 steps the loop
        // is skipped and the button goes down without a move.
        const QPoint next(by.x() * step / steps, by.y() * step / steps);
        // The "--" keeps a negative distance from being read as an option.
        arguments << QStringLiteral("mousemove_relative") << QStringLiteral("--") << number(next.x() - at.x()) << number(next.y() - at.y())
                  << QStringLiteral("sleep") << number(stepPause);
        at = next;
    }
    if (release || !beforeRelease.isEmpty())
        arguments << QStringLiteral("sleep") << QStringLiteral("0.4");
    arguments << beforeRelease;
    if (release)
        arguments << QStringLiteral("mouseup") << number(button);
    // The key comes up after the button. When `release` is false both stay down, and a later
    // command has to lift them.
    if (release && !heldKey.isEmpty())
        arguments << QStringLiteral("keyup") << heldKey;
    return arguments;
}

// Returns without waiting. The caller keeps `driver` alive until the drag is over and reads its
// result there.
void X11Session::dragInBackground(QProcess &driver, const Drag &drag) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    driver.setProcessEnvironment(environment);
    driver.start(QStringLiteral("xdotool"), drag.xdotoolArguments());
}

QImage X11Session::grab() const
{
    const auto png = client(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")}, 20000);
    // Converting to RGB32 drops any alpha, so later comparisons see colours alone. Output that is
    // not a readable PNG gives a null image as well.
    return png ? QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_RGB32) : QImage();
}

int X11Session::changedPixels(const QImage &before, const QImage &after, const QRect &area)
{
    int changed = 0;
    // Clipped to both images, so pixel() stays within them. An area outside either one, or a null
    // image, counts 0 changes.
    const QRect r = area.intersected(before.rect()).intersected(after.rect());
    // bottom() and right() of a QRect are the last row and column inside it, hence <=.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            changed += before.pixel(x, y) != after.pixel(x, y) ? 1 : 0;
    return changed;
}

QImage X11Session::settledGrab(const QRect &area, int tolerance, int timeoutMs) const
{
    QImage last = grab();
    waitFor([&] {
        const QImage now = grab();
        // The null checks are needed because changedPixels() finds no difference against a null
        // image, which would pass for a settled screen.
        const bool settled = !now.isNull() && !last.isNull() && changedPixels(last, now, area) <= tolerance;
        // Each grab is compared with the one just before it, and the newer of the two is what the
        // caller gets.
        last = now;
        return settled;
    }, timeoutMs);
    return last;
}

void X11Session::keepGrab(const char *folderVariable, const QString &name) const
{
    const QString folder = qEnvironmentVariable(folderVariable);
    // "menu" and "menu.png" both end up as "menu.png". The folder has to exist already, as save()
    // does not create it.
    if (!folder.isEmpty())
        grab().save(QDir(folder).filePath(name.endsWith(QStringLiteral(".png")) ? name : name + QStringLiteral(".png")));
}
