#pragma once

#include <QString>

namespace orvella {

// The first `length` characters of `text` (all of it, shared, when it is no longer), one fewer where
// the cut would split a surrogate pair.
inline QString firstCharacters(const QString& text, qsizetype length) {
    if (length > 0 && length < text.size() && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

} // namespace orvella
