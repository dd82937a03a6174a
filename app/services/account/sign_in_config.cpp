/*
 * Collects the sign-in settings from environment variables and names the one that still blocks a
 * method. The environment is read again at each call of current(), so nothing is cached between
 * two sign-ins.
 */
#include "services/account/sign_in_config.h"

#include "services/account/auth_api.h"

#include <QtGlobal>

namespace orvella {

namespace {

// A variable set to an empty text counts as unset and gives the fallback.
QString valueOr(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

} // namespace

SignInConfig SignInConfig::current() {
    return SignInConfig{
        .appleServiceId = valueOr("ORVELLA_APPLE_SERVICE_ID", QStringLiteral("app.orvella.signin")),
        .appleAuthorizeUrl = valueOr("ORVELLA_APPLE_AUTHORIZE_URL",
                                     QStringLiteral("https://appleid.apple.com/auth/authorize")),
        .googleClientId = qEnvironmentVariable("ORVELLA_GOOGLE_CLIENT_ID"),
        .googleClientSecret = qEnvironmentVariable("ORVELLA_GOOGLE_CLIENT_SECRET"),
        .googleAuthorizeUrl = valueOr("ORVELLA_GOOGLE_AUTHORIZE_URL",
                                      QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")),
        .googleTokenUrl =
            valueOr("ORVELLA_GOOGLE_TOKEN_URL", QStringLiteral("https://oauth2.googleapis.com/token")),
    };
}

// Reports one name at a time, the account service first. Apple needs no check of its own because
// its settings have fallbacks, while the Google client ID has none.
QString missingSignInSetting(SignInMethod method) {
    // Every method ends at the account service, Apple's answer is even relayed through it.
    if (!AuthApi::baseAddressUsable())
        return QStringLiteral("ORVELLA_ACCOUNT_API");
    if (method == SignInMethod::google && SignInConfig::current().googleClientId.isEmpty())
        return QStringLiteral("ORVELLA_GOOGLE_CLIENT_ID");
    return {};
}

} // namespace orvella
