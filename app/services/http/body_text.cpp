#include "services/http/body_text.h"

#include <algorithm>

namespace orvella {

std::optional<PackedText> bodyText(QByteArray bytes, BodyCharset charset) {
    switch (charset) {
    case BodyCharset::Utf8:
        return PackedText::fromUtf8(std::move(bytes));
    case BodyCharset::Ascii:
        if (std::any_of(bytes.cbegin(), bytes.cend(),
                        [](char byte) { return static_cast<unsigned char>(byte) > 0x7F; }))
            return std::nullopt;
        [[fallthrough]];
    case BodyCharset::Latin1:
        return PackedText::fromLatin1(std::move(bytes));
    }
    return std::nullopt;
}

} // namespace orvella
