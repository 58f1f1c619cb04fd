#include "Inkbay/Diagnostics/FatalSignalReport.h"

#include "Inkbay/Diagnostics/DiagnosticFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Inkbay::FatalSignalReport {

namespace {

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int maximumFrames = 64;

// Everything the handler touches is prepared before it can run: no allocation, no locks, no stdio.
char g_reportPath[PATH_MAX];
std::atomic<bool> g_prepared{false};
std::atomic<bool> g_handling{false};
// Large enough for the symbol lines of maximumFrames frames; a pipe holds this much without a reader.
char g_symbols[64 * 1024];
// The handler also runs when the stack itself overflowed, so it gets a stack of its own.
alignas(16) char g_alternateStack[64 * 1024];

// Buffered output through write(2) only.
class Writer {
public:
    explicit Writer(int fd) : m_fd(fd) {}
    ~Writer() { flush(); }

    void put(char c)
    {
        if (m_length == sizeof m_buffer)
            flush();
        m_buffer[m_length++] = c;
    }
    void put(const char *text)
    {
        while (*text)
            put(*text++);
    }
    void putDecimal(long long value)
    {
        char digits[24];
        int count = 0;
        unsigned long long magnitude = value < 0 ? 0ULL - (unsigned long long)value : (unsigned long long)value;
        do {
            digits[count++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (value < 0)
            put('-');
        while (count)
            put(digits[--count]);
    }
    void putHex(unsigned long long value)
    {
        put("0x");
        for (int shift = 60; shift >= 0; shift -= 4)
            put("0123456789abcdef"[(value >> shift) & 0xF]);
    }
    // The bytes as the inside of a JSON string: quotes, backslashes and control characters escaped,
    // anything that is not well-formed UTF-8 replaced, so the body always parses.
    void putJsonText(const char *bytes, size_t length)
    {
        size_t i = 0;
        while (i < length) {
            const unsigned char c = (unsigned char)bytes[i];
            if (c < 0x80) {
                if (c == '"' || c == '\\') {
                    put('\\');
                    put(char(c));
                } else if (c == '\n') {
                    put("\\n");
                } else if (c < 0x20) {
                    put("\\u00");
                    put("0123456789abcdef"[c >> 4]);
                    put("0123456789abcdef"[c & 0xF]);
                } else {
                    put(char(c));
                }
                ++i;
                continue;
            }
            const size_t sequence = utf8SequenceLength(bytes + i, length - i);
            if (sequence == 0) {
                put("\\ufffd");
                ++i;
                continue;
            }
            for (size_t k = 0; k < sequence; ++k)
                put(bytes[i + k]);
            i += sequence;
        }
    }
    void flush()
    {
        size_t done = 0;
        while (done < m_length) {
            const ssize_t written = ::write(m_fd, m_buffer + done, m_length - done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            done += size_t(written);
        }
        m_length = 0;
    }

private:
    static size_t utf8SequenceLength(const char *bytes, size_t available)
    {
        const auto at = [&](size_t k) { return (unsigned char)bytes[k]; };
        const unsigned char lead = at(0);
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            return 0;
        }
        if (available < length || at(1) < low || at(1) > high)
            return 0;
        for (size_t k = 2; k < length; ++k) {
            if (at(k) < 0x80 || at(k) > 0xBF)
                return 0;
        }
        return length;
    }

    int m_fd;
    char m_buffer[4096];
    size_t m_length = 0;
};

const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    }
    return "SIGNAL";
}

// The name of si_code, which says why the signal came; codes are only unique per signal.
const char *codeName(int signal, int code)
{
    switch (code) {
    case SI_USER: return "SI_USER";
    case SI_KERNEL: return "SI_KERNEL";
    case SI_QUEUE: return "SI_QUEUE";
    case SI_TKILL: return "SI_TKILL";
    }
    if (signal == SIGSEGV) {
        switch (code) {
        case SEGV_MAPERR: return "SEGV_MAPERR";
        case SEGV_ACCERR: return "SEGV_ACCERR";
        }
    } else if (signal == SIGBUS) {
        switch (code) {
        case BUS_ADRALN: return "BUS_ADRALN";
        case BUS_ADRERR: return "BUS_ADRERR";
        case BUS_OBJERR: return "BUS_OBJERR";
        }
    } else if (signal == SIGILL) {
        switch (code) {
        case ILL_ILLOPC: return "ILL_ILLOPC";
        case ILL_ILLOPN: return "ILL_ILLOPN";
        case ILL_ILLADR: return "ILL_ILLADR";
        case ILL_ILLTRP: return "ILL_ILLTRP";
        case ILL_PRVOPC: return "ILL_PRVOPC";
        case ILL_PRVREG: return "ILL_PRVREG";
        case ILL_COPROC: return "ILL_COPROC";
        case ILL_BADSTK: return "ILL_BADSTK";
        }
    } else if (signal == SIGFPE) {
        switch (code) {
        case FPE_INTDIV: return "FPE_INTDIV";
        case FPE_INTOVF: return "FPE_INTOVF";
        case FPE_FLTDIV: return "FPE_FLTDIV";
        case FPE_FLTOVF: return "FPE_FLTOVF";
        case FPE_FLTUND: return "FPE_FLTUND";
        case FPE_FLTRES: return "FPE_FLTRES";
        case FPE_FLTINV: return "FPE_FLTINV";
        case FPE_FLTSUB: return "FPE_FLTSUB";
        }
    }
    return nullptr;
}

// Symbol lines of the current stack, written by backtrace_symbols_fd through a pipe so that they can
// be escaped before they go into the report. A full pipe cuts the lines short instead of blocking.
size_t collectSymbols()
{
    void *frames[maximumFrames];
    const int count = backtrace(frames, maximumFrames);
    int ends[2];
    if (count <= 0 || pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
        return 0;
    backtrace_symbols_fd(frames, count, ends[1]);
    ::close(ends[1]);
    size_t length = 0;
    while (length < sizeof g_symbols) {
        const ssize_t got = ::read(ends[0], g_symbols + length, sizeof g_symbols - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        length += size_t(got);
    }
    ::close(ends[0]);
    return length;
}

void writeReport(int signal, const siginfo_t *info)
{
    const int fd = ::open(g_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    const size_t symbolsLength = collectSymbols();
    {
        Writer out(fd);
        out.put("{\"app_name\":\"Inkbay\",\"report\":\"fatal-signal\"}\n");
        out.put("{\"pid\":");
        out.putDecimal(getpid());
        out.put(",\"exception\":{\"type\":\"");
        const int code = info ? info->si_code : SI_USER;
        if (const char *name = codeName(signal, code)) {
            out.put(name);
        } else {
            out.put("code ");
            out.putDecimal(code);
        }
        out.put("\",\"signal\":\"");
        out.put(signalName(signal));
        out.put("\"");
        if (info && code > 0 && signal != SIGABRT) {
            out.put(",\"address\":\"");
            out.putHex((unsigned long long)(uintptr_t)info->si_addr);
            out.put("\"");
        }
        out.put("},\"asiBacktraces\":[\"");
        out.putJsonText(g_symbols, symbolsLength);
        out.put("\"]}\n");
    }
    ::fsync(fd);
    ::close(fd);
}

void handleFatalSignal(int signal, siginfo_t *info, void *)
{
    const int savedErrno = errno;
    // Only the first fatal signal writes; a second one (another thread, or a fault while writing) must
    // not overwrite it half-way.
    if (g_prepared.load() && !g_handling.exchange(true))
        writeReport(signal, info);
    errno = savedErrno;
    // SA_RESETHAND has restored the default action: the signal now ends the process, here or, for a
    // fault, when the instruction runs again after the return.
    raise(signal);
}

void installAlternateStack()
{
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;  // the thread already has one
    stack_t ours{};
    ours.ss_sp = g_alternateStack;
    ours.ss_size = sizeof g_alternateStack;
    ours.ss_flags = 0;
    sigaltstack(&ours, nullptr);
}

// A stack of its own for the handler on a thread that is not the one that installed the handlers:
// without it a thread that overflows its stack dies without a report, since the kernel has nowhere
// to put the handler's frame. It lives as long as the thread's start routine, pthread_exit included
// (which unwinds).
class ThreadAlternateStack {
public:
    ThreadAlternateStack()
    {
        const long wanted = sysconf(_SC_SIGSTKSZ);
        m_size = std::max<size_t>(64 * 1024, wanted > 0 ? size_t(wanted) : 0);
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        m_size = (m_size + page - 1) / page * page;
        // One inaccessible page below, so that a handler that overflows this stack faults at once
        // instead of writing over whatever lies there.
        void *memory = mmap(nullptr, m_size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED)
            return;
        mprotect(memory, page, PROT_NONE);
        m_mapping = memory;
        m_guard = page;
        stack_t ours{};
        ours.ss_sp = static_cast<char *>(memory) + page;
        ours.ss_size = m_size;
        m_installed = sigaltstack(&ours, nullptr) == 0;
    }
    ~ThreadAlternateStack()
    {
        if (m_installed) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        if (m_mapping)
            munmap(m_mapping, m_size + m_guard);
    }
    ThreadAlternateStack(const ThreadAlternateStack &) = delete;
    ThreadAlternateStack &operator=(const ThreadAlternateStack &) = delete;

private:
    void *m_mapping = nullptr;
    size_t m_size = 0;
    size_t m_guard = 0;
    bool m_installed = false;
};

struct ThreadLaunch {
    void *(*start)(void *);
    void *argument;
};

void *startWithAlternateStack(void *launchPointer)
{
    const ThreadLaunch launch = *static_cast<ThreadLaunch *>(launchPointer);
    delete static_cast<ThreadLaunch *>(launchPointer);
    const ThreadAlternateStack stack;
    return launch.start(launch.argument);
}

using CreateThread = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

CreateThread systemCreateThread()
{
    static const CreateThread create = reinterpret_cast<CreateThread>(dlsym(RTLD_NEXT, "pthread_create"));
    return create;
}

}  // namespace

QString reportFileName(Timestamp processStartedAt, qint64 processID)
{
    const QDateTime started = processStartedAt.toDateTime().toUTC();
    return QLatin1String(DiagnosticFiles::crashReportPrefix) + started.toString(QStringLiteral("yyyy-MM-dd-HHmmss"))
           + u'-' + QString::number(processID) + u'.' + QLatin1String(DiagnosticFiles::crashReportExtension);
}

void install(const QString &reportFolder, Timestamp processStartedAt)
{
    if (!g_prepared.load()) {
        const QByteArray path = QFile::encodeName(QDir(reportFolder).filePath(reportFileName(processStartedAt, getpid())));
        if (!reportFolder.isEmpty() && size_t(path.size()) < sizeof g_reportPath) {
            std::memcpy(g_reportPath, path.constData(), size_t(path.size()) + 1);
            // The first backtrace() loads the unwinder, which allocates; that must not happen in the handler.
            void *frame[1];
            backtrace(frame, 1);
            g_prepared.store(true);
        }
    }
    installAlternateStack();
    struct sigaction action {};
    action.sa_sigaction = handleFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : fatalSignals)
        sigaction(signal, &action, nullptr);
}

}  // namespace Inkbay::FatalSignalReport

// Every thread of the process is started here: std::thread, QThread, thread pools, and the threads of
// the libraries the application uses. Once the report handlers are installed, each new thread gets an
// alternate signal stack for its whole life, so that a stack overflow on any thread is still reported.
extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *),
                              void *argument) noexcept
{
    using namespace Inkbay::FatalSignalReport;
    const CreateThread create = systemCreateThread();
    if (!create)
        return EAGAIN;
    if (!g_prepared.load())
        return create(thread, attributes, start, argument);
    auto *launch = new (std::nothrow) ThreadLaunch{start, argument};
    if (!launch)
        return EAGAIN;
    const int result = create(thread, attributes, &startWithAlternateStack, launch);
    if (result != 0)
        delete launch;
    return result;
}
