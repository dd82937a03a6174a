/*
 * Reads, writes and removes secret texts in the desktop's credential store through QtKeychain
 * jobs. Writes and removals wait in m_queue; startNext runs them one at a time, each finished job
 * starting the next until the queue is empty and idle is emitted. read instead blocks its caller
 * in a local event loop, once the queue has drained. m_running stays true from the first queued
 * operation until the queue is found empty, the done callbacks included.
 */
#include "services/platform/credential_store.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace orvella {

namespace {

CredentialStore::Result resultOf(const QKeychain::Job& job) {
    switch (job.error()) {
    case QKeychain::NoError:
        return {};
    case QKeychain::EntryNotFound:
        return {CredentialStore::Status::notFound, {}, {}};
    default:
        return {CredentialStore::Status::unavailable, {}, job.errorString()};
    }
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(const QString& service, int readTimeoutMs, QObject* parent)
    : QObject(parent), m_service(service), m_readTimeoutMs(readTimeoutMs) {}

CredentialStore::Result KeychainCredentialStore::read(const QString& entry) {
    // A read must see the writes started before it.
    waitForPending(m_readTimeoutMs);
    // Still running means that the wait above ran out: a read now could return a value that a
    // queued write is about to replace.
    if (m_running)
        return {Status::unavailable, {}, QStringLiteral("the credential store did not answer in time")};

    auto* job = new QKeychain::ReadPasswordJob(m_service);
    // Without a system store the job fails instead of falling back to plain text.
    job->setInsecureFallback(false);
    job->setKey(entry);
    // This result stands if the timer ends the loop before the job answers.
    Result result{Status::unavailable, {}, QStringLiteral("the credential store did not answer in time")};
    QEventLoop loop;
    // The loop is the connection's context: a job answering after the time-out reaches nothing.
    connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job*) {
        result = resultOf(*job);
        if (result.status == Status::ok)
            result.value = job->textData();
        loop.quit();
    });
    QTimer::singleShot(m_readTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return result;
}

void KeychainCredentialStore::write(const QString& entry, const QString& value, Done done) {
    m_queue.push_back({entry, value, std::move(done)});
    if (!m_running)
        startNext();
}

void KeychainCredentialStore::remove(const QString& entry, Done done) {
    m_queue.push_back({entry, std::nullopt, std::move(done)});
    if (!m_running)
        startNext();
}

void KeychainCredentialStore::waitForPending(int timeoutMs) {
    // With nothing running no idle signal would come, and the loop would last the whole time-out.
    if (!m_running)
        return;
    QEventLoop loop;
    connect(this, &KeychainCredentialStore::idle, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void KeychainCredentialStore::startNext() {
    if (m_queue.empty()) {
        // Cleared before the signal, so that whoever idle wakes finds the queue at rest.
        m_running = false;
        emit idle();
        return;
    }
    m_running = true;
    Operation operation = std::move(m_queue.front());
    m_queue.pop_front();

    QKeychain::Job* job = nullptr;
    if (operation.value) {
        auto* writeJob = new QKeychain::WritePasswordJob(m_service);
        writeJob->setTextData(*operation.value);
        job = writeJob;
    } else {
        job = new QKeychain::DeletePasswordJob(m_service);
    }
    job->setInsecureFallback(false);
    job->setKey(operation.entry);
    const bool removing = !operation.value;
    connect(job, &QKeychain::Job::finished, this,
            [this, removing, done = std::move(operation.done)](QKeychain::Job* finished) {
                Result result = resultOf(*finished);
                if (removing && result.status == Status::notFound)
                    result = {};
                // m_running is still true here: an operation started by done only joins the queue,
                // and the startNext below takes it up.
                if (done)
                    done(result);
                startNext();
            });
    job->start();
}

} // namespace orvella
