#pragma once

#include <QtGlobal>

namespace orvella {

// The most characters a formatted body may have. Indentation grows with nesting depth times lines, so
// hostile nesting could ask for gigabytes; this is generous for any readable document and keeps the
// work linear in the input. Beyond it a body is shown as received.
constexpr qsizetype formattedSizeLimit(qsizetype inputSize) {
    return qsizetype(64) * 1024 * 1024 + 8 * inputSize;
}

} // namespace orvella
