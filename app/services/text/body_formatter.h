#pragma once

#include "models/history_entry.h"

#include <QString>

#include <optional>

namespace orvella {

// Pretty-prints a body for reading: JSON re-indented with two spaces, XML and HTML one token per line
// indented by nesting depth, anything else unchanged. An empty content type means none. JSON already
// indented so, with nothing before it, comes back as it is, its trailing white space included.
QString formatBody(const QString& text, const QString& contentType);

// The value of the first header, in order, named Content-Type in any letter case.
std::optional<QString> contentTypeOf(const TextMap& headers);

} // namespace orvella
