#include "services/http/transfer_thread.h"

#include "services/http/curl_multi_driver.h"
#include "services/http/thread_mailbox.h"

#include <QCoreApplication>
#include <QThread>
#include <QtDebug>

#include <openssl/crypto.h>

#include <mutex>

namespace orvella {

namespace {

// How long the thread stays awake for the next send once the last transfer has ended: a caller that
// sends one request after the other posts the next as soon as it hears back, and waiting for it that
// long costs less than putting the thread to sleep and waking it again.
constexpr std::chrono::microseconds kNextSendWait{150};

class Loop : public QThread {
public:
    explicit Loop(ThreadMailbox* anchor) : m_anchor(anchor) {}

protected:
    void run() override {
        try {
            CurlMultiDriver::forCurrentThread().setWhenIdle(
                [anchor = m_anchor] { anchor->awaitBriefly(kNextSendWait); });
        } catch (const std::exception& error) {
            // Transfers then run without the wait for the next send; each asks for the driver again.
            qWarning() << "HTTP transfers cannot start:" << error.what();
        }
        exec();
        // Transfers and their socket notifiers go while this thread's event dispatcher still exists.
        CurlMultiDriver::releaseForCurrentThread();
        delete m_anchor;
        // TLS transfers left OpenSSL state on this thread; it is not freed by the thread's end.
        OPENSSL_thread_stop();
    }

private:
    ThreadMailbox* m_anchor;
};

struct Running {
    std::mutex mutex;
    Loop* thread = nullptr;
    // Lives on the thread and receives the posted work; the thread deletes it on its way out.
    ThreadMailbox* anchor = nullptr;
};

Running& running() {
    static Running instance;
    return instance;
}

void stop() {
    Loop* thread = nullptr;
    {
        std::lock_guard lock(running().mutex);
        thread = std::exchange(running().thread, nullptr);
        running().anchor = nullptr;
    }
    if (!thread)
        return;
    thread->quit();
    thread->wait();
    delete thread;
}

} // namespace

void TransferThread::post(std::function<void()> work) {
    if (!QCoreApplication::instance())
        return;
    std::lock_guard lock(running().mutex);
    Running& state = running();
    if (!state.thread) {
        state.anchor = new ThreadMailbox;
        state.thread = new Loop(state.anchor);
        state.thread->setObjectName(QStringLiteral("http-transfers"));
        state.anchor->moveToThread(state.thread);
        state.thread->start();
        qAddPostRoutine(stop);
    }
    state.anchor->post(std::move(work));
}

} // namespace orvella
