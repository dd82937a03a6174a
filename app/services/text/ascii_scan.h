#pragma once

#include <QtGlobal>

#include <cstdint>
#include <cstring>

namespace orvella {

// Byte tests eight bytes at a time: long texts are scanned whole, and a byte at a time would cost
// more than reading them.

// Whether one of the eight bytes of `word` is `byte`.
inline bool hasByte(std::uint64_t word, unsigned char byte) {
    const std::uint64_t x = word ^ (0x0101010101010101u * byte);
    return ((x - 0x0101010101010101u) & ~x & 0x8080808080808080u) != 0;
}

// Whether every byte of [bytes, bytes + n) is below 0x80.
inline bool allAscii(const char* bytes, qsizetype n) {
    std::uint64_t any = 0;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        any |= word;
    }
    for (; i < n; ++i)
        any |= static_cast<unsigned char>(bytes[i]);
    return (any & 0x8080808080808080u) == 0;
}

} // namespace orvella
