#pragma once

#include "models/key_value.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

namespace orvella {

// Variable name (exact, case-sensitive) to value.
using VariableMap = QMap<QString, QString>;

// Replaces every {{name}} reference whose name the map holds, in one left-to-right pass; references
// without a value stay exactly as written and inserted values are not resolved again.
QString resolveVariables(const QString& text, const VariableMap& variables);

// The URL that is sent: trimmed, resolved, "http://" added when no scheme is given, parsed and normalised.
// Send its toEncoded() form. Throws FormatError for an empty or unparsable URL.
QUrl buildUri(const QString& url, const VariableMap& variables);

// The URL shown in history, cURL text and snippets: the resolved text as it is while a reference is left
// unresolved, otherwise the normalised text form of buildUri. Throws FormatError like buildUri.
QString displayUrl(const QString& url, const VariableMap& variables);

// Replaces the query of url (and any fragment) by the enabled parameter rows, nothing encoded.
QString buildUrlWithParams(const QString& url, const QList<KeyValue>& params);

// Splits the query of url into enabled rows, nothing trimmed or decoded.
QList<KeyValue> parseUrlParams(const QString& url);

} // namespace orvella
