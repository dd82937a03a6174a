/*
 * Converts query text to and from its percent-encoded form by way of UTF-8 bytes. Encoding works
 * byte by byte, while decoding first gathers all bytes and only then validates them as a whole,
 * because one character may be spread over several escapes. Repairing stray percent signs is a
 * separate pass that decodes nothing.
 */
#include "services/http/query_encoding.h"

#include "models/errors.h"
#include "models/utf8_text.h"
#include "services/text/hex_digit.h"

#include <QByteArray>

namespace orvella {

namespace {

bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

QString encodeQueryComponent(QStringView text) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (isUnreserved(c)) {
            out += QLatin1Char(c);
        } else if (c == ' ') {
            out += u'+';
        } else {
            // The unsigned cast keeps bytes from 0x80 up from becoming negative indexes where char
            // is signed. "é" is the bytes C3 A9 and comes out as "%C3%A9".
            const auto byte = static_cast<unsigned char>(c);
            out += u'%';
            out += QLatin1Char(hexDigits[byte >> 4]);
            out += QLatin1Char(hexDigits[byte & 0x0F]);
        }
    }
    return out;
}

QString escapeStrayPercents(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        out += text[i];
        // Both digits must lie inside the text. "100%" becomes "100%25", and "%%41" becomes
        // "%25%41" because only the first sign is stray.
        const bool escape = i + 2 < text.size() && hexDigitValue(text[i + 1].unicode()) >= 0 &&
                            hexDigitValue(text[i + 2].unicode()) >= 0;
        if (text[i] == u'%' && !escape)
            out += QLatin1String("25");
    }
    return out;
}

QString decodeQueryComponent(QStringView text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'+') {
            bytes += ' ';
        } else if (c == u'%') {
            // A high digit is looked up only when two characters follow, so a valid one also
            // proves that the low digit's index is in range.
            const int high = i + 2 < text.size() ? hexDigitValue(text[i + 1].unicode()) : -1;
            const int low = high >= 0 ? hexDigitValue(text[i + 2].unicode()) : -1;
            if (low < 0)
                throw FormatError(QStringLiteral("Invalid percent escape at position %1").arg(i));
            // "%2F" gives 2 * 16 + 15 = 47, the byte for "/". The loop's own increment then steps
            // past the last digit.
            bytes += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (c.unicode() < 0x80) {
            bytes += static_cast<char>(c.unicode());
        } else {
            // Keep the run of non-ASCII text (surrogate pairs included) intact.
            qsizetype end = i + 1;
            while (end < text.size() && text[end].unicode() >= 0x80)
                ++end;
            bytes += text.mid(i, end - i).toUtf8();
            i = end - 1;
        }
    }
    std::optional<QString> decoded = decodeUtf8Strict(bytes);
    if (!decoded)
        throw FormatError(QStringLiteral("Percent escapes do not form valid UTF-8"));
    return *decoded;
}

} // namespace orvella
