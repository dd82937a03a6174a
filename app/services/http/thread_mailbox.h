#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace orvella {

// Work handed to the event loop of the thread this object lives on, in batches: posting to an empty
// mailbox wakes that thread once, and whatever is posted before it gets there runs in the same turn.
// Work still waiting when the mailbox goes is dropped.
class ThreadMailbox : public QObject {
public:
    using QObject::QObject;

    // From any thread.
    void post(std::function<void()> work);
    // On the mailbox's thread: waits up to `limit`, without sleeping, for work to come, and runs what
    // came at once.
    void awaitBriefly(std::chrono::microseconds limit);

private:
    void drain();

    std::mutex m_mutex;
    std::vector<std::function<void()>> m_waiting;
    // Something waits in m_waiting; read without the lock.
    std::atomic<bool> m_pending{false};
};

} // namespace orvella
