#pragma once

#include <QString>

namespace orvella {

// Who this program is to Apple and Google and where their sign-in pages are. Read from the environment
// so that a build or a test can point them elsewhere; no client secret is built into the code.
struct SignInConfig {
    QString appleServiceId;     // ORVELLA_APPLE_SERVICE_ID
    QString appleAuthorizeUrl;  // ORVELLA_APPLE_AUTHORIZE_URL
    QString googleClientId;     // ORVELLA_GOOGLE_CLIENT_ID
    QString googleClientSecret; // ORVELLA_GOOGLE_CLIENT_SECRET
    QString googleAuthorizeUrl; // ORVELLA_GOOGLE_AUTHORIZE_URL
    QString googleTokenUrl;     // ORVELLA_GOOGLE_TOKEN_URL

    static SignInConfig current();
};

enum class SignInMethod { email, google, apple };

// The environment variable a sign-in method still needs before it can be tried, or an empty text.
QString missingSignInSetting(SignInMethod method);

} // namespace orvella
