/*
 * Describes Apple's sign-in page to the shared browser sign-in and turns the visit that comes back
 * into a result. The token and nonce come from the answer itself, the user's names from an extra
 * query value. Names are a bonus: when they are missing or unreadable, the sign-in still succeeds
 * without them.
 */
#include "services/account/apple_sign_in.h"

#include "models/json_text.h"
#include "services/account/auth_api.h"
#include "services/account/browser_sign_in.h"
#include "services/account/sign_in_config.h"

namespace orvella {

namespace {

using Json = nlohmann::ordered_json;

// None for a missing or null key; a value that is not a string is kept as its JSON text, so 7
// gives "7".
std::optional<QString> nameText(const Json& name, const char* key) {
    const auto found = name.find(key);
    if (found == name.end() || found->is_null())
        return std::nullopt;
    return found->is_string() ? fromJsonString(found->get<std::string>()) : compactJsonText(*found);
}

// Apple sends the user's name only on the first sign-in, as a JSON text.
void readNames(const QString& userText, AppleSignInResult& result) {
    try {
        // An empty text stands for an object without a name and ends at the check below, with no
        // parse error.
        const Json user = userText.isEmpty() ? Json::object() : parseJsonText(userText);
        const auto name = user.find("name");
        if (name == user.end() || !name->is_object())
            return;
        result.firstName = nameText(*name, "firstName");
        result.lastName = nameText(*name, "lastName");
    } catch (const std::exception&) {
        // The first name may already be set when reading the last one throws; clearing both avoids
        // half a name.
        result.firstName.reset();
        result.lastName.reset();
    }
}

SignInProvider appleProvider() {
    const SignInConfig config = SignInConfig::current();
    SignInProvider provider;
    provider.pageUrl = config.appleAuthorizeUrl;
    // The service id is captured by value because the config is gone when this function returns,
    // while the lambda lives on in the provider.
    provider.pageQuery = [serviceId = config.appleServiceId](const SignInStart& start) {
        return TextMap{
            {QStringLiteral("client_id"), serviceId},
            {QStringLiteral("redirect_uri"),
             AuthApi::baseAddress() + QStringLiteral("/api/v1/apple_callback/")},
            {QStringLiteral("response_type"), QStringLiteral("code id_token")},
            {QStringLiteral("response_mode"), QStringLiteral("form_post")},
            {QStringLiteral("scope"), QStringLiteral("name email")},
            {QStringLiteral("state"), start.state},
            {QStringLiteral("nonce"), start.nonce},
        };
    };
    // The account service relays Apple's answer to the receiver named in the state.
    provider.stateNamesPort = true;
    provider.answerKey = QStringLiteral("id_token");
    provider.failure = [](const QString& word) {
        return std::make_exception_ptr(AppleSignInException(word));
    };
    return provider;
}

} // namespace

QFuture<AppleSignInResult> appleSignIn(std::chrono::milliseconds wait) {
    // A failed sign-in skips this continuation and its exception passes on to the caller's future.
    return browserSignIn(appleProvider(), wait).then(QtFuture::Launch::Sync, [](const BrowserAnswer& answer) {
        AppleSignInResult result{.identityToken = answer.answer, .nonce = answer.start.nonce};
        readNames(answer.visit.query.value(QStringLiteral("user")), result);
        return result;
    });
}

} // namespace orvella
