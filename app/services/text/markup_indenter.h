#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace orvella {

// Markup laid out a token a line: a tag, a run of text, a comment, or a whole script or style element,
// indented two blanks for every element open around it. A "<" that starts no token stands on a line as
// it is. Nothing when the laid-out text would outgrow formattedSizeLimit.
std::optional<QString> indentMarkup(QStringView text);
// The same from UTF-8 to UTF-8, each line's indentation kept as a count (counted_blanks.h). The size
// bound is on the UTF-16 text with all its blanks, as indentMarkup's.
std::optional<QByteArray> indentMarkupUtf8(QByteArrayView utf8);
// The same from Latin-1 (a byte a character) to UTF-8: a text read so is laid out from its own bytes.
std::optional<QByteArray> indentMarkupLatin1(QByteArrayView latin1);
// The first `characters` of indentMarkup's result (all of it when shorter) for a text that begins with
// `start`, as far as the start alone tells: a token it may cut short ends it. Nothing when it tells none.
std::optional<QString> indentMarkupStart(QStringView start, qsizetype characters);

} // namespace orvella
