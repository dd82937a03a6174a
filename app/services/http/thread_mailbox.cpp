/*
 * Collects callables under a mutex and runs them in batches on the thread the object lives on. The
 * post that finds the list empty queues one drain through Qt's event loop. A spinning wait can
 * drain sooner by watching the atomic flag, which changes only under the mutex.
 */
#include "services/http/thread_mailbox.h"

#include <QtDebug>

#include <exception>
#include <utility>

namespace orvella {

void ThreadMailbox::post(std::function<void()> work) {
    {
        std::lock_guard lock(m_mutex);
        const bool woken = !m_waiting.empty();
        m_waiting.push_back(std::move(work));
        m_pending.store(true, std::memory_order_release);
        if (woken)
            return;
    }
    QMetaObject::invokeMethod(this, &ThreadMailbox::drain, Qt::QueuedConnection);
}

void ThreadMailbox::awaitBriefly(std::chrono::microseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!m_pending.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
    }
    // The wake-up already posted for this work finds the mailbox empty later.
    if (m_pending.load(std::memory_order_acquire))
        drain();
}

void ThreadMailbox::drain() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(m_mutex);
        m_pending.store(false, std::memory_order_relaxed);
        batch.swap(m_waiting);
    }
    // The lock is released by now, so a callable may itself post more work, which goes into the
    // next batch.
    for (std::function<void()>& work : batch) {
        try {
            work();
        } catch (const std::exception& error) {
            qWarning() << "Work handed to a thread failed:" << error.what();
        }
    }
}

} // namespace orvella
