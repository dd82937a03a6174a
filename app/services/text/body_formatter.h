#pragma once

#include "models/history_entry.h"
#include "services/text/packed_text.h"

#include <QString>

#include <optional>

namespace orvella {

// Pretty-prints a body for reading: JSON re-indented with two spaces, XML and HTML one token per line
// indented by nesting depth, anything else unchanged. An empty content type means none. JSON already
// indented so, with nothing before it, comes back as it is, its trailing white space included.
QString formatBody(const QString& text, const QString& contentType);

// formatBody for a packed text. JSON is re-indented from the text's UTF-8 and kept packed, so that
// neither the body nor its formatted text is ever whole in UTF-16. A body already formatted, trailing
// white space aside, or left as it is, comes back as the very same text.
PackedText formatBody(const PackedText& text, const QString& contentType);

// The start of formatBody's result, `characters` long at most (and close to it where the result is
// longer), without formatting the rest, so that a long body can be read while it is formatted: JSON
// formatted as far as that, markup laid out as if the text ended there, or a body that stays as it is.
// None where the start alone cannot tell (see reindentJsonStart and indentMarkupStart).
std::optional<QString> formattedStart(const QString& text, const QString& contentType, qsizetype characters);

// The value of the first header, in order, named Content-Type in any letter case.
std::optional<QString> contentTypeOf(const TextMap& headers);

} // namespace orvella
