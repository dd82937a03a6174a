#pragma once

#include <QObject>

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

private:
    void drain();

    std::mutex m_mutex;
    std::vector<std::function<void()>> m_waiting;
};

} // namespace orvella
