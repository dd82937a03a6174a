/*
 * Feeds small JSON documents to the application state's import and checks what reaches its lists,
 * its database and its return values. Most tests build a fresh workspace, pass a document on, wait
 * for the asynchronous import and then look the records up by name. Tests with a matching _data
 * function run once per table row. The static counting helpers are tested on parsed documents
 * alone, with no workspace. The last tests cover operations beside the import: merging variables,
 * adding a request and applying a sync.
 */
#include "models/utf8_text.h"
#include "services/interchange/export_service.h"
#include "state/synced_items.h"
#include "support/await.h"
#include "support/workspace_fixture.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace orvella;
using nlohmann::ordered_json;

namespace {

// Reads up to the first NUL, so a text that holds U+0000 cannot be built with it.
QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Throws on malformed JSON, so a slip in a test document ends the test with an exception instead
// of passing as a refused import.
ordered_json doc(const char* text) {
    return ordered_json::parse(text);
}

// A workspace whose state is already initialised, with lookups by name. The lookups return the
// first match, so a test that reuses a name must find its record in another way.
struct Imported : test::Workspace {
    Imported() { state->init(); }

    // The tests count on init leaving exactly one collection: after one more is created or
    // imported they expect two.
    QString defaultCollection() const { return state->collections().first().id; }

    // Hands out the state's own pointer, not a copy, so a write through it edits the listed
    // request. Null means that no request has the name, which tests also use to show that one is
    // gone.
    SavedRequestPtr request(const QString& name) const {
        for (const SavedRequestPtr& r : state->requests())
            if (r->name == name)
                return r;
        return nullptr;
    }

    // Returns a copy, which later changes to the list do not reach.
    std::optional<Folder> folder(const QString& name) const {
        for (const Folder& f : state->folders())
            if (f.name == name)
                return f;
        return std::nullopt;
    }

    // Counts of collections, folders, requests and variables, to show that nothing was written.
    QString counts() const {
        // One collection and nothing else gives "1/0/0/0".
        return QStringLiteral("%1/%2/%3/%4")
            .arg(state->collections().size())
            .arg(state->folders().size())
            .arg(state->requests().size())
            .arg(state->variables().size());
    }
};

} // namespace

// Every private slot not ending in _data is a test of its own. Each one that needs a workspace
// builds it on its stack, so no state passes between tests and their order does not matter.
class TestImport : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a request node and the three values expected from it. A value that is
    // missing, unknown or of the wrong type falls back to its default (GET, none, json) and does
    // not fail the import.
    void requestNodesAreNormalised_data() {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("bodyType");
        QTest::addColumn<QString>("rawLanguage");
        // A known method is accepted in any case shown here and stored in capitals: "patch"
        // becomes "PATCH", where an unknown one would become "GET".
        QTest::newRow("lower-case method") << s("{\"method\": \"patch\"}") << "PATCH"
                                           << "none"
                                           << "json";
        QTest::newRow("unknown method") << s("{\"method\": \"TRACE\"}") << "GET"
                                        << "none"
                                        << "json";
        QTest::newRow("method not text") << s("{\"method\": 5}") << "GET"
                                         << "none"
                                         << "json";
        QTest::newRow("unknown body type") << s("{\"body_type\": \"binary\"}") << "GET"
                                           << "none"
                                           << "json";
        QTest::newRow("known kinds") << s("{\"body_type\": \"raw\", \"raw_language\": \"xml\"}") << "GET"
                                     << "raw"
                                     << "xml";
        QTest::newRow("unknown raw language") << s("{\"raw_language\": \"yaml\"}") << "GET"
                                              << "none"
                                              << "json";
    }

    // Only this test spells out the format and version members; the other documents go without
    // them and are still accepted.
    void requestNodesAreNormalised() {
        QFETCH(QString, node);
        QFETCH(QString, method);
        QFETCH(QString, bodyType);
        QFETCH(QString, rawLanguage);
        Imported w;
        ordered_json document =
            doc("{\"format\": \"orvella-export\", \"version\": 1, \"type\": \"request\"}");
        document["request"] = ordered_json::parse(node.toStdString());
        // The rows carry no name, so a fixed one is added for the lookup after the import.
        document["request"]["name"] = "N";
        QVERIFY(test::importAndWait(*w.state, document, w.defaultCollection()));
        const SavedRequestPtr request = w.request(s("N"));
        QVERIFY(request);
        QCOMPARE(request->method, method);
        QCOMPARE(request->bodyType, bodyType);
        QCOMPARE(request->rawLanguage, rawLanguage);
        QCOMPARE(request->collectionId, w.defaultCollection());
    }

    // The flag column is a piece of JSON text with its own leading comma, ready to be spliced in
    // between two members. An empty piece leaves the member out altogether.
    void rowsTextsAndHiddenValues_data() {
        QTest::addColumn<QString>("hiddenFlag"); // the document's sensitive_hidden member, if any
        QTest::addColumn<QString>("marker");     // what is left of each "[HIDDEN]"
        QTest::newRow("exported with secrets hidden") << s(", \"sensitive_hidden\": true") << QString();
        QTest::newRow("plain export") << QString() << s("[HIDDEN]");
        // Only the boolean true counts as the flag. The text "true" leaves the markers in place,
        // just as a missing flag does.
        QTest::newRow("flag not a boolean") << s(", \"sensitive_hidden\": \"true\"") << s("[HIDDEN]");
    }

    // One document covers name, URL, header, raw body and password, since the marker has to be
    // handled in all of them. It is cut out wherever it stands and the text around it stays: with
    // the flag set, "word[HIDDEN]" becomes "word", and without it the text is unchanged.
    void rowsTextsAndHiddenValues() {
        QFETCH(QString, hiddenFlag);
        QFETCH(QString, marker);
        Imported w;
        const std::string text =
            "{\"type\": \"request\"" + hiddenFlag.toStdString() +
            ", \"request\": {\n"
            "            \"name\": \"Login[HIDDEN]\", \"url\": \"https://h/?token=[HIDDEN]\",\n"
            "            \"headers\": [{\"key\": \"X-A\", \"value\": \"word[HIDDEN]\"}, \"plain "
            "string\", {\"key\": \"X-B\", \"enabled\": false},\n"
            "                        {\"key\": 7, \"value\": null}],\n"
            "            \"raw_body\": \"{\\\"password\\\": \\\"[HIDDEN]\\\"}\",\n"
            "            \"auth\": {\"type\": \"basic\", \"username\": \"ann\", \"password\": "
            "\"[HIDDEN]\"}}}";
        QVERIFY(test::importAndWait(*w.state, doc(text.c_str()), std::nullopt));
        const SavedRequestPtr request = w.request(s("Login") + marker);
        QVERIFY(request);
        QCOMPARE(request->url, s("https://h/?token=") + marker);
        // Four elements give three rows. The plain string is dropped, while the object with key 7
        // and value null stays as a row with empty texts. A missing "enabled" reads as true, a
        // missing value as empty.
        QCOMPARE(request->headers, (QList<KeyValue>{{s("X-A"), s("word") + marker, true},
                                                    {s("X-B"), QString(), false},
                                                    {QString(), QString(), true}}));
        QCOMPARE(request->rawBody, s("{\"password\": \"") + marker + s("\"}"));
        QCOMPARE(request->auth.type(), AuthType::basic);
        QCOMPARE(request->auth.username(), s("ann"));
        QCOMPARE(request->auth.password(), marker);
        // No destination: a new collection named after the request.
        QCOMPARE(w.state->collections().last().name, s("Login") + marker);
        QCOMPARE(w.state->collections().last().id, request->collectionId);
    }

    // Exported, read back as the import reads a file, and imported: texts that begin with U+FEFF, and other
    // unusual characters, arrive unchanged.
    void exportedRequestComesBackUnchanged() {
        Imported w;
        // U+FEFF is also the byte order mark, which decoders may strip from the start of a text.
        // Putting it in front of the fields shows that no step between export and import does so.
        const QString m(QChar(0xFEFF));
        SavedRequest original =
            SavedRequest::blank(w.defaultCollection(), std::nullopt, m + s("Ping ✓ \"q\" \\ 😀 \u2028"));
        original.url = m + s("https://h/p?a=1");
        original.params = {{m + s("a"), m + s("1"), true}};
        // The marker the user wrote is text like any other in a plain export.
        original.headers = {{m + s("X"), m + s("v\x01 see [HIDDEN] docs"), false}};
        original.bodyType = s("raw");
        // The doubled backslash makes this the six characters of a JSON escape inside the body,
        // not a NUL character. The closing CR LF shows that line ends are not rewritten.
        original.rawBody = m + s("{\"k\": \"\\u0000\", \"note\": \"[HIDDEN]\"}\r\n");
        original.auth = AuthConfig(AuthType::bearer).copyWith({.token = m + s("t")});
        QVERIFY(w.state->addRequest(original));

        // Rendering gives a future, so the text may be taken only after the wait. Turning it into
        // UTF-8 bytes and decoding those strictly stands in for writing and reading a file; an
        // empty result would mean malformed bytes.
        const QFuture<QString> rendered = ExportService::render(
            ExportService::build(*w.state, ExportKind::request, original.id, false), std::nullopt);
        QVERIFY(test::awaitFuture(rendered));
        const std::optional<QString> read = decodeUtf8Strict(rendered.result().toUtf8());
        QVERIFY(read);
        QVERIFY(test::importAndWait(*w.state, ExportService::parse(*read), w.defaultCollection()));

        // Original and copy have the same name, so a lookup by name could return the original. The
        // copy is appended behind it and is therefore the last request.
        const SavedRequestPtr copy = w.state->requests().constLast();
        QVERIFY(copy->id != original.id);
        QCOMPARE(copy->name, original.name);
        QCOMPARE(copy->url, original.url);
        QCOMPARE(copy->params, original.params);
        QCOMPARE(copy->headers, original.headers);
        QCOMPARE(copy->rawBody, original.rawBody);
        QCOMPARE(copy->auth, original.auth);
        // What the workspace holds after the import is what the database gives back.
        const QList<SavedRequest> stored = w.state->db().loadRequests({copy->id});
        QCOMPARE(stored.size(), 1);
        // Compares the whole request, so fields that were not checked one by one above must match
        // the database too.
        QCOMPARE(*copy, stored.first());
    }

    // Covers the numbering of siblings and the links between the imported records. The three "Old"
    // folders take the sort orders 0, 1 and 2 and are not merged although they share a name, so
    // "New" must get 3.
    void folderIsAppendedAndNumbered() {
        Imported w;
        const QString target = w.defaultCollection();
        for (int i = 0; i < 3; ++i)
            QVERIFY(test::importAndWait(
                *w.state, doc("{\"type\": \"folder\", \"folder\": {\"name\": \"Old\"}}"), target));
        const ordered_json document =
            doc("{\"type\": \"folder\", \"folder\": {\n"
                "            \"name\": \"New\", \"icon\": \"star\", \"color\": \"green\", \"auth\": "
                "{\"type\": \"bearer\", \"token\": \"t\"},\n"
                "            \"variables\": [{\"name\": \"v\", \"value\": \"1\"}, {\"name\": \"\"}, "
                "{\"value\": \"x\"}, 3],\n"
                "            \"requests\": [{\"name\": \"first\"}, 7, {\"name\": \"second\"}],\n"
                "            \"folders\": [{\"name\": \"Inner\", \"requests\": [{\"name\": \"deep\"}]}]}}");
        QVERIFY(test::importAndWait(*w.state, document, target));

        const Folder imported = *w.folder(s("New"));
        QCOMPARE(imported.sortOrder, 3);
        QCOMPARE(imported.parentId, std::nullopt);
        QCOMPARE(imported.icon, s("star"));
        QCOMPARE(imported.color, s("green"));
        QCOMPARE(imported.auth.token(), s("t"));
        QCOMPARE(w.request(s("first"))->sortOrder, 0);
        // The 7 between the two requests is skipped before numbering, so "second" gets 1 and not
        // its array index 2. A gap here would mean that skipped elements use up numbers.
        QCOMPARE(w.request(s("second"))->sortOrder, 1);
        QCOMPARE(w.request(s("first"))->folderId, imported.id);
        const Folder inner = *w.folder(s("Inner"));
        QCOMPARE(inner.parentId, std::optional<QString>(imported.id));
        // Numbering starts again at 0 in each new parent.
        QCOMPARE(inner.sortOrder, 0);
        // "Inner" has no auth member, and a folder without one inherits.
        QCOMPARE(inner.auth, defaultInheritAuth());
        QCOMPARE(w.request(s("deep"))->folderId, std::optional<QString>(inner.id));
        // Of the four entries only "v" has a usable name. The one with an empty name, the one
        // without a name and the bare 3 are skipped.
        QCOMPARE(w.state->variables().size(), 1);
        QCOMPARE(w.state->variables().first().folderId, std::optional<QString>(imported.id));
        // A folder's variable carries the id of its collection as well as that of its folder.
        QCOMPARE(w.state->variables().first().collectionId, std::optional<QString>(target));
    }

    // The import writes on a worker: the lists take its records once it is done, and what was done
    // meanwhile, another import included, stays in the lists and in the file.
    void workMeanwhileIsKept() {
        Imported w;
        const QString defaultCollection = w.defaultCollection();
        const QString before = w.counts();
        const QFuture<bool> first = w.state->importData(
            doc(R"({"type": "collection", "collection": {"name": "First", "requests": [{"name": "a"}, {}]}})"),
            std::nullopt);
        const QFuture<bool> second = w.state->importData(
            doc(R"({"type": "collection", "collection": {"name": "Second", "requests": [{"name": "c"}]}})"),
            std::nullopt);
        // Both imports have been started, but no events have been processed since, so neither can
        // have touched the lists yet.
        QCOMPARE(w.counts(), before);
        w.state->createCollection(s("Meanwhile"));
        // Changes a collection that existed before the imports began. If an import put back the
        // lists as they were at its start, this new name or the "Meanwhile" collection would be
        // lost.
        w.state->renameCollection(defaultCollection, s("Renamed"));
        QVERIFY(test::awaitFuture(first));
        QVERIFY(test::awaitFuture(second));
        QVERIFY(first.result());
        QVERIFY(second.result());

        // Sorted, because the test is about which collections survive and not about the order in
        // which the two imports finish.
        const auto names = [](const AppState& state) {
            QStringList out;
            for (const Collection& collection : state.collections())
                out.append(collection.name);
            out.sort();
            return out;
        };
        const QStringList expected = {s("First"), s("Meanwhile"), s("Renamed"), s("Second")};
        QCOMPARE(names(*w.state), expected);
        // Two from "First", as the empty object counts as a request too, and one from "Second".
        QCOMPARE(w.state->requests().size(), 3);
        // A second state made from the same workspace reads everything anew, which shows that the
        // changes were stored and not just held in the lists.
        const std::unique_ptr<AppState> reopened = w.makeState();
        reopened->init();
        QCOMPARE(names(*reopened), expected);
        QCOMPARE(reopened->requests().size(), 3);
    }

    // The lists take the import's records without reading them back: in the order the database gives,
    // and each once, also when a change read the lists again after the import had written its rows.
    void listsMatchTheDatabaseAfterImport() {
        Imported w;
        const QString target = w.defaultCollection();
        // Neither alphabetical nor in one case, so a list sorted by name would differ from one
        // kept in the order of adding.
        for (const char* name : {"b", "D", "a"})
            QVERIFY(w.state->addRequest(SavedRequest::blank(target, std::nullopt, s(name))));
        const QFuture<bool> importing = w.state->importData(
            doc(R"({"type": "folder", "folder": {"requests": [{"name": "c"}, {"name": "E"}, {"name": "a2"}]}})"),
            target);
        // No events meanwhile: the import's rows reach the file, its lists not yet.
        QDeadlineTimer patience(std::chrono::minutes(1));
        // Polls the database until the three requests added above and the three imported ones are
        // there. Sleeping instead of running the event loop is essential: it holds back the step
        // that puts the import's records into the lists. The deadline keeps a stalled import from
        // hanging the test, and the comparison after the loop then reports it.
        while (w.state->db().loadRequestIds().size() < 6 && !patience.hasExpired())
            QThread::msleep(5);
        QCOMPARE(w.state->db().loadRequestIds().size(), 6);
        // This change reads the lists again, so they already hold the six requests when the
        // import's own step runs. Adding its three records blindly at that point would give nine.
        w.state->createCollection(s("Meanwhile"));
        QVERIFY(test::awaitFuture(importing));
        QVERIFY(importing.result());

        // The id is listed with the name so that two records cannot swap places or be duplicated
        // unnoticed.
        const auto listed = [](const AppState& state) {
            QStringList out;
            for (const SavedRequestPtr& request : state.requests())
                out.append(request->name + u' ' + request->id);
            return out;
        };
        const std::unique_ptr<AppState> reopened = w.makeState();
        reopened->init();
        QCOMPARE(listed(*w.state), listed(*reopened));
        QCOMPARE(listed(*w.state).size(), 6);
        // "b" was added first and must stay first; sorting by name would put "D" or "a" there. The
        // space ends the name, so that only "b" itself matches.
        QVERIFY(listed(*w.state).first().startsWith(u"b "));
    }

    // A destination is passed on purpose: a collection document ignores it and creates a
    // collection beside the existing one.
    void collectionAlwaysBecomesNew() {
        Imported w;
        QVERIFY(test::importAndWait(*w.state,
                                    doc("{\"type\": \"collection\", \"collection\": {\"requests\": [{}]}}"),
                                    w.defaultCollection()));
        QCOMPARE(w.state->collections().size(), 2);
        const Collection& created = w.state->collections().last();
        // The existing collection holds 0, so the new one follows with 1.
        QCOMPARE(created.sortOrder, 1);
        // Without an auth member the default depends on the kind of node: a collection gets none,
        // while the request inside it inherits.
        QCOMPARE(created.auth, defaultNoneAuth());
        QCOMPARE(w.state->requestsIn(created.id, std::nullopt).size(), 1);
        QCOMPARE(w.state->requestsIn(created.id, std::nullopt).first()->auth, defaultInheritAuth());
    }

    // A document that goes wrong deep inside leaves nothing behind.
    void failingImportWritesNothing_data() {
        // Several rows put valid content next to the fault, such as the request "ok" or the
        // variable "v", so that an import which wrote as it went would leave something behind.
        QTest::addColumn<QString>("document");
        QTest::newRow("headers not a list") << s("{\"type\": \"collection\", \"collection\": {\"name\": "
                                                 "\"C\", \"requests\": [{\"name\": \"ok\"}],\n"
                                                 "                    \"folders\": [{\"name\": \"F\", "
                                                 "\"requests\": [{\"name\": \"bad\", \"headers\": 5}]}]}}");
        // Rows are not lenient in every member: a key or value of the wrong type reads as empty
        // text, but an "enabled" that is no boolean refuses the whole document.
        QTest::newRow("enabled not a boolean") << s(
            "{\"type\": \"folder\", \"folder\": {\"requests\": [{\"params\": [{\"enabled\": \"yes\"}]}]}}");
        // An element of the wrong type inside a list is skipped, whereas a list that is itself of
        // the wrong type is an error.
        QTest::newRow("folders not a list") << s("{\"type\": \"collection\", \"collection\": {\"variables\": "
                                                 "[{\"name\": \"v\"}], \"folders\": {}}}");
        QTest::newRow("node not an object") << s("{\"type\": \"request\", \"request\": []}");
        QTest::newRow("node missing") << s("{\"type\": \"folder\"}");
    }

    // Checks for leftovers twice, first in the lists and then in the database.
    void failingImportWritesNothing() {
        QFETCH(QString, document);
        Imported w;
        const QString before = w.counts();
        QVERIFY_THROWS_EXCEPTION(
            FormatError,
            test::importAndWait(*w.state, ordered_json::parse(document.toStdString()), std::nullopt));
        QCOMPARE(w.counts(), before);
        // Creating a collection makes the state read its lists again, so rows that the failed
        // import had left in the database would now show up. The two collections are the default
        // one and this one.
        w.state->createCollection(s("reload"));
        QCOMPARE(w.state->collections().size(), 2);
        QCOMPARE(w.state->requests().size(), 0);
        QCOMPARE(w.state->variables().size(), 0);
    }

    // Depth has to be refused with an ordinary error before anything is written, and counting has
    // to get through the same document without failing.
    void deepNestingIsRefused() {
        Imported w;
        // Built as text: the parser nests without recursion, while copying nested values would not.
        const int depth = 5000;
        // The result is 5000 times {"folders": [ around one empty object, followed by as many
        // closing pairs.
        std::string text = "{\"type\": \"collection\", \"collection\": ";
        for (int i = 0; i < depth; ++i)
            text += "{\"folders\": [";
        text += "{}";
        for (int i = 0; i < depth; ++i)
            text += "]}";
        text += "}";
        ordered_json document = ordered_json::parse(text);
        // Has to come before the import, which takes the document by move and leaves nothing to
        // count. No level has a request, so the count is 0.
        QCOMPARE(AppState::importRequestCount(document), 0);
        QVERIFY_THROWS_EXCEPTION(FormatError,
                                 test::importAndWait(*w.state, std::move(document), std::nullopt));
        QCOMPARE(w.state->folders().size(), 0);
    }

    // The count runs through all levels of folders. The first row gives 2 + 3 + 1 = 6; in
    // "non-object elements" one request in the collection and one in the only real folder give 2.
    void requestCount_data() {
        QTest::addColumn<QString>("document");
        QTest::addColumn<int>("count");
        QTest::newRow("nested collection")
            << s("{\"type\": \"collection\", \"collection\": {\n"
                 "            \"requests\": [{}, {}], \"folders\": [{\"requests\": [{}, {}, {}], "
                 "\"folders\": [{\"requests\": [{}]}]}]}}")
            << 6;
        QTest::newRow("folder") << s("{\"type\": \"folder\", \"folder\": {\"requests\": [{}], \"folders\": "
                                     "[{\"requests\": [{}]}]}}")
                                << 2;
        QTest::newRow("request") << s("{\"type\": \"request\", \"request\": {}}") << 1;
        QTest::newRow("variables") << s("{\"type\": \"variables\", \"variables\": [{\"name\": \"a\"}]}") << 0;
        QTest::newRow("no type counts the collection") << s("{\"collection\": {\"requests\": [{}]}}") << 1;
        // What the importer skips is not counted, and odd shapes never fail after a successful import.
        QTest::newRow("non-object elements")
            << s("{\"type\": \"collection\", \"collection\": {\n"
                 "            \"requests\": [{}, 1, \"x\"], \"folders\": [2, {\"requests\": [{}]}]}}")
            << 2;
        // Counting is more lenient than importing: a list of the wrong type makes an import throw,
        // but here it just adds nothing.
        QTest::newRow("lists of another type")
            << s("{\"type\": \"collection\", \"collection\": {\"requests\": 5, \"folders\": \"x\"}}") << 0;
        QTest::newRow("node not an object") << s("{\"type\": \"folder\", \"folder\": []}") << 0;
    }

    void requestCount() {
        QFETCH(QString, document);
        QFETCH(int, count);
        QCOMPARE(AppState::importRequestCount(ordered_json::parse(document.toStdString())), count);
    }

    // Only a non-negative integer that fits is taken. Anything else reads as 0 and raises no
    // error.
    void skippedCountIsReadLeniently_data() {
        QTest::addColumn<QString>("document");
        QTest::addColumn<int>("skipped");
        QTest::newRow("integer") << s("{\"skipped\": 2}") << 2;
        QTest::newRow("absent") << s("{}") << 0;
        QTest::newRow("text") << s("{\"skipped\": \"2\"}") << 0;
        // Not rounded or cut down to 1.
        QTest::newRow("fraction") << s("{\"skipped\": 1.5}") << 0;
        QTest::newRow("negative") << s("{\"skipped\": -3}") << 0;
        // Twenty nines exceed the largest unsigned 64-bit integer, about 1.8e19, so the JSON
        // library holds the number as floating point and it is no integer any more.
        QTest::newRow("huge") << s("{\"skipped\": 99999999999999999999}") << 0;
    }

    void skippedCountIsReadLeniently() {
        QFETCH(QString, document);
        QFETCH(int, skipped);
        QCOMPARE(AppState::importSkippedCount(ordered_json::parse(document.toStdString())), skipped);
    }

    // An import into one scope updates variables of the same name in that scope, adds the others
    // and leaves other scopes alone. The same document goes first into the globals and then into
    // the collection, each of which has its own HOST.
    void variablesMergeIntoOneScope() {
        Imported w;
        const QString collection = w.defaultCollection();
        // Written straight to the database, where the state's lists do not see it. The collection
        // created below makes the state read them again; without that step the merge would find no
        // HOST to update.
        w.state->db().saveVariable({s("host-global"), std::nullopt, std::nullopt, s("HOST"), s("old")});
        w.state->db().saveVariable({s("host-col"), collection, std::nullopt, s("HOST"), s("col")});
        w.state->createCollection(s("reload"));

        const ordered_json document =
            doc("{\"type\": \"variables\", \"variables\": [\n"
                "            {\"name\": \"API_KEY\", \"value\": \"k[HIDDEN]\", \"secret\": true},\n"
                "            {\"name\": \"HOST\", \"value\": \"new\", \"secret\": false},\n"
                "            {\"name\": \"\", \"value\": \"x\"}, {\"name\": 5}, \"junk\",\n"
                "            {\"name\": \" spaced \", \"value\": 7}]}");
        const auto result = w.state->importVariables(document, std::nullopt, true);
        // API_KEY, HOST and " spaced " count. The entry with an empty name, the one with a number
        // for a name and the bare text are skipped.
        QCOMPARE(result.total, 3);
        QCOMPARE(result.updated, 1);

        // HOST gets its special key only if it still has its old id. Had it been replaced, the
        // lookup of that key would fail; had a second HOST been added, the map would hold four
        // entries.
        QMap<QString, QString> globals;
        for (const Variable& v : w.state->variables())
            if (!v.collectionId)
                globals.insert(v.id == s("host-global") ? s("HOST (kept id)") : v.name, v.value);
        // The secret is emptied as a whole, not just freed of its marker, which would leave "k".
        // The fallback "missing" tells an absent variable from an empty one.
        QCOMPARE(globals.value(s("API_KEY"), s("missing")), QString());
        QCOMPARE(globals.value(s("HOST (kept id)")), s("new"));
        // The name keeps its spaces, and the number 7 given as value reads as empty text.
        QCOMPARE(globals.value(s(" spaced "), s("missing")), QString());
        QCOMPARE(globals.size(), 3);

        // Without emptying, a secret keeps its value as written (the marker included).
        const auto again = w.state->importVariables(document, collection, false);
        // API_KEY and " spaced " exist by now as globals, but that is another scope, so they are
        // added here and do not count as updated.
        QCOMPARE(again.total, 3);
        QCOMPARE(again.updated, 1); // the collection's own HOST
        bool found = false;
        for (const Variable& v : w.state->variables())
            if (v.collectionId == collection && v.name == s("API_KEY"))
                found = v.value == s("k[HIDDEN]");
        QVERIFY(found);
    }

    // The second request is numbered after the first, and each one opens in a tab of its own, the
    // latest being active. The tab holds the very object from the list, not a copy.
    void addRequestAppendsAndOpens() {
        Imported w;
        const QString collection = w.defaultCollection();
        for (int i = 0; i < 2; ++i)
            QVERIFY(w.state->addRequest(
                SavedRequest::blank(collection, std::nullopt, QStringLiteral("r%1").arg(i))));
        QCOMPARE(w.request(s("r1"))->sortOrder, 1);
        QCOMPARE(w.state->activeTab()->request(), w.request(s("r1")));
        QCOMPARE(w.state->tabs().size(), 2);
    }

    // A sync may replace what is on screen only where nothing unsaved would be lost. The three
    // open tabs stand for the cases: untouched, edited locally, and deleted by the sync.
    void applySyncRefreshesCleanTabs() {
        Imported w;
        const QString collectionId = w.defaultCollection();
        for (const char* name : {"clean", "dirty", "gone"})
            QVERIFY(w.state->addRequest(SavedRequest::blank(collectionId, std::nullopt, s(name))));
        // These pointers are kept to tell afterwards whether a tab still holds the same object or
        // was given a new one.
        const SavedRequestPtr clean = w.request(s("clean"));
        const SavedRequestPtr dirty = w.request(s("dirty"));
        const SavedRequestPtr gone = w.request(s("gone"));
        // Adding the requests left "gone" active. With the clean tab active instead, the test can
        // show that replacing its request does not move the selection.
        w.state->activateTab(w.state->tabs().first());
        // Writes to the object shared with the tab, which makes that tab dirty.
        dirty->url = s("edited locally");

        Collection collection = w.state->collections().first();
        collection.name = s("Renamed by sync");
        const Folder folder{s("f-sync"), collectionId, std::nullopt, s("Synced folder")};
        SavedRequest pulledClean = *clean;
        pulledClean.url = s("https://pulled");
        pulledClean.folderId = folder.id;
        // Copied after the local edit, so the URL must be set again to differ from the text that
        // the tab has to keep.
        SavedRequest pulledDirty = *dirty;
        pulledDirty.url = s("https://pulled-dirty");
        const Variable variable{s("v-sync"), collectionId, folder.id, s("token"), s("t")};

        QSignalSpy changes(w.state.get(), &AppState::changed);
        // The first list holds the ids to remove; one that matches no request must do no harm.
        w.state->applySync({gone->id, s("unknown-id")},
                           {{collection, folder, pulledClean}, {collection, std::nullopt, pulledDirty}},
                           {{collection, folder, variable}});
        // At least one signal is required; how many a sync sends is left open.
        QVERIFY(changes.size() >= 1);

        QCOMPARE(w.state->collections().first().name, s("Renamed by sync"));
        QVERIFY(w.folder(s("Synced folder")));
        QCOMPARE(w.state->variables().size(), 1);
        QVERIFY(!w.request(s("gone")));
        // The tab of the removed request has been closed with it.
        QCOMPARE(w.state->tabs().size(), 2);

        const RequestTabPtr first = w.state->tabs().at(0);
        // The clean tab gets a new object with the pulled values and does not become dirty by it.
        QVERIFY(first->request() != clean);
        QCOMPARE(first->request()->url, s("https://pulled"));
        QVERIFY(!first->dirty());
        QCOMPARE(w.state->activeTab(), first);

        const RequestTabPtr second = w.state->tabs().at(1);
        // The dirty tab keeps its own object, and so the local edit, although the sync brought
        // another URL for it.
        QCOMPARE(second->request(), dirty);
        QCOMPARE(second->request()->url, s("edited locally"));
    }
};

// Runs the tests with a QCoreApplication, which provides the event loop that the waits need
// without a GUI. The moc file has to be included below because the Q_OBJECT class is defined in
// this source file.
QTEST_GUILESS_MAIN(TestImport)
#include "tst_import.moc"
