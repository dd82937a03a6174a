/*
 * Talks to the account service: each call builds a JSON body and posts it to a named endpoint. The
 * reply is decoded on a pool thread, and the future is finished on the application's thread. An
 * answer counts as a success only when both the HTTP status and the envelope say so; otherwise the
 * future fails with the service's code and message. Calls that promise a session or a profile then
 * convert the decoded answer in a continuation that runs as soon as it arrives.
 */
#include "services/account/auth_api.h"

#include "app_info.h"
#include "i18n/i18n.h"
#include "models/json_text.h"
#include "services/http/http_client.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QPromise>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace orvella {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::chrono::seconds callLimit{30};
const QString defaultBaseAddress = QStringLiteral("https://api.orvella.app");

// A value's text: strings as they are, anything else as its JSON text (a number's decimal form).
QString textOf(const Json& value) {
    if (value.is_string())
        return fromJsonString(value.get<std::string>());
    return fromJsonString(value.dump());
}

// The fallback stands in for a missing key, a null, and an object that is not one at all, so
// callers need not check the shape first.
QString textOr(const Json& object, const char* key, const QString& fallback) {
    if (!object.is_object())
        return fallback;
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return fallback;
    return textOf(*found);
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Plain http would expose passwords and session tokens; it is only allowed on this machine.
bool isAcceptableBase(const QUrl& url) {
    // An address with a user name or password in it is refused whatever its scheme.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

Json clientInfo() {
    return Json{{"last_os", "macos"}, {"last_app_version", toJsonString(AppInfo::appVersion())}};
}

// Overwrites keys of the same name already in the body.
void addClientInfo(Json& body) {
    const Json info = clientInfo();
    for (const auto& [key, value] : info.items())
        body[key] = value;
}

// Returns a reference into the answer, so the answer must outlive its use.
const Json& dataOf(const Json& answer) {
    return answer.at("data");
}

// Converts a call's answer once it arrives; a failed call skips the conversion and keeps its
// exception. The inner lambda returns by value, so the reference that dataOf gives is copied
// before the answer goes away.
template <typename T, typename Convert> QFuture<T> mapped(QFuture<Json> answer, Convert convert) {
    return answer.then(QtFuture::Launch::Sync,
                       [convert = std::move(convert)](const Json& json) { return convert(json); });
}

// Reads the envelope of an answer: the object on success, AuthException otherwise.
Json decodeAnswer(const HttpResponse& response) {
    Json json;
    try {
        json = Json::parse(response.body.toStdString());
    } catch (const Json::exception&) {
        // A body that is not JSON, such as a proxy's error page, still keeps its HTTP status: a
        // 502 becomes status 502 with code "server_error".
        throw AuthException(response.statusCode, QStringLiteral("server_error"), QString());
    }
    if (!json.is_object())
        throw AuthException(response.statusCode, QStringLiteral("server_error"), QString());
    const auto status = json.find("status");
    const bool success =
        status != json.end() && status->is_string() && status->get<std::string>() == "success";
    // Both signs are needed: a 200 whose status is not "success" is thrown as an AuthException
    // with status 200 and the code from the body.
    if (response.statusCode >= 200 && response.statusCode <= 299 && success)
        return json;
    // Stays none when the service names no field, so callers can tell that from an empty name.
    std::optional<QString> field;
    if (const auto found = json.find("field"); found != json.end() && !found->is_null())
        field = textOf(*found);
    throw AuthException(response.statusCode, textOr(json, "code", QStringLiteral("server_error")),
                        textOr(json, "message", QString()), field);
}

} // namespace

// The base class is initialized before the members, so its text is built from code and message
// before they are moved from.
AuthException::AuthException(int status, QString code, QString message, std::optional<QString> field)
    : AppError(QStringLiteral("AuthException(") + QString::number(status) + QStringLiteral(", ") + code +
               QStringLiteral(", ") + message + u')'),
      m_status(status), m_code(std::move(code)), m_message(std::move(message)), m_field(std::move(field)) {}

// Never fails on missing keys: a value that is not an object gives a user with every default. Keep
// the keys in step with toJson, which writes what is read here.
AuthUser AuthUser::fromJson(const Json& json) {
    return AuthUser{
        .guid = textOr(json, "guid", QString()),
        .email = textOr(json, "email", QString()),
        .firstName = textOr(json, "first_name", QString()),
        .lastName = textOr(json, "last_name", QString()),
        .profilePictureUrl = textOr(json, "profile_picture_url", QString()),
        .authProvider = textOr(json, "auth_provider", QStringLiteral("EMAIL")),
    };
}

Json AuthUser::toJson() const {
    return Json{
        {"guid", toJsonString(guid)},
        {"email", toJsonString(email)},
        {"first_name", toJsonString(firstName)},
        {"last_name", toJsonString(lastName)},
        {"profile_picture_url", toJsonString(profilePictureUrl)},
        {"auth_provider", toJsonString(authProvider)},
    };
}

QString AuthUser::displayName() const {
    // Trimming drops the joining space when one name is missing: no first name and "Lee" gives
    // "Lee", and two empty names give an empty text.
    const QString name = (firstName + u' ' + lastName).trimmed();
    return name.isEmpty() ? email : name;
}

QString AuthUser::initial() const {
    const QString name = displayName();
    if (name.isEmpty())
        return QStringLiteral("?");
    // A character beyond the Basic Multilingual Plane takes two UTF-16 units; cutting after the
    // first would leave half a character.
    const qsizetype length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length).toUpper();
}

QString AuthApi::baseAddress() {
    // Read on every call, so nothing here remembers an earlier address.
    const QString configured = qEnvironmentVariable("ORVELLA_ACCOUNT_API");
    return configured.isEmpty() ? defaultBaseAddress : configured;
}

bool AuthApi::baseAddressUsable() {
    return isAcceptableBase(QUrl(baseAddress()));
}

QString AuthApi::_uri(const QString& name) {
    return baseAddress() + QStringLiteral("/api/v1/") + name + u'/';
}

// Sends one POST and returns at once; problems reach the caller through the future. With a token
// the call carries it as a Bearer header, without one no such header is sent.
QFuture<Json> AuthApi::post(const QString& name, const Json& body, const std::optional<QString>& token) {
    // QPromise can only be moved, while the reply passes through several lambdas; the shared
    // pointer lets each hold it and keeps it alive until the last one finishes it.
    auto promise = std::make_shared<QPromise<Json>>();
    promise->start();
    QFuture<Json> future = promise->future();

    const QUrl base(baseAddress());
    // Checked before the request is built, so neither the body nor the token leaves for a refused
    // address.
    if (!isAcceptableBase(base)) {
        // User info is stripped so that a password in the address does not reach the log.
        qWarning().noquote() << "Account service address refused (https only, http only on loopback):"
                             << base.toString(QUrl::RemoveUserInfo);
        // Looks to the caller like an unreachable service: status 0 with code "network", in a
        // future that is already finished.
        promise->setException(
            std::make_exception_ptr(AuthException(0, QStringLiteral("network"), QString())));
        promise->finish();
        return future;
    }

    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(_uri(name)).toEncoded();
    request.headers = {
        {"Content-Type", "application/json; charset=utf-8"},
        {"User-Agent", AppInfo::userAgent().toUtf8()},
    };
    if (token)
        request.headers.append({"Authorization", "Bearer " + token->toUtf8()});
    request.body = QByteArray::fromStdString(body.dump());
    request.headTimeout = std::chrono::milliseconds(0);
    request.totalTimeout = callLimit;
    // A POST that is redirected turns into a GET, and a redirect could carry the token elsewhere.
    request.maxRedirects = 0;

    auto answer = [promise](const HttpReply& reply) {
        // A pulled page runs to megabytes: it is read on a worker, and the call still ends on the UI
        // thread, where its continuations expect to run.
        QThreadPool::globalInstance()->start([promise, reply] {
            std::optional<Json> json;
            std::exception_ptr failure;
            // Whatever is thrown on the worker is caught and carried along, since it must reach
            // the future and not escape into the pool. Afterwards either json or failure is set,
            // never both.
            try {
                if (reply.error)
                    throw AuthException(0, QStringLiteral("network"), QString());
                json = decodeAnswer(reply.response);
            } catch (...) {
                failure = std::current_exception();
            }
            // The application object is the context, so the lambda is queued to that object's
            // thread and not run on the worker.
            QMetaObject::invokeMethod(QCoreApplication::instance(),
                                      [promise, json = std::move(json), failure]() mutable {
                                          if (json)
                                              promise->addResult(std::move(*json));
                                          else
                                              promise->setException(failure);
                                          // Comes last in both cases: a result or exception has to
                                          // be stored before the promise is finished.
                                          promise->finish();
                                      });
        });
    };
    HttpClient::send(std::move(request), nullptr, std::move(answer));
    return future;
}

// Only a JSON number counts; the string "60" gives none, just like a missing key.
std::optional<int> AuthApi::syncIntervalOf(const Json& data) {
    if (!data.is_object())
        return std::nullopt;
    const auto found = data.find("sync_interval_seconds");
    if (found == data.end() || !found->is_number())
        return std::nullopt;
    const double seconds = std::trunc(found->get<double>());
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    // Converting a double outside int's range is undefined, so it is clamped first: 90.9 gives 90,
    // 1e12 gives 2147483647. NaN passes through clamp unchanged and is turned into 0 by itself.
    return static_cast<int>(std::isnan(seconds) ? 0 : std::clamp(seconds, lowest, highest));
}

AuthSession AuthApi::_session(const Json& answer) {
    const Json& data = dataOf(answer);
    // The token and user are required, and at() throws without them; the interval may be missing
    // and is then none.
    return AuthSession{
        .token = textOf(data.at("token")),
        .user = AuthUser::fromJson(data.at("user")),
        .syncIntervalSeconds = syncIntervalOf(data),
    };
}

// "pt_BR" gives "pt"; a code without an underscore is returned whole.
QString AuthApi::languageField() {
    const QString code = currentLanguageCode();
    const qsizetype underscore = code.indexOf(u'_');
    return underscore < 0 ? code : code.left(underscore);
}

// Shares its endpoint with registerAccount; the mode in the body tells them apart.
QFuture<AuthSession> AuthApi::login(const QString& email, const QString& password) {
    Json body{{"mode", "login"}, {"email", toJsonString(email)}, {"password", toJsonString(password)}};
    addClientInfo(body);
    return mapped<AuthSession>(post(QStringLiteral("app_login"), body), &AuthApi::_session);
}

// Gives the plain answer and no session; verifyEmail is the call that turns an address and its
// code into one.
QFuture<Json> AuthApi::registerAccount(const QString& email, const QString& password, bool acceptMarketing) {
    Json body{{"mode", "register"},
              {"email", toJsonString(email)},
              {"password", toJsonString(password)},
              {"accept_privacy", true},
              {"accept_terms", true},
              {"accept_marketing", acceptMarketing},
              {"language", toJsonString(languageField())}};
    addClientInfo(body);
    return post(QStringLiteral("app_login"), body);
}

QFuture<AuthSession> AuthApi::verifyEmail(const QString& email, const QString& code) {
    Json body{{"email", toJsonString(email)}, {"code", toJsonString(code)}};
    addClientInfo(body);
    return mapped<AuthSession>(post(QStringLiteral("app_verify_email"), body), &AuthApi::_session);
}

QFuture<Json> AuthApi::resendCode(const QString& email) {
    return post(QStringLiteral("app_resend_email_code"),
                Json{{"email", toJsonString(email)}, {"language", toJsonString(languageField())}});
}

QFuture<Json> AuthApi::requestPasswordReset(const QString& email) {
    return post(QStringLiteral("request_password_reset"),
                Json{{"email", toJsonString(email)}, {"language", toJsonString(languageField())}});
}

QFuture<Json> AuthApi::confirmPasswordReset(const QString& email, const QString& code,
                                            const QString& newPassword) {
    return post(QStringLiteral("confirm_password_reset"), Json{{"email", toJsonString(email)},
                                                               {"code", toJsonString(code)},
                                                               {"new_password", toJsonString(newPassword)}});
}

// Sends the nonce beside the token, as appleLogin does.
QFuture<AuthSession> AuthApi::googleLogin(const QString& idToken, const QString& nonce) {
    Json body{{"id_token", toJsonString(idToken)},
              {"nonce", toJsonString(nonce)},
              {"accept_privacy", true},
              {"accept_terms", true},
              {"accept_marketing", true},
              {"language", toJsonString(languageField())}};
    addClientInfo(body);
    return mapped<AuthSession>(post(QStringLiteral("app_google_login"), body), &AuthApi::_session);
}

QFuture<AuthSession> AuthApi::appleLogin(const QString& identityToken, const QString& nonce,
                                         const std::optional<QString>& firstName,
                                         const std::optional<QString>& lastName) {
    Json body{{"identity_token", toJsonString(identityToken)}, {"nonce", toJsonString(nonce)}};
    // Names are sent only when there is something in them, so a sign-in without names leaves the
    // keys out instead of sending blanks.
    if (firstName && !firstName->isEmpty())
        body["first_name"] = toJsonString(*firstName);
    if (lastName && !lastName->isEmpty())
        body["last_name"] = toJsonString(*lastName);
    body["accept_privacy"] = true;
    body["accept_terms"] = true;
    body["accept_marketing"] = true;
    body["language"] = toJsonString(languageField());
    addClientInfo(body);
    return mapped<AuthSession>(post(QStringLiteral("app_apple_login"), body), &AuthApi::_session);
}

// The answer's own token, if there were one, is not read: the caller's token is copied into the
// lambda, which runs after this call has returned, and put into the new session.
QFuture<AuthSession> AuthApi::refresh(const QString& token) {
    return mapped<AuthSession>(post(QStringLiteral("app_me"), Json::object(), token),
                               [token](const Json& answer) {
                                   const Json& data = dataOf(answer);
                                   return AuthSession{
                                       .token = token,
                                       .user = AuthUser::fromJson(data.at("user")),
                                       .syncIntervalSeconds = syncIntervalOf(data),
                                   };
                               });
}

// Asks the same endpoint as refresh but hands over its data object as it came, with no conversion
// to AuthUser.
QFuture<Json> AuthApi::fetchProfile(const QString& token) {
    return mapped<Json>(post(QStringLiteral("app_me"), Json::object(), token), dataOf);
}

// Sends the caller's fields unchanged, without client info, and gives the data object of the
// answer.
QFuture<Json> AuthApi::updateProfile(const QString& token, const Json& fields) {
    return mapped<Json>(post(QStringLiteral("app_update_profile"), fields, token), dataOf);
}

} // namespace orvella
