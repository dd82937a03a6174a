#pragma once

#include "models/errors.h"

#include <QFuture>
#include <QString>

#include <chrono>

namespace orvella {

struct GoogleSignInResult {
    QString identityToken;
    QString nonce;
};

// A failed Google sign-in; error() is "timeout", "denied", "token" or the error Google sent.
class GoogleSignInException : public AppError {
public:
    explicit GoogleSignInException(const QString& error)
        : AppError(QStringLiteral("GoogleSignInException(%1)").arg(error)), m_error(error) {}
    const QString& error() const { return m_error; }

private:
    QString m_error;
};

// The authorization-code flow with PKCE through the browser and a loopback receiver, then the code
// exchanged for an identity token. Fails with GoogleSignInException; a receiver that cannot be bound,
// a browser that cannot be opened or a token exchange that cannot be done fail with other errors.
QFuture<GoogleSignInResult> googleSignIn(std::chrono::milliseconds wait = std::chrono::seconds(180));

} // namespace orvella
