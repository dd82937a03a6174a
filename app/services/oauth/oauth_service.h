#pragma once

#include "models/auth_config.h"
#include "models/errors.h"
#include "models/history_entry.h"
#include "services/http/request_service.h"

#include <QDateTime>
#include <QFuture>
#include <QString>

#include <chrono>
#include <optional>

namespace orvella {

// An access token of an OAuth 2.0 flow.
struct OAuthToken {
    QString accessToken;
    QString tokenType = QStringLiteral("Bearer");
    std::optional<QDateTime> expiresAt;
    std::optional<QString> refreshToken;

    // No expiry, or more than 30 seconds left.
    bool isValid() const;
    OAuthToken withRefresh(const QString& token) const;

    bool operator==(const OAuthToken&) const = default;
};

// A failed token flow; the message is a fixed English text.
class OAuthException : public AppError {
public:
    using AppError::AppError;
};

// OAuth 2.0 client credentials (or a custom token request), authorization code with PKCE through the
// browser and a loopback receiver, and refresh. Keeps no state; the flows expect resolved settings.
// Every future fails with OAuthException, except that a browser that cannot be opened fails with AppError.
class OAuthService {
public:
    // What every loopback receiver answers to the browser.
    static const QByteArray loopbackSuccessPage;

    static AuthConfig resolveAuthVariables(const AuthConfig& auth, const VariableMap& variables);
    // Compact JSON of the 12 settings a token depends on; holds the client secret, keep it in memory.
    static QString cacheKey(const AuthConfig& auth);
    // SHA-256 of the UTF-8 text as 64 lower-case hexadecimal digits.
    static QString keyHash(const QString& text);

    static QFuture<OAuthToken> fetch(const AuthConfig& auth);
    // Opens the browser and waits up to `wait` for the redirect with the code.
    static QFuture<OAuthToken> authorize(const AuthConfig& auth,
                                         std::chrono::milliseconds wait = std::chrono::seconds(180));
    // An answer without a refresh token keeps the given one.
    static QFuture<OAuthToken> refresh(const AuthConfig& auth, const QString& refreshToken);

    // "Name: value" lines; "key=value" lines. Trimmed; a later equal key replaces the value in place.
    static TextMap parseHeaders(const QString& text);
    static TextMap parseExtra(const QString& text);
};

} // namespace orvella
