#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace orvella {

// Markup laid out a token a line, indented two blanks for every element open around it: a tag, a
// comment, a CDATA section, a processing instruction, a declaration, or a whole script, style, pre or
// textarea element. Only the white space between them changes; an element whose own text is not white
// space alone is copied whole, as received. Nothing when text stands outside every element, or when the
// laid-out text would outgrow formattedSizeLimit.
std::optional<QString> indentMarkup(QStringView text);
// The same from UTF-8 to UTF-8, each line's indentation kept as a count (counted_blanks.h). The size
// bound is on the UTF-16 text with all its blanks, as indentMarkup's.
std::optional<QByteArray> indentMarkupUtf8(QByteArrayView utf8);
// The same from Latin-1 (a byte a character) to UTF-8: a text read so is laid out from its own bytes.
std::optional<QByteArray> indentMarkupLatin1(QByteArrayView latin1);
// The first `characters` of indentMarkup's result for `start` taken as the whole text (all of it when
// shorter). Of a text that goes on, the elements left open may still turn out to hold text.
std::optional<QString> indentMarkupStart(QStringView start, qsizetype characters);

} // namespace orvella
