/*
 * Turns authentication settings into JSON or compact JSON text and back, and makes changed copies
 * of them. Writing runs from toStorage through toJson, which emits the type name and the members
 * that kind uses; reading runs from fromStorage through fromJson, which takes the members it finds
 * and fills in the rest. Both directions share one table of type names. Text or a type that cannot
 * be used gives the caller's fallback as a whole, while one unusable member affects its own field
 * alone.
 */
#include "models/auth_config.h"

#include "models/json_text.h"

#include <array>
#include <utility>

namespace orvella {

namespace {

// Change the 7 together with the rows: too many rows do not compile, but too few do and leave an
// entry with a null name.
constexpr std::array<std::pair<AuthType, const char*>, 7> kTypeNames{{
    {AuthType::inherit, "inherit"},
    {AuthType::none, "none"},
    {AuthType::bearer, "bearer"},
    {AuthType::basic, "basic"},
    {AuthType::apiKey, "apiKey"},
    {AuthType::oauth2, "oauth2"},
    {AuthType::oauth2Code, "oauth2Code"},
}};

// Tests whether the optional is set, not its content, so false or an empty string is a real
// change.
template <typename T> void apply(T& field, const std::optional<T>& change) {
    if (change)
        field = *change;
}

// A missing member and one of another type, such as a number or null, both read as an empty
// string.
QString textMember(const nlohmann::ordered_json& json, const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? fromJsonString(it->get<std::string>()) : QString();
}

bool isExactly(const nlohmann::ordered_json& json, const char* key, const char* text) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() && it->get<std::string>() == text;
}

bool isTrue(const nlohmann::ordered_json& json, const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

QString authTypeName(AuthType type) {
    for (const auto& [kind, name] : kTypeNames)
        if (kind == type)
            return QLatin1String(name);
    return {};
}

std::optional<AuthType> authTypeFromName(const QString& name) {
    for (const auto& [kind, text] : kTypeNames)
        if (name == QLatin1String(text))
            return kind;
    return std::nullopt;
}

// Works field by field, so a new field needs its own line here or changes to it are silently
// dropped. Changing only the type keeps the fields of the former kind in memory, and switching
// back brings them into toJson again.
AuthConfig AuthConfig::copyWith(const AuthConfigChanges& c) const {
    AuthConfig copy = *this;
    apply(copy.m_type, c.type);
    apply(copy.m_token, c.token);
    apply(copy.m_username, c.username);
    apply(copy.m_password, c.password);
    apply(copy.m_keyName, c.keyName);
    apply(copy.m_keyValue, c.keyValue);
    apply(copy.m_keyInQuery, c.keyInQuery);
    apply(copy.m_tokenUrl, c.tokenUrl);
    apply(copy.m_clientId, c.clientId);
    apply(copy.m_clientSecret, c.clientSecret);
    apply(copy.m_scope, c.scope);
    apply(copy.m_clientInBody, c.clientInBody);
    apply(copy.m_extra, c.extra);
    apply(copy.m_saveVariable, c.saveVariable);
    apply(copy.m_tokenPrefix, c.tokenPrefix);
    apply(copy.m_tokenHeaders, c.tokenHeaders);
    apply(copy.m_customBody, c.customBody);
    apply(copy.m_tokenBody, c.tokenBody);
    apply(copy.m_authUrl, c.authUrl);
    apply(copy.m_redirectUri, c.redirectUri);
    apply(copy.m_rememberLogin, c.rememberLogin);
    return copy;
}

nlohmann::ordered_json AuthConfig::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["type"] = toJsonString(authTypeName(m_type));
    const auto put = [&json](const char* key, const QString& value) { json[key] = toJsonString(value); };
    // Shared by both OAuth kinds. ordered_json keeps insertion order, so the point of the call
    // decides where these members stand in the text.
    const auto putOAuthCommon = [&] {
        put("client_id", m_clientId);
        put("client_secret", m_clientSecret);
        put("scope", m_scope);
        json["client_auth"] = m_clientInBody ? "body" : "basic";
        put("extra", m_extra);
        put("save_variable", m_saveVariable);
        put("prefix", m_tokenPrefix);
        put("token_headers", m_tokenHeaders);
    };
    switch (m_type) {
    case AuthType::inherit:
    case AuthType::none:
        break;
    case AuthType::bearer:
        put("token", m_token);
        // Written even when empty, because a missing prefix would be read back as "Bearer".
        put("prefix", m_tokenPrefix);
        break;
    case AuthType::basic:
        put("username", m_username);
        put("password", m_password);
        break;
    case AuthType::apiKey:
        put("key_name", m_keyName);
        put("key_value", m_keyValue);
        json["in"] = m_keyInQuery ? "query" : "header";
        break;
    case AuthType::oauth2:
        put("token_url", m_tokenUrl);
        putOAuthCommon();
        json["custom_body"] = m_customBody;
        put("token_body", m_tokenBody);
        break;
    case AuthType::oauth2Code:
        put("auth_url", m_authUrl);
        put("token_url", m_tokenUrl);
        put("redirect_uri", m_redirectUri);
        putOAuthCommon();
        json["remember_login"] = m_rememberLogin;
        break;
    }
    return json;
}

AuthConfig AuthConfig::fromJson(const nlohmann::ordered_json& json, const AuthConfig& fallback) {
    if (!json.is_object())
        return fallback;
    const auto typeIt = json.find("type");
    if (typeIt == json.end() || !typeIt->is_string())
        return fallback;
    const auto type = authTypeFromName(fromJsonString(typeIt->get<std::string>()));
    if (!type)
        return fallback;

    // Every field is read whatever the type: a "basic" map that also holds a token keeps it in
    // memory until toJson leaves it out.
    AuthConfig auth(*type);
    auth.m_token = textMember(json, "token");
    auth.m_username = textMember(json, "username");
    auth.m_password = textMember(json, "password");
    auth.m_keyName = textMember(json, "key_name");
    auth.m_keyValue = textMember(json, "key_value");
    auth.m_keyInQuery = isExactly(json, "in", "query");
    auth.m_tokenUrl = textMember(json, "token_url");
    auth.m_clientId = textMember(json, "client_id");
    auth.m_clientSecret = textMember(json, "client_secret");
    auth.m_scope = textMember(json, "scope");
    // Only the exact text "basic" gives false; a missing or unknown value gives true, the default
    // of a new AuthConfig.
    auth.m_clientInBody = !isExactly(json, "client_auth", "basic");
    auth.m_extra = textMember(json, "extra");
    auth.m_saveVariable = textMember(json, "save_variable");
    // Three cases: no member gives "Bearer", a string is taken as it is, even when empty, and a
    // member of another type gives an empty prefix.
    auth.m_tokenPrefix = json.contains("prefix") ? textMember(json, "prefix") : QStringLiteral("Bearer");
    auth.m_tokenHeaders = textMember(json, "token_headers");
    auth.m_customBody = isTrue(json, "custom_body");
    auth.m_tokenBody = textMember(json, "token_body");
    auth.m_authUrl = textMember(json, "auth_url");
    auth.m_redirectUri = textMember(json, "redirect_uri");
    auth.m_rememberLogin = isTrue(json, "remember_login");
    return auth;
}

QString AuthConfig::toStorage() const {
    return compactJsonText(toJson());
}

AuthConfig AuthConfig::fromStorage(const QString& text, const AuthConfig& fallback) {
    if (text.isEmpty())
        return fallback;
    // The last argument turns exceptions off, so malformed text comes back as a discarded value,
    // which the next line tests.
    const auto json = nlohmann::ordered_json::parse(toJsonString(text), nullptr, false);
    return json.is_discarded() ? fallback : fromJson(json, fallback);
}

AuthConfig AuthConfig::fromStorage(const QString& text) {
    return fromStorage(text, defaultInheritAuth());
}

// A function-local static is built on the first call, so callers do not depend on the
// initialisation order of globals in other source files.
const AuthConfig& defaultInheritAuth() {
    static const AuthConfig value(AuthType::inherit);
    return value;
}

const AuthConfig& defaultNoneAuth() {
    static const AuthConfig value(AuthType::none);
    return value;
}

} // namespace orvella
