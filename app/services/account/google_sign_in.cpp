/*
 * Signs in with Google in two steps: the browser brings back a code, and a POST request trades it
 * for an identity token. A random verifier ties the steps together, as the page gets only its hash
 * and the exchange sends the verifier itself. One shared promise travels through the callbacks,
 * and the path that ends the sign-in finishes it. The nonce sent with the page is returned beside
 * the token, so that the caller can compare it with the one inside.
 */
#include "services/account/google_sign_in.h"

#include "models/json_text.h"
#include "models/utf8_text.h"
#include "services/account/browser_sign_in.h"
#include "services/account/sign_in_config.h"
#include "services/http/http_client.h"
#include "services/http/request_service.h"
#include "services/http/when_finished.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QPromise>
#include <QUrl>

#include <memory>

namespace orvella {

namespace {

// Covers the exchange alone and starts after the browser's answer, so with the default wait of 180
// seconds a sign-in can take about 210.
constexpr std::chrono::seconds exchangeLimit{30};

// The identity token of the exchange's answer; a body that is not UTF-8 JSON is a FormatError.
QString identityTokenOf(const HttpResponse& response) {
    const std::optional<QString> text = decodeUtf8Strict(response.body);
    if (!text)
        throw FormatError(QStringLiteral("The token answer is not UTF-8 text"));
    // Parsing comes before the status check: an HTML error page fails as bad JSON, while a JSON
    // error answer with status 400 reaches the "token" failure below.
    const nlohmann::ordered_json answer = parseJsonText(*text);
    if (response.statusCode == 200 && answer.is_object()) {
        const auto token = answer.find("id_token");
        // The type check matters because get<std::string>() throws a JSON library error for a
        // token that is, say, null.
        if (token != answer.end() && token->is_string())
            return fromJsonString(token->get<std::string>());
    }
    throw GoogleSignInException(QStringLiteral("token"));
}

QString loopbackRedirect(quint16 port) {
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

SignInProvider googleProvider(const SignInConfig& config, const QString& verifier) {
    // The S256 challenge of PKCE: the 32 bytes of the hash become 43 base64url characters. The
    // method name sent with the page must match this computation.
    const QString challenge =
        QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    SignInProvider provider;
    provider.pageUrl = config.googleAuthorizeUrl;
    // A function and not a finished map, because port, state and nonce exist only once the
    // receiver is bound. It holds copies and so does not depend on the lifetime of config.
    provider.pageQuery = [clientId = config.googleClientId, challenge](const SignInStart& start) {
        return TextMap{
            {QStringLiteral("client_id"), clientId},
            {QStringLiteral("redirect_uri"), loopbackRedirect(start.port)},
            {QStringLiteral("response_type"), QStringLiteral("code")},
            {QStringLiteral("scope"), QStringLiteral("openid email profile")},
            {QStringLiteral("code_challenge"), challenge},
            {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
            {QStringLiteral("state"), start.state},
            {QStringLiteral("nonce"), start.nonce},
            {QStringLiteral("prompt"), QStringLiteral("select_account")},
        };
    };
    provider.answerKey = QStringLiteral("code");
    provider.failure = [](const QString& word) {
        return std::make_exception_ptr(GoogleSignInException(word));
    };
    return provider;
}

// The code exchanged for an identity token, with the redirect the page was opened with.
void exchange(const SignInConfig& config, const QString& verifier, const BrowserAnswer& answer,
              const std::shared_ptr<QPromise<GoogleSignInResult>>& promise) {
    const TextMap form = {
        {QStringLiteral("client_id"), config.googleClientId},
        {QStringLiteral("client_secret"), config.googleClientSecret},
        {QStringLiteral("code"), answer.answer},
        {QStringLiteral("code_verifier"), verifier},
        {QStringLiteral("redirect_uri"), loopbackRedirect(answer.start.port)},
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
    };
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(config.googleTokenUrl).toEncoded();
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    request.body = encodeFormFields(form);
    request.headTimeout = std::chrono::milliseconds(0);
    request.totalTimeout = exchangeLimit;
    // The reply can come after this function has returned, so the callback owns a share of the
    // promise and a copy of the nonce and keeps no reference to the parameters.
    HttpClient::send(std::move(request), nullptr, [promise, nonce = answer.start.nonce](HttpReply reply) {
        // Whatever is thrown while the reply is read ends up in the promise; finish() then follows
        // for success and failure alike.
        try {
            if (reply.error)
                throw AppError(reply.error->message());
            promise->addResult(GoogleSignInResult{identityTokenOf(reply.response), nonce});
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
}

} // namespace

QFuture<GoogleSignInResult> googleSignIn(std::chrono::milliseconds wait) {
    auto promise = std::make_shared<QPromise<GoogleSignInResult>>();
    promise->start();
    const SignInConfig config = SignInConfig::current();
    // Without a client ID the caller gets an already failed future, and no port is bound and no
    // browser opened.
    if (config.googleClientId.isEmpty()) {
        promise->setException(std::make_exception_ptr(
            AppError(QStringLiteral("Google sign-in is not configured (ORVELLA_GOOGLE_CLIENT_ID)"))));
        promise->finish();
        return promise->future();
    }
    // 48 random bytes give 64 characters, within the 43 to 128 that PKCE allows for a verifier.
    const QString verifier = randomSignInString(48);
    whenFinished(browserSignIn(googleProvider(config, verifier), wait), QCoreApplication::instance(),
                 [promise, config, verifier](std::optional<BrowserAnswer> answer, std::exception_ptr error) {
                     // The error has to be checked first, as *answer below relies on a value being
                     // present.
                     if (error) {
                         promise->setException(error);
                         promise->finish();
                         return;
                     }
                     exchange(config, verifier, *answer, promise);
                 });
    return promise->future();
}

} // namespace orvella
