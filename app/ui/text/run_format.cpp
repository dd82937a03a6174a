/*
 * Translates a run's optional colours into a Qt character format.
 */
#include "ui/text/run_format.h"

namespace orvella {

QTextCharFormat charFormatOf(const RunStyle& style) {
    QTextCharFormat format;
    // Setting a default brush for an absent colour would override the inherited one.
    if (style.foreground)
        format.setForeground(*style.foreground);
    if (style.background)
        format.setBackground(*style.background);
    return format;
}

} // namespace orvella
