#include "Inkbay/Diagnostics/CrashDiagnostics.h"

#include <QThread>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace Inkbay;

// Out of line and with external linkage, so that the stack lines of reports name them.
[[gnu::noipa]] int readThroughNull(int *pointer);
[[gnu::noipa]] void failWithUncaughtException();
[[gnu::noipa]] int recurseWithoutEnd(int depth);

int readThroughNull(int *pointer)
{
    // Volatile, so that the compiler can neither drop the read nor turn it into a trap of its own.
    return *static_cast<volatile int *>(pointer);
}

int recurseWithoutEnd(int depth)
{
    volatile char frame[512];
    frame[0] = char(depth);
    if (depth == -1)
        return 0;
    // Used after the call, so that the call cannot become a jump.
    return recurseWithoutEnd(depth + 1) + frame[0];
}

void failWithUncaughtException()
{
    throw std::runtime_error("note text that must never reach the diagnostics files");
}

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    // A real crash would otherwise leave a core file behind in the test's folder.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    const char *mode = argv[1];
    CrashDiagnostics &diagnostics = CrashDiagnostics::shared();
    diagnostics.start(Timestamp::now());
    diagnostics.record(QStringLiteral("navigation"), QStringLiteral("new-note"), {}, true);
    diagnostics.record(QStringLiteral("editor"), QStringLiteral("opened-note"),
                       {{QStringLiteral("noteID"), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")},
                        {QStringLiteral("documentLength"), QStringLiteral("42")}},
                       true);

    if (std::strcmp(mode, "segv") == 0) {
        int *volatile nowhere = nullptr;
        return readThroughNull(nowhere);
    }
    // Stack overflows on threads the program starts, the standard library's and Qt's.
    if (std::strcmp(mode, "thread-overflow") == 0) {
        std::thread worker([] { recurseWithoutEnd(0); });
        worker.join();
        return 3;
    }
    if (std::strcmp(mode, "qthread-overflow") == 0) {
        QThread *worker = QThread::create([] { recurseWithoutEnd(0); });
        worker->start();
        worker->wait();
        return 3;
    }
    if (std::strcmp(mode, "throw") == 0)
        failWithUncaughtException();
    if (std::strcmp(mode, "wait") == 0) {
        std::puts("ready");
        std::fflush(stdout);
        for (;;)
            pause();
    }
    if (std::strcmp(mode, "clean") == 0) {
        diagnostics.finishCleanly(Timestamp::now());
        return 0;
    }
    return 2;
}
