#pragma once

#include <QtGlobal>

namespace orvella {

// Indentation kept as a count: in UTF-8 text, the bytes 0x80-0xBF right after a line feed (where no
// character can start with them) are no character but count the blanks that begin the next line, six
// bits a byte, most significant first; no byte for none. A deeply nested document's indented text then
// costs little more than its compact form.

// The most bytes a count takes.
constexpr int kMaxBlankCountBytes = 7;

// Writes the count of `blanks` at `out`; returns the end of what it wrote.
inline char* putBlankCount(char* out, qsizetype blanks) {
    int bytes = 0;
    for (qsizetype rest = blanks; rest > 0; rest >>= 6)
        ++bytes;
    for (int i = bytes - 1; i >= 0; --i)
        *out++ = char(0x80 | ((blanks >> (6 * i)) & 0x3F));
    return out;
}

// Reads the count at `at` (before `end`), if any, and moves `at` past it.
inline qsizetype readBlankCount(const unsigned char*& at, const unsigned char* end) {
    qsizetype blanks = 0;
    for (int i = 0; i < kMaxBlankCountBytes && at < end && (*at & 0xC0) == 0x80; ++i, ++at)
        blanks = (blanks << 6) | (*at & 0x3F);
    return blanks;
}

} // namespace orvella
