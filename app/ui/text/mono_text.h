#pragma once

#include <QFont>

namespace orvella {

// The shared monospace text style of code and bodies.
struct MonoTextStyle {
    QFont font;              // Consolas, then Menlo, Courier New, monospace
    qreal fontSize = 12.5;   // logical pixels (the font takes whole pixels)
    qreal lineHeight = 17.5; // 1.4 times the font size
};

const MonoTextStyle& monoTextStyle();

// The advance of "M" in the monospace style, taken as the width of every character.
qreal measureCharWidth();

// Width of a line-number gutter: the digits of the line count and two more characters.
qreal lineNumberGutterWidth(int lineCount, qreal charWidth);

} // namespace orvella
