#pragma once

#include "models/errors.h"

#include <QFuture>
#include <QString>

#include <chrono>
#include <optional>

namespace orvella {

struct AppleSignInResult {
    QString identityToken;
    QString nonce;
    // Present only when the returning visit carried them.
    std::optional<QString> firstName;
    std::optional<QString> lastName;
};

// A failed Apple sign-in; error() is "timeout", "denied" or the error Apple sent.
class AppleSignInException : public AppError {
public:
    explicit AppleSignInException(const QString& error)
        : AppError(QStringLiteral("AppleSignInException(%1)").arg(error)), m_error(error) {}
    const QString& error() const { return m_error; }

private:
    QString m_error;
};

// Opens Apple's sign-in page in the browser and waits for the account service to send the browser on
// to a loopback receiver with the identity token. Fails with AppleSignInException, or with AppError when
// the receiver cannot be bound or the browser cannot be opened.
QFuture<AppleSignInResult> appleSignIn(std::chrono::milliseconds wait = std::chrono::seconds(180));

} // namespace orvella
