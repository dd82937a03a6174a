#pragma once

#include "services/oauth/oauth_service.h"

#include <QPromise>

#include <exception>
#include <memory>
#include <optional>

namespace orvella {

// A started promise of a token, shared between a token flow and the futures handed to its callers.
using TokenPromise = std::shared_ptr<QPromise<OAuthToken>>;

inline TokenPromise startedPromise() {
    auto promise = std::make_shared<QPromise<OAuthToken>>();
    promise->start();
    return promise;
}

// Ends the promise with the token, or with the error when there is one.
inline void settle(const TokenPromise& promise, const std::optional<OAuthToken>& token,
                   std::exception_ptr error) {
    if (error)
        promise->setException(error);
    else
        promise->addResult(*token);
    promise->finish();
}

} // namespace orvella
