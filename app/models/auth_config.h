#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace orvella {

// Authentication kinds; stored by these exact names.
enum class AuthType { inherit, none, bearer, basic, apiKey, oauth2, oauth2Code };

QString authTypeName(AuthType type);
// The kind whose name equals the text exactly (case-sensitive), or none.
std::optional<AuthType> authTypeFromName(const QString& name);

// The fields AuthConfig::copyWith replaces; an unset member keeps the current value.
struct AuthConfigChanges {
    std::optional<AuthType> type;
    std::optional<QString> token;
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> keyName;
    std::optional<QString> keyValue;
    std::optional<bool> keyInQuery;
    std::optional<QString> tokenUrl;
    std::optional<QString> clientId;
    std::optional<QString> clientSecret;
    std::optional<QString> scope;
    std::optional<bool> clientInBody;
    std::optional<QString> extra;
    std::optional<QString> saveVariable;
    std::optional<QString> tokenPrefix;
    std::optional<QString> tokenHeaders;
    std::optional<bool> customBody;
    std::optional<QString> tokenBody;
    std::optional<QString> authUrl;
    std::optional<QString> redirectUri;
    std::optional<bool> rememberLogin;
};

// An immutable authentication setting with one field for every option of every kind.
// Only the fields of the current kind survive toJson/toStorage.
class AuthConfig {
public:
    explicit AuthConfig(AuthType type) : m_type(type) {}

    AuthType type() const { return m_type; }
    const QString& token() const { return m_token; }
    const QString& username() const { return m_username; }
    const QString& password() const { return m_password; }
    const QString& keyName() const { return m_keyName; }
    const QString& keyValue() const { return m_keyValue; }
    bool keyInQuery() const { return m_keyInQuery; }
    const QString& tokenUrl() const { return m_tokenUrl; }
    const QString& clientId() const { return m_clientId; }
    const QString& clientSecret() const { return m_clientSecret; }
    const QString& scope() const { return m_scope; }
    bool clientInBody() const { return m_clientInBody; }
    const QString& extra() const { return m_extra; }
    const QString& saveVariable() const { return m_saveVariable; }
    // Text put before the token in the Authorization header; empty means the token alone.
    const QString& tokenPrefix() const { return m_tokenPrefix; }
    const QString& tokenHeaders() const { return m_tokenHeaders; }
    bool customBody() const { return m_customBody; }
    const QString& tokenBody() const { return m_tokenBody; }
    const QString& authUrl() const { return m_authUrl; }
    const QString& redirectUri() const { return m_redirectUri; }
    bool rememberLogin() const { return m_rememberLogin; }

    AuthConfig copyWith(const AuthConfigChanges& changes) const;

    nlohmann::ordered_json toJson() const;
    // Not a map or no known "type": the fallback. Otherwise a fresh setting read from the map alone.
    static AuthConfig fromJson(const nlohmann::ordered_json& json, const AuthConfig& fallback);
    // Compact JSON text of toJson: the auth_json column.
    QString toStorage() const;
    // Null, empty or undecodable text gives the fallback; never throws.
    static AuthConfig fromStorage(const QString& text, const AuthConfig& fallback);
    static AuthConfig fromStorage(const QString& text);

    bool operator==(const AuthConfig&) const = default;

private:
    AuthType m_type;
    QString m_token;
    QString m_username;
    QString m_password;
    QString m_keyName;
    QString m_keyValue;
    bool m_keyInQuery = false;
    QString m_tokenUrl;
    QString m_clientId;
    QString m_clientSecret;
    QString m_scope;
    bool m_clientInBody = true;
    QString m_extra;
    QString m_saveVariable;
    QString m_tokenPrefix = QStringLiteral("Bearer");
    QString m_tokenHeaders;
    bool m_customBody = false;
    QString m_tokenBody;
    QString m_authUrl;
    QString m_redirectUri;
    bool m_rememberLogin = false;
};

// Type inherit, every other field at its default: requests, folders and history entries.
const AuthConfig& defaultInheritAuth();
// Type none, every other field at its default: collections.
const AuthConfig& defaultNoneAuth();

} // namespace orvella
