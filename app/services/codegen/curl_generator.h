#pragma once

#include "models/saved_request.h"
#include "services/http/request_service.h"

#include <QString>

namespace orvella {

// How a URL reference without a value appears: encoded as Send sends it, so that the command sends the
// same request, or as written, for a command shown with its variable names.
enum class UnresolvedUrl { asSent, asWritten };

// The request as a POSIX shell cURL command, one option per continuation line; every value the user
// typed is single-quoted. References without a value stay as written, except in the URL as `unresolved`
// says. Never fails.
QString buildCurl(const SavedRequest& request, const VariableMap& variables,
                  UnresolvedUrl unresolved = UnresolvedUrl::asSent);

// The text in single quotes, each single quote inside written as '\''.
QString shellQuote(const QString& text);

} // namespace orvella
