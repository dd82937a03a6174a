#pragma once

#include "support/test_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace orvella::test {

// The account service's web API on 127.0.0.1, in memory, for tests. While it lives the program's
// account client talks to it (ORVELLA_ACCOUNT_API). One account, checked as a real service checks it:
// sign-in wants the account's email and password, the emailed code must match, every sign-in gets a
// session token of its own, sync can be set up once, and pulls and pushes need it set up. Sync items are
// kept as the client sends them, so the server side sees only what went over the wire.
class FakeAccountService {
public:
    using Json = nlohmann::ordered_json;

    struct StoredItem {
        QString guid;
        QString kind;
        bool deleted = false;
        QString data; // sealed payload; empty for a deletion
        int sequence = 0;
    };

    FakeAccountService();
    ~FakeAccountService();
    FakeAccountService(const FakeAccountService&) = delete;
    FakeAccountService& operator=(const FakeAccountService&) = delete;

    TestHttpServer& server() { return m_server; }
    // Every request received so far, with the endpoint name taken from its path.
    QList<ReceivedRequest> callsTo(const QString& endpoint) const;
    static QString endpointOf(const ReceivedRequest& request);

    // The account: a session token issued beforehand (as if an earlier sign-in had), its credentials,
    // the code its emails carry, and its user record.
    QString token = QStringLiteral("session-token-1");
    QString password = QStringLiteral("pässword");
    QString emailCode = QStringLiteral("123456");
    Json user = Json{{"guid", "0d6bd1f4-8b61-4c0a-9f35-2f0d3b8e7a11"},
                     {"email", "ada@example.com"},
                     {"first_name", "Ada"},
                     {"last_name", "Lovelace"},
                     {"profile_picture_url", nullptr},
                     {"auth_provider", "EMAIL"}};
    // The profile fields kept beside the user record; app_update_profile changes them (and the user's
    // names) and refuses a phone number with letters as "invalid_data" for the field "phone".
    Json profile =
        Json{{"first_name", "Ada"}, {"last_name", "Lovelace"}, {"phone", ""}, {"marketing_consent", false}};
    // Sent in every answer's data when set.
    std::optional<int> syncInterval;
    // Key record as set up by a client; none until then.
    std::optional<Json> keyRecord;
    // Items in arrival order; a later push of a guid replaces the earlier one (with a new sequence).
    // Changed only through store().
    QList<StoredItem> items;
    // Items per pull page.
    int pageSize = 100;
    // Pause before every answer, to catch the client while a call is still open.
    int answerDelayMs = 0;
    // Per endpoint name, an answer given instead of the service's own.
    QHash<QString, ScriptedResponse> overrides;

    // A new session token for the account, as a sign-in issues one.
    QString issueToken();

    // Stores an item as a push would (replacing the guid's earlier one, with the next sequence).
    void store(StoredItem item);
    // The stored item of a guid, if any.
    const StoredItem* item(const QString& guid) const;
    // A stored item's payload, opened as only a holder of the data key can.
    Json openedPayload(const QString& guid, const QByteArray& dataKey) const;

    static ScriptedResponse jsonAnswer(const Json& json, int status = 200);
    static ScriptedResponse failure(int status, const Json& code);

private:
    ScriptedResponse answer(const ReceivedRequest& request);
    ScriptedResponse success(Json data) const;
    ScriptedResponse session();
    ScriptedResponse login(const Json& body);
    ScriptedResponse verifyEmail(const Json& body);
    ScriptedResponse confirmPasswordReset(const Json& body);
    ScriptedResponse setup(const Json& body);
    ScriptedResponse pull(const Json& body) const;
    ScriptedResponse push(const Json& body);
    ScriptedResponse updateProfile(const Json& body);

    TestHttpServer m_server;
    QByteArray m_previousBase;
    bool m_hadBase = false;
    int m_sequence = 0;
    // Every token issued, and the emails registered but not confirmed yet with their passwords.
    QSet<QString> m_tokens;
    QHash<QString, QString> m_pending;
    // The guids in items, so that storing a new one does not search them all.
    QSet<QString> m_guids;
};

} // namespace orvella::test
