#pragma once

#include "models/auth_config.h"
#include "models/saved_request.h"
#include "services/http/request_service.h"

#include <QString>
#include <QStringList>

namespace orvella {

// Eight bullets: how previews show a password, token or key.
const QString& secretMask();

// The request as it is sent under `auth`: a bearer or basic Authorization header, or an API key as a
// header or query parameter. An enabled header (or, for a key in the query, parameter) of the same name
// written by the user wins and the setting adds nothing. none, inherit and the OAuth kinds return the
// request unchanged. `showNames` makes the basic header a readable preview instead of Base64.
SavedRequest applyAuth(const SavedRequest& request, const AuthConfig& auth, const VariableMap& variables,
                       bool showNames = false);

// The header names under which `auth` sends its credentials: Authorization for bearer, basic and the
// OAuth kinds, the key's name for an API key sent as a header; none otherwise.
QStringList credentialHeaderNames(const AuthConfig& auth);

} // namespace orvella
