#include "services/http/body_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace orvella {

namespace {

constexpr qint64 kFirstBlock = 64 * 1024;
constexpr qint64 kLargestBlock = 64 * 1024 * 1024;

qint64 room(const QByteArray& block) {
    return block.capacity() - block.size();
}

} // namespace

void BodyBuffer::reserve(qint64 bytes) {
    if (bytes <= 0)
        return;
    try {
        QByteArray block;
        block.reserve(bytes);
        m_blocks.push_back(std::move(block));
    } catch (const std::bad_alloc&) {
        // The body still grows block by block as it comes.
    }
}

void BodyBuffer::append(const char* data, qint64 length) {
    while (length > 0) {
        if (m_blocks.empty() || room(m_blocks.back()) == 0) {
            QByteArray block;
            block.reserve(std::clamp(std::max(m_size, length), kFirstBlock, kLargestBlock));
            m_blocks.push_back(std::move(block));
        }
        QByteArray& block = m_blocks.back();
        const qint64 part = std::min(length, room(block));
        block.append(data, part);
        m_size += part;
        data += part;
        length -= part;
    }
}

QByteArray BodyBuffer::take() {
    QByteArray whole;
    if (m_blocks.size() == 1) {
        whole = std::move(m_blocks.front());
    } else if (m_size > 0) {
        whole = QByteArray(m_size, Qt::Uninitialized);
        char* out = whole.data();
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
    m_blocks.clear();
    m_size = 0;
}

} // namespace orvella
