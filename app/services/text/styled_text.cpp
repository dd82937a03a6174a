/*
 * Flattens styled runs into one plain string, dropping their colours.
 */
#include "services/text/styled_text.h"

namespace orvella {

QString joinedText(const StyledRuns& runs) {
    qsizetype length = 0;
    for (const StyledRun& run : runs)
        length += run.text.size();
    QString text;
    // With the summed length reserved, the appends below need not reallocate.
    text.reserve(length);
    for (const StyledRun& run : runs)
        text += run.text;
    return text;
}

} // namespace orvella
