#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace orvella {

// Validates one JSON document and writes it indented by two spaces per level, in a single streaming
// pass: every member kept in its place (a repeated key too), numbers exactly as written, strings
// re-escaped with only the escapes JSON requires (quote, backslash, control characters, unpaired
// surrogates). Linear in the input and free of recursion, so any nesting depth is handled.
// Returns nothing for text that is not one JSON document, or when the indented form would grow beyond
// a bound far above any readable document (deep nesting makes indentation quadratic). With `same`
// given, a text already written exactly as its indented form is not copied: `same` is then set and
// the string returned is empty.
std::optional<QString> reindentJson(QStringView text, bool* same = nullptr);

// How the blanks that start each line are written: as blanks, or as their count (counted_blanks.h),
// for PackedText::fromIndentedUtf8.
enum class Indentation { blanks, counted };

// reindentJson on the text that `utf8` encodes (a byte order mark at the start is no part of it), read
// and written as UTF-8: the result is that of reindentJson, encoded. Nothing for bytes that are not
// valid UTF-8.
std::optional<QByteArray> reindentJsonUtf8(QByteArrayView utf8, bool* same = nullptr,
                                           Indentation indentation = Indentation::blanks);

// The first `characters` of reindentJson's result (all of it when shorter), read from only as much of
// the text as they take. Nothing when that much of the text is not valid JSON; the rest may still prove
// not to be JSON.
std::optional<QString> reindentJsonStart(QStringView text, qsizetype characters);

} // namespace orvella
