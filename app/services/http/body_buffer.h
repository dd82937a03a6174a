#pragma once

#include <QByteArray>

#include <vector>

namespace orvella {

// A response body as it arrives. It is kept in blocks that grow geometrically, so adding to it never
// copies what has already arrived; the blocks are joined once at the end, each freed as soon as it is
// copied, so the resident peak stays near the body's own size.
class BodyBuffer {
public:
    // Room for `bytes` ahead in one block (an announced length). Only an estimate: a failure is no error.
    void reserve(qint64 bytes);
    // Throws std::bad_alloc when no room can be had.
    void append(const char* data, qint64 length);
    qint64 size() const { return m_size; }
    // The whole body; the buffer is empty afterwards.
    QByteArray take();
    void clear();

private:
    std::vector<QByteArray> m_blocks;
    qint64 m_size = 0;
};

} // namespace orvella
