/*
 * Plays the account and sync API in memory behind a local HTTP server. Constructing the object
 * points the base address variable of the process at that server, and destroying it puts the old
 * value back. A request goes through answer(), which tries the scripted overrides first, then the
 * calls that need no session, then the bearer check and the calls behind it. success() and
 * failure() give the answers their common JSON envelope. Pushed items pass through store(), whose
 * rising sequence numbers are the cursors that pull() hands out and accepts.
 */
#include "support/fake_account_service.h"

#include "services/crypto/sync_crypto.h"

#include <algorithm>
#include <cctype>

#include <QtGlobal>

namespace orvella::test {

namespace {

constexpr char baseVariable[] = "ORVELLA_ACCOUNT_API";

// A missing key, a value that is not a string and a body that is not an object all come out as an
// empty string, so the handlers need only one test for emptiness.
std::string textOf(const nlohmann::ordered_json& body, const char* key) {
    const auto found = body.is_object() ? body.find(key) : body.end();
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

// The old value is read before the body overwrites it. m_hadBase keeps a variable that was set but
// empty apart from one that was not set at all.
FakeAccountService::FakeAccountService()
    : m_previousBase(qgetenv(baseVariable)), m_hadBase(qEnvironmentVariableIsSet(baseVariable)) {
    m_server.setHandler([this](const ReceivedRequest& request) {
        ScriptedResponse response = answer(request);
        // The longer pause wins: a scripted 500 ms stays 500 under an answerDelayMs of 200. The
        // field is read on each request, so a test can change it at any time.
        response.headDelayMs = std::max(response.headDelayMs, answerDelayMs);
        return response;
    });
    QByteArray base = m_server.url("");
    qputenv(baseVariable, base);
}

// Two of these alive at once must be destroyed in reverse order, or the variable ends up with the
// address of the one already gone.
FakeAccountService::~FakeAccountService() {
    if (m_hadBase)
        qputenv(baseVariable, m_previousBase);
    else
        qunsetenv(baseVariable);
}

QString FakeAccountService::endpointOf(const ReceivedRequest& request) {
    QString path = QString::fromUtf8(request.path());
    const QString prefix = QStringLiteral("/api/v1/");
    if (!path.startsWith(prefix) || !path.endsWith(u'/'))
        return {};
    // Cuts the prefix and the closing slash: "/api/v1/app_me/" has 15 characters, so 15 - 8 - 1 =
    // 6 remain, "app_me". A path without the closing slash gives an empty name, which matches no
    // endpoint.
    return path.mid(prefix.size(), path.size() - prefix.size() - 1);
}

QList<ReceivedRequest> FakeAccountService::callsTo(const QString& endpoint) const {
    QList<ReceivedRequest> calls;
    for (const ReceivedRequest& request : m_server.requests()) {
        if (endpointOf(request) == endpoint)
            calls.append(request);
    }
    return calls;
}

// Removing the old entry and appending the new one keeps items sorted by sequence, which pull()
// relies on. With A at 1 and B at 2, storing A again leaves B at 2 and A at 3, so a client whose
// cursor is 2 receives A once more.
void FakeAccountService::store(StoredItem item) {
    item.sequence = ++m_sequence;
    if (m_guids.contains(item.guid))
        items.removeIf([&](const StoredItem& stored) { return stored.guid == item.guid; });
    m_guids.insert(item.guid);
    items.append(item);
}

// The pointer leads into items, so it must not be kept across a store() or another change to the
// list.
const FakeAccountService::StoredItem* FakeAccountService::item(const QString& guid) const {
    for (const StoredItem& stored : items) {
        if (stored.guid == guid)
            return &stored;
    }
    return nullptr;
}

// Gives a null value for an unknown guid and for a deletion. Unlike the parse in answer(), this
// one throws when the opened text is not JSON.
FakeAccountService::Json FakeAccountService::openedPayload(const QString& guid,
                                                           const QByteArray& dataKey) const {
    const StoredItem* stored = item(guid);
    if (!stored || stored->deleted)
        return Json();
    return Json::parse(SyncCrypto::decryptRequest(stored->data, dataKey, guid).toStdString());
}

ScriptedResponse FakeAccountService::jsonAnswer(const Json& json, int status) {
    ScriptedResponse response =
        ScriptedResponse::text(QByteArray::fromStdString(json.dump()), "application/json");
    response.status = status;
    return response;
}

ScriptedResponse FakeAccountService::failure(int status, const Json& code) {
    return jsonAnswer(Json{{"status", "error"}, {"code", code}, {"message", "refused"}}, status);
}

// The data must be a JSON object for the interval to be added. It is a copy, so the interval does
// not get into keyRecord or another stored value.
ScriptedResponse FakeAccountService::success(Json data) const {
    if (syncInterval)
        data["sync_interval_seconds"] = *syncInterval;
    return jsonAnswer(Json{{"status", "success"}, {"data", std::move(data)}});
}

QString FakeAccountService::issueToken() {
    // Numbering starts at 2 because "session-token-1" is the default of the token field. Tokens
    // are not taken out of the set again, so its size gives a new number each time and earlier
    // sessions stay valid.
    const QString issued = QStringLiteral("session-token-%1").arg(m_tokens.size() + 2);
    m_tokens.insert(issued);
    return issued;
}

ScriptedResponse FakeAccountService::session() {
    return success(Json{{"token", issueToken().toStdString()}, {"user", user}});
}

// Serves both registering and signing in, told apart by "mode". Registering only puts the email
// and password into m_pending; a session comes later, from verifyEmail(). Registering the same
// email again replaces its pending password.
ScriptedResponse FakeAccountService::login(const Json& body) {
    const QString email = QString::fromStdString(textOf(body, "email"));
    const QString given = QString::fromStdString(textOf(body, "password"));
    const bool known = email == QString::fromStdString(user["email"].get<std::string>());
    if (textOf(body, "mode") == "register") {
        if (known)
            return failure(409, "account_conflict");
        if (given.isEmpty())
            return failure(400, "password_missing");
        m_pending.insert(email, given);
        return success(Json::object());
    }
    // Must come before the credentials check, which would answer 401 for a pending address. With a
    // wrong password the address falls through to that 401.
    if (m_pending.contains(email) && m_pending.value(email) == given)
        return failure(403, "email_not_verified");
    if (!known || given != password)
        return failure(401, "invalid_credentials");
    return session();
}

ScriptedResponse FakeAccountService::verifyEmail(const Json& body) {
    const QString email = QString::fromStdString(textOf(body, "email"));
    if (QString::fromStdString(textOf(body, "code")) != emailCode)
        return failure(400, "invalid_code");
    // An unknown address gets the same code as a wrong emailed code.
    if (email != QString::fromStdString(user["email"].get<std::string>()) && !m_pending.contains(email))
        return failure(400, "invalid_code");
    m_pending.remove(email);
    return session();
}

ScriptedResponse FakeAccountService::confirmPasswordReset(const Json& body) {
    if (QString::fromStdString(textOf(body, "code")) != emailCode)
        return failure(400, "invalid_code");
    const std::string next = textOf(body, "new_password");
    // Counts UTF-8 bytes, not characters: "pässword" has 8 characters but 9 bytes.
    if (next.size() < 8)
        return failure(400, "password_too_short");
    password = QString::fromStdString(next);
    return success(Json::object());
}

ScriptedResponse FakeAccountService::setup(const Json& body) {
    // Only an activated record blocks the setup; one that a test put in place with "activated"
    // false is replaced.
    if (keyRecord && (*keyRecord)["activated"] == true)
        return failure(409, "sync_already_set_up");
    for (const char* key : {"salt", "params", "key_passphrase", "key_recovery"}) {
        if (textOf(body, key).empty())
            return failure(400, "invalid_data");
    }
    // The whole body is kept, so app_sync_key later returns extra fields too. An "activated" sent
    // by the client is overwritten.
    Json record = body;
    record["activated"] = true;
    keyRecord = record;
    return success(Json::object());
}

ScriptedResponse FakeAccountService::answer(const ReceivedRequest& request) {
    const QString endpoint = endpointOf(request);
    // An override answers before the body is parsed or the token checked, so the call changes no
    // state here.
    if (const auto scripted = overrides.constFind(endpoint); scripted != overrides.cend())
        return *scripted;
    // With exceptions off, a malformed body becomes a discarded value. That is not an object, so
    // the handlers treat it like one with no fields.
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    // The calls made before there is a session.
    if (endpoint == QLatin1String("app_login"))
        return login(body);
    if (endpoint == QLatin1String("app_verify_email"))
        return verifyEmail(body);
    if (endpoint == QLatin1String("app_resend_email_code") ||
        endpoint == QLatin1String("request_password_reset"))
        return textOf(body, "email").empty() ? failure(400, "invalid_email") : success(Json::object());
    if (endpoint == QLatin1String("confirm_password_reset"))
        return confirmPasswordReset(body);
    if (endpoint == QLatin1String("app_google_login") || endpoint == QLatin1String("app_apple_login")) {
        const char* tokenKey = endpoint == QLatin1String("app_google_login") ? "id_token" : "identity_token";
        return textOf(body, tokenKey).empty() ? failure(401, "invalid_token") : session();
    }

    const QByteArray bearer = "Bearer ";
    const QByteArray authorization = request.header("Authorization");
    const QString presented = QString::fromUtf8(authorization.mid(bearer.size()));
    // Accepts the token field as well as the issued tokens. A test that changes the field thereby
    // ends the old session, unless that token was also issued. This check precedes the 404 below,
    // so an unknown endpoint without a session gives 401.
    if (!authorization.startsWith(bearer) || (presented != token && !m_tokens.contains(presented)))
        return failure(401, "unauthorized");
    if (endpoint == QLatin1String("app_me"))
        return success(Json{{"user", user}, {"profile", profile}});
    if (endpoint == QLatin1String("app_update_profile"))
        return updateProfile(body);
    if (endpoint == QLatin1String("app_sync_key"))
        return success(keyRecord ? *keyRecord : Json{{"activated", false}});
    if (endpoint == QLatin1String("app_sync_setup"))
        return setup(body);
    if (endpoint == QLatin1String("app_sync_pull") || endpoint == QLatin1String("app_sync_push")) {
        if (!keyRecord || (*keyRecord)["activated"] != true)
            return failure(409, "sync_not_set_up");
        return endpoint == QLatin1String("app_sync_pull") ? pull(body) : push(body);
    }
    return failure(404, "not_found");
}

ScriptedResponse FakeAccountService::updateProfile(const Json& body) {
    if (!body.is_object())
        return failure(400, "invalid_data");
    if (const auto phone = body.find("phone"); phone != body.end()) {
        // A phone that is not a string is checked as "?", which has no letters, so null passes
        // here and is stored as sent.
        const std::string text = phone->is_string() ? phone->get<std::string>() : std::string("?");
        if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isalpha(c); })) {
            Json refusal = {
                {"status", "error"}, {"code", "invalid_data"}, {"message", "bad phone"}, {"field", "phone"}};
            return jsonAnswer(refusal, 400);
        }
    }
    for (const char* key : {"first_name", "last_name", "phone", "marketing_consent"}) {
        // An absent field keeps its old value, so a client may send only what changed.
        if (const auto value = body.find(key); value != body.end())
            profile[key] = *value;
    }
    user["first_name"] = profile["first_name"];
    user["last_name"] = profile["last_name"];
    return success(Json{{"user", user}, {"profile", profile}});
}

ScriptedResponse FakeAccountService::pull(const Json& body) const {
    int after = 0;
    if (body.is_object() && body.contains("cursor")) {
        // Only positions this service gave out.
        const Json& cursor = body["cursor"];
        const std::string text = cursor.is_string() ? cursor.get<std::string>() : std::string();
        // At most nine digits keep std::stoi within int: 999999999 is below 2147483647.
        const bool digits =
            !text.empty() && text.size() < 10 &&
            std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
        if (!digits || std::stoi(text) > m_sequence)
            return failure(400, "invalid_cursor");
        after = std::stoi(text);
    }
    Json page = Json::array();
    int last = after;
    bool more = false;
    // With sequences 2, 3 and 5 and a pageSize of 2, the first pull returns 2 and 3 with cursor
    // "3" and has_more true; the next returns 5 and has_more false. An empty page repeats the
    // caller's position.
    for (const StoredItem& item : items) {
        if (item.sequence <= after)
            continue;
        // Tested only once a further item is found, so a page that is exactly full does not claim
        // more. pageSize must be at least 1, since at 0 the cursor would not advance while
        // has_more stays true.
        if (static_cast<int>(page.size()) == pageSize) {
            more = true;
            break;
        }
        Json entry{{"guid", item.guid.toStdString()}, {"deleted", item.deleted}};
        if (!item.deleted)
            entry["data"] = item.data.toStdString();
        page.push_back(entry);
        last = item.sequence;
    }
    return success(Json{{"items", page}, {"cursor", std::to_string(last)}, {"has_more", more}});
}

ScriptedResponse FakeAccountService::push(const Json& body) {
    // Every item is checked before any is stored: a malformed one refuses the whole push.
    const auto pushed = body.is_object() ? body.find("items") : body.end();
    if (pushed == body.end() || !pushed->is_array())
        return failure(400, "invalid_items");
    QList<StoredItem> accepted;
    for (const Json& entry : *pushed) {
        const auto field = [&](const char* key) { return entry.is_object() ? entry.find(key) : entry.end(); };
        const auto guid = field("guid");
        const auto deleted = field("deleted");
        if (guid == entry.end() || !guid->is_string() || guid->get<std::string>().empty() ||
            deleted == entry.end() || !deleted->is_boolean())
            return failure(400, "invalid_item");
        StoredItem item;
        item.guid = QString::fromStdString(guid->get<std::string>());
        item.deleted = deleted->get<bool>();
        // A deletion needs only its guid and flag; a kind or data sent with it is ignored.
        if (!item.deleted) {
            const auto kind = field("kind");
            const auto data = field("data");
            if (kind == entry.end() || (*kind != "request" && *kind != "variable") || data == entry.end() ||
                !data->is_string() || data->get<std::string>().empty())
                return failure(400, "invalid_item");
            item.kind = QString::fromStdString(kind->get<std::string>());
            item.data = QString::fromStdString(data->get<std::string>());
        }
        accepted.append(item);
    }
    // Stored in the order sent, so the last entry wins when a guid occurs twice. A refused push
    // uses up no sequence numbers.
    for (const StoredItem& item : std::as_const(accepted))
        store(item);
    return success(Json::object());
}

} // namespace orvella::test
