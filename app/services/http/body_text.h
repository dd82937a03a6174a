#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvella {

enum class BodyCharset { Utf8, Latin1, Ascii };

// The text of a response body in its charset; none when the bytes are not valid in it (UTF-8 and
// US-ASCII are strict). A large body is decoded in parts on several threads, and its bytes are used up:
// unless someone else shares them, each part's pages go back to the system once decoded, so that the
// bytes and the text are never both whole in memory.
std::optional<QString> bodyText(QByteArray bytes, BodyCharset charset);

} // namespace orvella
