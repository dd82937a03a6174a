#pragma once

#include "services/text/huge_pages.h"

#include <QByteArray>

#include <memory>
#include <vector>

namespace orvella {

// A response body as it arrives. It is kept in blocks that grow geometrically, so adding to it never
// copies what has already arrived; the blocks are joined once at the end, each freed as soon as it is
// copied, so the resident peak stays near the body's own size. Large blocks lie in huge pages that
// helper threads fault in ahead of the appends: fresh memory costs more to touch than the bytes cost to
// copy, and a body of a gigabyte would otherwise spend most of its time there.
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
    // Opens a block of room for `capacity` bytes after the last.
    void openBlock(qint64 capacity);
    // Stops the helpers of the last block, which keeps what was appended to it.
    void settleLastBlock();

    std::vector<QByteArray> m_blocks;
    qint64 m_size = 0;
    // Where the last block next reports its progress to its helpers.
    qint64 m_nextReport = 0;
    std::unique_ptr<PrefaultAhead> m_prefault; // declared last: its helpers stop before the blocks go
};

} // namespace orvella
