/*
 * Runs a private X server with a window manager and a tray host, and lets a test inspect its
 * windows, add keys and send input through xdotool. start() launches the programs in order and
 * waits until each one shows on the display or on its output that it is ready. The queries share
 * the single xcb connection opened there and report nothing found without it.
 * runSelfOnPrivateDisplay() ties this together: it starts a session, runs the same executable
 * again inside it and passes on the exit code, while an environment variable tells the child apart
 * from its launcher.
 */
#include "X11Session.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Costs a round trip to the server and creates the atom if it does not exist yet. A failed request
// gives XCB_ATOM_NONE. Replies from xcb are allocated with malloc, so the caller of each reply
// function has to free them.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

}  // namespace

// The condition is tested before the deadline, so it runs at least once even with a timeout of 0.
// It is polled repeatedly and must tolerate that.
bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // QProcess notices output and exits through the event loop, so conditions that look at a
        // process depend on this call. It returns early when nothing is pending; the sleep keeps
        // the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

// Also ends the programs that a start() which gave up halfway had already launched. After an
// explicit stop() there is nothing left to do.
X11Session::~X11Session()
{
    stop();
}

// Returns before the program is known to run, so callers follow up with waitForStarted(). Standard
// output is discarded; errors go to the test's own output.
std::unique_ptr<QProcess> X11Session::spawn(const QString &program, const QStringList &arguments, QProcessEnvironment env)
{
    auto process = std::make_unique<QProcess>();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(program, arguments);
    return process;
}

// Returns an empty string on success, otherwise a message. Each process joins m_processes once it
// has started, and that order matters because stop() walks it backwards.
QString X11Session::start(WindowManager windowManager)
{
    // A display number nobody uses: the lock file of a running server names it.
    int number = 200 + int(QCoreApplication::applicationPid() % 500);
    // Starting from the process id keeps parallel runs apart: id 1234 gives 200 + 234 = 434, and
    // if the lock file or the socket of 434 exists, 435 is tried next.
    while (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) ||
           QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        ++number;
    m_display = QStringLiteral(":%1").arg(number);

    auto server = spawn(QStringLiteral("Xvfb"), {m_display, QStringLiteral("-screen"), QStringLiteral("0"),
                                                 QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!server->waitForStarted(5000))
        return QStringLiteral("Xvfb did not start");
    m_processes.push_back(std::move(server));
    xcb_connection_t *c = nullptr;
    const QByteArray name = m_display.toLatin1();
    if (!waitFor([&] {
            // xcb_connect returns an object even on failure, and it has to be disconnected too, so
            // every retry first closes the previous attempt.
            if (c)
                xcb_disconnect(c);
            c = xcb_connect(name.constData(), nullptr);
            return !xcb_connection_has_error(c);
        }, 10000))
        return QStringLiteral("Xvfb did not accept connections");
    // The checks for the window manager and the tray below go through this member, so it has to be
    // set before them.
    m_connection = c;

    QString manager = QStringLiteral("openbox");
    QStringList managerArguments;
    QProcessEnvironment managerEnvironment = QProcessEnvironment::systemEnvironment();
    if (windowManager == WindowManager::xfwm4) {
        // Not started with spawn(), which throws standard output away: the daemon prints its
        // address there.
        auto bus = std::make_unique<QProcess>();
        bus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // The wait ends on a line or on exit, so a daemon that dies early is reported without
        // sitting out the 10 seconds. The last test tells the two outcomes apart.
        if (!bus->waitForStarted(5000) || !waitFor([&] { return bus->canReadLine() || bus->state() == QProcess::NotRunning; }, 10000)
            || !bus->canReadLine())
            return QStringLiteral("dbus-daemon for xfwm4 did not start");
        managerEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus->readLine()).trimmed());
        // No accessibility bus: it would outlive the session.
        managerEnvironment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        managerEnvironment.insert(QStringLiteral("GTK_A11Y"), QStringLiteral("none"));
        m_processes.push_back(std::move(bus));
        manager = QStringLiteral("xfwm4");
        managerArguments = {QStringLiteral("--compositor=off")};
    }
    auto wm = spawn(manager, managerArguments, managerEnvironment);
    if (!wm->waitForStarted(5000))
        return manager + QStringLiteral(" did not start");
    m_processes.push_back(std::move(wm));
    // A started process is not yet a working window manager. Both the selection for screen 0 and
    // the desktop count on the root window must be there before windows can rely on it.
    if (!waitFor([&] { return hasSelectionOwner("WM_S0") && cardinal(0, "_NET_NUMBER_OF_DESKTOPS").has_value(); }, 10000))
        return manager + QStringLiteral(" did not take the screen");

    auto tray = spawn(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                                 QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                                                 QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"),
                                                 QStringLiteral("true"), QStringLiteral("--transparent"), QStringLiteral("false")});
    if (!tray->waitForStarted(5000))
        return QStringLiteral("trayer did not start");
    m_processes.push_back(std::move(tray));
    if (!waitFor([&] { return hasSelectionOwner("_NET_SYSTEM_TRAY_S0"); }, 10000))
        return QStringLiteral("trayer did not take the tray selection");
    return {};
}

void X11Session::stop()
{
    // Tray host and window manager first, the server last.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        (*it)->terminate();
        // Each program gets 3 seconds to leave on its own before it is killed.
        if (!(*it)->waitForFinished(3000)) {
            (*it)->kill();
            (*it)->waitForFinished(3000);
        }
    }
    m_processes.clear();
    // The server is already gone here, but the client side of the connection still has to be
    // released. Clearing the pointer makes the queries return empty results and a second stop()
    // harmless.
    if (m_connection) {
        xcb_disconnect(static_cast<xcb_connection_t *>(m_connection));
        m_connection = nullptr;
    }
}

// Window 0 stands for the root window. A missing property, another type or a failed request gives
// nullopt, which differs from a property that holds 0.
std::optional<quint32> X11Session::cardinal(unsigned window, const char *name) const
{
    auto *c = static_cast<xcb_connection_t *>(m_connection);
    if (!c)
        return std::nullopt;
    if (window == 0)
        window = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The length is counted in 32-bit units, so 1 fetches at most 4 bytes: of a list, just the
    // first number.
    auto *reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom(c, name), XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::optional<quint32> value;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        value = *static_cast<const quint32 *>(xcb_get_property_value(reply));
    free(reply);
    return value;
}

bool X11Session::hasSelectionOwner(const char *selection) const
{
    auto *c = static_cast<xcb_connection_t *>(m_connection);
    if (!c)
        return false;
    auto *reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(c, selection)), nullptr);
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    free(reply);
    return owned;
}

// Walks the whole tree from the root, because window managers usually put client windows inside
// frames, where a look at the root's children would miss them. Unmapped windows are included, with
// viewable telling them apart.
std::vector<X11Session::Window> X11Session::windowsOfProcess(qint64 pid) const
{
    std::vector<Window> result;
    auto *c = static_cast<xcb_connection_t *>(m_connection);
    if (!c)
        return result;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    const xcb_atom_t nameAtom = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    std::vector<xcb_window_t> pending{root};
    while (!pending.empty()) {
        const xcb_window_t window = pending.back();
        pending.pop_back();
        // Windows can vanish during the walk; the reply is then null and the window is passed
        // over.
        if (auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr)) {
            const xcb_window_t *children = xcb_query_tree_children(tree);
            pending.insert(pending.end(), children, children + xcb_query_tree_children_length(tree));
            free(tree);
        }
        auto *property = xcb_get_property_reply(c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool ours = property && xcb_get_property_value_length(property) == 4 &&
                          *static_cast<uint32_t *>(xcb_get_property_value(property)) == uint32_t(pid);
        free(property);
        // The children were queued above, so skipping a window does not cut off what lies below
        // it.
        if (!ours)
            continue;
        Window found;
        found.id = window;
        if (auto *attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr)) {
            found.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
        }
        if (auto *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)) {
            // The geometry reply gives a position relative to the parent, so the window's own
            // origin is translated to the root instead. With no borders, a client at (1, 20) in a
            // frame at (100, 50) yields (101, 70).
            if (auto *translated = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr)) {
                found.geometry = QRect(translated->dst_x, translated->dst_y, geometry->width, geometry->height);
                free(translated);
            }
            free(geometry);
        }
        // 256 units of 4 bytes, so a title is cut after 1024 bytes. The value is not
        // null-terminated, hence the explicit length.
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
// The keysym of a character: Latin-1 characters are their own keysym, the rest are Unicode keysyms.
xcb_keysym_t keysymOf(char32_t character)
{
    if ((character >= 0x20 && character <= 0x7e) || (character >= 0xa0 && character <= 0xff))
        return character;
    // For example, U+00E9 stays 0xE9 above, while U+0436 becomes 0x01000436 here.
    return 0x01000000 | character;
}
}  // namespace

// Gives characters missing from the keyboard map a keycode that has no keysyms. Returns false when
// the free keycodes run out; bindings made up to then stay in place.
bool X11Session::bindCharacters(const QString &characters)
{
    auto *c = static_cast<xcb_connection_t *>(m_connection);
    if (!c)
        return false;
    const xcb_setup_t *setup = xcb_get_setup(c);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - first + 1;
    auto *mapping = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, xcb_keycode_t(first), uint8_t(count)), nullptr);
    if (!mapping)
        return false;
    const int perKey = mapping->keysyms_per_keycode;
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    std::vector<xcb_keysym_t> present;
    std::vector<xcb_keycode_t> spare;
    // The keysyms form one flat table with perKey entries per keycode: with 7 per key, column 3 of
    // the third key is entry 2 * 7 + 3 = 17. A key counts as free when its whole row is zero.
    for (int code = 0; code < count; ++code) {
        bool empty = true;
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
        const xcb_keysym_t pair[2] = {keysymOf(QChar::toLower(character)), keysymOf(QChar::toUpper(character))};
        if (has(pair[0]))
            continue;
        if (next >= spare.size())
            return false;
        // One keycode gets two keysyms, plain and with Shift, so both cases of a letter share a
        // key. Recording the lower-case one keeps a repeated character from using up another key.
        xcb_change_keyboard_mapping(c, 1, spare[next++], 2, pair);
        present.push_back(pair[0]);
    }
    // A round trip, so that the server has the new map before anyone reads it.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return true;
}

bool X11Session::xdotool(const QStringList &arguments) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("xdotool"), arguments);
    // The exit code means something only after a normal exit, so a failed start, a timeout and a
    // crash are ruled out first.
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Listing the tests needs no display, so that run counts as a test process just like the child.
bool X11Session::isTestProcess(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("QUILLNEST_X11_CHILD"))
        return true;
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    return false;
}

// Has to run before the GUI application object is created, since Qt picks its platform plugin
// then. The child uses the real xcb plugin, a listing run the offscreen one.
void X11Session::prepareTestProcess()
{
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsSet("QUILLNEST_X11_CHILD") ? "xcb" : "offscreen");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QStandardPaths::setTestModeEnabled(true);
}

int X11Session::runSelfOnPrivateDisplay(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    X11Session x11;
    const QString failure = x11.start();
    if (!failure.isEmpty()) {
        fprintf(stderr, "cannot start the X session: %s\n", qPrintable(failure));
        return 1;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x11.display());
    env.insert(QStringLiteral("QUILLNEST_X11_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The program name is dropped and the rest handed on, so test filters given to the launcher
    // reach the child.
    child.start(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    child.waitForFinished(-1);
    // A crashed child has no usable exit code and is reported as 1.
    const int result = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
    x11.stop();
    return result;
}
