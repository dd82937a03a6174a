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
        if (woken)
            return;
    }
    QMetaObject::invokeMethod(this, &ThreadMailbox::drain, Qt::QueuedConnection);
}

void ThreadMailbox::drain() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_waiting);
    }
    for (std::function<void()>& work : batch) {
        try {
            work();
        } catch (const std::exception& error) {
            qWarning() << "Work handed to a thread failed:" << error.what();
        }
    }
}

} // namespace orvella
