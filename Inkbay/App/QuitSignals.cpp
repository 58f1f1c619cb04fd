#include "Inkbay/App/QuitSignals.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Inkbay {

namespace {
int pipeEnds[2] = {-1, -1};

struct Ending {
    int number;
    const char *name;
};

// Every signal whose default action ends the program, apart from the faults the crash report takes
// (SIGSEGV and its kind) and SIGKILL and SIGSTOP, which cannot be caught. Any of them would otherwise
// end the program at once, with the last moments of typing not yet saved: a closed terminal or the
// end of a session (TERM, then HUP a moment later), Ctrl+\, a stray kill -USR1, a timer of a library.
constexpr Ending endings[] = {
    {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"},     {SIGHUP, "SIGHUP"},       {SIGQUIT, "SIGQUIT"},
    {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},   {SIGALRM, "SIGALRM"},     {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"}, {SIGXCPU, "SIGXCPU"},   {SIGIO, "SIGIO"},         {SIGPWR, "SIGPWR"},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
};
// Signals the program ignores by convention: a write to a pipe whose reader has gone (the error output
// piped into a pager that was closed) and a write past the file size limit then fail with an error
// the writer reports, instead of ending the program.
constexpr int ignored[] = {SIGPIPE, SIGXFSZ};

// Which of the endings are ours to take: a program started under nohup, or in the background by a
// shell, keeps ignoring what it was told to ignore.
bool taken[sizeof endings / sizeof endings[0]] = {};

void onSignal(int number)
{
    const int saved = errno;
    const char byte = char(number);
    [[maybe_unused]] const auto written = ::write(pipeEnds[0], &byte, 1);
    errno = saved;
}

QString nameOf(int number)
{
    for (const Ending &ending : endings)
        if (ending.number == number)
            return QString::fromLatin1(ending.name);
    return QStringLiteral("SIGTERM");
}
}  // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    for (const int number : ignored)
        signal(number, SIG_IGN);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0)
        return;
    m_notifier = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        ssize_t got = 0;
        char last = SIGTERM;
        while ((got = ::read(pipeEnds[1], buffer, sizeof buffer)) > 0)
            last = buffer[got - 1];
        emit quitRequested(nameOf(last));
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(endings); ++i) {
        struct sigaction previous {};
        taken[i] = sigaction(endings[i].number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN;
        if (taken[i])
            sigaction(endings[i].number, &action, nullptr);
    }
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

int QuitSignals::descriptor() const
{
    return m_notifier ? pipeEnds[1] : -1;
}

int QuitSignals::endAsSignalled()
{
    char buffer[16];
    ssize_t got = 0;
    int last = SIGTERM;
    while ((got = ::read(pipeEnds[1], buffer, sizeof buffer)) > 0)
        last = buffer[got - 1];
    ::signal(last, SIG_DFL);
    ::raise(last);
    return 128 + last;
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
    for (size_t i = 0; i < std::size(endings); ++i)
        if (taken[i])
            signal(endings[i].number, endings[i].number == SIGINT ? SIG_DFL : SIG_IGN);
}

}  // namespace Inkbay
