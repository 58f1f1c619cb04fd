#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <functional>

// How long a test waits for what must come (a window mapped, a program started, a row written) before
// it calls it a fault: far beyond what the busiest machine takes, so that only a fault reaches it. A
// wait that ends early costs nothing.
inline constexpr int faultDeadlineMs = 60000;

// The one way a test waits for something outside its control (a window, a stored row, a process, a
// worker's result): looks at `condition` every `lookEveryMs` until it holds or `timeoutMs` passes,
// running this process's event loop meanwhile, as the program runs it (its timers fire, its windows
// answer the display).
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = faultDeadlineMs, int lookEveryMs = 20)
{
    if (condition())
        return true;
    if (!QCoreApplication::instance()) {
        // Before the application object exists (its display starting) there is no loop to run, nor
        // anything of ours to answer.
        const QDeadlineTimer deadline(timeoutMs);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(lookEveryMs);
        }
        return true;
    }
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    look.start(lookEveryMs);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}
