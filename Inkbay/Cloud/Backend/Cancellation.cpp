/*
 * Keeps a flag and a list of actions shared by all copies of a SyncCancellation; the first cancel
 * sets the flag and runs the actions in order of their ids.
 */
#include "Inkbay/Cloud/Backend/Cancellation.h"

namespace Inkbay {

SyncCancellation::SyncCancellation() : m_state(std::make_shared<State>()) {}

void SyncCancellation::cancel() const
{
    if (m_state->cancelled)
        return;
    m_state->cancelled = true;
    // Taken out of the shared state first, so an action that calls removeAction cannot disturb the
    // loop.
    auto actions = std::move(m_state->actions);
    m_state->actions.clear();
    for (auto &[id, action] : actions)
        action();
}

bool SyncCancellation::isCancelled() const
{
    return m_state->cancelled;
}

int SyncCancellation::onCancel(std::function<void()> action) const
{
    if (m_state->cancelled) {
        action();
        // Real ids start at 0, so passing -1 to removeAction erases nothing.
        return -1;
    }
    const int id = m_state->nextID++;
    m_state->actions.emplace(id, std::move(action));
    return id;
}

void SyncCancellation::removeAction(int id) const
{
    m_state->actions.erase(id);
}

}  // namespace Inkbay
