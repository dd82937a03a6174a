/*
 * Follows a request through AppState from send() to its history entry: variables and auth are
 * resolved, the tab changes state, the body is decoded and formatted, and the outcome is stored,
 * restored or deleted. SendFixture puts a collection and a request into the database, loads them
 * and opens the request in a tab. A test scripts a local server, sends, and then compares what the
 * server received, what the tab holds and what the history kept. Tests that care about the time in
 * between call state.send() themselves and look at the tab before waiting on the future.
 */
#include "models/ids.h"
#include "services/oauth/oauth_service.h"
#include "services/text/body_formatter.h"

#include "support/await.h"
#include "support/hostile_http_server.h"
#include "support/test_http_server.h"
#include "support/workspace_fixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace orvella;
using namespace orvella::test;
using namespace Qt::StringLiterals;

namespace {

// A workspace whose default collection holds one request, open in the active tab.
struct SendFixture {
    Workspace workspace;
    // Bound to an object owned by workspace, which therefore has to be declared first: members are
    // initialised in the order of their declaration.
    AppState& state = *workspace.state;
    QString collectionId;

    // The url may hold placeholders. The auth is set on the collection because a blank request
    // inherits its own from there.
    explicit SendFixture(const QByteArray& url, const AuthConfig& collectionAuth = defaultNoneAuth()) {
        Collection collection;
        collection.id = newId();
        collection.name = u"C"_s;
        collection.auth = collectionAuth;
        // Collection and request are written to the database before init(), which loads them; that
        // is why requests() can be read right after it.
        state.db().saveCollection(collection);
        collectionId = collection.id;
        SavedRequest request = SavedRequest::blank(collectionId, std::nullopt, u"R"_s);
        request.url = QString::fromLatin1(url);
        state.db().saveRequest(request);
        state.init();
        state.openRequest(state.requests().first());
    }

    // Dereferences the active tab unchecked, so it may be called only while a tab is open. A test
    // that closes the tab has to take the pointer and the request id beforehand.
    RequestTab& tab() { return *state.activeTab(); }
    SavedRequest& request() { return *tab().request(); }

    // Aborts only if the send never ends. A send that fails still finishes its future and reports
    // through the tab's error.
    void send() {
        if (!awaitFuture(state.send()))
            qFatal("send did not end");
    }

    void addVariable(const QString& name, const QString& value) {
        Variable variable;
        variable.id = newId();
        variable.collectionId = collectionId;
        variable.name = name;
        variable.value = value;
        state.db().saveVariable(variable);
        // The variable was written to the database behind the state's back. Creating a collection
        // is done for its side effect, a reload that makes the state see the variable; the extra
        // collection plays no part in the tests.
        state.createCollection(u"reload"_s);
    }
};

} // namespace

// Each test builds its own fixture, so tabs, history and revision numbers do not carry over from
// one to the next.
class TstAppStateSend : public QObject {
    Q_OBJECT
private slots:
    void sendStoresResultAndHistory();
    void errorStatusIsAResult();
    void resolvedUrlWithApiKey_data();
    void resolvedUrlWithApiKey();
    void secondSendWhileSendingIsIgnored();
    void failureGoesToTabAndHistory();
    void closingTheTabStopsItsTransfer();
    void largeBodyIsDecodedAndFormattedOffTheUiThread_data();
    void largeBodyIsDecodedAndFormattedOffTheUiThread();
    void formattedBodyIsTheBodyWhenAlreadyFormatted_data();
    void formattedBodyIsTheBodyWhenAlreadyFormatted();
    void historyBodyIsCut_data();
    void historyBodyIsCut();
    void historyKeepsTheNewest50();
    void restoreFromHistory();
    void deleteAndClearHistory();
    void oauthRetriesOnceAfter401_data();
    void oauthRetriesOnceAfter401();
    void oauthFailureIsPrefixed();
};

void TstAppStateSend::sendStoresResultAndHistory() {
    TestHttpServer server;
    server.respondWith(ScriptedResponse::text(R"({"a":[1,2]})", "application/json"));
    SendFixture fixture(server.url("/x"));
    QSignalSpy changes(&fixture.state, &AppState::changed);
    // Only the difference is compared later, so the test does not depend on where the revision
    // starts.
    const int revision = fixture.state.historyRevision();
    // Set beforehand so that the check after send() proves that sending clears the selection.
    fixture.state.setResponseAllSelected(true);

    const QFuture<void> sending = fixture.state.send();
    // These hold as soon as send() returns, before the event loop has run: the tab is marked as
    // sending and one change has been announced. The second and last change comes with the result.
    QVERIFY(fixture.tab().sending);
    QVERIFY(!fixture.state.responseAllSelected());
    QCOMPARE(changes.size(), 1);
    QVERIFY(awaitFuture(sending));

    QCOMPARE(changes.size(), 2);
    QVERIFY(!fixture.tab().sending);
    QVERIFY(!fixture.tab().error);
    QCOMPARE(fixture.tab().result->statusCode, 200);
    QCOMPARE(fixture.tab().formattedBody, std::optional<QString>(u"{\n  \"a\": [\n    1,\n    2\n  ]\n}"_s));
    QVERIFY(fixture.state.responseSearchVisible());
    QCOMPARE(fixture.state.historyRevision(), revision + 1);

    const QList<HistoryEntry> history = fixture.state.historyFor(fixture.request().id);
    QCOMPARE(history.size(), 1);
    // Loaded from the database by id, so the checks below cover what was really stored.
    const HistoryEntry entry = *fixture.state.db().loadHistoryEntry(history.first().id);
    QCOMPARE(entry.statusCode, std::optional<qint64>(200));
    // History keeps the body as it was received; the indented text exists only in the tab.
    QCOMPARE(entry.responseBody, u"{\"a\":[1,2]}"_s);
    QCOMPARE(entry.resolvedUrl, QString::fromLatin1(server.url("/x")));
    // The entry records the request's own setting, which is to inherit, and not the auth that was
    // found by following it.
    QCOMPARE(entry.auth, defaultInheritAuth());
    QVERIFY(!entry.error);
}

// An answer with status 500 is still an answer: it fills result and statusCode, while error stays
// empty for sends that yield no usable response.
void TstAppStateSend::errorStatusIsAResult() {
    TestHttpServer server;
    ScriptedResponse failing = ScriptedResponse::text("boom");
    failing.status = 500;
    server.respondWith(failing);
    SendFixture fixture(server.url("/"));
    fixture.send();
    QVERIFY(!fixture.tab().error);
    QCOMPARE(fixture.tab().result->statusCode, 500);
    const QList<HistoryEntry> history = fixture.state.historyFor(fixture.request().id);
    QCOMPARE(history.first().statusCode, std::optional<qint64>(500));
    QVERIFY(!history.first().error);
}

// Each row gives the key as typed, the value of {{secret}} and the query that the server must see.
void TstAppStateSend::resolvedUrlWithApiKey_data() {
    QTest::addColumn<QString>("keyValue");
    QTest::addColumn<QString>("secret"); // the value of {{secret}}
    QTest::addColumn<QByteArray>("query");
    QTest::newRow("variable") << u"{{secret}}"_s << u"k1"_s << QByteArray("x=1&api_key=k1");
    // Characters with a meaning in a query are escaped: + becomes %2B, / %2F, & %26, = %3D and #
    // %23. The lone % becomes %25, so the final %2 arrives as %252.
    QTest::newRow("literal that would split the query")
        << u"ab+c/d&e=f#g%2"_s << QString() << QByteArray("x=1&api_key=ab%2Bc%2Fd%26e%3Df%23g%252");
    // Escaping comes after the variable is filled in, otherwise the & in its value would start a
    // second parameter. The space becomes +.
    QTest::newRow("variable that would split the query")
        << u"{{secret}}"_s << u"a b&c=d"_s << QByteArray("x=1&api_key=a+b%26c%3Dd");
}

void TstAppStateSend::resolvedUrlWithApiKey() {
    QFETCH(QString, keyValue);
    QFETCH(QString, secret);
    QFETCH(QByteArray, query);
    TestHttpServer server;
    AuthConfigChanges key;
    key.keyName = u"api_key"_s;
    key.keyValue = keyValue;
    key.keyInQuery = true;
    SendFixture fixture("{{base}}/items?x=1", AuthConfig(AuthType::apiKey).copyWith(key));
    // The base is taken without a trailing slash because the template continues with /items.
    fixture.addVariable(u"base"_s, QString::fromLatin1(server.url("")));
    fixture.addVariable(u"secret"_s, secret);
    // Mirrors the query already in the URL. The expected target holds x=1 once, so the parameters
    // are not appended a second time.
    fixture.request().params = {{u"x"_s, u"1"_s, true}};
    fixture.send();

    QCOMPARE(server.requests().first().target, "/items?" + query);
    const HistoryEntry entry = fixture.state.historyFor(fixture.request().id).first();
    // History keeps both forms: the template as typed and the URL that was really requested, key
    // included.
    QCOMPARE(entry.url, u"{{base}}/items?x=1"_s);
    QCOMPARE(entry.resolvedUrl, QString::fromLatin1(server.url("/items?" + query)));
}

void TstAppStateSend::secondSendWhileSendingIsIgnored() {
    TestHttpServer server;
    ScriptedResponse late = ScriptedResponse::text("late");
    // Holds the answer back for 200 ms, so the first send is still under way when the second is
    // tried.
    late.headDelayMs = 200;
    server.respondWith(late);
    SendFixture fixture(server.url("/"));
    const QFuture<void> first = fixture.state.send();
    const QFuture<void> second = fixture.state.send();
    // The ignored call returns a future that is already finished and leaves the tab sending for
    // the first one.
    QVERIFY(second.isFinished());
    QVERIFY(fixture.tab().sending);
    QVERIFY(awaitFuture(first));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(fixture.state.historyFor(fixture.request().id).size(), 1);
}

void TstAppStateSend::failureGoesToTabAndHistory() {
    // Three blanks count as an empty URL. The send fails before anything goes out, so no server is
    // needed.
    SendFixture fixture("   ");
    fixture.send();
    QCOMPARE(fixture.tab().error, std::optional<QString>(u"URL is empty"_s));
    QVERIFY(!fixture.tab().result);
    QVERIFY(!fixture.tab().sending);
    QVERIFY(!fixture.state.responseSearchVisible());
    const HistoryEntry entry = fixture.state.historyFor(fixture.request().id).first();
    QCOMPARE(entry.error, std::optional<QString>(u"URL is empty"_s));
    // The resolved URL is stored as it stands, blanks included, even though the send failed.
    QCOMPARE(entry.resolvedUrl, u"   "_s);
    QVERIFY(!entry.statusCode);
}

void TstAppStateSend::closingTheTabStopsItsTransfer() {
    HostileHttpServer server;
    SendFixture fixture(server.url("/endless"));
    // Holding the pointer keeps the tab alive after it is closed, so that its final state can be
    // checked.
    const RequestTabPtr tab = fixture.state.activeTab();
    const QString requestId = fixture.request().id;
    const QFuture<void> sending = fixture.state.send();
    // Waits for more than 4 MiB (4 << 20 is 4,194,304 bytes), which shows that the body is already
    // flowing when the tab is closed.
    QVERIFY(awaitTrue([&] { return server.endlessBytesSent() > (4 << 20); }));
    QVERIFY(!sending.isFinished());

    fixture.state.closeTab(tab);
    QVERIFY(awaitFuture(sending));
    // The server sees the connection go, so the transfer was truly stopped and not just ignored on
    // this side.
    QVERIFY(awaitTrue([&] { return server.openEndless() == 0; }));
    QVERIFY(!tab->sending);
    QVERIFY(!tab->result);
    // A cancelled send still leaves one history entry, with an error and no status code, although
    // the response had begun.
    const QList<HistoryEntry> history = fixture.state.historyFor(requestId);
    QCOMPARE(history.size(), 1);
    const HistoryEntry entry = *fixture.state.db().loadHistoryEntry(history.first().id);
    QVERIFY(entry.error);
    QVERIFY(!entry.statusCode);
}

void TstAppStateSend::largeBodyIsDecodedAndFormattedOffTheUiThread_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("valid");
    // Whether the tab shows the start of the body before the whole is ready, which only the large
    // rows expect.
    QTest::addColumn<bool>("arrives");
    // About 30 bytes a record: below and above the size that goes to a worker.
    QTest::newRow("small") << 1000 << true << false;
    // A record takes 23 bytes plus the digits of its id, so 200,000 records make about 5.7 MB,
    // against roughly 26 KB for 1,000.
    QTest::newRow("large") << 200'000 << true << true;
    QTest::newRow("small, not UTF-8") << 1000 << false << false;
    QTest::newRow("large, not UTF-8") << 200'000 << false << true;
}

// Whatever the size, the tab shows the sending state until the formatted body is there, and then
// the same outcome as a small body: result and formatted text, or the decoding error, in history too.
// A large one shows its start meanwhile, as far as that can be decoded.
void TstAppStateSend::largeBodyIsDecodedAndFormattedOffTheUiThread() {
    QFETCH(int, records);
    QFETCH(bool, valid);
    QFETCH(bool, arrives);
    QByteArray body = "[";
    for (int i = 0; i < records; ++i)
        body += (i ? ",{\"id\":" : "{\"id\":") + QByteArray::number(i) + ",\"name\":\"caf\xc3\xa9\"}";
    // The byte 0xff never occurs in UTF-8. It sits at the very end, so the start of a large body
    // can still be decoded and shown before the error turns up.
    body += valid ? "]\n" : "]\xff\n";
    TestHttpServer server;
    server.respondWith(ScriptedResponse::text(body, "application/json"));
    SendFixture fixture(server.url("/"));
    QList<bool> sendingAtChange;
    std::optional<RequestTab::Arriving> arriving;
    // Runs on each change and notes the sending flag. A failed check in here returns only from the
    // lambda, but Qt Test still counts the test as failed.
    connect(&fixture.state, &AppState::changed, this, [&] {
        sendingAtChange.append(fixture.tab().sending);
        // The tab is sending exactly as long as it has neither a result nor an error.
        QCOMPARE(fixture.tab().sending, !fixture.tab().result && !fixture.tab().error);
        QVERIFY(!fixture.tab().arriving || fixture.tab().sending);
        // Copied because the tab drops its own when the send ends.
        if (fixture.tab().arriving)
            arriving = fixture.tab().arriving;
    });
    fixture.send();

    // A small body causes two changes, the start and the outcome. A large one adds a change in the
    // middle, still sending, when its first part can be shown.
    const QList<bool> expected = arrives ? QList<bool>{true, true, false} : QList<bool>{true, false};
    QCOMPARE(sendingAtChange, expected);
    QCOMPARE(bool(arriving), arrives);
    QVERIFY(!fixture.tab().arriving);
    const HistoryEntry entry = fixture.state.historyFor(fixture.request().id).first();
    if (!valid) {
        QCOMPARE(fixture.tab().error, std::optional<QString>(u"The response body is not valid UTF-8"_s));
        QCOMPARE(entry.error, fixture.tab().error);
        return;
    }
    QVERIFY(!fixture.tab().error);
    const QString text = QString::fromUtf8(body);
    QCOMPARE(fixture.tab().result->body.toString(), text);
    // The size counts bytes, not characters: each é is two bytes in the body but one character in
    // the text.
    QCOMPARE(fixture.tab().result->size, body.size());
    QCOMPARE(fixture.tab().formattedBody->toString(), formatBody(text, u"application/json"_s));
    QVERIFY(fixture.tab().formattedBody->toString().startsWith(
        u"[\n  {\n    \"id\": 0,\n    \"name\": \"café\"\n  },"_s));
    if (arriving) {
        // The size is already that of the whole body, though the text held so far may be only its
        // beginning.
        QCOMPARE(arriving->result.size, body.size());
        QVERIFY(!arriving->result.body.isEmpty() && text.startsWith(arriving->result.body.toString()));
        QVERIFY(arriving->formattedStart.size() > 60'000);
        // What was shown early has to be a prefix of the final text, so the switch to the full one
        // changes nothing the user is already reading.
        QVERIFY(fixture.tab().formattedBody->toString().startsWith(arriving->formattedStart.toString()));
    }
    QCOMPARE(entry.statusCode, std::optional<qint64>(200));
}

// A body that already reads as its formatted text (but for a trailing line break) is that text: the
// tab holds one string. Small and large bodies alike.
void TstAppStateSend::formattedBodyIsTheBodyWhenAlreadyFormatted_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("same");
    QByteArray pretty = "[";
    // Grows until the body reaches the size that is handed to a worker, so the large row goes down
    // that path.
    for (int i = 0; pretty.size() < kWorkerBodyBytes; ++i)
        pretty += (i ? ",\n  " : "\n  ") + QByteArray::number(i);
    pretty += "\n]";
    QTest::newRow("formatted") << QByteArray("{\n  \"a\": 1\n}") << true;
    QTest::newRow("formatted, line break at the end") << QByteArray("{\n  \"a\": 1\n}\n") << true;
    QTest::newRow("large, formatted") << pretty + "\n" << true;
    QTest::newRow("compact") << QByteArray("{\"a\":1}\n") << false;
    // Only a line break at the end is forgiven. A blank in front makes the two texts differ from
    // their first character.
    QTest::newRow("blank before") << QByteArray(" {\n  \"a\": 1\n}") << false;
}

void TstAppStateSend::formattedBodyIsTheBodyWhenAlreadyFormatted() {
    QFETCH(QByteArray, body);
    QFETCH(bool, same);
    TestHttpServer server;
    server.respondWith(ScriptedResponse::text(body, "application/json"));
    SendFixture fixture(server.url("/"));
    QVERIFY(awaitFuture(fixture.state.send()));
    const RequestTab& tab = fixture.tab();
    QVERIFY(tab.result && tab.formattedBody);
    QCOMPARE(tab.result->body.toString(), QString::fromUtf8(body));
    // Asks whether both texts are the same string in memory and not merely equal, since the aim is
    // to avoid keeping a large body twice.
    QCOMPARE(tab.formattedBody->sharesWith(tab.result->body), same);
    // what it reads is the formatter's text, a trailing line break aside
    const auto withoutBreaks = [](QString text) {
        // Breaks are stripped from both sides because a shared text keeps the body's own trailing
        // line break, which the formatter's text need not have.
        while (text.endsWith(u'\n'))
            text.chop(1);
        return text;
    };
    QCOMPARE(withoutBreaks(tab.formattedBody->toString()),
             withoutBreaks(formatBody(tab.result->body.toString(), u"application/json"_s)));
}

void TstAppStateSend::historyBodyIsCut_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("truncated");
    // The number of UTF-16 units expected to be kept, which is what QString counts.
    QTest::addColumn<int>("stored");
    // Two-byte characters: the limit counts characters, not bytes.
    QTest::newRow("exactly the limit") << QString(1'000'000, u'é') << false << 1'000'000;
    QTest::newRow("one more") << QString(1'000'001, u'é') << true << 1'000'000;
    // A pair across the limit is left out whole rather than cut into U+FFFD.
    QTest::newRow("pair across the limit")
        << QString(999'999, u'é') + u"\U0001F600"_s + u"tail"_s << true << 999'999;
    // The emoji takes two units: 999,998 + 2 is exactly 1,000,000, so it stays whole and only the
    // "!" is cut. In the row above it would end at 1,000,001, so both halves go and 999,999
    // remain.
    QTest::newRow("pair ending at the limit")
        << QString(999'998, u'é') + u"\U0001F600!"_s << true << 1'000'000;
}

void TstAppStateSend::historyBodyIsCut() {
    QFETCH(QString, body);
    QFETCH(bool, truncated);
    QFETCH(int, stored);
    TestHttpServer server;
    server.respondWith(ScriptedResponse::text(body.toUtf8()));
    SendFixture fixture(server.url("/big"));
    fixture.send();
    // The cut applies to history alone; the tab shows the whole body.
    QCOMPARE(fixture.tab().result->body, body);
    const QString id = fixture.state.historyFor(fixture.request().id).first().id;
    const HistoryEntry entry = *fixture.state.db().loadHistoryEntry(id);
    QCOMPARE(entry.bodyTruncated, truncated);
    QCOMPARE(entry.responseBody, body.left(stored));
    // The stored size is that of the full body in bytes, even when the text was cut: 1,000,001
    // times é gives 2,000,002.
    QCOMPARE(entry.responseSize, qint64(body.toUtf8().size()));

    // Restored, the tab knows whether it shows a cut body; a new send forgets it.
    fixture.state.restoreFromHistory(id);
    QCOMPARE(fixture.tab().result->body.size(), stored);
    QCOMPARE(fixture.tab().resultTruncated, truncated);
    fixture.send();
    QVERIFY(!fixture.tab().resultTruncated);
}

void TstAppStateSend::historyKeepsTheNewest50() {
    TestHttpServer server;
    SendFixture fixture(server.url("/0"));
    // 52 sends for 50 places: the entries run from /52, the newest and first, down to /3, and
    // those for /1 and /2 are gone. The /0 of the fixture is overwritten before the first send.
    for (int i = 1; i <= 52; ++i) {
        fixture.request().url = QString::fromLatin1(server.url("/" + QByteArray::number(i)));
        fixture.send();
    }
    const QList<HistoryEntry> history = fixture.state.historyFor(fixture.request().id);
    QCOMPARE(history.size(), 50);
    QCOMPARE(history.first().resolvedUrl, QString::fromLatin1(server.url("/52")));
    QCOMPARE(history.last().resolvedUrl, QString::fromLatin1(server.url("/3")));
}

void TstAppStateSend::restoreFromHistory() {
    TestHttpServer server;
    ScriptedResponse answer = ScriptedResponse::text("<a><b/></a>", "application/xml");
    answer.status = 201;
    answer.reason = "Created";
    server.respondWith(answer);
    SendFixture fixture(server.url("/first"));
    fixture.request().method = u"POST"_s;
    fixture.request().headers = {{u"X-A"_s, u"1"_s, true}};
    fixture.send();
    const QString okId = fixture.state.historyFor(fixture.request().id).first().id;
    // An empty URL is a simple way to get a failed entry into the same history.
    fixture.request().url = u""_s;
    fixture.send();
    const QString failedId = fixture.state.historyFor(fixture.request().id).first().id;

    // Edits after the sends are overwritten by the restore, the name stays and nothing is saved.
    fixture.request().method = u"DELETE"_s;
    fixture.request().name = u"Renamed"_s;
    QSignalSpy changes(&fixture.state, &AppState::changed);
    fixture.state.restoreFromHistory(okId);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(fixture.request().method, u"POST"_s);
    QCOMPARE(fixture.request().url, QString::fromLatin1(server.url("/first")));
    QCOMPARE(fixture.request().headers, (QList<KeyValue>{{u"X-A"_s, u"1"_s, true}}));
    QCOMPARE(fixture.request().name, u"Renamed"_s);
    // The restore changes only the open tab, which is therefore unsaved. The database still has
    // GET, the method of a blank request.
    QVERIFY(fixture.tab().dirty());
    QCOMPARE(fixture.state.db().loadRequests().first().method, u"GET"_s);
    QCOMPARE(fixture.tab().result->statusCode, 201);
    QCOMPARE(fixture.tab().result->reasonPhrase, u"Created"_s);
    QCOMPARE(fixture.tab().result->body, u"<a><b/></a>"_s);
    // A restored result holds the text but no raw bytes.
    QVERIFY(!fixture.tab().result->bodyBytes);
    // The tab gets formatted text after a restore too, here indented as XML.
    QCOMPARE(fixture.tab().formattedBody, std::optional<QString>(u"<a>\n  <b/>\n</a>"_s));
    QVERIFY(!fixture.tab().error);
    QVERIFY(fixture.tab().restoredAt);
    // The time of the restored result is that of the banner, so the two cannot disagree.
    QCOMPARE(fixture.tab().result->receivedAt, *fixture.tab().restoredAt);
    QCOMPARE(fixture.tab().restoreCount, 1);

    // Restoring a failed entry has to clear the result and formatted text that the previous
    // restore left in the tab.
    fixture.state.restoreFromHistory(failedId);
    QCOMPARE(fixture.tab().error, std::optional<QString>(u"URL is empty"_s));
    QVERIFY(!fixture.tab().result);
    QVERIFY(!fixture.tab().formattedBody);
    QCOMPARE(fixture.tab().restoreCount, 2);

    fixture.state.dismissRestoredBanner();
    QVERIFY(!fixture.tab().restoredAt);
    // An unknown id is ignored, as the count of restores shows.
    fixture.state.restoreFromHistory(u"no such entry"_s);
    QCOMPARE(fixture.tab().restoreCount, 2);
}

void TstAppStateSend::deleteAndClearHistory() {
    TestHttpServer server;
    SendFixture fixture(server.url("/"));
    for (int i = 0; i < 3; ++i)
        fixture.send();
    const QString requestId = fixture.request().id;
    const int revision = fixture.state.historyRevision();
    fixture.state.deleteHistoryEntry(fixture.state.historyFor(requestId).first().id);
    QCOMPARE(fixture.state.historyRevision(), revision + 1);
    QCOMPARE(fixture.state.historyFor(requestId).size(), 2);
    fixture.state.clearHistory(requestId);
    // Clearing raises the revision once, however many entries go; two were left here.
    QCOMPARE(fixture.state.historyRevision(), revision + 2);
    QVERIFY(fixture.state.historyFor(requestId).isEmpty());
}

void TstAppStateSend::oauthRetriesOnceAfter401_data() {
    QTest::addColumn<QList<int>>("statuses"); // the API's answers in turn
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("tokenRequests");
    QTest::newRow("second try succeeds") << QList<int>{401, 200} << 200 << 2;
    // The 200 at the end is a trap: a second retry would reach it and show 200 instead of 401.
    QTest::newRow("second 401 is a result") << QList<int>{401, 401, 200} << 401 << 2;
    QTest::newRow("no retry when accepted") << QList<int>{200} << 200 << 1;
}

void TstAppStateSend::oauthRetriesOnceAfter401() {
    QFETCH(QList<int>, statuses);
    QFETCH(int, shown);
    QFETCH(int, tokenRequests);
    TestHttpServer server;
    int issued = 0;
    int answered = 0;
    server.setHandler([&](const ReceivedRequest& got) {
        // Token requests are answered apart, so they use up none of the scripted statuses.
        if (got.path() == "/token") {
            ++issued;
            return ScriptedResponse::text(R"({"access_token":"t)" + QByteArray::number(issued) + "\"}",
                                          "application/json");
        }
        // The answer echoes the Authorization header, so the body in the tab tells which token the
        // last try carried.
        ScriptedResponse response = ScriptedResponse::text(got.header("Authorization"));
        // Past the end of the list the status is 500, so a needless extra call in the last row
        // would show.
        response.status = statuses.value(answered++, 500);
        return response;
    });
    AuthConfigChanges oauth;
    oauth.tokenUrl = QString::fromLatin1(server.url("/token"));
    oauth.tokenPrefix = u"Token"_s;
    SendFixture fixture(server.url("/api"), AuthConfig(AuthType::oauth2).copyWith(oauth));
    fixture.send();
    QCOMPARE(issued, tokenRequests);
    QCOMPARE(fixture.tab().result->statusCode, shown);
    // The last try uses the newest token: "Token t2" after a retry, "Token t1" without one.
    QCOMPARE(fixture.tab().result->body, u"Token t"_s + QString::number(tokenRequests));
    // Both tries belong to one send and leave a single history entry.
    QCOMPARE(fixture.state.historyFor(fixture.request().id).size(), 1);
}

void TstAppStateSend::oauthFailureIsPrefixed() {
    TestHttpServer server;
    ScriptedResponse refusal = ScriptedResponse::text(R"({"error":"invalid_client"})", "application/json");
    refusal.status = 400;
    // Every path gets this refusal, so the single request counted at the end is the one for the
    // token: without a token the API is not called.
    server.respondWith(refusal);
    AuthConfigChanges oauth;
    oauth.tokenUrl = QString::fromLatin1(server.url("/token"));
    SendFixture fixture(server.url("/api"), AuthConfig(AuthType::oauth2).copyWith(oauth));
    fixture.send();
    // The prefix tells the user that the token step failed and not the request itself. The tab and
    // the history hold the same text.
    const QString expected = u"OAuth 2.0: HTTP 400: invalid_client"_s;
    QCOMPARE(fixture.tab().error, std::optional<QString>(expected));
    QCOMPARE(fixture.state.historyFor(fixture.request().id).first().error, std::optional<QString>(expected));
    QCOMPARE(server.requests().size(), 1);
}

// No GUI application is created, so the tests run without a display.
QTEST_GUILESS_MAIN(TstAppStateSend)
#include "tst_app_state_send.moc"
