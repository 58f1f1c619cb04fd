#include "Inkbay/App/QuitSignals.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Inkbay {

namespace {
int pipeEnds[2] = {-1, -1};
// Whether SIGHUP was ours to take: a program started under nohup keeps ignoring it.
bool handlesHangUp = false;

void onSignal(int number)
{
    const char byte = char(number);
    [[maybe_unused]] const auto written = ::write(pipeEnds[0], &byte, 1);
}
}  // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0)
        return;
    m_notifier = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        ssize_t got = 0;
        char last = SIGTERM;
        while ((got = ::read(pipeEnds[1], buffer, sizeof buffer)) > 0)
            last = buffer[got - 1];
        emit quitRequested(last == SIGINT ? QStringLiteral("SIGINT") : last == SIGHUP ? QStringLiteral("SIGHUP") : QStringLiteral("SIGTERM"));
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A closed terminal or the end of a session (TERM, then HUP a moment later) hangs up; by default
    // that would end the program at once, with the last moments of typing not yet saved.
    struct sigaction previous {};
    handlesHangUp = sigaction(SIGHUP, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN;
    if (handlesHangUp)
        sigaction(SIGHUP, &action, nullptr);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

bool QuitSignals::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance())
        return false;
    emit quitRequested(QStringLiteral("session"));
    return true;
}

QuitSignals::~QuitSignals()
{
    // By now the program has saved and is only tearing down. A session that ends sends TERM and then
    // HUP a moment later: the second must not turn a clean end into one killed by a signal. Ctrl+C
    // still ends a teardown that hangs.
    signal(SIGTERM, SIG_IGN);
    signal(SIGINT, SIG_DFL);
    if (handlesHangUp)
        signal(SIGHUP, SIG_IGN);
}

}  // namespace Inkbay
