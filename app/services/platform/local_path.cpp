/*
 * Converts file names between the system's bytes and QString without losing a byte.
 * decodeLocalPath turns well-formed UTF-8 into characters and hides each other byte in a lone low
 * surrogate; encodeLocalPath finds those units and restores the bytes. The two agree because
 * sequenceAt refuses encoded surrogates, so a lone one in decoded text can only be a hidden byte.
 */
#include "services/platform/local_path.h"

namespace orvella {

namespace {

constexpr char16_t escapeBase = 0xDC00;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at `at` and its code point; 0 when there is none.
int sequenceAt(QByteArrayView bytes, qsizetype at, char32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    int length = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() - at < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[at + i]);
        if (!isContinuation(next))
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // Overlong forms are refused, as they would not encode back to the same bytes: C0 AF gives
    // 0x2F, below the 0x80 that two bytes must reach. C3 A9 gives 0xE9 and is accepted.
    return codePoint < least || codePoint > 0x10FFFF || surrogate ? 0 : length;
}

// A unit in this range after a high surrogate is half of a pair: U+1F480 is D83D DC80, and its
// DC80 hides no byte.
bool isEscapeAt(QStringView path, qsizetype at) {
    const char16_t unit = path[at].unicode();
    return unit >= escapeBase + 0x80 && unit <= escapeBase + 0xFF &&
           (at == 0 || !path[at - 1].isHighSurrogate());
}

} // namespace

QString decodeLocalPath(QByteArrayView bytes) {
    QString path;
    path.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte < 0x80) {
            path.append(QChar(char16_t(byte)));
            ++at;
            continue;
        }
        char32_t codePoint = 0;
        if (const int length = sequenceAt(bytes, at, codePoint)) {
            path.append(QStringView(QChar::fromUcs4(codePoint)));
            at += length;
        } else {
            // Byte E9 becomes U+DCE9. Only this byte is consumed, so a sequence may start at the
            // very next one.
            path.append(QChar(char16_t(escapeBase + byte)));
            ++at;
        }
    }
    return path;
}

QByteArray encodeLocalPath(QStringView path) {
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype runStart = 0;
    for (qsizetype at = 0; at < path.size(); ++at) {
        if (!isEscapeAt(path, at))
            continue;
        // The text between escapes is encoded in one piece, which keeps surrogate pairs whole.
        bytes.append(path.sliced(runStart, at - runStart).toUtf8());
        bytes.append(char(path[at].unicode() - escapeBase));
        runStart = at + 1;
    }
    bytes.append(path.sliced(runStart).toUtf8());
    return bytes;
}

} // namespace orvella
