#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>

namespace Inkbay {

// Thrown where sync work notices that its task was cancelled. Never shown to the user.
struct SyncCancelled : std::exception {
    const char *what() const noexcept override { return "cloud sync task cancelled"; }
};

// Cancellation of a task of the sync controller and of the network calls it makes (QCoro tasks
// cannot be cancelled from outside). Copies share one state; a default-constructed value is a fresh
// state that nobody else holds, so it is never cancelled unless someone is given a copy.
class SyncCancellation {
public:
    SyncCancellation();
    void cancel() const;
    bool isCancelled() const;
    void throwIfCancelled() const
    {
        if (isCancelled())
            throw SyncCancelled();
    }
    // Runs `action` when cancelled (at once when already cancelled); the id withdraws it.
    int onCancel(std::function<void()> action) const;
    void removeAction(int id) const;

private:
    struct State {
        bool cancelled = false;
        int nextID = 0;
        std::map<int, std::function<void()>> actions;
    };
    std::shared_ptr<State> m_state;
};

}  // namespace Inkbay
