#pragma once

#include "services/text/styled_text.h"

#include <QTextCharFormat>

namespace orvella {

// The character format that draws a run's own colours; what it leaves unset is inherited.
QTextCharFormat charFormatOf(const RunStyle& style);

} // namespace orvella
