#pragma once

#include <QString>
#include <QStringView>

namespace orvella {

// Form-style query component encoding: the RFC 3986 unreserved characters stay, a blank becomes "+",
// every other UTF-8 byte becomes a percent escape with upper-case hexadecimal digits.
QString encodeQueryComponent(QStringView text);

// The text with every "%" that does not begin an escape of two hexadecimal digits written as "%25";
// valid escapes stay as written.
QString escapeStrayPercents(QStringView text);

// The reverse: "+" is a blank and percent escapes are UTF-8 bytes. Throws FormatError on a "%" not
// followed by two hexadecimal digits and on escapes that do not form valid UTF-8.
QString decodeQueryComponent(QStringView text);

} // namespace orvella
