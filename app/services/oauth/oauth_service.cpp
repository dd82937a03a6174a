/*
 * Obtains OAuth tokens by posting to a token endpoint and reports each outcome through a future.
 * fetch() and refresh() build one form or text and send it with postForToken(), while authorize()
 * first runs an AuthorizationFlow that gets a code through the browser and then exchanges it the
 * same way. tokenFrom() turns the HTTP answer into a token or an exception, and settle() passes
 * either on to the caller. Errors found before anything is sent also end up in the future instead
 * of being thrown. A promise must be settled only once, so each path hands it to exactly one
 * finisher.
 */
#include "services/oauth/oauth_service.h"

#include "models/json_text.h"
#include "models/utf8_text.h"
#include "services/http/http_client.h"
#include "services/oauth/loopback_receiver.h"
#include "services/oauth/open_url.h"
#include "services/http/query_encoding.h"
#include "services/crypto/sync_crypto.h"
#include "services/oauth/token_promise.h"

#include <QTimer>

#include <openssl/sha.h>

#include <memory>
#include <variant>

namespace orvella {

namespace {

using TokenDone = std::function<void(std::optional<OAuthToken>, std::exception_ptr)>;
// A form is sent form-encoded, a text unchanged.
using TokenBody = std::variant<TextMap, QString>;

constexpr std::chrono::seconds tokenRequestLimit{30};

// Adapts a promise to the callback form of postForToken(). The lambda's copy of the shared pointer
// keeps the promise alive until the reply comes.
TokenDone settleInto(TokenPromise promise) {
    return [promise](std::optional<OAuthToken> token, std::exception_ptr error) {
        settle(promise, token, error);
    };
}

// Replaces the value of the first entry with this name or appends a new one. A replaced entry
// keeps its position and its old spelling, so with case ignored, putting "accept" over "Accept"
// changes only the value.
void put(TextMap& map, const QString& name, const QString& value,
         Qt::CaseSensitivity sensitivity = Qt::CaseSensitive) {
    for (auto& entry : map) {
        if (entry.first.compare(name, sensitivity) == 0) {
            entry.second = value;
            return;
        }
    }
    map.append({name, value});
}

// Cuts each line at its first separator, so "X-Time: 10:30" gives "X-Time" and "10:30". Trimming
// also removes the carriage return of Windows line ends.
TextMap parseLines(const QString& text, QChar separator) {
    TextMap map;
    const QStringList lines = text.split(u'\n');
    for (const QString& line : lines) {
        const qsizetype at = line.indexOf(separator);
        // Skips lines without a separator and lines that start with one, as neither has a name.
        if (at <= 0)
            continue;
        const QString key = line.left(at).trimmed();
        if (!key.isEmpty())
            put(map, key, line.mid(at + 1).trimmed());
    }
    return map;
}

// Requires a scheme and a host, so "example.com/token" is refused even though QUrl can parse it as
// a relative path. The label only names the setting in the message.
QUrl checkedUrl(const QString& text, const QString& label) {
    const QUrl uri(text.trimmed(), QUrl::TolerantMode);
    if (!uri.isValid() || uri.scheme().isEmpty() || uri.host().isEmpty())
        throw OAuthException(QStringLiteral("Invalid %1 URL").arg(label));
    return uri;
}

QString basicCredentials(const QString& clientId, const QString& clientSecret) {
    // The pair is turned into UTF-8 before the Base64 step: "id" and "secret" become "Basic
    // aWQ6c2VjcmV0".
    return QStringLiteral("Basic ") +
           QString::fromLatin1((clientId + u':' + clientSecret).toUtf8().toBase64());
}

// Uses '-' and '_' in place of '+' and '/' and drops the padding, so the result needs no escaping
// in a URL. 16 bytes give 22 characters, 32 give 43 and 48 give 64.
QString urlSafeBase64(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Returns the 32 raw digest bytes; callers choose the text form, hexadecimal for keyHash() and
// Base64 for the code challenge.
QByteArray sha256(const QByteArray& bytes) {
    QByteArray digest(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<size_t>(bytes.size()),
           reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

// Client authentication of the refresh and the code exchange: a public client sends only its id.
void addClient(const AuthConfig& auth, TextMap& form, TextMap& headers) {
    // The empty secret is tested first, so a public client sends its id in the form whatever
    // clientInBody() says, and no Basic header with an empty password is made.
    if (auth.clientSecret().isEmpty()) {
        put(form, QStringLiteral("client_id"), auth.clientId());
    } else if (auth.clientInBody()) {
        put(form, QStringLiteral("client_id"), auth.clientId());
        put(form, QStringLiteral("client_secret"), auth.clientSecret());
    } else {
        put(headers, QStringLiteral("Authorization"), basicCredentials(auth.clientId(), auth.clientSecret()));
    }
}

// A string gives its bare text without JSON quotes; other values give their JSON, so the number 42
// becomes "42".
QString jsonText(const nlohmann::ordered_json& value) {
    return value.is_string() ? fromJsonString(value.get<std::string>()) : compactJsonText(value);
}

// expires_in as whole seconds: a number (truncated) or a text holding an integer.
std::optional<qint64> expirySeconds(const nlohmann::ordered_json& value) {
    // Far beyond any real expiry; keeps hostile numbers inside the date range.
    constexpr double limit = 1e12;
    if (value.is_number()) {
        const double seconds = value.get<double>();
        // The range is checked before the cast because converting an out-of-range double to an
        // integer is undefined. The negated form also refuses NaN. 3599.9 passes and becomes 3599.
        if (!(seconds > -limit && seconds < limit))
            return std::nullopt;
        return static_cast<qint64>(seconds);
    }
    if (value.is_string()) {
        bool ok = false;
        // "3600" is accepted, while "3600.5" or "1h" clears ok and falls through to no value.
        const qint64 seconds = fromJsonString(value.get<std::string>()).toLongLong(&ok);
        if (ok && seconds > -limit && seconds < limit)
            return seconds;
    }
    // Without a value the token gets no expiry time, and isValid() then holds it valid without
    // limit.
    return std::nullopt;
}

// The token of a successful answer; otherwise OAuthException "HTTP <status>[: <detail>]".
OAuthToken tokenFrom(int status, const QByteArray& body) {
    std::optional<nlohmann::ordered_json> document;
    // Invalid UTF-8 and malformed JSON both leave the document empty instead of failing here, so
    // the error below can still report the status and the raw body.
    if (const std::optional<QString> text = decodeUtf8Strict(body)) {
        try {
            document = parseJsonText(*text);
        } catch (const std::exception&) {
        }
    }
    const bool isObject = document && document->is_object();

    // A 2xx status alone is not success: without a non-empty text in access_token the code falls
    // through to the error part, which also covers servers that report errors with status 200.
    if (status >= 200 && status < 300 && isObject) {
        const auto access = document->find("access_token");
        if (access != document->end() && access->is_string() && !access->get<std::string>().empty()) {
            OAuthToken token;
            token.accessToken = fromJsonString(access->get<std::string>());
            const auto type = document->find("token_type");
            if (type != document->end() && type->is_string())
                token.tokenType = fromJsonString(type->get<std::string>());
            const auto expires = document->find("expires_in");
            if (expires != document->end()) {
                // The lifetime is counted from the moment the answer is parsed, by this computer's
                // clock. An unusable expires_in is ignored and does not fail the token.
                if (const std::optional<qint64> seconds = expirySeconds(*expires))
                    token.expiresAt = QDateTime::currentDateTime().addSecs(*seconds);
            }
            const auto refresh = document->find("refresh_token");
            if (refresh != document->end() && refresh->is_string() && !refresh->get<std::string>().empty())
                token.refreshToken = fromJsonString(refresh->get<std::string>());
            return token;
        }
    }

    QString detail;
    if (isObject) {
        // The first of these keys that is present and not null decides, from the most to the least
        // descriptive. Status 400 with {"error":"invalid_grant"} gives "HTTP 400: invalid_grant".
        for (const char* key : {"error_description", "error", "message"}) {
            const auto found = document->find(key);
            if (found != document->end() && !found->is_null()) {
                detail = jsonText(*found).trimmed();
                break;
            }
        }
    }
    // Also reached when the chosen key held only blanks. The raw body is cut to 200 characters
    // plus an ellipsis, since it may be a whole HTML page.
    if (detail.isEmpty()) {
        detail = decodeUtf8(body).trimmed();
        if (detail.size() > 200)
            detail = detail.left(200) + u'…';
    }
    QString message = QStringLiteral("HTTP %1").arg(status);
    if (!detail.isEmpty())
        message += QStringLiteral(": ") + detail;
    throw OAuthException(message);
}

// Sends the POST and calls done with either a token or an error. Headers are layered: the Accept
// default first, then the flow's own, then the user's tokenHeaders, where a later layer replaces
// an equal name of any case.
void postForToken(const QUrl& uri, const TextMap& headers, const TokenBody& body, const QString& tokenHeaders,
                  TokenDone done) {
    TextMap allHeaders = {{QStringLiteral("Accept"), QStringLiteral("application/json")}};
    for (const auto& [name, value] : headers)
        put(allHeaders, name, value, Qt::CaseInsensitive);
    const TextMap custom = OAuthService::parseHeaders(tokenHeaders);
    for (const auto& header : custom) {
        // Removing and appending, unlike put(), makes the user's spelling of the name go out.
        // parseHeaders() compares names by case, so "X-A: 1" and "x-a: 2" both arrive here, and
        // this step leaves only the second.
        allHeaders.removeIf([&header](const auto& entry) {
            return entry.first.compare(header.first, Qt::CaseInsensitive) == 0;
        });
        allHeaders.append(header);
    }

    HttpRequest http;
    http.method = "POST";
    http.url = uri.toEncoded();
    for (const auto& [name, value] : allHeaders)
        http.headers.append({name.toUtf8(), value.toUtf8()});
    http.body = std::holds_alternative<TextMap>(body) ? encodeFormFields(std::get<TextMap>(body))
                                                      : std::get<QString>(body).toUtf8();
    http.headTimeout = std::chrono::milliseconds(0);
    http.totalTimeout = tokenRequestLimit;

    HttpClient::send(std::move(http), nullptr, [done = std::move(done)](HttpReply reply) {
        std::optional<OAuthToken> token;
        std::exception_ptr error;
        // Everything thrown while the reply is read is kept as an exception_ptr, because the
        // caller has long returned and can be reached only through done.
        try {
            if (reply.error) {
                if (reply.error->kind() == HttpError::Kind::Timeout)
                    throw OAuthException(QStringLiteral("Timeout"));
                throw OAuthException(reply.error->message());
            }
            token = tokenFrom(reply.response.statusCode, reply.response.body);
        } catch (...) {
            error = std::current_exception();
        }
        // Called outside the try block, so an exception from done itself is not taken for a token
        // failure and done is not called twice.
        done(token, error);
    });
}

// One authorization-code login: owns the loopback receiver from the bind until the token request ends.
class AuthorizationFlow : public QObject {
public:
    // Both "code" and "error" count as answers, so a refusal by the provider ends the login at
    // once instead of leaving it to the timeout.
    AuthorizationFlow(const AuthConfig& auth, const QUrl& tokenUri, TokenPromise promise)
        : m_auth(auth), m_tokenUri(tokenUri), m_promise(std::move(promise)),
          m_receiver(OAuthService::loopbackSuccessPage, {QStringLiteral("code"), QStringLiteral("error")},
                     [this](const LoopbackRequest& request) { onAnswer(request); }) {
        m_wait.setSingleShot(true);
        m_wait.setTimerType(Qt::PreciseTimer);
        connect(&m_wait, &QTimer::timeout, this,
                [this] { decide(std::make_exception_ptr(OAuthException(QStringLiteral("Login timeout")))); });
    }

    // Binds the receiver, opens the browser and starts the wait. Throws when any of it fails.
    void start(const QUrl& authUri, const std::optional<QUrl>& redirectUri, quint16 port,
               std::chrono::milliseconds wait) {
        if (!m_receiver.listen(port))
            throw OAuthException(QStringLiteral("Cannot listen on the redirect port: ") +
                                 m_receiver.errorString());
        m_redirect = redirectUri ? redirectUri->toString(QUrl::FullyEncoded)
                                 : QStringLiteral("http://127.0.0.1:%1").arg(m_receiver.port());

        // 48 random bytes give a verifier of 64 characters, within the 43 to 128 that PKCE allows.
        // It stays in this object until the code exchange.
        m_verifier = urlSafeBase64(SyncCrypto::randomBytes(48));
        // The challenge is the hash of the verifier's text, not of the 48 bytes behind it, because
        // the server hashes the text it later receives.
        const QString challenge = urlSafeBase64(sha256(m_verifier.toUtf8()));
        const QString state = urlSafeBase64(SyncCrypto::randomBytes(16));
        // Set before the browser opens, since the receiver refuses answers while it has no state.
        // A redirect address without a path lets any path through.
        m_receiver.expect(state, QUrl(m_redirect).path());

        // Later puts win over earlier ones: the address's own parameters come first, then those of
        // the flow, then the user's extra lines, which can add a parameter or replace one such as
        // scope.
        TextMap query = ownQuery(authUri);
        put(query, QStringLiteral("response_type"), QStringLiteral("code"));
        put(query, QStringLiteral("client_id"), m_auth.clientId());
        put(query, QStringLiteral("redirect_uri"), m_redirect);
        if (!m_auth.scope().trimmed().isEmpty())
            put(query, QStringLiteral("scope"), m_auth.scope().trimmed());
        put(query, QStringLiteral("state"), state);
        put(query, QStringLiteral("code_challenge"), challenge);
        put(query, QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
        const TextMap extra = OAuthService::parseExtra(m_auth.extra());
        for (const auto& [name, value] : extra)
            put(query, name, value);
        QUrl browserUrl = authUri;
        // The text is already form-encoded, so strict mode takes it as it stands, without the
        // repairs of tolerant mode.
        browserUrl.setQuery(QString::fromLatin1(encodeFormFields(query)), QUrl::StrictMode);

        // If the browser cannot be opened, the exception leaves start() and authorize() deletes
        // the flow, which also ends this timer and the listening.
        m_wait.start(wait);
        openBrowser(browserUrl);
    }

private:
    // The authorization URL's own query parameters, decoded; a parameter that does not decode stays as
    // written.
    static TextMap ownQuery(const QUrl& uri) {
        TextMap query;
        const QStringList pairs = uri.query(QUrl::FullyEncoded).split(u'&', Qt::SkipEmptyParts);
        for (const QString& pair : pairs) {
            // A parameter without '=' gets an empty value, and only the first '=' splits. Equal
            // names collapse into one entry through put().
            const qsizetype equals = pair.indexOf(u'=');
            const QString name = equals < 0 ? pair : pair.left(equals);
            const QString value = equals < 0 ? QString() : pair.mid(equals + 1);
            try {
                put(query, decodeQueryComponent(name), decodeQueryComponent(value));
            } catch (const std::exception&) {
                put(query, name, value);
            }
        }
        return query;
    }

    // An answer with the right state: the first decides the wait, later ones change nothing.
    void onAnswer(const LoopbackRequest& request) {
        // Closing the server does not close connections it has already accepted, so a second visit
        // can still arrive while the token request runs.
        if (m_decided)
            return;
        // A code takes precedence when the visit carries an error as well.
        if (request.query.contains(QStringLiteral("code"))) {
            decide(nullptr, request.query.value(QStringLiteral("code")));
            return;
        }
        QString reason = QStringLiteral("denied");
        // The longer description is preferred to the short code; with only error=access_denied the
        // message is "Login refused: access_denied".
        if (request.query.contains(QStringLiteral("error_description")))
            reason = request.query.value(QStringLiteral("error_description"));
        else if (request.query.contains(QStringLiteral("error")))
            reason = request.query.value(QStringLiteral("error"));
        decide(std::make_exception_ptr(OAuthException(QStringLiteral("Login refused: ") + reason)));
    }

    // Ends the wait, either with a failure or with a code to exchange. The timer and the receiver
    // both lead here, and m_decided lets only the first through, so the code is sent once and the
    // promise is settled once.
    void decide(std::exception_ptr failure, const QString& code = QString()) {
        if (m_decided)
            return;
        m_decided = true;
        m_wait.stop();
        // Frees the port before the token request. The visit that brought the code still gets its
        // page, because its socket is already accepted.
        m_receiver.stopListening();
        if (failure) {
            end(std::nullopt, failure);
            return;
        }
        // The server compares redirect_uri with the one from the browser request and checks
        // code_verifier against the challenge, so both must be the very strings start() made.
        TextMap form = {{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                        {QStringLiteral("code"), code},
                        {QStringLiteral("redirect_uri"), m_redirect},
                        {QStringLiteral("code_verifier"), m_verifier}};
        TextMap headers = {
            {QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")}};
        addClient(m_auth, form, headers);
        // The callback may hold a plain pointer to the flow: after this point only end() schedules
        // its deletion, and end() runs from that callback.
        postForToken(
            m_tokenUri, headers, form, m_auth.tokenHeaders(),
            [this](std::optional<OAuthToken> token, std::exception_ptr error) { end(token, error); });
    }

    void end(const std::optional<OAuthToken>& token, std::exception_ptr error) {
        m_receiver.stopListening();
        settle(m_promise, token, error);
        // Deletion has to wait for the event loop: a refusal gets here from inside the receiver's
        // handler, and the receiver, a member of this object, still has to write its reply.
        deleteLater();
    }

    AuthConfig m_auth;
    QUrl m_tokenUri;
    TokenPromise m_promise;
    LoopbackReceiver m_receiver;
    QTimer m_wait;
    QString m_redirect;
    QString m_verifier;
    bool m_decided = false;
};

} // namespace

const QByteArray OAuthService::loopbackSuccessPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Orvella</title></head>"
    "<body style=\"font-family:sans-serif;text-align:center;margin-top:20vh\"><h2>Orvella</h2>"
    "<p>&#10003; You can close this window and return to the app.</p></body></html>";

bool OAuthToken::isValid() const {
    // A token with expires_in 3600 counts as valid for 3570 seconds; one with 30 or less is
    // expired from the start.
    return !expiresAt || QDateTime::currentDateTime() < expiresAt->addSecs(-30);
}

OAuthToken OAuthToken::withRefresh(const QString& token) const {
    OAuthToken copy = *this;
    copy.refreshToken = token;
    return copy;
}

// cacheKey() and the flows read the settings as they stand, so a placeholder not resolved here
// would end up in both the key and the request. A new text setting that may hold variables needs a
// line here.
AuthConfig OAuthService::resolveAuthVariables(const AuthConfig& auth, const VariableMap& variables) {
    AuthConfigChanges changes;
    changes.tokenUrl = resolveVariables(auth.tokenUrl(), variables);
    changes.authUrl = resolveVariables(auth.authUrl(), variables);
    changes.redirectUri = resolveVariables(auth.redirectUri(), variables);
    changes.clientId = resolveVariables(auth.clientId(), variables);
    changes.clientSecret = resolveVariables(auth.clientSecret(), variables);
    changes.scope = resolveVariables(auth.scope(), variables);
    changes.extra = resolveVariables(auth.extra(), variables);
    changes.tokenHeaders = resolveVariables(auth.tokenHeaders(), variables);
    changes.tokenBody = resolveVariables(auth.tokenBody(), variables);
    return auth.copyWith(changes);
}

QString OAuthService::cacheKey(const AuthConfig& auth) {
    // A JSON array keeps neighbouring values apart, which plain joining would not: "ab","c"
    // differs from "a","bc". The addresses and the scope are trimmed as the flows trim them, so
    // outer blanks there do not make a new key. Adding, removing or moving an element changes
    // every key.
    const nlohmann::ordered_json key = {toJsonString(authTypeName(auth.type())),
                                        toJsonString(auth.tokenUrl().trimmed()),
                                        toJsonString(auth.authUrl().trimmed()),
                                        toJsonString(auth.redirectUri().trimmed()),
                                        toJsonString(auth.clientId()),
                                        toJsonString(auth.clientSecret()),
                                        toJsonString(auth.scope().trimmed()),
                                        auth.clientInBody(),
                                        toJsonString(auth.extra()),
                                        toJsonString(auth.tokenHeaders()),
                                        auth.customBody(),
                                        toJsonString(auth.tokenBody())};
    return compactJsonText(key);
}

QString OAuthService::keyHash(const QString& text) {
    return QString::fromLatin1(sha256(text.toUtf8()).toHex());
}

TextMap OAuthService::parseHeaders(const QString& text) {
    return parseLines(text, u':');
}

TextMap OAuthService::parseExtra(const QString& text) {
    return parseLines(text, u'=');
}

// Requests a token without a user, and returns a future even when the settings are bad. In that
// case the future is already finished with the error.
QFuture<OAuthToken> OAuthService::fetch(const AuthConfig& auth) {
    const TokenPromise promise = startedPromise();
    try {
        const QUrl uri = checkedUrl(auth.tokenUrl(), QStringLiteral("token"));
        TextMap headers;
        // A custom body replaces the whole form: grant type, scope, extra lines and client
        // credentials are not added. Only the user's token headers still apply.
        if (auth.customBody()) {
            const QString body = auth.tokenBody().trimmed();
            // The first character decides the content type, and the text is not checked as JSON.
            // The user can still override the type through tokenHeaders.
            const bool json = body.startsWith(u'{') || body.startsWith(u'[');
            headers.append(
                {QStringLiteral("Content-Type"), json ? QStringLiteral("application/json")
                                                      : QStringLiteral("application/x-www-form-urlencoded")});
            postForToken(uri, headers, body, auth.tokenHeaders(), settleInto(promise));
        } else {
            TextMap form = {{QStringLiteral("grant_type"), QStringLiteral("client_credentials")}};
            if (!auth.scope().trimmed().isEmpty())
                put(form, QStringLiteral("scope"), auth.scope().trimmed());
            // Extra lines are put after the grant type and the scope and can replace them; a line
            // "grant_type=password" changes the grant.
            const TextMap extra = parseExtra(auth.extra());
            for (const auto& [name, value] : extra)
                put(form, name, value);
            headers.append(
                {QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")});
            // Put after the extra lines, so the configured id and secret win over equal names
            // there. Unlike addClient(), this does not treat an empty secret as a public client.
            if (auth.clientInBody()) {
                put(form, QStringLiteral("client_id"), auth.clientId());
                put(form, QStringLiteral("client_secret"), auth.clientSecret());
            } else {
                headers.append({QStringLiteral("Authorization"),
                                basicCredentials(auth.clientId(), auth.clientSecret())});
            }
            postForToken(uri, headers, form, auth.tokenHeaders(), settleInto(promise));
        }
    } catch (...) {
        settle(promise, std::nullopt, std::current_exception());
    }
    return promise->future();
}

// Trades a refresh token for a new access token. The extra lines and the custom body play no part
// here, while tokenHeaders do.
QFuture<OAuthToken> OAuthService::refresh(const AuthConfig& auth, const QString& refreshToken) {
    const TokenPromise promise = startedPromise();
    try {
        const QUrl uri = checkedUrl(auth.tokenUrl(), QStringLiteral("token"));
        TextMap form = {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                        {QStringLiteral("refresh_token"), refreshToken}};
        if (!auth.scope().trimmed().isEmpty())
            put(form, QStringLiteral("scope"), auth.scope().trimmed());
        TextMap headers = {
            {QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")}};
        addClient(auth, form, headers);
        postForToken(uri, headers, form, auth.tokenHeaders(),
                     [promise, refreshToken](std::optional<OAuthToken> token, std::exception_ptr error) {
                         // Servers may leave the refresh token out when it has not changed;
                         // without this step the caller would lose the means to refresh again.
                         if (token && !token->refreshToken)
                             token = token->withRefresh(refreshToken);
                         settle(promise, token, error);
                     });
    } catch (...) {
        settle(promise, std::nullopt, std::current_exception());
    }
    return promise->future();
}

QFuture<OAuthToken> OAuthService::authorize(const AuthConfig& auth, std::chrono::milliseconds wait) {
    const TokenPromise promise = startedPromise();
    try {
        // All addresses are checked before the flow exists, so a bad setting neither binds a port
        // nor opens the browser.
        const QUrl authUri = checkedUrl(auth.authUrl(), QStringLiteral("authorization"));
        const QUrl tokenUri = checkedUrl(auth.tokenUrl(), QStringLiteral("token"));
        std::optional<QUrl> redirect;
        quint16 port = 0;
        if (!auth.redirectUri().trimmed().isEmpty()) {
            redirect = checkedUrl(auth.redirectUri(), QStringLiteral("redirect"));
            const QString host = redirect->host();
            if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost")) {
                throw OAuthException(
                    QStringLiteral("The redirect URL must point to this computer (127.0.0.1 or localhost)"));
            }
            const int defaultPort = redirect->scheme() == QLatin1String("https")  ? 443
                                    : redirect->scheme() == QLatin1String("http") ? 80
                                                                                  : 0;
            port = static_cast<quint16>(redirect->port(defaultPort));
        }
        // The flow has no parent. Once start() has returned it owns itself and is deleted through
        // end(), so nothing here may keep the pointer.
        auto* flow = new AuthorizationFlow(auth, tokenUri, promise);
        try {
            flow->start(authUri, redirect, port, wait);
        } catch (...) {
            // A failed start() has not settled the promise, so the outer catch can do it exactly
            // once. Deleting the flow closes the receiver and frees the port.
            delete flow;
            throw;
        }
    } catch (...) {
        settle(promise, std::nullopt, std::current_exception());
    }
    return promise->future();
}

} // namespace orvella
