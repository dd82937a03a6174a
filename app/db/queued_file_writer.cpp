/*
 * Callers put jobs in a mutex-guarded queue and start one pool task for each; the single pool
 * thread takes them from the front, builds each text in a reused buffer and writes it.
 */
#include "db/queued_file_writer.h"

#include <QMutexLocker>

#include <exception>

namespace orvella {

QueuedFileWriter::QueuedFileWriter() {
    // One thread: the writes keep their order.
    m_thread.setMaxThreadCount(1);
}

QueuedFileWriter::~QueuedFileWriter() {
    flush();
}

void QueuedFileWriter::write(const QString& path, Text text, FileAccess access, Failed failed) {
    {
        QMutexLocker lock(&m_mutex);
        // Only the last waiting job is compared: with A and B waiting, another A is appended, so
        // the order between files holds. Replacing starts no task, because the one started for the
        // replaced job is still to run.
        if (!m_waiting.empty() && m_waiting.back().path == path) {
            m_waiting.back() = Job{path, std::move(text), access, std::move(failed)};
            return;
        }
        m_waiting.push_back(Job{path, std::move(text), access, std::move(failed)});
    }
    m_thread.start([this] { _writeNext(); });
}

void QueuedFileWriter::flush() {
    m_thread.waitForDone();
}

void QueuedFileWriter::_writeNext() {
    Job job;
    {
        QMutexLocker lock(&m_mutex);
        job = std::move(m_waiting.front());
        m_waiting.pop_front();
    }
    try {
        m_buffer.resize(0);
        job.text(m_buffer);
        // What the text was made from goes before the disk is waited for.
        job.text = nullptr;
        writeFileAtomically(job.path, m_buffer, job.access);
    } catch (const std::exception& failure) {
        if (job.failed)
            job.failed(QString::fromUtf8(failure.what()));
    }
}

} // namespace orvella
