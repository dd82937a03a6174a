#pragma once

#include <QString>

namespace orvella {

// Hiding by name inside bodies, one reader per body language. Each scan is linear, keeps the layout and
// every byte it does not hide, and reads invalid input the same way as valid input.

// JSON (an XSSI prefix such as ")]}'" is read past): every literal string and every number under a
// sensitive member name becomes the quoted marker, also inside the arrays and objects held there. Names
// are compared with their escapes decoded.
QString hideJsonValues(const QString& text);

// XML and HTML: the text or CDATA section of a leaf element with a sensitive name, the value of an
// attribute with a sensitive name, and the value and content attributes of an element whose name
// attribute is sensitive (hidden inputs, meta tags).
QString hideMarkupValues(const QString& text);

// name=value pairs in any text, form-encoded bodies among them: the value of a sensitive name (read with
// its percent escapes decoded) runs to the next blank, "&", ";", quote or angle bracket, or is quoted.
QString hideNameValuePairs(const QString& text);

// A query or form name with its escapes decoded ("+" a blank); as written when it does not decode.
QString decodedQueryNameOrRaw(QStringView name);

} // namespace orvella
