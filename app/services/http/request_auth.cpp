/*
 * Turns an auth configuration into the header or query parameter that carries it, working on a
 * copy so that the caller's request stays unchanged. An enabled row with the same name takes
 * precedence, and nothing is added then. The inherit, none and OAuth 2 types leave the request as
 * it is. credentialHeaderNames is the counterpart that tells which header holds the credential for
 * a configuration.
 */
#include "services/http/request_auth.h"

namespace orvella {

namespace {

// Some row is enabled and its trimmed key equals `name` in any letter case.
bool hasEnabled(const QList<KeyValue>& rows, const QString& name) {
    // Disabled rows do not count. Keys are compared as written, without resolving variable
    // references in them.
    return std::any_of(rows.cbegin(), rows.cend(), [&name](const KeyValue& row) {
        return row.enabled && row.key.trimmed().compare(name, Qt::CaseInsensitive) == 0;
    });
}

QString basicValue(const AuthConfig& auth, const VariableMap& variables, bool showNames) {
    if (showNames) {
        // The mask has a fixed length, so it does not give away the password's length; an empty
        // password stays visibly empty.
        const QString password = auth.password().isEmpty() ? QString() : secretMask();
        return QStringLiteral("Basic base64(") + auth.username() + u':' + password + u')';
    }
    // References must be resolved before encoding, since they could no longer be found in Base64
    // text. User "a" with password "b" becomes "YTpi".
    const QString credentials = resolveVariables(auth.username() + u':' + auth.password(), variables);
    return QStringLiteral("Basic ") + QString::fromLatin1(credentials.toUtf8().toBase64());
}

} // namespace

const QString& secretMask() {
    static const QString mask(8, QChar(0x2022));
    return mask;
}

SavedRequest applyAuth(const SavedRequest& request, const AuthConfig& auth, const VariableMap& variables,
                       bool showNames) {
    SavedRequest result = request;
    const QString authorization = QStringLiteral("Authorization");
    switch (auth.type()) {
    case AuthType::inherit:
    case AuthType::none:
    case AuthType::oauth2:
    case AuthType::oauth2Code:
        break;
    case AuthType::bearer: {
        const QString token = auth.token().trimmed();
        if (token.isEmpty() || hasEnabled(result.headers, authorization))
            break;
        const QString prefix = auth.tokenPrefix().trimmed();
        result.headers << KeyValue{authorization, prefix.isEmpty() ? token : prefix + u' ' + token};
        break;
    }
    // Either a user name or a password is enough; only when both are empty is the header left out.
    case AuthType::basic:
        if ((auth.username().isEmpty() && auth.password().isEmpty()) ||
            hasEnabled(result.headers, authorization))
            break;
        result.headers << KeyValue{authorization, basicValue(auth, variables, showNames)};
        break;
    case AuthType::apiKey: {
        const QString name = auth.keyName().trimmed();
        if (name.isEmpty())
            break;
        if (!auth.keyInQuery()) {
            if (!hasEnabled(result.headers, name))
                result.headers << KeyValue{name, auth.keyValue()};
        } else if (!hasEnabled(result.params, name)) {
            // Name and value are encoded into the query, so that a "&", "#" or "+" in a key cannot split
            // it; a preview keeps its references, a send resolves them first.
            const auto encoded = [&](const QString& text) {
                return encodeQueryKeepingReferences(showNames ? text : resolveVariables(text, variables));
            };
            // Two lists are needed: the URL is built from the one with the encoded pair, while the
            // request's own rows get the plain name and value, references included.
            QList<KeyValue> sent = result.params;
            sent << KeyValue{encoded(name), encoded(auth.keyValue())};
            result.params << KeyValue{name, auth.keyValue()};
            result.url = buildUrlWithParams(result.url, sent);
        }
        break;
    }
    }
    return result;
}

// The OAuth 2 types report Authorization too, although applyAuth adds no header for them. A key
// sent in the query yields an empty list, as no header carries it.
QStringList credentialHeaderNames(const AuthConfig& auth) {
    switch (auth.type()) {
    case AuthType::inherit:
    case AuthType::none:
        return {};
    case AuthType::bearer:
    case AuthType::basic:
    case AuthType::oauth2:
    case AuthType::oauth2Code:
        return {QStringLiteral("Authorization")};
    case AuthType::apiKey:
        if (auth.keyInQuery() || auth.keyName().trimmed().isEmpty())
            return {};
        return {auth.keyName().trimmed()};
    }
    return {};
}

} // namespace orvella
