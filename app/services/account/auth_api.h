#pragma once

#include "models/errors.h"

#include <QFuture>
#include <QMap>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace orvella {

// The signed-in user as the account service describes it.
struct AuthUser {
    QString guid;
    QString email;
    QString firstName;
    QString lastName;
    QString profilePictureUrl;
    QString authProvider = QStringLiteral("EMAIL");

    // Missing or null keys take the defaults; numbers become their decimal text; other keys are ignored.
    static AuthUser fromJson(const nlohmann::ordered_json& json);
    // The six keys in their fixed order; what the settings keep as the stored user.
    nlohmann::ordered_json toJson() const;

    // "first last" trimmed, or the email when that is empty.
    QString displayName() const;
    // The first code point of displayName in upper case; "?" when there is none.
    QString initial() const;

    bool operator==(const AuthUser&) const = default;
};

struct AuthSession {
    QString token;
    AuthUser user;
    std::optional<int> syncIntervalSeconds;

    bool operator==(const AuthSession&) const = default;
};

// A failed account service call. Status 0 with code "network": the service could not be reached.
class AuthException : public AppError {
public:
    AuthException(int status, QString code, QString message, std::optional<QString> field = std::nullopt);

    int status() const { return m_status; }
    const QString& code() const { return m_code; }
    const QString& errorMessage() const { return m_message; }
    const std::optional<QString>& field() const { return m_field; }

private:
    int m_status;
    QString m_code;
    QString m_message;
    std::optional<QString> m_field;
};

// The client of the account service's web API. Keeps no state: every call is one POST of a JSON object
// whose future gives the decoded answer or fails with AuthException.
class AuthApi {
public:
    using Json = nlohmann::ordered_json;

    // The service's scheme and host, from ORVELLA_ACCOUNT_API when set. Only https is accepted, and
    // plain http for a loopback host; anything else fails every call as unreachable.
    static QString baseAddress();
    // Whether baseAddress is one that calls are made to.
    static bool baseAddressUsable();
    // base + "/api/v1/" + name + "/".
    static QString _uri(const QString& name);

    // The whole answer object of a successful call.
    static QFuture<Json> post(const QString& name, const Json& body,
                              const std::optional<QString>& token = std::nullopt);

    static QFuture<AuthSession> login(const QString& email, const QString& password);
    static QFuture<Json> registerAccount(const QString& email, const QString& password, bool acceptMarketing);
    static QFuture<AuthSession> verifyEmail(const QString& email, const QString& code);
    static QFuture<Json> resendCode(const QString& email);
    static QFuture<Json> requestPasswordReset(const QString& email);
    static QFuture<Json> confirmPasswordReset(const QString& email, const QString& code,
                                              const QString& newPassword);
    static QFuture<AuthSession> googleLogin(const QString& idToken, const QString& nonce);
    static QFuture<AuthSession> appleLogin(const QString& identityToken, const QString& nonce,
                                           const std::optional<QString>& firstName = std::nullopt,
                                           const std::optional<QString>& lastName = std::nullopt);
    // The session again with a fresh user record and sync interval; the token stays.
    static QFuture<AuthSession> refresh(const QString& token);
    static QFuture<Json> fetchProfile(const QString& token);
    static QFuture<Json> updateProfile(const QString& token, const Json& fields);

    // The answer's data.token, data.user and data.sync_interval_seconds.
    static AuthSession _session(const Json& answer);
    // data.sync_interval_seconds as an integer (fractions truncated); none when missing or null.
    static std::optional<int> syncIntervalOf(const Json& data);
    // The current UI language before its first "_".
    static QString languageField();
};

} // namespace orvella
