/*
 * Builds the shared fixed-pitch text style once, on first use, and derives from its font the
 * character width that callers can pass on to size the line-number gutter.
 */
#include "ui/text/mono_text.h"

#include <QFontMetricsF>
#include <QStringList>

#include <cmath>

namespace orvella {

const MonoTextStyle& monoTextStyle() {
    static const MonoTextStyle style = [] {
        MonoTextStyle s;
        const QStringList families = {QStringLiteral("Consolas"), QStringLiteral("Menlo"),
                                      QStringLiteral("Courier New"), QStringLiteral("monospace")};
        s.font.setFamilies(families);
        s.font.setStyleHint(QFont::Monospace);
        s.font.setFixedPitch(true);
        // setPixelSize takes an int, so a fractional fontSize is rounded to the nearest pixel.
        s.font.setPixelSize(static_cast<int>(std::lround(s.fontSize)));
        return s;
    }();
    return style;
}

qreal measureCharWidth() {
    return QFontMetricsF(monoTextStyle().font).horizontalAdvance(QLatin1Char('M'));
}

qreal lineNumberGutterWidth(int lineCount, qreal charWidth) {
    // Starting at 1 gives 0 lines one digit; 1234 lines divide down three times, so 4 digits and 6
    // character widths.
    int digits = 1;
    for (int n = lineCount; n >= 10; n /= 10)
        ++digits;
    return (digits + 2) * charWidth;
}

} // namespace orvella
