#pragma once

#include <QChar>
#include <QFont>
#include <QList>
#include <QStringView>
#include <QTextLayout>

#include <optional>

namespace orvella {

// Qt looks for a font for a script that needs OpenType shaping (Indic, Syriac, Thaana, Khmer, N'Ko)
// by loading installed fonts one after another until one has tables for it, and holds the lock of
// every font lookup in the process meanwhile. Where no font has them (Thaana with the fonts Debian
// ships) that is every installed font, half a second during which each thread that draws or measures
// text waits. Text in those scripts therefore gets a font of its own, chosen by the system's font
// configuration; where Qt refuses that font, its search is turned off.

// `base` in the font of `script`: its own where it has one, else `base` itself.
QFont ownScriptFont(const QFont& base, QChar::Script script);

// The advance of `character`, the code point `code`, in the font of its script, when that script has
// one of its own; a mark counts as it does after a letter.
std::optional<qreal> ownScriptAdvance(const QFont& base, char32_t code, const QString& character);

// Ranges of `text` that give each run in such a script its own font. Runs are cut where Qt cuts text
// by script, so that no piece of them reaches Qt's search through the layout's own font.
QList<QTextLayout::FormatRange> ownScriptFontRanges(QStringView text);

} // namespace orvella
