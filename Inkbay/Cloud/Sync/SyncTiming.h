#pragma once

#include "Inkbay/Cloud/Backend/Cancellation.h"
#include "Inkbay/Platform/Scheduler.h"

#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <map>
#include <memory>

namespace Inkbay {

// Waits `delay` on the given scheduler (tests give a FakeScheduler, so the 2 s and 30 s waits pass when
// the test moves its clock); true when the time passed, false when the wait was cancelled.
// The waiting task resumes on a later turn of the main event loop, never inside `cancel()`.
QCoro::Task<bool> sleepFor(std::shared_ptr<Scheduler> timers, std::chrono::milliseconds delay,
                           SyncCancellation cancellation);

}  // namespace Inkbay
