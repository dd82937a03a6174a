#include "services/interchange/export_service.h"
#include "support/workspace_fixture.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QUnhandledException>

using namespace orvella;
using nlohmann::ordered_json;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

KeyValue row(const char* key, const char* value, bool enabled = true) {
    return KeyValue{s(key), s(value), enabled};
}

// A collection with root requests, collection variables, a folder with a variable and a sub-folder,
// plus a second collection and a global variable that must stay out of the export.
struct ShopWorkspace : test::Workspace {
    QString collectionId = s("c0000000-0000-4000-8000-000000000001");
    QString adminId = s("f0000000-0000-4000-8000-000000000001");
    QString auditId = s("f0000000-0000-4000-8000-000000000002");
    QString listId = s("r0000000-0000-4000-8000-000000000001");

    ShopWorkspace() {
        AppDatabase& db = state->db();
        AuthConfigChanges bearer;
        bearer.token = s("abc123");
        db.saveCollection({collectionId, s("Shop API"), 0, s("cloud"), s("blue"),
                           AuthConfig(AuthType::bearer).copyWith(bearer)});
        db.saveCollection({s("c0000000-0000-4000-8000-000000000002"), s("Other"), 1});
        db.saveVariable({s("v1"), collectionId, std::nullopt, s("base_url"), s("https://shop.example")});
        db.saveVariable({s("v2"), collectionId, std::nullopt, s("api_token"), s("s3cr3t")});
        db.saveVariable({s("v3"), std::nullopt, std::nullopt, s("global_token"), s("g")});

        SavedRequest list = SavedRequest::blank(collectionId, std::nullopt, s("List items"));
        list.id = listId;
        list.url = s("https://ann:pw@shop.example/items?api_key=k1&page=2");
        list.params = {row("api_key", "k1"), row("page", "2")};
        list.headers = {row("Authorization", "Bearer xyz"), row("X-Token", "{{api_token}}"),
                        row("Accept", "application/json", false), row("Cookie", "")};
        db.saveRequest(list);

        SavedRequest create = SavedRequest::blank(collectionId, std::nullopt, s("Create \"item\" ✓"));
        create.sortOrder = 1;
        create.method = s("POST");
        create.url = s("{{base_url}}/items");
        create.bodyType = s("raw");
        create.rawBody = s("{\"name\": \"pen\", \"password\": \"hunter2\"}");
        AuthConfigChanges basic;
        basic.username = s("ann");
        basic.password = s("pw");
        create.auth = AuthConfig(AuthType::basic).copyWith(basic);
        db.saveRequest(create);

        db.saveFolder({adminId, collectionId, std::nullopt, s("Admin"), 0, s("lock"), s("red")});
        db.saveVariable({s("v4"), collectionId, adminId, s("admin_key"), s("adm")});
        SavedRequest login = SavedRequest::blank(collectionId, adminId, s("Login"));
        login.method = s("POST");
        login.url = s("{{base_url}}/login");
        login.bodyType = s("raw");
        login.rawLanguage = s("xml");
        login.rawBody = s("<login><password>x</password></login>");
        AuthConfigChanges apiKey;
        apiKey.keyName = s("X-Key");
        apiKey.keyValue = s("kv");
        login.auth = AuthConfig(AuthType::apiKey).copyWith(apiKey);
        db.saveRequest(login);

        db.saveFolder(
            {auditId, collectionId, adminId, s("Audit"), 0, s("folder"), QString(), defaultNoneAuth()});
        SavedRequest logs = SavedRequest::blank(collectionId, auditId, s("Logs"));
        logs.url = s("{{base_url}}/logs");
        logs.bodyType = s("form-data");
        logs.formBody = {row("file", "@a.txt"), row("session", "abc")};
        db.saveRequest(logs);

        state->init();
    }
};

QString masked(QString text) {
    static const QRegularExpression time(
        s("\"exported_at\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(?:\\d{3})?Z\""));
    return text.replace(time, s("\"exported_at\": \"<time>\""));
}

QString golden(const char* name) {
    QFile file(QFINDTESTDATA(s("services/golden/") + s(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

QString exported(const AppState& state, ExportKind kind, const QString& id, bool hide) {
    return ExportService::render(ExportService::build(state, kind, id, hide), std::nullopt).result();
}

// The same text, built on the worker from the lists as they are now.
QString exportedAside(const AppState& state, ExportKind kind, const QString& id, bool hide) {
    return ExportService::buildAndRender(WorkspaceSnapshot(state), kind, id, hide, std::nullopt).result();
}

} // namespace

class TestExportDocument : public QObject {
    Q_OBJECT

private slots:
    void nestedCollectionIsByteExact_data() {
        QTest::addColumn<bool>("hide");
        QTest::addColumn<bool>("aside");
        QTest::addColumn<QString>("goldenFile");
        QTest::newRow("plain") << false << false << "collection_plain.json";
        QTest::newRow("hidden") << true << false << "collection_hidden.json";
        QTest::newRow("plain, built aside") << false << true << "collection_plain.json";
        QTest::newRow("hidden, built aside") << true << true << "collection_hidden.json";
    }

    void nestedCollectionIsByteExact() {
        QFETCH(bool, hide);
        QFETCH(bool, aside);
        QFETCH(QString, goldenFile);
        ShopWorkspace w;
        const QString text =
            (aside ? exportedAside : exported)(*w.state, ExportKind::collection, w.collectionId, hide);
        QVERIFY2(masked(text) != text, "exported_at is missing or malformed");
        const QString expected = golden(goldenFile.toUtf8().constData());
        QVERIFY(!expected.isEmpty());
        QCOMPARE(masked(text), expected);
    }

    void requestExportHoldsOneNodeWithItsEdits() {
        ShopWorkspace w;
        SavedRequestPtr list;
        for (const SavedRequestPtr& request : w.state->requests())
            if (request->id == w.listId)
                list = request;
        w.state->openRequest(list);
        list->name = s("Edited in a tab");

        const ordered_json document = ExportService::build(*w.state, ExportKind::request, w.listId, false);
        QCOMPARE(QString::fromStdString(document["type"].get<std::string>()), s("request"));
        QVERIFY(!document.contains("sensitive_hidden"));
        QVERIFY(!document.contains("collection") && !document["request"].contains("variables"));
        QCOMPARE(QString::fromStdString(document["request"]["name"].get<std::string>()),
                 s("Edited in a tab"));
    }

    void folderExportHoldsOnlyItsOwnContent() {
        ShopWorkspace w;
        const ordered_json document = ExportService::build(*w.state, ExportKind::folder, w.adminId, false);
        const ordered_json& folder = document["folder"];
        QCOMPARE(folder["requests"].size(), size_t(1));
        QCOMPARE(folder["variables"].dump(), std::string("[{\"name\":\"admin_key\",\"value\":\"adm\"}]"));
        QCOMPARE(folder["folders"][0]["name"].get<std::string>(), std::string("Audit"));
        QCOMPARE(folder["folders"][0]["variables"].size(), size_t(0));
    }

    void unknownIdIsAnError() {
        ShopWorkspace w;
        for (ExportKind kind : {ExportKind::request, ExportKind::folder, ExportKind::collection})
            QVERIFY_THROWS_EXCEPTION(StateError, ExportService::build(*w.state, kind, s("nope"), false));
        // Built aside, the error comes with the result, wrapped by the thread pool.
        try {
            exportedAside(*w.state, ExportKind::collection, s("nope"), false);
            QFAIL("no error");
        } catch (const QUnhandledException& wrapped) {
            QVERIFY_THROWS_EXCEPTION(StateError, std::rethrow_exception(wrapped.exception()));
        }
    }

    // Export, import as a new collection, export again: equal but for the time.
    void roundTrip() {
        ShopWorkspace w;
        const QString first = exported(*w.state, ExportKind::collection, w.collectionId, false);
        const ordered_json parsed = ExportService::parse(first);
        QVERIFY(test::importAndWait(*w.state, parsed, std::nullopt));

        const Collection& copy = w.state->collections().last();
        QVERIFY(copy.id != w.collectionId);
        QCOMPARE(copy.name, s("Shop API"));
        const QString second = exported(*w.state, ExportKind::collection, copy.id, false);
        QCOMPARE(masked(second), masked(first));
    }
};

QTEST_GUILESS_MAIN(TestExportDocument)
#include "tst_export_document.moc"
