#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace orvella {

// UTF-8 decoding for every text the program reads (files, database, network, JSON strings). A leading
// U+FEFF is kept: it belongs to the text (a name, a token, a body), while Qt's default decoders drop it.

// Invalid bytes become U+FFFD.
QString decodeUtf8(QByteArrayView bytes);

// None when the bytes are not valid UTF-8.
std::optional<QString> decodeUtf8Strict(QByteArrayView bytes);

// Where text is read or written a character at a time, for speed:

// Bytes of the UTF-8 character whose first byte is `lead`, taken as valid.
inline int utf8Length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Bytes of the character at `at` (before `end`) when it is valid UTF-8; 0 for a stray or missing
// continuation byte, an overlong form, a surrogate or a code point beyond U+10FFFF.
inline int validUtf8Length(const unsigned char* at, const unsigned char* end) {
    const unsigned lead = *at;
    if (lead < 0x80)
        return 1;
    if (lead < 0xC2 || lead > 0xF4)
        return 0;
    const int length = utf8Length(static_cast<unsigned char>(lead));
    // The range of the second byte rules out the overlong forms, the surrogates and what lies beyond
    // the last plane.
    const unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (end - at < length || at[1] < low || at[1] > high)
        return 0;
    for (int i = 2; i < length; ++i) {
        if ((at[i] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

// The code point of the valid UTF-8 character at `at`.
inline char32_t utf8CodePoint(const unsigned char* at) {
    switch (utf8Length(at[0])) {
    case 1:
        return at[0];
    case 2:
        return (char32_t(at[0] & 0x1F) << 6) | (at[1] & 0x3F);
    case 3:
        return (char32_t(at[0] & 0x0F) << 12) | (char32_t(at[1] & 0x3F) << 6) | (at[2] & 0x3F);
    default:
        return (char32_t(at[0] & 0x07) << 18) | (char32_t(at[1] & 0x3F) << 12) |
               (char32_t(at[2] & 0x3F) << 6) | (at[3] & 0x3F);
    }
}

// The UTF-16 units of valid UTF-8: one per character, two for those beyond the Basic Multilingual Plane.
// Continuation bytes count nothing, so neither do counts of blanks (counted_blanks.h).
inline qsizetype utf16Length(QByteArrayView utf8) {
    qsizetype units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        units += qsizetype((byte & 0xC0) != 0x80) + qsizetype(byte >= 0xF0);
    }
    return units;
}

// Writes the code point `c`, no surrogate, as UTF-8 at `out`; returns the end of what it wrote.
inline char* putUtf8(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = char(c);
    } else if (c < 0x800) {
        *out++ = char(0xC0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    } else {
        *out++ = char(0xF0 | (c >> 18));
        *out++ = char(0x80 | ((c >> 12) & 0x3F));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace orvella
