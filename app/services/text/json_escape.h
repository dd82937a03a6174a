#pragma once

namespace orvella {

// The two-character escape JSON text writes for c (quote, backslash, \b \f \n \r \t), or nullptr when
// c has none; other control characters take a \u escape.
constexpr const char* jsonShortEscape(char16_t c) {
    switch (c) {
    case u'"':
        return "\\\"";
    case u'\\':
        return "\\\\";
    case u'\b':
        return "\\b";
    case u'\f':
        return "\\f";
    case u'\n':
        return "\\n";
    case u'\r':
        return "\\r";
    case u'\t':
        return "\\t";
    default:
        return nullptr;
    }
}

} // namespace orvella
