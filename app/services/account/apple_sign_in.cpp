#include "services/account/apple_sign_in.h"

#include "models/json_text.h"
#include "services/account/auth_api.h"
#include "services/account/browser_return.h"
#include "services/oauth/open_url.h"
#include "services/http/request_service.h"
#include "services/account/sign_in_config.h"

#include <QUrl>

#include <memory>

namespace orvella {

namespace {

using Json = nlohmann::ordered_json;

std::optional<QString> nameText(const Json& name, const char* key) {
    const auto found = name.find(key);
    if (found == name.end() || found->is_null())
        return std::nullopt;
    return found->is_string() ? fromJsonString(found->get<std::string>()) : compactJsonText(*found);
}

// Apple sends the user's name only on the first sign-in, as a JSON text.
void readNames(const QString& userText, AppleSignInResult& result) {
    try {
        const Json user = userText.isEmpty() ? Json::object() : parseJsonText(userText);
        const auto name = user.find("name");
        if (name == user.end() || !name->is_object())
            return;
        result.firstName = nameText(*name, "firstName");
        result.lastName = nameText(*name, "lastName");
    } catch (const std::exception&) {
        result.firstName.reset();
        result.lastName.reset();
    }
}

class AppleSignInFlow : public QObject {
public:
    explicit AppleSignInFlow(std::shared_ptr<QPromise<AppleSignInResult>> promise)
        : m_promise(std::move(promise)),
          m_return({QStringLiteral("id_token"), QStringLiteral("error")},
                   [this](std::optional<LoopbackRequest> visit) { onReturn(visit); }) {}

    void start(std::chrono::milliseconds wait) {
        const SignInConfig config = SignInConfig::current();
        m_nonce = BrowserReturn::randomString();
        const quint16 port = m_return.listen();
        // The port lets the account service find the receiver when it relays Apple's answer.
        m_state = QString::number(port) + u'.' + BrowserReturn::randomString();
        const TextMap query = {
            {QStringLiteral("client_id"), config.appleServiceId},
            {QStringLiteral("redirect_uri"),
             AuthApi::baseAddress() + QStringLiteral("/api/v1/apple_callback/")},
            {QStringLiteral("response_type"), QStringLiteral("code id_token")},
            {QStringLiteral("response_mode"), QStringLiteral("form_post")},
            {QStringLiteral("scope"), QStringLiteral("name email")},
            {QStringLiteral("state"), m_state},
            {QStringLiteral("nonce"), m_nonce},
        };
        QUrl page(config.appleAuthorizeUrl);
        page.setQuery(QString::fromLatin1(encodeFormFields(query)), QUrl::StrictMode);
        m_return.startWaiting(wait);
        openBrowser(page);
    }

private:
    void onReturn(const std::optional<LoopbackRequest>& visit) {
        if (!visit) {
            fail(QStringLiteral("timeout"));
            return;
        }
        const auto& query = visit->query;
        if (query.value(QStringLiteral("state")) != m_state) {
            fail(QStringLiteral("state"));
            return;
        }
        const QString token = query.value(QStringLiteral("id_token"));
        if (token.isEmpty()) {
            fail(query.value(QStringLiteral("error"), QStringLiteral("denied")));
            return;
        }
        AppleSignInResult result{.identityToken = token, .nonce = m_nonce};
        readNames(query.value(QStringLiteral("user")), result);
        m_promise->addResult(result);
        end();
    }

    void fail(const QString& error) {
        m_promise->setException(std::make_exception_ptr(AppleSignInException(error)));
        end();
    }

    void end() {
        m_promise->finish();
        deleteLater();
    }

    std::shared_ptr<QPromise<AppleSignInResult>> m_promise;
    BrowserReturn m_return;
    QString m_nonce;
    QString m_state;
};

} // namespace

QFuture<AppleSignInResult> appleSignIn(std::chrono::milliseconds wait) {
    return launchSignIn<AppleSignInResult, AppleSignInFlow>(wait);
}

} // namespace orvella
