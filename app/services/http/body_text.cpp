#include "services/http/body_text.h"

#include "models/utf8_text.h"
#include "services/text/huge_pages.h"

#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace orvella {

namespace {

// Bodies are decoded in parts of this size; a smaller one in one go.
constexpr qsizetype kPartBytes = qsizetype(4) << 20;
constexpr unsigned kMostThreads = 4;

bool isContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Decodes `in` to `out`, which has room for one character per byte (no charset here needs more);
// returns the characters written, or -1 when the bytes are not valid.
qsizetype decodePart(QByteArrayView in, char16_t* out, BodyCharset charset) {
    switch (charset) {
    case BodyCharset::Utf8: {
        // The same decoder as decodeUtf8Strict: a byte-order mark is kept as a character wherever it is.
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        QChar* const begin = reinterpret_cast<QChar*>(out);
        QChar* const end = decoder.appendToBuffer(begin, in);
        return decoder.hasError() ? -1 : end - begin;
    }
    case BodyCharset::Ascii:
        if (std::any_of(in.begin(), in.end(),
                        [](char byte) { return static_cast<unsigned char>(byte) > 0x7F; }))
            return -1;
        [[fallthrough]];
    case BodyCharset::Latin1:
        std::transform(in.begin(), in.end(), out,
                       [](char byte) { return char16_t(static_cast<unsigned char>(byte)); });
        return in.size();
    }
    return -1;
}

} // namespace

std::optional<QString> bodyText(QByteArray bytes, BodyCharset charset) {
    const qsizetype size = bytes.size();
    if (size == 0)
        return QString();
    if (size < 2 * kPartBytes) {
        QString text(size, Qt::Uninitialized);
        const qsizetype length = decodePart(bytes, reinterpret_cast<char16_t*>(text.data()), charset);
        if (length < 0)
            return std::nullopt;
        text.resize(length);
        return text;
    }
    // Only a buffer nobody else holds may lose its pages.
    const bool release = bytes.isDetached();
    const char* const data = bytes.constData();
    // Each part starts on the first byte of a character, so no character is split between two.
    std::vector<qsizetype> starts{0};
    for (qsizetype at = kPartBytes; at < size; at += kPartBytes) {
        qsizetype cut = at;
        for (int i = 0; i < 3 && cut < size && charset == BodyCharset::Utf8 && isContinuation(data[cut]); ++i)
            ++cut;
        if (cut < size)
            starts.push_back(cut);
    }
    starts.push_back(size);
    const std::size_t parts = starts.size() - 1;

    // Each part is decoded in place at its own byte offset, then moved down to follow the one before.
    QString text(size, Qt::Uninitialized);
    char16_t* const out = reinterpret_cast<char16_t*>(text.data());
    std::vector<qsizetype> lengths(parts, -1);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t part = next++; part < parts; part = next++) {
            const QByteArrayView in(data + starts[part], starts[part + 1] - starts[part]);
            lengths[part] = decodePart(in, out + starts[part], charset);
            if (release)
                releaseWholePages(in.data(), std::size_t(in.size()));
        }
    };
    std::vector<std::thread> helpers;
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
    try {
        for (unsigned i = 1; i < threads && i < parts; ++i)
            helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer helpers: this thread decodes the rest.
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();

    qsizetype length = 0;
    for (std::size_t part = 0; part < parts; ++part) {
        if (lengths[part] < 0)
            return std::nullopt;
        if (length != starts[part])
            std::memmove(out + length, out + starts[part], std::size_t(lengths[part]) * sizeof(char16_t));
        length += lengths[part];
    }
    // What characters beyond one byte each left unused at the end holds nothing.
    releaseWholePages(out + length, std::size_t(size - length) * sizeof(char16_t));
    text.resize(length);
    return text;
}

} // namespace orvella
