#include "Inkbay/Design/InteractionHaptics.h"

#include <QPointer>
#include <QWindow>
#include <cmath>
#include <optional>

namespace Inkbay::InteractionHaptics {

namespace {

class SilentSink final : public HapticSink {
public:
    void perform(HapticPattern) override {}
};

std::shared_ptr<HapticSink> g_sink;
std::shared_ptr<Scheduler> g_scheduler;
// Microseconds of uptime of the last tick; none before the first, so the first tick always plays.
std::optional<long long> g_lastPull;
std::optional<long long> g_lastAlignment;

HapticSink &sink()
{
    if (!g_sink)
        g_sink = std::make_shared<SilentSink>();
    return *g_sink;
}

Scheduler &scheduler()
{
    if (!g_scheduler)
        g_scheduler = Scheduler::system();
    return *g_scheduler;
}

// Compared in whole microseconds so that "exactly the interval apart" does not depend on rounding.
void throttledTick(std::optional<long long> &last, long long intervalMicroseconds)
{
    const long long now = std::llround(scheduler().uptime() * 1e6);
    if (last && now - *last <= intervalMicroseconds)
        return;
    last = now;
    sink().perform(HapticPattern::generic);
}

}  // namespace

void generic() { sink().perform(HapticPattern::generic); }
void alignment() { sink().perform(HapticPattern::alignment); }

void created()
{
    sink().perform(HapticPattern::levelChange);
    scheduler().after(40, [] { sink().perform(HapticPattern::generic); });
}

void dragWindow(QWindow *window)
{
    if (!window)
        return;
    const QPoint origin = window->position();
    auto played = std::make_shared<bool>(false);
    auto connections = std::make_shared<QList<QMetaObject::Connection>>();
    auto onMove = [window, origin, played, connections] {
        if (*played || window->position() == origin)
            return;
        *played = true;
        sink().perform(HapticPattern::alignment);
        for (const auto &c : *connections)
            QObject::disconnect(c);
    };
    connections->append(QObject::connect(window, &QWindow::xChanged, window, onMove));
    connections->append(QObject::connect(window, &QWindow::yChanged, window, onMove));
    // The move runs in the window manager; a drag that never moves the window plays nothing, and the
    // watch ends after a while so a later, unrelated move is not taken for this drag.
    scheduler().after(10000, [connections] {
        for (const auto &c : *connections)
            QObject::disconnect(c);
    });
    if (!window->startSystemMove()) {
        for (const auto &c : *connections)
            QObject::disconnect(c);
    }
}

void pullTick() { throttledTick(g_lastPull, 80000); }
void alignmentTick() { throttledTick(g_lastAlignment, 90000); }

void setSink(std::shared_ptr<HapticSink> sink) { g_sink = std::move(sink); }
void setScheduler(std::shared_ptr<Scheduler> scheduler) { g_scheduler = std::move(scheduler); }
void resetClocks()
{
    g_lastPull.reset();
    g_lastAlignment.reset();
}

}  // namespace Inkbay::InteractionHaptics
