#pragma once

#include "services/text/packed_text.h"

#include <QByteArray>

#include <optional>

namespace orvella {

enum class BodyCharset { Utf8, Latin1, Ascii };

// The text of a response body in its charset; none when the bytes are not valid in it (UTF-8 and
// US-ASCII are strict). The text points into the bytes, so a body is held once, not as bytes and text
// both.
std::optional<PackedText> bodyText(QByteArray bytes, BodyCharset charset);

} // namespace orvella
