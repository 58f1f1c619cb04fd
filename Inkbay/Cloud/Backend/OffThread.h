#pragma once

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <type_traits>
#include <variant>

namespace Inkbay {

// Runs work on a worker thread and hands back its result or its exception. What takes time in the
// size of the library or of a reply runs this way, so that the interface thread stays free however
// large they are; the work gets its own copies of what it reads (shared, not copied, by Qt's
// containers and by CloudJSON, whose sharing is thread-safe).
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> offThread(Work work)
{
    using Result = std::invoke_result_t<Work>;
    using Outcome = std::variant<Result, std::exception_ptr>;
    QFuture<Outcome> future = QtConcurrent::run([work = std::move(work)]() mutable -> Outcome {
        try {
            return work();
        } catch (...) {
            return std::current_exception();
        }
    });
    // The result is taken out of the future rather than copied from it. A copy left in the future
    // would be let go by the future's last holder: on this thread, in a later turn of the event loop,
    // once every other holder of the value is done with it, and for a value the size of the library
    // that is one long stretch of freeing.
    co_await QFuture<void>(future);
    Outcome outcome = future.takeResult();
    if (auto *failure = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*failure);
    co_return std::get<Result>(std::move(outcome));
}

// Lets go of values on a worker: freeing values the size of the library takes time in that size.
// Nothing waits for it.
template <typename... Values>
void disposeOffThread(Values &&...values)
{
    (void)QtConcurrent::run([... held = std::forward<Values>(values)] { (void)sizeof...(held); });
}

}  // namespace Inkbay
