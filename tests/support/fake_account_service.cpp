#include "support/fake_account_service.h"

#include "services/crypto/sync_crypto.h"

#include <algorithm>
#include <cctype>

#include <QtGlobal>

namespace orvella::test {

namespace {

constexpr char baseVariable[] = "ORVELLA_ACCOUNT_API";

} // namespace

FakeAccountService::FakeAccountService()
    : m_previousBase(qgetenv(baseVariable)), m_hadBase(qEnvironmentVariableIsSet(baseVariable)) {
    m_server.setHandler([this](const ReceivedRequest& request) {
        ScriptedResponse response = answer(request);
        response.headDelayMs = std::max(response.headDelayMs, answerDelayMs);
        return response;
    });
    QByteArray base = m_server.url("");
    qputenv(baseVariable, base);
}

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

void FakeAccountService::store(StoredItem item) {
    item.sequence = ++m_sequence;
    if (m_guids.contains(item.guid))
        items.removeIf([&](const StoredItem& stored) { return stored.guid == item.guid; });
    m_guids.insert(item.guid);
    items.append(item);
}

const FakeAccountService::StoredItem* FakeAccountService::item(const QString& guid) const {
    for (const StoredItem& stored : items) {
        if (stored.guid == guid)
            return &stored;
    }
    return nullptr;
}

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

ScriptedResponse FakeAccountService::success(Json data) const {
    if (syncInterval)
        data["sync_interval_seconds"] = *syncInterval;
    return jsonAnswer(Json{{"status", "success"}, {"data", std::move(data)}});
}

ScriptedResponse FakeAccountService::answer(const ReceivedRequest& request) {
    const QString endpoint = endpointOf(request);
    if (const auto scripted = overrides.constFind(endpoint); scripted != overrides.cend())
        return *scripted;
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    if (endpoint == QLatin1String("app_login") || endpoint == QLatin1String("app_verify_email"))
        return success(Json{{"token", token.toStdString()}, {"user", user}});

    const QByteArray expected = "Bearer " + token.toUtf8();
    if (request.header("Authorization") != expected)
        return failure(401, "unauthorized");
    if (endpoint == QLatin1String("app_me"))
        return success(Json{{"user", user}, {"profile", profile}});
    if (endpoint == QLatin1String("app_update_profile"))
        return updateProfile(body);
    if (endpoint == QLatin1String("app_sync_key"))
        return success(keyRecord ? *keyRecord : Json{{"activated", false}});
    if (endpoint == QLatin1String("app_sync_setup")) {
        Json record = body;
        record["activated"] = true;
        keyRecord = record;
        return success(Json::object());
    }
    if (endpoint == QLatin1String("app_sync_pull"))
        return pull(body);
    if (endpoint == QLatin1String("app_sync_push"))
        return push(body);
    return failure(404, "not_found");
}

ScriptedResponse FakeAccountService::updateProfile(const Json& body) {
    if (!body.is_object())
        return failure(400, "invalid_data");
    if (const auto phone = body.find("phone"); phone != body.end()) {
        const std::string text = phone->is_string() ? phone->get<std::string>() : std::string("?");
        if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isalpha(c); })) {
            Json refusal = {
                {"status", "error"}, {"code", "invalid_data"}, {"message", "bad phone"}, {"field", "phone"}};
            return jsonAnswer(refusal, 400);
        }
    }
    for (const char* key : {"first_name", "last_name", "phone", "marketing_consent"}) {
        if (const auto value = body.find(key); value != body.end())
            profile[key] = *value;
    }
    user["first_name"] = profile["first_name"];
    user["last_name"] = profile["last_name"];
    return success(Json{{"user", user}, {"profile", profile}});
}

ScriptedResponse FakeAccountService::pull(const Json& body) const {
    int after = 0;
    if (body.is_object() && body.contains("cursor"))
        after = std::stoi(body["cursor"].get<std::string>());
    Json page = Json::array();
    int last = after;
    bool more = false;
    for (const StoredItem& item : items) {
        if (item.sequence <= after)
            continue;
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
    for (const Json& entry : body.at("items")) {
        StoredItem item;
        item.guid = QString::fromStdString(entry.at("guid").get<std::string>());
        item.deleted = entry.at("deleted").get<bool>();
        if (!item.deleted) {
            item.kind = QString::fromStdString(entry.at("kind").get<std::string>());
            item.data = QString::fromStdString(entry.at("data").get<std::string>());
        }
        store(item);
    }
    return success(Json::object());
}

} // namespace orvella::test
