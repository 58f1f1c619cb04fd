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
    Outcome outcome = co_await future;
    if (auto *failure = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*failure);
    co_return std::get<Result>(std::move(outcome));
}

}  // namespace Inkbay
