#pragma once

#include "services/text/packed_text.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvella {

enum class BodyCharset { Utf8, Latin1, Ascii };

// The text of a response body in its charset; none when the bytes are not valid in it (UTF-8 and
// US-ASCII are strict). The text points into the bytes, so a body is held once, not as bytes and text
// both.
std::optional<PackedText> bodyText(QByteArray bytes, BodyCharset charset);

// A response body read as text.
struct ReadBody {
    PackedText text;
    // The charset the body was read in when some of its bytes are not valid there ("UTF-8",
    // "US-ASCII"): each of them then reads as U+FFFD. Empty when every byte was read.
    QString invalidIn;
};

// Reads a body by its Content-Type value (none without the header): in the charset that the charset
// parameter names, when it names a known one; else in UTF-8 for a byte order mark of UTF-8 or for JSON
// (json and +json types); else in the charset of an HTML page's <meta> when it names a known one; else
// in UTF-8 when the bytes are valid UTF-8, in Latin-1 when not. A value that cannot be parsed counts as
// none. Never fails.
ReadBody readBody(QByteArray bytes, const std::optional<QString>& contentType);

// Whether a body of that Content-Type value is text (text/*, JSON, XML, HTML, JavaScript, form fields,
// YAML, CSV), and not an image, a PDF, an archive or other bytes. True for none or a value that cannot
// be parsed: such a body is judged by what it holds.
bool isTextContentType(const std::optional<QString>& contentType);

} // namespace orvella
