#include "services/account/google_sign_in.h"

#include "models/json_text.h"
#include "models/utf8_text.h"
#include "services/account/browser_return.h"
#include "services/http/http_client.h"
#include "services/oauth/open_url.h"
#include "services/http/request_service.h"
#include "services/account/sign_in_config.h"

#include <QCryptographicHash>
#include <QUrl>

#include <memory>

namespace orvella {

namespace {

constexpr std::chrono::seconds exchangeLimit{30};

// The identity token of the exchange's answer; a body that is not UTF-8 JSON is a FormatError.
QString identityTokenOf(const HttpResponse& response) {
    const std::optional<QString> text = decodeUtf8Strict(response.body);
    if (!text)
        throw FormatError(QStringLiteral("The token answer is not UTF-8 text"));
    const nlohmann::ordered_json answer = parseJsonText(*text);
    if (response.statusCode == 200 && answer.is_object()) {
        const auto token = answer.find("id_token");
        if (token != answer.end() && token->is_string())
            return fromJsonString(token->get<std::string>());
    }
    throw GoogleSignInException(QStringLiteral("token"));
}

class GoogleSignInFlow : public QObject {
public:
    explicit GoogleSignInFlow(std::shared_ptr<QPromise<GoogleSignInResult>> promise)
        : m_promise(std::move(promise)),
          m_return({QStringLiteral("code"), QStringLiteral("error")},
                   [this](std::optional<LoopbackRequest> visit) { onReturn(visit); }) {}

    void start(std::chrono::milliseconds wait) {
        m_config = SignInConfig::current();
        if (m_config.googleClientId.isEmpty())
            throw AppError(QStringLiteral("Google sign-in is not configured (ORVELLA_GOOGLE_CLIENT_ID)"));
        m_verifier = BrowserReturn::randomString(48);
        const QString challenge = QString::fromLatin1(
            QCryptographicHash::hash(m_verifier.toUtf8(), QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        m_state = BrowserReturn::randomString();
        m_nonce = BrowserReturn::randomString();
        m_redirect = QStringLiteral("http://127.0.0.1:%1").arg(m_return.listen());
        const TextMap query = {
            {QStringLiteral("client_id"), m_config.googleClientId},
            {QStringLiteral("redirect_uri"), m_redirect},
            {QStringLiteral("response_type"), QStringLiteral("code")},
            {QStringLiteral("scope"), QStringLiteral("openid email profile")},
            {QStringLiteral("code_challenge"), challenge},
            {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
            {QStringLiteral("state"), m_state},
            {QStringLiteral("nonce"), m_nonce},
            {QStringLiteral("prompt"), QStringLiteral("select_account")},
        };
        QUrl page(m_config.googleAuthorizeUrl);
        page.setQuery(QString::fromLatin1(encodeFormFields(query)), QUrl::StrictMode);
        m_return.startWaiting(wait);
        openBrowser(page);
    }

private:
    void onReturn(const std::optional<LoopbackRequest>& visit) {
        if (!visit) {
            fail(std::make_exception_ptr(GoogleSignInException(QStringLiteral("timeout"))));
            return;
        }
        const auto& query = visit->query;
        if (query.value(QStringLiteral("state")) != m_state) {
            fail(std::make_exception_ptr(GoogleSignInException(QStringLiteral("state"))));
            return;
        }
        if (!query.contains(QStringLiteral("code"))) {
            fail(std::make_exception_ptr(
                GoogleSignInException(query.value(QStringLiteral("error"), QStringLiteral("denied")))));
            return;
        }
        exchange(query.value(QStringLiteral("code")));
    }

    void exchange(const QString& code) {
        const TextMap form = {
            {QStringLiteral("client_id"), m_config.googleClientId},
            {QStringLiteral("client_secret"), m_config.googleClientSecret},
            {QStringLiteral("code"), code},
            {QStringLiteral("code_verifier"), m_verifier},
            {QStringLiteral("redirect_uri"), m_redirect},
            {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        };
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(m_config.googleTokenUrl).toEncoded();
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                           {"Accept", "application/json"}};
        request.body = encodeFormFields(form);
        request.headTimeout = std::chrono::milliseconds(0);
        request.totalTimeout = exchangeLimit;
        HttpClient::send(std::move(request), this, [this](HttpReply reply) {
            try {
                if (reply.error)
                    throw AppError(reply.error->message());
                m_promise->addResult(GoogleSignInResult{identityTokenOf(reply.response), m_nonce});
                end();
            } catch (...) {
                fail(std::current_exception());
            }
        });
    }

    void fail(std::exception_ptr error) {
        m_promise->setException(error);
        end();
    }

    void end() {
        m_promise->finish();
        deleteLater();
    }

    std::shared_ptr<QPromise<GoogleSignInResult>> m_promise;
    BrowserReturn m_return;
    SignInConfig m_config;
    QString m_verifier;
    QString m_state;
    QString m_nonce;
    QString m_redirect;
};

} // namespace

QFuture<GoogleSignInResult> googleSignIn(std::chrono::milliseconds wait) {
    return launchSignIn<GoogleSignInResult, GoogleSignInFlow>(wait);
}

} // namespace orvella
