#pragma once

#include "db/atomic_file.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QThreadPool>

#include <deque>
#include <functional>

namespace orvella {

// Writes files atomically on a thread of its own, so that a large file never holds up the window.
// Writes are done in the order they were asked for; one not begun yet gives way to a later one of the
// same file, so that a writer that falls behind writes the latest text only. Destroying the writer
// waits for every write asked for.
class QueuedFileWriter {
public:
    // Both run on the writer's thread: `text` appends the file's bytes to an empty buffer (whose memory
    // is kept from write to write), `failed` is told why a write failed.
    using Text = std::function<void(QByteArray& out)>;
    using Failed = std::function<void(const QString& reason)>;

    QueuedFileWriter();
    ~QueuedFileWriter();
    QueuedFileWriter(const QueuedFileWriter&) = delete;
    QueuedFileWriter& operator=(const QueuedFileWriter&) = delete;

    void write(const QString& path, Text text, FileAccess access, Failed failed);
    // Returns once every write asked for is done.
    void flush();

private:
    struct Job {
        QString path;
        Text text;
        FileAccess access = FileAccess::usual;
        Failed failed;
    };
    void _writeNext();

    QMutex m_mutex;
    std::deque<Job> m_waiting; // asked for, not begun; one task of the pool for each
    QByteArray m_buffer;       // the writer thread's only
    QThreadPool m_thread;
};

} // namespace orvella
