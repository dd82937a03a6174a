/*
 * Checks how the model records turn stored rows and JSON texts into values and back again. A
 * data-driven slot sends each row of its table through one reader or writer, while the other slots
 * build a record, pass it through toMap and fromMap, and compare the result with the record they
 * began with. Key-value lists and columns of a wrong type are expected to throw FormatError,
 * whereas an auth text that cannot be used gives a fallback that depends on the kind of record.
 * Each slot builds its own values, so the slots can run alone and in any order.
 */
#include <QRegularExpression>
#include <QTest>

#include "models/auth_config.h"
#include "models/collection.h"
#include "models/errors.h"
#include "models/folder.h"
#include "models/history_entry.h"
#include "models/ids.h"
#include "models/json_text.h"
#include "models/key_value.h"
#include "models/saved_request.h"
#include "models/variable.h"

#include <functional>

using namespace orvella;

namespace {

// Decodes the literal as UTF-8, so "ü" becomes one character rather than one for each byte. A
// plain Latin-1 conversion would break the tests that compare accented text.
QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Returns a fresh map on each call, so a test can overwrite a column without touching another
// test's row. The folder, params, headers, form and auth columns are left out on purpose for the
// callers: rowDefaults relies on their absence, and authStorageFallsBack adds auth_json itself.
QVariantMap minimalRequestRow() {
    return {{s("id"), s("r1")},       {s("collection_id"), s("c1")},      {s("name"), s("Get users")},
            {s("method"), s("POST")}, {s("url"), s("https://x")},         {s("body_type"), s("raw")},
            {s("body_raw"), s("{}")}, {s("body_raw_language"), s("json")}};
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name plus _data has added. A
// column name passed to QFETCH must match one added there, in name and in type.
class TestModels : public QObject {
    Q_OBJECT
private slots:
    // The columns after json hold what the getters must return. Most rows set one key besides the
    // type, so the remaining columns pin the defaults: prefix "Bearer", key not in the query,
    // client in the body, no custom body.
    void authFromJson_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("keyInQuery");
        QTest::addColumn<bool>("clientInBody");
        QTest::addColumn<bool>("customBody");

        // The enum travels as an int, which Qt Test can store and print without further
        // registration; authFromJson casts the read type the same way before comparing.
        const int bearer = int(AuthType::bearer);
        QTest::newRow("bearer without prefix")
            << s(R"({"type":"bearer","token":"t"})") << bearer << s("Bearer") << false << true << false;
        // An absent prefix reads as "Bearer", but one that is present and empty stays empty. A
        // reader that tested for emptiness instead of presence would put the default back.
        QTest::newRow("empty prefix stays empty")
            << s(R"({"type":"bearer","prefix":""})") << bearer << s("") << false << true << false;
        // A value of the wrong type is not treated as absent: the number 5 gives an empty prefix,
        // neither "Bearer" nor "5", and raises no error.
        QTest::newRow("numeric prefix reads empty")
            << s(R"({"type":"bearer","prefix":5})") << bearer << s("") << false << true << false;
        QTest::newRow("oauth2 with type only")
            << s(R"({"type":"oauth2"})") << int(AuthType::oauth2) << s("Bearer") << false << true << false;
        // The comparison is exact. "BASIC" leaves clientInBody at true, while "basic" in the next
        // row turns it off.
        QTest::newRow("client_auth in capitals")
            << s(R"({"type":"oauth2","client_auth":"BASIC"})") << int(AuthType::oauth2) << s("Bearer")
            << false << true << false;
        QTest::newRow("client_auth basic")
            << s(R"({"type":"oauth2","client_auth":"basic","custom_body":true})") << int(AuthType::oauth2)
            << s("Bearer") << false << false << true;
        // The text "true" is not a JSON boolean, so it reads as false. The row above passes a real
        // boolean and reads as true.
        QTest::newRow("custom_body as text is false")
            << s(R"({"type":"oauth2","custom_body":"true"})") << int(AuthType::oauth2) << s("Bearer") << false
            << true << false;
        // Case counts here as well: "Query" does not match "query", so keyInQuery keeps its
        // default of false.
        QTest::newRow("in Query with capital")
            << s(R"({"type":"apiKey","in":"Query"})") << int(AuthType::apiKey) << s("Bearer") << false << true
            << false;
        QTest::newRow("in query") << s(R"({"type":"apiKey","in":"query"})") << int(AuthType::apiKey)
                                  << s("Bearer") << true << true << false;
    }
    void authFromJson() {
        QFETCH(QString, json);
        QFETCH(int, type);
        QFETCH(QString, prefix);
        QFETCH(bool, keyInQuery);
        QFETCH(bool, clientInBody);
        QFETCH(bool, customBody);
        const AuthConfig auth = AuthConfig::fromStorage(json, defaultNoneAuth());
        QCOMPARE(int(auth.type()), type);
        QCOMPARE(auth.tokenPrefix(), prefix);
        QCOMPARE(auth.keyInQuery(), keyInQuery);
        QCOMPARE(auth.clientInBody(), clientInBody);
        QCOMPARE(auth.customBody(), customBody);
    }

    // Fields that bearer does not use, here username and scope, are still read from the stored
    // object. The number 7 reads as an empty token, and the absent password reads as empty.
    void authReadsKeysOfOtherKindsWithoutMergingFallback() {
        const AuthConfig fallback = AuthConfig(AuthType::basic).copyWith({.username = s("fallback-user")});
        const AuthConfig auth =
            AuthConfig::fromStorage(s(R"({"type":"bearer","username":"u","token":7,"scope":"s"})"), fallback);
        QCOMPARE(auth.type(), AuthType::bearer);
        QCOMPARE(auth.username(), s("u"));
        QCOMPARE(auth.token(), s(""));
        QCOMPARE(auth.scope(), s("s"));
        QCOMPARE(auth.password(), s(""));
    }

    // The column is a QVariant so that a null database value can be a row beside the texts. The
    // rows cover a missing value, text that is not JSON, JSON that is not an object, and a type
    // that is absent, not text, or not spelled exactly as expected.
    void authStorageFallsBack_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("null") << QVariant();
        QTest::newRow("empty") << QVariant(s(""));
        QTest::newRow("not json") << QVariant(s("{type: bearer"));
        QTest::newRow("array") << QVariant(s(R"(["bearer"])"));
        QTest::newRow("kind in other case") << QVariant(s(R"({"type":"Bearer","token":"t"})"));
        QTest::newRow("type not text") << QVariant(s(R"({"type":2})"));
        QTest::newRow("no type") << QVariant(s(R"({"token":"t"})"));
    }
    // Sends the same stored value through four kinds of record. Only the collection falls back to
    // defaultNoneAuth; folder, saved request and history entry fall back to defaultInheritAuth.
    // None of them may throw, although other malformed columns do.
    void authStorageFallsBack() {
        QFETCH(QVariant, stored);
        QVariantMap collectionRow{{s("id"), s("c1")}, {s("name"), s("C")}, {s("auth_json"), stored}};
        QCOMPARE(Collection::fromMap(collectionRow).auth, defaultNoneAuth());

        QVariantMap folderRow{
            {s("id"), s("f1")}, {s("collection_id"), s("c1")}, {s("name"), s("F")}, {s("auth_json"), stored}};
        QCOMPARE(Folder::fromMap(folderRow).auth, defaultInheritAuth());

        QVariantMap requestRow = minimalRequestRow();
        requestRow[s("auth_json")] = stored;
        QCOMPARE(SavedRequest::fromMap(requestRow).auth, defaultInheritAuth());

        QVariantMap historyRow{{s("id"), s("h1")},
                               {s("request_id"), s("r1")},
                               {s("sent_at"), s("2026-03-01T09:15:02.123Z")},
                               {s("auth_json"), stored}};
        QCOMPARE(HistoryEntry::fromMap(historyRow).auth, defaultInheritAuth());
    }

    // The text under test is already produced here, while the table is built, so the slot itself
    // only compares two strings.
    void authToStorage_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        // Every field gets a value that can be told apart from an unset one, so a key written for
        // the wrong kind, or left out for the right one, changes the expected text. C++ requires
        // designated initializers to follow the order in which the fields are declared, so a new
        // field has to be added in its declared place.
        const AuthConfig full = AuthConfig(AuthType::inherit)
                                    .copyWith({.token = s("tok"),
                                               .username = s("u"),
                                               .password = s("p"),
                                               .keyName = s("k"),
                                               .keyValue = s("v"),
                                               .keyInQuery = true,
                                               .tokenUrl = s("tu"),
                                               .clientId = s("ci"),
                                               .clientSecret = s("cs"),
                                               .scope = s("sc"),
                                               .clientInBody = false,
                                               .extra = s("ex"),
                                               .saveVariable = s("sv"),
                                               .tokenPrefix = s("Token"),
                                               .tokenHeaders = s("th"),
                                               .customBody = true,
                                               .tokenBody = s("tb"),
                                               .authUrl = s("au"),
                                               .redirectUri = s("ru"),
                                               .rememberLogin = true});
        // Changes only the kind and keeps all other fields of full, so each row shows which keys
        // that kind writes.
        const auto as = [&full](AuthType type) { return full.copyWith({.type = type}).toStorage(); };
        QTest::newRow("default inherit") << defaultInheritAuth().toStorage() << s(R"({"type":"inherit"})");
        // Unset fields of the kind are still written, as empty texts, and a false keyInQuery
        // becomes "in":"header" instead of being left out.
        QTest::newRow("default apiKey")
            << AuthConfig(AuthType::apiKey).toStorage()
            << s(R"({"type":"apiKey","key_name":"","key_value":"","in":"header"})");
        // full carries a token, a password and more, yet nothing but the type reaches the stored
        // text.
        QTest::newRow("none") << as(AuthType::none) << s(R"({"type":"none"})");
        QTest::newRow("bearer") << as(AuthType::bearer)
                                << s(R"({"type":"bearer","token":"tok","prefix":"Token"})");
        QTest::newRow("basic") << as(AuthType::basic)
                               << s(R"({"type":"basic","username":"u","password":"p"})");
        QTest::newRow("apiKey in query")
            << as(AuthType::apiKey) << s(R"({"type":"apiKey","key_name":"k","key_value":"v","in":"query"})");
        // A false clientInBody is stored as "client_auth":"basic", and custom_body stays a JSON
        // boolean. As whole texts are compared, the order of the keys is part of the expected
        // result.
        QTest::newRow("oauth2")
            << as(AuthType::oauth2)
            << s(R"({"type":"oauth2","token_url":"tu","client_id":"ci","client_secret":"cs",)"
                 R"("scope":"sc","client_auth":"basic","extra":"ex","save_variable":"sv",)"
                 R"("prefix":"Token","token_headers":"th","custom_body":true,"token_body":"tb"})");
        // Compared with oauth2, this kind adds auth_url, redirect_uri and remember_login. It
        // leaves out custom_body and token_body, although full sets both.
        QTest::newRow("oauth2Code")
            << as(AuthType::oauth2Code)
            << s(R"({"type":"oauth2Code","auth_url":"au","token_url":"tu","redirect_uri":"ru","client_id":"ci",)"
                 R"("client_secret":"cs","scope":"sc","client_auth":"basic","extra":"ex","save_variable":"sv",)"
                 R"("prefix":"Token","token_headers":"th","remember_login":true})");
    }
    void authToStorage() {
        QFETCH(QString, stored);
        // QTEST fetches the column named "expected" from the current row and compares it with the
        // first argument, so no QFETCH is needed for it.
        QTEST(stored, "expected");
    }

    // A change of kind keeps the old kind's fields in memory but not in storage. The token
    // "secret" is still there after the switch to basic; toStorage then writes the basic keys
    // only, so the re-read value has an empty token.
    void authStoreKeepsOnlyCurrentKind() {
        const AuthConfig bearer = AuthConfig(AuthType::bearer).copyWith({.token = s("secret")});
        const AuthConfig switched = bearer.copyWith({.type = AuthType::basic, .username = s("u")});
        QCOMPARE(switched.token(), s("secret"));
        const AuthConfig reread = AuthConfig::fromStorage(switched.toStorage());
        QCOMPARE(reread.type(), AuthType::basic);
        QCOMPARE(reread.username(), s("u"));
        QCOMPARE(reread.token(), s(""));

        // The fields set here all belong to oauth2Code, so storing loses none of them. The empty
        // prefix has to be written out as an empty text, because a prefix that is absent reads
        // back as "Bearer".
        const AuthConfig code =
            AuthConfig(AuthType::oauth2Code)
                .copyWith({.clientId = s("id"), .tokenPrefix = s(""), .rememberLogin = true});
        QCOMPARE(AuthConfig::fromStorage(code.toStorage()), code);
    }

    // This reader is stricter than the auth reader: a wrong type fails the whole list instead of
    // giving a default. The rows column is not looked at where fails is true.
    void kvListReading_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("rows");
        // Empty text counts as an empty list, although it is not valid JSON.
        QTest::newRow("empty text") << s("") << false << 0;
        QTest::newRow("empty array") << s("[]") << false << 0;
        // Absent members take their defaults, so an empty object still gives one row, with empty
        // key and value and enabled set to true.
        QTest::newRow("one empty object") << s("[{}]") << false << 1;
        QTest::newRow("object instead of array") << s(R"({"key":"a"})") << true << 0;
        QTest::newRow("array of numbers") << s("[1,2]") << true << 0;
        QTest::newRow("numeric key") << s(R"([{"key":1}])") << true << 0;
        // Null is not the same as absent here: a missing value reads as empty, but an explicit
        // null throws.
        QTest::newRow("null value") << s(R"([{"value":null}])") << true << 0;
        QTest::newRow("enabled as text") << s(R"([{"enabled":"false"}])") << true << 0;
        QTest::newRow("malformed") << s("[{") << true << 0;
    }
    void kvListReading() {
        QFETCH(QString, json);
        QFETCH(bool, fails);
        QFETCH(int, rows);
        // Leaves early because the read below would throw again, this time outside the macro that
        // expects it.
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(FormatError, kvListFromJson(json));
            return;
        }
        const QList<KeyValue> list = kvListFromJson(json);
        QCOMPARE(list.size(), rows);
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // between the macro's arguments.
        for (const KeyValue& row : list)
            QCOMPARE(row, (KeyValue{s(""), s(""), true}));
    }

    // Fixes the exact stored text: no spaces, members in the order key, value, enabled, "ü"
    // written as itself and quotes escaped. Reading that text must give the same rows in the same
    // order.
    void kvListWritesCompactRowsInOrder() {
        // An empty list is written as "[]", not as the empty text that the reader also accepts.
        QCOMPARE(kvListToJson({}), s("[]"));
        const QList<KeyValue> rows{{s("q"), s("1"), true}, {s("ü \"x\""), s(""), false}};
        const QString text = kvListToJson(rows);
        // Not a raw literal: escaped quotes inside one confuse moc.
        QCOMPARE(text, s("[{\"key\":\"q\",\"value\":\"1\",\"enabled\":true},"
                         "{\"key\":\"ü \\\"x\\\"\",\"value\":\"\",\"enabled\":false}]"));
        QCOMPARE(kvListFromJson(text), rows);
    }

    void rowDefaults() {
        // Columns that are present but null take the defaults instead of throwing: sort order 0,
        // the icon "folder" and an empty color.
        const Collection collection = Collection::fromMap({{s("id"), s("c1")},
                                                           {s("name"), s("C")},
                                                           {s("sort_order"), QVariant()},
                                                           {s("icon"), QVariant()},
                                                           {s("color"), QVariant()}});
        QCOMPARE(collection.sortOrder, 0);
        QCOMPARE(collection.icon, s("folder"));
        QCOMPARE(collection.color, s(""));

        // A missing parent_id reads as no value, which differs from an empty id. The 64-bit 4 is
        // accepted for the sort order.
        const Folder folder = Folder::fromMap({{s("id"), s("f1")},
                                               {s("collection_id"), s("c1")},
                                               {s("name"), s("F")},
                                               {s("sort_order"), qint64(4)}});
        QCOMPARE(folder.parentId, std::nullopt);
        QCOMPARE(folder.sortOrder, 4);

        // The minimal row has no list columns, and their absence must give empty lists rather than
        // a FormatError.
        const SavedRequest request = SavedRequest::fromMap(minimalRequestRow());
        QCOMPARE(request.folderId, std::nullopt);
        QVERIFY(request.params.isEmpty() && request.headers.isEmpty() && request.formBody.isEmpty());
        QCOMPARE(request.method, s("POST"));
    }

    // Each row carries a callable, so one slot can test the readers of several record types. The
    // lambda is converted to std::function explicitly because Qt Test checks that the type
    // streamed in equals the type of the column.
    void rowTypeErrors_data() {
        QTest::addColumn<std::function<void()>>("read");
        QTest::newRow("collection without name") << std::function<void()>([] {
            Collection::fromMap({{s("id"), s("c1")}});
        });
        // The text "1" is not converted to a number: a column of the wrong type fails, while a
        // null one would read as 0.
        QTest::newRow("collection sort_order as text") << std::function<void()>([] {
            Collection::fromMap({{s("id"), s("c1")}, {s("name"), s("C")}, {s("sort_order"), s("1")}});
        });
        // Starts from a row that reads correctly and nulls one column, so the error can only come
        // from url. Unlike the sort order or the icon, it has no default for null.
        QTest::newRow("request url null") << std::function<void()>([] {
            QVariantMap row = minimalRequestRow();
            row[s("url")] = QVariant();
            SavedRequest::fromMap(row);
        });
        // The failure arises in the JSON inside the column and must still leave fromMap as a
        // FormatError.
        QTest::newRow("request malformed params") << std::function<void()>([] {
            QVariantMap row = minimalRequestRow();
            row[s("params_json")] = s("{");
            SavedRequest::fromMap(row);
        });
        // parent_id may be missing, but when it is present it must be text; the integer 3 is not
        // turned into "3".
        QTest::newRow("folder parent_id integer") << std::function<void()>([] {
            Folder::fromMap(
                {{s("id"), s("f")}, {s("collection_id"), s("c")}, {s("name"), s("F")}, {s("parent_id"), 3}});
        });
        QTest::newRow("variable without value") << std::function<void()>([] {
            Variable::fromMap({{s("id"), s("v")}, {s("name"), s("n")}});
        });
        QTest::newRow("history bad sent_at") << std::function<void()>([] {
            HistoryEntry::fromMap(
                {{s("id"), s("h")}, {s("request_id"), s("r")}, {s("sent_at"), s("yesterday")}});
        });
        // An empty array holds no headers either, yet it is refused because the column must be an
        // object; no headers are stored as "{}".
        QTest::newRow("history headers not an object") << std::function<void()>([] {
            HistoryEntry::fromMap({{s("id"), s("h")},
                                   {s("request_id"), s("r")},
                                   {s("sent_at"), s("2026-01-01T00:00:00Z")},
                                   {s("response_headers_json"), s("[]")}});
        });
    }
    void rowTypeErrors() {
        QFETCH(std::function<void()>, read);
        QVERIFY_THROWS_EXCEPTION(FormatError, read());
    }

    // The equality checks cover all that a record stores, so a field added to a record but
    // forgotten in toMap or fromMap shows up here once the test gives it a value other than its
    // default.
    void recordsRoundTripThroughRows() {
        const Collection collection{.id = newId(),
                                    .name = s("C"),
                                    .sortOrder = 3,
                                    .icon = s("star"),
                                    .color = s("red"),
                                    .auth = AuthConfig(AuthType::bearer).copyWith({.token = s("t")})};
        QCOMPARE(Collection::fromMap(collection.toMap()), collection);

        // No folder with the id "p" exists. Reading a row does not look up its parent, so the id
        // comes back as it was.
        const Folder folder{.id = newId(), .collectionId = collection.id, .parentId = s("p"), .name = s("F")};
        QCOMPARE(Folder::fromMap(folder.toMap()), folder);
        // The inherit kind is written out rather than left null, even though a null column would
        // read back as the same auth.
        QCOMPARE(folder.toMap().value(s("auth_json")).toString(), s(R"({"type":"inherit"})"));

        SavedRequest request = SavedRequest::blank(collection.id, std::nullopt, s("R"));
        // The row is disabled because enabled defaults to true, so a lost flag would be noticed.
        request.params = {{s("a"), s("1"), false}};
        request.rawBody = s("{\"x\":1}");
        QCOMPARE(SavedRequest::fromMap(request.toMap()), request);
        // No folder is stored as null, not as an empty text, which would read back as a folder id.
        QVERIFY(request.toMap().value(s("folder_id")).isNull());

        const Variable variable{
            .id = newId(), .collectionId = collection.id, .name = s("host"), .value = s("h")};
        QCOMPARE(Variable::fromMap(variable.toMap()), variable);
    }

    // A text that begins with U+FEFF keeps it through the stored form, JSON columns included.
    void leadingByteOrderMarkSurvivesRows() {
        // Built from the code point, because the QString::fromUtf8 behind s() drops a leading byte
        // order mark. A reader or writer that passes text through that function unguarded would
        // lose the mark in the same way.
        const QString m(QChar(0xFEFF));
        const KeyValue row{m + s("k"), m + s("v"), true};
        const AuthConfig auth = AuthConfig(AuthType::bearer).copyWith({.token = m + s("t")});
        // Icon and color consist of the mark alone, so dropping it would leave them empty.
        const Collection collection{.id = newId(), .name = m + s("C"), .icon = m, .color = m, .auth = auth};
        QCOMPARE(Collection::fromMap(collection.toMap()), collection);
        const Folder folder{.id = newId(), .collectionId = collection.id, .name = m + s("F"), .auth = auth};
        QCOMPARE(Folder::fromMap(folder.toMap()), folder);
        SavedRequest request = SavedRequest::blank(collection.id, std::nullopt, m + s("R"));
        request.url = m + s("https://x");
        // The same row goes into all three lists, so each JSON column is checked with a mark at
        // the start of both key and value.
        request.params = {row};
        request.headers = {row};
        request.formBody = {row};
        request.rawBody = m + s("{}");
        request.auth = auth;
        QCOMPARE(SavedRequest::fromMap(request.toMap()), request);
        const Variable variable{.id = newId(), .collectionId = collection.id, .name = m + s("n"), .value = m};
        QCOMPARE(Variable::fromMap(variable.toMap()), variable);
        // Covers the plain text columns as well as the ones holding JSON: lists, response headers
        // and auth. For the headers the mark starts the name too, so it has to survive as an
        // object key.
        const HistoryEntry entry{.id = s("h1"),
                                 .requestId = request.id,
                                 .sentAt = *Timestamp::parseIso(s("2026-03-01T10:15:02Z")),
                                 .method = s("GET"),
                                 .url = request.url,
                                 .resolvedUrl = request.url,
                                 .params = {row},
                                 .headers = {row},
                                 .bodyType = s("none"),
                                 .bodyRaw = request.rawBody,
                                 .bodyRawLanguage = s("json"),
                                 .statusCode = 200,
                                 .responseHeaders = {{m + s("x"), m + s("y")}},
                                 .responseBody = m + s("body"),
                                 .auth = auth};
        QCOMPARE(HistoryEntry::fromMap(entry.toMap()), entry);
    }

    // Reads a row that carries only a few columns. Whatever is missing or null must take a
    // default, so a list of entries can be read without their bodies and headers.
    void historyLightRowReadsDefaults() {
        const HistoryEntry entry = HistoryEntry::fromMap({{s("id"), s("h1")},
                                                          {s("request_id"), s("r1")},
                                                          {s("sent_at"), s("2026-03-01T09:15:02.123456Z")},
                                                          {s("method"), QVariant()},
                                                          {s("status_code"), qint64(200)},
                                                          {s("body_truncated"), qint64(2)}});
        QCOMPARE(entry.method, s("GET"));
        QCOMPARE(entry.bodyType, s("none"));
        QCOMPARE(entry.bodyRawLanguage, s("json"));
        QVERIFY(entry.params.isEmpty() && entry.headers.isEmpty() && entry.formBody.isEmpty());
        QCOMPARE(entry.responseBody, s(""));
        QVERIFY(entry.responseHeaders.isEmpty());
        QCOMPARE(entry.auth, defaultInheritAuth());
        QCOMPARE(entry.statusCode, 200);
        QCOMPARE(entry.error, std::nullopt);
        // The row stores 2, so the flag is read as "not zero" and not as "equal to 1".
        QVERIFY(entry.bodyTruncated);
        // All six digits of the fraction must come back; milliseconds alone would give .123.
        QCOMPARE(entry.sentAt.toIsoString(), s("2026-03-01T09:15:02.123456Z"));
    }

    void historyStoredForm() {
        HistoryEntry entry{.id = s("h1"),
                           .requestId = s("r1"),
                           .sentAt = *Timestamp::parseIso(s("2026-03-01T10:15:02.5+01:00")),
                           .method = s("GET"),
                           .url = s("{{u}}"),
                           .resolvedUrl = s("https://x"),
                           .bodyType = s("none"),
                           .bodyRawLanguage = s("json"),
                           .error = s("boom"),
                           .bodyTruncated = true};
        QVariantMap row = entry.toMap();
        // The time is stored in UTC: 10:15:02.5 at an offset of +01:00 is 09:15:02.5. The fraction
        // is padded to three digits, where a time with microseconds shows six.
        QCOMPARE(row.value(s("sent_at")).toString(), s("2026-03-01T09:15:02.500Z"));
        QCOMPARE(row.value(s("response_headers_json")).toString(), s("{}"));
        QCOMPARE(row.value(s("body_truncated")).toLongLong(), 1);
        // An entry that failed has no status, and the column is null rather than 0.
        QVERIFY(row.value(s("status_code")).isNull());
        QCOMPARE(row.value(s("params_json")).toString(), s("[]"));
        QCOMPARE(HistoryEntry::fromMap(row), entry);

        // The names are deliberately out of alphabetical order. The stored text has to keep them
        // as given, which an object type that sorts its keys, such as QJsonObject, would not do.
        entry.responseHeaders = {{s("content-type"), s("text/plain")}, {s("a"), s("1")}};
        // Turns the entry from a failure into an answer, so the second round trip covers a null
        // error beside a set status, the reverse of the first.
        entry.error.reset();
        entry.statusCode = 204;
        row = entry.toMap();
        QCOMPARE(row.value(s("response_headers_json")).toString(),
                 s(R"({"content-type":"text/plain","a":"1"})"));
        QCOMPARE(HistoryEntry::fromMap(row), entry);

        // A header value that is a number reads as its text, "5", whereas a number in a key-value
        // list throws.
        row[s("response_headers_json")] = s(R"({"x-n":5,"x-t":"v"})");
        QCOMPARE(HistoryEntry::fromMap(row).responseHeaders,
                 (TextMap{{s("x-n"), s("5")}, {s("x-t"), s("v")}}));

        // A repeated field keeps a row of each, in order, through the stored object.
        entry.responseHeaders = {{s("set-cookie"), s("a=1; Expires=Wed, 21 Oct 2026 07:28:00 GMT")},
                                 {s("x"), s("\"q\"")},
                                 {s("set-cookie"), s("b=2")}};
        // The values hold a comma, a semicolon and quotes, so a form that joined the two cookies
        // with a plain separator could not give these three rows back.
        row = entry.toMap();
        QCOMPARE(HistoryEntry::fromMap(row), entry);
    }

    void timestampsKeepMicroseconds() {
        // One microsecond before the epoch. The count is -1, and the text must be split by
        // rounding down, into second -1 and fraction 999999; C++ division rounds toward zero and
        // would give second 0 with a remainder of -1.
        const auto parsed = Timestamp::parseIso(s("1969-12-31T23:59:59.999999Z"));
        QVERIFY(parsed);
        QCOMPARE(parsed->microsecondsSinceEpoch(), -1);
        QCOMPARE(parsed->toIsoString(), s("1969-12-31T23:59:59.999999Z"));
        // A day that does not exist is refused, not carried over into March.
        QVERIFY(Timestamp::parseIso(s("2026-02-30T00:00:00Z")) == std::nullopt);
        // The clock value must survive its own text, so now() may not hold a finer precision than
        // toIsoString writes.
        const Timestamp now = Timestamp::now();
        QCOMPARE(*Timestamp::parseIso(now.toIsoString()), now);
    }

    void newIdIsLowerCaseUuidV4() {
        // The fixed 4 is the UUID version. The first digit of the next group is 8, 9, a or b
        // because its top two bits are the variant 10: 8 is 1000 and b is 1011. Upper-case digits
        // do not match.
        static const QRegularExpression form(
            s("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        const QString first = newId();
        QVERIFY2(form.match(first).hasMatch(), qPrintable(first));
        QVERIFY(newId() != first);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file has to be included below
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestModels)
#include "tst_models.moc"
