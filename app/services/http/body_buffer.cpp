/*
 * Collects a body of unknown length in separate blocks and joins them on take. append opens a
 * block whenever the last one is full; large blocks also get a prefault helper, which is told how
 * far the appends have come. Only the last block can have a helper, so it is settled before
 * another block opens or the blocks are handed out.
 */
#include "services/http/body_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace orvella {

namespace {

constexpr qint64 kFirstBlock = 64 * 1024;
constexpr qint64 kLargestBlock = 64 * 1024 * 1024;
// From this size on a block is worth huge pages and helpers: two huge pages.
constexpr qint64 kHelpedBlock = 4 * 1024 * 1024;

qint64 room(const QByteArray& block) {
    return block.capacity() - block.size();
}

} // namespace

void BodyBuffer::openBlock(qint64 capacity) {
    // Must come before the push, because settleLastBlock reads the filled size from
    // m_blocks.back().
    settleLastBlock();
    QByteArray block;
    block.reserve(capacity);
    m_blocks.push_back(std::move(block));
    if (capacity < kHelpedBlock)
        return;
    char* const data = m_blocks.back().data();
    adviseHugePages(data, std::size_t(capacity));
    m_prefault = PrefaultAhead::start(data, std::size_t(capacity), 0);
    m_nextReport = 0;
}

void BodyBuffer::settleLastBlock() {
    if (!m_prefault)
        return;
    m_prefault->finish(std::size_t(m_blocks.back().size()));
    m_prefault.reset();
}

void BodyBuffer::reserve(qint64 bytes) {
    if (bytes <= 0)
        return;
    try {
        openBlock(bytes);
    } catch (const std::bad_alloc&) {
        // The body still grows block by block as it comes.
    }
}

void BodyBuffer::append(const char* data, qint64 length) {
    while (length > 0) {
        // A new block is as large as all that is held, so small chunks open 64 KiB, 64 KiB, 128
        // KiB, 256 KiB and so on up to 64 MiB.
        if (m_blocks.empty() || room(m_blocks.back()) == 0)
            openBlock(std::clamp(std::max(m_size, length), kFirstBlock, kLargestBlock));
        QByteArray& block = m_blocks.back();
        // Staying within the room keeps the block from reallocating, which would move it away from
        // the address its helpers were given.
        const qint64 part = std::min(length, room(block));
        block.append(data, part);
        m_size += part;
        data += part;
        length -= part;
        if (m_prefault && block.size() >= m_nextReport) {
            m_prefault->advance(std::size_t(block.size()));
            m_nextReport = block.size() + qint64(PrefaultAhead::progressStep);
        }
    }
}

QByteArray BodyBuffer::take() {
    settleLastBlock();
    QByteArray whole;
    if (m_blocks.size() == 1) {
        whole = std::move(m_blocks.front());
    } else if (m_size > 0) {
        whole = QByteArray(m_size, Qt::Uninitialized);
        char* out = whole.data();
        adviseHugePages(out, std::size_t(m_size));
        for (QByteArray& block : m_blocks) {
            std::memcpy(out, block.constData(), block.size());
            out += block.size();
            block = QByteArray();
        }
    }
    clear();
    return whole;
}

void BodyBuffer::clear() {
    // The helpers work on the last block's memory, so they go before it is freed.
    m_prefault.reset();
    m_blocks.clear();
    m_size = 0;
}

} // namespace orvella
