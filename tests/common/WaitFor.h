#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

// The one way a test waits for something outside its control (a window, a stored row, a process):
// polls `condition` until it holds or `timeoutMs` passes, letting this process's events run between
// polls. The default is long enough for a loaded machine; a wait that ends early costs nothing.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 15000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}
