// The X11 tests move the pointer, click and drag windows, so each test process gets an X display of its
// own (Xvfb with openbox) before the application connects: tests that run side by side never move each
// other's pointer, and none stops a window manager another still uses.
#include "TestMain.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::vector<pid_t> &children()
{
    static std::vector<pid_t> list;
    return list;
}

// Starts a program with no event loop around yet; it ends with this process should the tests crash.
pid_t spawn(const std::vector<QByteArray> &command)
{
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        std::vector<char *> argv;
        for (const QByteArray &word : command)
            argv.push_back(const_cast<char *>(word.constData()));
        argv.push_back(nullptr);
        freopen("/dev/null", "w", stdout);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid > 0)
        children().push_back(pid);
    return pid;
}

QByteArray output(const QByteArray &command)
{
    QByteArray text;
    if (FILE *pipe = popen(command.constData(), "r")) {
        char buffer[256];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            text.append(buffer, qsizetype(n));
        pclose(pipe);
    }
    return text;
}

// Polls an outside condition until it holds; no event loop exists yet.
bool waitUntil(const std::function<bool()> &condition)
{
    for (int i = 0; i < 200; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The number of the display a server started with -displayfd took: it writes it to the pipe, with a
// line feed, once it accepts connections. Empty when it says nothing in time.
QByteArray announcedDisplay(int fd)
{
    QByteArray number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!number.endsWith('\n')) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd ready{fd, POLLIN, 0};
        if (left <= 0 || poll(&ready, 1, int(left)) <= 0)
            return {};
        char c = 0;
        if (read(fd, &c, 1) != 1)
            return {};
        number.append(c);
    }
    return number.trimmed();
}

void startPrivateDisplay()
{
    // The server picks a free display itself and tells which: test programs that start at the same
    // moment never take the same one.
    int announced[2];
    if (pipe(announced) != 0)
        return;
    const pid_t server = spawn({"Xvfb", "-displayfd", QByteArray::number(announced[1]), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
    close(announced[1]);
    const QByteArray number = server > 0 ? announcedDisplay(announced[0]) : QByteArray();
    close(announced[0]);
    if (number.isEmpty())
        return;
    const QByteArray display = ":" + number;
    // The server answers once it is ready.
    if (!waitUntil([&] { return output("xprop -display " + display + " -root _NET_NONE 2>&1").contains("_NET_NONE"); }))
        return;
    qputenv("DISPLAY", display);
    spawn({"openbox", "--sm-disable"});
    waitUntil([] { return output("xprop -root _OB_VERSION 2>/dev/null").contains("_OB_VERSION(UTF8_STRING)"); });
}

void stopPrivateDisplay()
{
    // The window manager first, the server last.
    for (auto it = children().rbegin(); it != children().rend(); ++it) {
        kill(*it, SIGTERM);
        waitpid(*it, nullptr, 0);
    }
    children().clear();
}

const bool registered = TestMain::setHooks({"xcb", &startPrivateDisplay, &stopPrivateDisplay});

}  // namespace
