#pragma once

#include "models/saved_request.h"
#include "services/http/request_service.h"

#include <QString>

namespace orvella {

// The request as a POSIX shell cURL command, one option per continuation line; every value the user
// typed is single-quoted. References without a value stay as written. Never fails.
QString buildCurl(const SavedRequest& request, const VariableMap& variables);

// The text in single quotes, each single quote inside written as '\''.
QString shellQuote(const QString& text);

} // namespace orvella
