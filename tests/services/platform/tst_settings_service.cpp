/*
 * Tests how SettingsStore reads, saves and moves the settings of an anonymous or signed-in user.
 * Files live below a temporary home that init renews for each test, and secrets go to an in-memory
 * credential store under the entry "anonymous" or the user's guid. Setters schedule a delayed
 * save, flush performs a pending one at once, and load and the switch methods choose the directory
 * in use. A test announces the warnings it expects beforehand, because init makes any other
 * warning a failure.
 */
#include "services/platform/settings_service.h"
#include "support/in_memory_credential_store.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>

using namespace orvella;
using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

const QString guid = u"0f8fad5b-d9cb-469f-a165-70867728950e"_s;

// HOME is looked up at each call and not stored, so the path follows the home in force while a
// test runs.
QString appDir() {
    return QString::fromLocal8Bit(qgetenv("HOME")) + u"/.local/share/app.orvella"_s;
}

QString userDir() {
    return appDir() + u"/"_s + guid;
}

// A failing QVERIFY leaves this helper and not the calling test, which is marked as failed but
// goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A missing file reads as empty. A check that some text is absent therefore also passes when there
// is no file.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An absent or empty file gives the parser no input, which it answers with an exception, so call
// this for files that must exist.
Json readJson(const QString& path) {
    const QByteArray bytes = readFile(path);
    return Json::parse(bytes.begin(), bytes.end());
}

// Keeps an unset value apart from one that is set but empty.
QString optionalText(const std::optional<QString>& text) {
    return text ? *text : u"<none>"_s;
}

// One field of the store as text, so that reading rules can be listed in one table.
QString describe(const SettingsStore& store, const QString& field) {
    if (field == u"keyColumnFlex")
        return QString::number(store.keyColumnFlex());
    if (field == u"themeMode")
        return store.themeMode();
    if (field == u"language")
        return optionalText(store.language());
    if (field == u"openTabs")
        return store.openTabs().join(u',');
    if (field == u"activeTab")
        return optionalText(store.activeTab());
    if (field == u"showVariableNames")
        return store.showVariableNames() ? u"true"_s : u"false"_s;
    if (field == u"collapsedNodes")
        return store.collapsedNodes().join(u',');
    if (field == u"requestViews")
        return QString::fromStdString(store.requestViews().dump());
    if (field == u"oauthRefresh") {
        QStringList pairs;
        for (auto it = store.oauthRefresh().cbegin(); it != store.oauthRefresh().cend(); ++it)
            pairs.append(it.key() + u'=' + it.value());
        return pairs.join(u',');
    }
    if (field == u"session") {
        if (!store.authToken() && !store.authUser())
            return u"<none>"_s;
        return optionalText(store.authToken()) + u'|' +
               (store.authUser() ? QString::fromStdString(store.authUser()->dump()) : u"<none>"_s);
    }
    if (field == u"panels")
        return u"%1,%2,%3"_s.arg(store.sidebarWidth())
            .arg(store.responseHeight())
            .arg(store.rightPanelWidth());
    if (field == u"window") {
        if (!store.window())
            return u"<none>"_s;
        const QRectF b = store.window()->bounds;
        const QRectF s = store.window()->screen;
        // Numbers are formatted without needless decimals: 10.0 appears as 10 and 20.5 stays 20.5.
        return u"%1,%2,%3,%4/%5,%6,%7,%8"_s.arg(b.x())
            .arg(b.y())
            .arg(b.width())
            .arg(b.height())
            .arg(s.x())
            .arg(s.y())
            .arg(s.width())
            .arg(s.height());
    }
    // Joins values from three places in the reading order, to show what was taken before an error
    // ended the reading and what kept its default.
    if (field == u"afterError")
        return describe(store, u"panels"_s) + u'|' + store.themeMode() + u'|' + describe(store, u"session"_s);
    // A misspelt field in a table gives this text, which matches no expected value, so the row
    // fails.
    return u"unknown field "_s + field;
}

// Anchored at the start and open at the end: the reason after the colon varies with the kind of
// damage.
const QRegularExpression readFailure(u"^Impossibile leggere settings\\.json, uso i valori predefiniti: "_s);

} // namespace

class TstSettingsService : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempHome> m_home;
    // Shared by the stores that one test creates, so a second SettingsStore sees the entries the
    // first one left, as after a restart.
    test::InMemoryCredentialStore m_credentials;

private slots:
    void init() {
        m_home = std::make_unique<test::TempHome>();
        m_credentials = {};
        // Messages announced with ignoreMessage are exempt. An announced message that does not
        // appear also fails the test, so both a missing and a surplus warning are caught.
        QTest::failOnWarning(QRegularExpression(u".*"_s));
    }
    // The old home ends here, before the next init builds a new one. Left to the assignment in
    // init, the old one would be destroyed after the new one had been created.
    void cleanup() { m_home.reset(); }

    // Each row holds a whole settings file, the field to look at, its expected text from describe,
    // and whether reading must log a failure. A value of the wrong type mostly falls back
    // silently; the rows with true are those that end the reading.
    void readingRules_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("logged");

        QTest::newRow("flex 0") << QByteArray(R"({"keyColumnFlex": 0})") << "keyColumnFlex"
                                << "1" << false;
        // Numbers are held within 1 to 999 and lose their fraction: 0 and -4.5 give 1, 5000 gives
        // 999 and 250.7 gives 250.
        QTest::newRow("flex 5000") << QByteArray(R"({"keyColumnFlex": 5000})") << "keyColumnFlex"
                                   << "999" << false;
        QTest::newRow("flex 250.7") << QByteArray(R"({"keyColumnFlex": 250.7})") << "keyColumnFlex"
                                    << "250" << false;
        QTest::newRow("flex negative") << QByteArray(R"({"keyColumnFlex": -4.5})") << "keyColumnFlex"
                                       << "1" << false;
        // 1e300 does not fit any integer type, so the limit has to be applied before the value is
        // converted.
        QTest::newRow("flex huge") << QByteArray(R"({"keyColumnFlex": 1e300})") << "keyColumnFlex"
                                   << "999" << false;
        // A number written as text is not converted; the default of 500 applies.
        QTest::newRow("flex text") << QByteArray(R"({"keyColumnFlex": "12"})") << "keyColumnFlex"
                                   << "500" << false;
        // Theme names are case-sensitive. An unknown name gives the default, light.
        QTest::newRow("theme Dark") << QByteArray(R"({"themeMode": "Dark"})") << "themeMode"
                                    << "light" << false;
        QTest::newRow("theme ocean") << QByteArray(R"({"themeMode": "ocean"})") << "themeMode"
                                     << "ocean" << false;
        QTest::newRow("theme number") << QByteArray(R"({"themeMode": 4})") << "themeMode"
                                      << "light" << false;
        // Unlike the theme, the language is not checked against a list of known values.
        QTest::newRow("language any text") << QByteArray(R"({"language": "xx"})") << "language"
                                           << "xx" << false;
        QTest::newRow("language number") << QByteArray(R"({"language": 42})") << "language"
                                         << "<none>" << false;
        QTest::newRow("open tabs skip non-texts")
            << QByteArray(R"({"openTabs": ["a", 1, "b"]})") << "openTabs"
            << "a,b" << false;
        QTest::newRow("active tab text") << QByteArray(R"({"activeTab": "r1"})") << "activeTab"
                                         << "r1" << false;
        QTest::newRow("file and text with a byte-order mark")
            << QByteArray("\xEF\xBB\xBF"
                          R"({"activeTab": "\ufeffr1"})")
            << "activeTab" << QStringLiteral("\uFEFFr1") << false;
        QTest::newRow("active tab number") << QByteArray(R"({"activeTab": 7})") << "activeTab"
                                           << "<none>" << false;
        QTest::newRow("names true") << QByteArray(R"({"showVariableNames": true})") << "showVariableNames"
                                    << "true" << false;
        // The JSON value true is needed here; neither the text "true" nor the number 1 counts.
        QTest::newRow("names text true")
            << QByteArray(R"({"showVariableNames": "true"})") << "showVariableNames"
            << "false" << false;
        QTest::newRow("names 1") << QByteArray(R"({"showVariableNames": 1})") << "showVariableNames"
                                 << "false" << false;
        // The number is skipped and the second col-1 dropped, while the order of first appearance
        // is kept.
        QTest::newRow("collapsed nodes")
            << QByteArray(R"({"collapsedNodes": ["col-1", 2, "folder-2", "col-1"]})") << "collapsedNodes"
            << "col-1,folder-2" << false;
        QTest::newRow("request views keep objects")
            << QByteArray(R"({"requestViews": {"r1": {"tab": 1}, "r2": 5}})") << "requestViews"
            << R"({"r1":{"tab":1}})" << false;
        QTest::newRow("refresh tokens keep texts")
            << QByteArray(R"({"oauthRefresh": {"h1": "t1", "h2": 3}})") << "oauthRefresh"
            << "h1=t1" << false;
        QTest::newRow("session") << QByteArray(R"({"authToken": "tok", "authUser": {"guid": "g"}})")
                                 << "session"
                                 << R"(tok|{"guid":"g"})" << false;
        // Token and user stand or fall together: an unusable token also discards the user, and an
        // unusable user the token.
        QTest::newRow("empty token stores no session")
            << QByteArray(R"({"authToken": "", "authUser": {"guid": "g"}})") << "session"
            << "<none>" << false;
        QTest::newRow("user not an object")
            << QByteArray(R"({"authToken": "tok", "authUser": "g"})") << "session"
            << "<none>" << false;
        // A null size counts as absent, so 320 is the default height and 340 the default width of
        // the panel not named.
        QTest::newRow("panel sizes") << QByteArray(R"({"sidebarWidth": 300, "responseHeight": null})")
                                     << "panels"
                                     << "300,320,340" << false;
        QTest::newRow("window") << QByteArray(R"({"window": {"x": 10, "y": 20.5, "width": 900, "height": 600,
                                    "screen": {"x": 0, "y": 25, "width": 1440, "height": 875}}})")
                                << "window"
                                << "10,20.5,900,600/0,25,1440,875" << false;
        // A window that is no object is ignored silently, in contrast to an object that lacks a
        // part, as in the next row.
        QTest::newRow("window not an object") << QByteArray(R"({"window": 5})") << "window"
                                              << "<none>" << false;
        // The window is read first, so its error leaves the rest at the defaults: the width stays
        // 260 although the file says 300.
        QTest::newRow("window without screen ends the reading")
            << QByteArray(R"({"window": {"x": 1, "y": 2, "width": 3, "height": 4}, "sidebarWidth": 300,
                 "themeMode": "dark", "authToken": "tok", "authUser": {"guid": "g"}})")
            << "afterError"
            << "260,320,340|light|<none>" << true;
        // The sidebar width comes before the faulty height and is kept as 300. The theme comes
        // after it and stays light.
        QTest::newRow("wrong panel type ends the reading")
            << QByteArray(R"({"sidebarWidth": 300, "responseHeight": "tall", "themeMode": "dark"})")
            << "afterError"
            << "300,320,340|light|<none>" << true;
        QTest::newRow("invalid JSON") << QByteArray(R"({"sidebarWidth": )") << "panels"
                                      << "260,320,340" << true;
        // Valid JSON with the wrong outermost type is reported like a file that cannot be parsed.
        QTest::newRow("not an object") << QByteArray(R"([1, 2])") << "panels"
                                       << "260,320,340" << true;
    }
    void readingRules() {
        QFETCH(QByteArray, file);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QFETCH(bool, logged);
        writeFile(appDir() + u"/settings.json"_s, file);
        if (logged)
            QTest::ignoreMessage(QtWarningMsg, readFailure);
        SettingsStore store(m_credentials);
        store.load();
        QCOMPARE(describe(store, field), expected);
    }

    // Follows each value on its way out and back: the setters, the exact bytes of the file, the
    // credential entry and a second store that loads both.
    void writesTheFileAndKeepsSecretsInTheStore() {
        SettingsStore store(m_credentials);
        store.load();
        store.setWindow({QRectF(10, 20, 900, 600), QRectF(0, 25, 1440, 875)});
        store.setSidebarWidth(300);
        store.setThemeMode(u"dark"_s);
        store.setLanguage(u"fr"_s);
        store.setOpenTabs({u"r1"_s, u"r2"_s}, u"r2"_s);
        store.setKeyColumnFlex(420);
        store.setAuth(u"tok"_s, Json{{"guid", guid.toStdString()}, {"email", "zoë@example.com"}});
        store.setShowVariableNames(true);
        store.setRequestView(u"r1"_s, 2, 410.5);
        store.setNodeCollapsed(u"col-1"_s, true);
        store.setOAuthRefresh(u"hash"_s, u"refresh"_s);
        store.flush();

        // The comparison is byte for byte, so it fixes the order of the keys, the two-space
        // indent, the final newline and the number forms: sizes are written as 300.0 but the flex
        // value as 420. The token and the refresh tokens must not appear.
        const QByteArray expected = R"({
  "window": {
    "x": 10.0,
    "y": 20.0,
    "width": 900.0,
    "height": 600.0,
    "screen": {
      "x": 0.0,
      "y": 25.0,
      "width": 1440.0,
      "height": 875.0
    }
  },
  "sidebarWidth": 300.0,
  "responseHeight": 320.0,
  "rightPanelWidth": 340.0,
  "themeMode": "dark",
  "language": "fr",
  "openTabs": [
    "r1",
    "r2"
  ],
  "activeTab": "r2",
  "keyColumnFlex": 420,
  "authUser": {
    "guid": "0f8fad5b-d9cb-469f-a165-70867728950e",
    "email": "zoë@example.com"
  },
  "showVariableNames": true,
  "requestViews": {
    "r1": {
      "tab": 2,
      "height": 410.5
    }
  },
  "collapsedNodes": [
    "col-1"
  ]
}
)";
        QCOMPARE(readFile(appDir() + u"/settings.json"_s), expected);
        QCOMPARE(m_credentials.entries.value(u"anonymous"_s),
                 uR"({"authToken":"tok","oauthRefresh":{"hash":"refresh"}})"_s);

        SettingsStore reloaded(m_credentials);
        // The saved session names a well-formed guid, so this load also adopts that user, as in
        // storedSessionIsAdopted. The values have to survive that move as well.
        reloaded.load();
        for (const QString& field : {u"window"_s, u"panels"_s, u"themeMode"_s, u"language"_s, u"openTabs"_s,
                                     u"activeTab"_s, u"keyColumnFlex"_s, u"session"_s, u"showVariableNames"_s,
                                     u"requestViews"_s, u"collapsedNodes"_s, u"oauthRefresh"_s})
            QCOMPARE(describe(reloaded, field), describe(store, field));
    }

    void defaultsAreWrittenAsNulls() {
        SettingsStore store(m_credentials);
        store.save();
        // Being const, the object gains no null entry from a lookup, so a key that was never
        // written cannot pass as null.
        const Json json = readJson(appDir() + u"/settings.json"_s);
        QVERIFY(json["window"].is_null());
        QVERIFY(json["language"].is_null());
        QVERIFY(json["activeTab"].is_null());
        QVERIFY(json["authUser"].is_null());
        // With no secret to keep, nothing is written to the credential store.
        QCOMPARE(m_credentials.writes, 0);
    }

    void secretsOfAnOlderFileMoveIntoTheStore() {
        writeFile(appDir() + u"/settings.json"_s,
                  R"({"authToken": "tok", "authUser": {"guid": "g"}, "oauthRefresh": {"h": "rt"}})");
        SettingsStore store(m_credentials);
        store.load();
        QCOMPARE(describe(store, u"session"_s), uR"(tok|{"guid":"g"})"_s);
        QCOMPARE(describe(store, u"oauthRefresh"_s), u"h=rt"_s);

        // Loading has already brought the secrets into memory; this change schedules the save that
        // moves them.
        store.setSidebarWidth(280);
        store.flush();
        const Json json = readJson(appDir() + u"/settings.json"_s);
        QVERIFY(!json.contains("authToken"));
        QVERIFY(!json.contains("oauthRefresh"));
        // The user stays in the file; the token and the refresh tokens are what moves out.
        QCOMPARE(json["authUser"]["guid"], "g");
        QCOMPARE(m_credentials.entries.value(u"anonymous"_s),
                 uR"({"authToken":"tok","oauthRefresh":{"h":"rt"}})"_s);
    }

    // The file keeps the secrets it held until the store has them: a store that refuses, or a program
    // killed before the store answered, loses nothing.
    void olderFileKeepsItsSecretsUntilTheStoreHasThem() {
        writeFile(
            appDir() + u"/settings.json"_s,
            R"({"authToken": "tok", "authUser": {"guid": "g"}, "oauthRefresh": {"h": "rt", "h2": "rt2"}})");
        // Holding back the answers keeps the test in the moment after the secrets were handed over
        // and before the store confirmed them.
        m_credentials.holdAnswers = true;
        SettingsStore store(m_credentials);
        store.load();
        store.setSidebarWidth(280);
        store.save();
        Json json = readJson(appDir() + u"/settings.json"_s);
        QCOMPARE(json["authToken"], "tok");
        QCOMPARE(json["oauthRefresh"].dump(), R"({"h":"rt","h2":"rt2"})");
        QCOMPARE(json["sidebarWidth"], 280.0);
        // Nothing has been stored yet, so the file still has the one lasting copy.
        QVERIFY(m_credentials.entries.isEmpty());

        // What is no longer in force is not written back, and a new secret never goes into the file.
        store.setOAuthRefresh(u"h2"_s, std::nullopt);
        store.setOAuthRefresh(u"h3"_s, u"new"_s);
        store.save();
        json = readJson(appDir() + u"/settings.json"_s);
        // Of the three tokens, h2 has been removed and h3 was not in the old file, which leaves h.
        QCOMPARE(json["oauthRefresh"].dump(), R"({"h":"rt"})");

        // With the answer in, the next save may drop the secrets from the file. The entry then
        // also holds h3, which existed in memory alone until now.
        m_credentials.answerHeld();
        store.flush();
        json = readJson(appDir() + u"/settings.json"_s);
        QVERIFY(!json.contains("authToken"));
        QVERIFY(!json.contains("oauthRefresh"));
        QCOMPARE(m_credentials.entries.value(u"anonymous"_s),
                 uR"({"authToken":"tok","oauthRefresh":{"h":"rt","h3":"new"}})"_s);
    }

    void refusingStoreLeavesTheSecretsInTheFile() {
        writeFile(appDir() + u"/settings.json"_s,
                  R"({"authToken": "tok", "authUser": {"guid": "g"}, "oauthRefresh": {"h": "rt"}})");
        m_credentials.failure = u"no store"_s;
        // Announced once although two saves follow: a second warning would fail the test, so the
        // refusal must be reported a single time.
        QTest::ignoreMessage(QtWarningMsg, "Impossibile salvare le credenziali nel portachiavi: no store");
        SettingsStore store(m_credentials);
        // The spy is connected before load, so that a signal sent during loading would be counted
        // too.
        QSignalSpy told(&store, &SettingsStore::secretStoreUnavailable);
        store.load();
        store.setThemeMode(u"dark"_s);
        store.flush();
        // A second save after the refusal must keep the secrets in the file as well, not just the
        // first one.
        store.setSidebarWidth(300);
        store.flush();
        const Json json = readJson(appDir() + u"/settings.json"_s);
        QCOMPARE(json["authToken"], "tok");
        QCOMPARE(json["oauthRefresh"]["h"], "rt");
        QCOMPARE(json["themeMode"], "dark");
        QCOMPARE(told.count(), 1);
        QCOMPARE(told.first().first().toBool(), true);

        // Signed out: the session is not kept for it.
        store.clearAuth();
        store.flush();
        // Although the store still refuses, signing out must take the token out of the file.
        QVERIFY(!readJson(appDir() + u"/settings.json"_s).contains("authToken"));
        QCOMPARE(told.count(), 1);
    }

    // Covers what current_user.json may contain. A guid of the wrong type or form is passed over
    // silently, while a file that is not a JSON object is logged; in both cases the anonymous
    // settings are used.
    void pointerFile_data() {
        QTest::addColumn<QByteArray>("pointer");
        QTest::addColumn<bool>("userHasSettings");
        QTest::addColumn<QString>("expectedGuid");
        QTest::addColumn<bool>("logged");
        const QByteArray valid = "{\"guid\": \"" + guid.toUtf8() + "\"}";
        QTest::newRow("user with settings") << valid << true << guid << false;
        QTest::newRow("user without settings") << valid << false << "<none>" << false;
        // The guid becomes a directory name, so its form is checked before a path is built from
        // it.
        QTest::newRow("guid with a path")
            << QByteArray(R"({"guid": "../../../../../../../../../../../tmp"})") << true << "<none>" << false;
        // The doubled backslash leaves an escape for the JSON parser, so the decoded guid ends in
        // a line break. A pattern that ends in $ would accept that.
        QTest::newRow("guid with a trailing newline")
            << QByteArray("{\"guid\": \"" + guid.toUtf8() + "\\n\"}") << true << "<none>" << false;
        QTest::newRow("guid not a text") << QByteArray(R"({"guid": 5})") << true << "<none>" << false;
        QTest::newRow("no guid") << QByteArray("{}") << true << "<none>" << false;
        QTest::newRow("malformed") << QByteArray("{\"guid\"") << true << "<none>" << true;
        QTest::newRow("not an object") << QByteArray("[]") << true << "<none>" << true;
    }
    void pointerFile() {
        QFETCH(QByteArray, pointer);
        QFETCH(bool, userHasSettings);
        QFETCH(QString, expectedGuid);
        QFETCH(bool, logged);
        writeFile(appDir() + u"/current_user.json"_s, pointer);
        writeFile(appDir() + u"/settings.json"_s, R"({"themeMode": "city"})");
        // The file includes a token because a user without a kept session is not restored, as
        // userWithoutAKeptSessionStartsAnonymous shows.
        if (userHasSettings)
            writeFile(userDir() + u"/settings.json"_s,
                      "{\"themeMode\": \"ocean\", \"authToken\": \"tok\", \"authUser\": {\"guid\": \"g\"}}");
        if (logged)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(u"^Impossibile leggere current_user\\.json: "_s));

        SettingsStore store(m_credentials);
        store.load();
        QCOMPARE(optionalText(store.currentUserGuid()), expectedGuid);
        // The two files name different themes, so the theme tells which of them was read.
        QCOMPARE(store.themeMode(), store.currentUserGuid() ? u"ocean"_s : u"city"_s);
        // Loading does not repair or delete the pointer, not even a malformed one.
        QCOMPARE(readFile(appDir() + u"/current_user.json"_s), pointer);
    }

    // An anonymous file can hold a session with a well-formed guid. load then switches to that
    // user by itself: with no flush in this test, the user's file, the pointer and the user's
    // credential entry must all come from load.
    void storedSessionIsAdopted() {
        const QByteArray anonymous =
            "{\"themeMode\": \"green\", \"authUser\": {\"guid\": \"" + guid.toUtf8() + "\"}}";
        writeFile(appDir() + u"/settings.json"_s, anonymous);
        m_credentials.entries.insert(u"anonymous"_s, uR"({"authToken":"tok","oauthRefresh":{}})"_s);

        SettingsStore store(m_credentials);
        store.load();
        QCOMPARE(store.currentUserGuid(), std::optional<QString>(guid));
        QCOMPARE(store.filePath(), userDir() + u"/settings.json"_s);
        const Json user = readJson(userDir() + u"/settings.json"_s);
        QCOMPARE(user["themeMode"], "green");
        QCOMPARE(user["authUser"]["guid"], guid.toStdString());
        QCOMPARE(readJson(appDir() + u"/current_user.json"_s), Json({{"guid", guid.toStdString()}}));
        QCOMPARE(m_credentials.entries.value(guid), uR"({"authToken":"tok","oauthRefresh":{}})"_s);
        // Adoption copies the settings and leaves the anonymous file byte for byte as it was.
        QCOMPARE(readFile(appDir() + u"/settings.json"_s), anonymous);
    }

    // The token can be missing because its entry is gone or because the store gives no answer.
    // Both must lead to the same anonymous start, but the second one logs warnings.
    void userWithoutAKeptSessionStartsAnonymous_data() {
        QTest::addColumn<bool>("storeAnswers");
        QTest::newRow("entry gone") << true;
        QTest::newRow("no credential store") << false;
    }
    void userWithoutAKeptSessionStartsAnonymous() {
        QFETCH(bool, storeAnswers);
        const QByteArray user =
            "{\"themeMode\": \"ocean\", \"openTabs\": [\"mine\"], \"authUser\": {\"guid\": \"" +
            guid.toUtf8() + "\"}}";
        writeFile(userDir() + u"/settings.json"_s, user);
        writeFile(appDir() + u"/current_user.json"_s, "{\"guid\":\"" + guid.toUtf8() + "\"}");
        writeFile(appDir() + u"/settings.json"_s, R"({"themeMode": "dark", "openTabs": ["anonymous"]})");
        if (!storeAnswers) {
            m_credentials.failure = u"no store"_s;
            // Once for the user's session, once for the anonymous settings.
            for (int i = 0; i < 2; ++i)
                QTest::ignoreMessage(QtWarningMsg,
                                     "Impossibile leggere le credenziali dal portachiavi: no store");
        }

        SettingsStore store(m_credentials);
        store.load();
        // The pointer and the user's file are both valid; the missing token alone decides against
        // the user.
        QVERIFY(!store.currentUserGuid());
        QCOMPARE(store.themeMode(), u"dark"_s);
        QCOMPARE(store.openTabs(), QStringList{u"anonymous"_s});
        store.setOpenTabs({u"new"_s}, std::nullopt);
        store.flush();
        // The change made above must go to the anonymous file and leave the user's tabs untouched.
        QCOMPARE(readFile(userDir() + u"/settings.json"_s), user);
        QCOMPARE(readJson(appDir() + u"/settings.json"_s)["openTabs"], Json::array({"new"}));
        // The pointer outlives an anonymous start; switchToAnonymous is what removes it.
        QVERIFY(QFileInfo::exists(appDir() + u"/current_user.json"_s));
    }

    // An unreadable file gives default settings, and the next save would overwrite it with them.
    // The old bytes are therefore kept under another name first.
    void damagedFileIsKeptBesideBeforeTheNextSave() {
        // The closing brace is missing, so parsing already fails and the wrong type of the width
        // does not come into play.
        const QByteArray damaged = R"({"themeMode": "ocean", "sidebarWidth": "wide")";
        writeFile(appDir() + u"/settings.json"_s, damaged);
        QTest::ignoreMessage(QtWarningMsg, readFailure);
        SettingsStore store(m_credentials);
        store.load();
        store.setSidebarWidth(280);
        store.flush();
        // The end of the name varies, so the copy is looked up by pattern, and there must be
        // exactly one.
        const QStringList kept =
            QDir(appDir()).entryList({u"settings.json.damaged-*"_s}, QDir::Files, QDir::Name);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readFile(appDir() + u"/"_s + kept.first()), damaged);
        QCOMPARE(readJson(appDir() + u"/settings.json"_s)["sidebarWidth"], 280);
    }

    // Same path as storedSessionIsAdopted, but the guid would lead out of the directory. The store
    // stays anonymous and writes no pointer.
    void sessionWithAnInvalidGuidIsNotAdopted() {
        writeFile(appDir() + u"/settings.json"_s, R"({"authToken": "tok", "authUser": {"guid": "../x"}})");
        SettingsStore store(m_credentials);
        store.load();
        QVERIFY(!store.currentUserGuid());
        QVERIFY(!QFileInfo::exists(appDir() + u"/current_user.json"_s));
    }

    void changesAreSavedOnce300msAfterTheLast() {
        SettingsStore store(m_credentials);
        const QString path = appDir() + u"/settings.json"_s;
        // Checked only while less than the delay has surely passed: a loaded machine may sleep longer.
        const auto earlierThanTheDelay = [](const QElapsedTimer& since) {
            // The margin of a tenth turns a delay of 300 ms into 270 ms. A check that comes later
            // than that is left out, since the file may rightly exist by then.
            return since.elapsed() < SettingsStore::saveDelayMs * 9 / 10;
        };
        QElapsedTimer sinceLast;
        // Ten changes 100 ms apart last about a second, well beyond the delay. A timer that was
        // not restarted by each change would write the file within this loop.
        for (int i = 1; i <= 10; ++i) {
            store.setSidebarWidth(200 + i);
            sinceLast.start();
            QTest::qWait(100);
            if (earlierThanTheDelay(sinceLast))
                QVERIFY2(!QFileInfo::exists(path), "written before the changes stopped");
        }
        // Brings the wait since the last change to about 200 ms, still short of the delay.
        QTest::qWait(100);
        if (earlierThanTheDelay(sinceLast))
            QVERIFY(!QFileInfo::exists(path));
        QTRY_VERIFY(QFileInfo::exists(path));
        // The last of the ten values, 200 + 10, is the one that reaches the file.
        QCOMPARE(readJson(path)["sidebarWidth"], 210.0);
    }

    void flushWritesAPendingSaveAtOnce() {
        SettingsStore store(m_credentials);
        const QString path = appDir() + u"/settings.json"_s;
        // With no change pending, flush must not create a file.
        store.flush();
        QVERIFY(!QFileInfo::exists(path));
        store.setThemeMode(u"volcano"_s);
        // Lets part of the delay pass, so the save is still pending when flush is called.
        QTest::qWait(100);
        store.flush();
        QCOMPARE(readJson(path)["themeMode"], "volcano");
    }

    // A setter that changes nothing must not cause a write. Each row names one call and says
    // whether it has to lead to a save.
    void saveSchedulingOfSetters_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("saves");
        QTest::newRow("same refresh token") << "sameRefresh" << false;
        QTest::newRow("other refresh token") << "otherRefresh" << true;
        QTest::newRow("remove missing refresh token") << "removeMissingRefresh" << false;
        QTest::newRow("remove refresh token") << "removeRefresh" << true;
        QTest::newRow("forget missing view") << "forgetMissingView" << false;
        QTest::newRow("forget view") << "forgetView" << true;
        QTest::newRow("collapse collapsed node") << "collapseAgain" << false;
        QTest::newRow("expand node") << "expand" << true;
        // A view without values still adds an empty entry for r2, so it counts as a change.
        QTest::newRow("view without values") << "emptyView" << true;
    }
    void saveSchedulingOfSetters() {
        QFETCH(QString, action);
        QFETCH(bool, saves);
        SettingsStore store(m_credentials);
        store.setOAuthRefresh(u"h"_s, u"rt"_s);
        store.setRequestView(u"r1"_s, 1);
        store.setNodeCollapsed(u"col-1"_s, true);
        store.flush();
        const QString path = appDir() + u"/settings.json"_s;
        // With the file from the preparation removed, its return shows that the action scheduled a
        // save.
        QVERIFY(QFile::remove(path));

        if (action == u"sameRefresh")
            store.setOAuthRefresh(u"h"_s, u"rt"_s);
        else if (action == u"otherRefresh")
            store.setOAuthRefresh(u"h"_s, u"rt2"_s);
        else if (action == u"removeMissingRefresh")
            store.setOAuthRefresh(u"other"_s, std::nullopt);
        else if (action == u"removeRefresh")
            store.setOAuthRefresh(u"h"_s, std::nullopt);
        else if (action == u"forgetMissingView")
            store.forgetRequestView(u"r2"_s);
        else if (action == u"forgetView")
            store.forgetRequestView(u"r1"_s);
        else if (action == u"collapseAgain")
            store.setNodeCollapsed(u"col-1"_s, true);
        else if (action == u"expand")
            store.setNodeCollapsed(u"col-1"_s, false);
        else if (action == u"emptyView")
            store.setRequestView(u"r2"_s);
        else
            QFAIL("unknown action");
        // flush writes when a save is pending and does nothing otherwise, which makes the result
        // visible without waiting for the delay.
        store.flush();
        QCOMPARE(QFileInfo::exists(path), saves);
    }

    void aTimedSaveStoresTheSecretsOnceTheFileIsWritten() {
        SettingsStore store(m_credentials);
        const QString path = appDir() + u"/settings.json"_s;
        store.setAuth(u"tok"_s, Json{{"guid", "g"}});
        // Waits with the event loop running until the timer fires. The file is read straight
        // after, so it must have been written before the secrets reached the store.
        QTRY_COMPARE(m_credentials.writes, 1);
        QCOMPARE(readJson(path)["authUser"], Json({{"guid", "g"}}));
        QVERIFY(!readJson(path).contains("authToken"));
        QVERIFY(m_credentials.entries.value(u"anonymous"_s).contains(u"tok"_s));
    }

    void requestViewsKeepTheGivenValues() {
        SettingsStore store(m_credentials);
        store.setRequestView(u"r1"_s, 3);
        QCOMPARE(store.requestViews().dump(), R"({"r1":{"tab":3}})");
        // A value left out keeps what was stored: the tab stays 3 while the height is added.
        store.setRequestView(u"r1"_s, std::nullopt, 250.0);
        QCOMPARE(store.requestViews().dump(), R"({"r1":{"tab":3,"height":250.0}})");
        // Creates an empty entry and leaves r1 alone.
        store.setRequestView(u"r2"_s);
        QCOMPARE(store.requestViews().dump(), R"({"r1":{"tab":3,"height":250.0},"r2":{}})");
    }

    // Follows one user through signing in and out, and checks at each step which directory,
    // pointer and credential entry receive the data.
    void switchToUserAndBack() {
        writeFile(userDir() + u"/settings.json"_s, R"({"themeMode": "ocean", "sidebarWidth": 111})");
        m_credentials.entries.insert(guid, uR"({"authToken":"old","oauthRefresh":{"u":"ur"}})"_s);
        SettingsStore store(m_credentials);
        store.load();
        // Leaves a save pending for the anonymous directory, which the switch must not carry out
        // there.
        store.setThemeMode(u"dark"_s);
        store.setAuth(u"tok"_s, Json{{"guid", guid.toStdString()}});

        // The switch merges two sources. Theme, width and refresh tokens come from the user's file
        // and entry, while the session just signed in replaces the old one, so tok wins over old.
        store.switchToUser(guid);
        QCOMPARE(store.currentUserGuid(), std::optional<QString>(guid));
        QCOMPARE(store.themeMode(), u"ocean"_s);
        QCOMPARE(store.sidebarWidth(), 111.0);
        QCOMPARE(describe(store, u"session"_s), uR"(tok|{"guid":"%1"})"_s.arg(guid));
        QCOMPARE(describe(store, u"oauthRefresh"_s), u"u=ur"_s);
        QVERIFY2(!QFileInfo::exists(appDir() + u"/settings.json"_s),
                 "a pending change went to the old directory");
        QCOMPARE(readJson(userDir() + u"/settings.json"_s)["authUser"]["guid"], guid.toStdString());
        QCOMPARE(m_credentials.entries.value(guid), uR"({"authToken":"tok","oauthRefresh":{"u":"ur"}})"_s);
        QCOMPARE(readJson(appDir() + u"/current_user.json"_s)["guid"], guid.toStdString());

        // Signing out comes before the switch, so the user's own file and entry are saved without
        // the session. The refresh token ur stays for that user.
        store.clearAuth();
        store.switchToAnonymous();
        QVERIFY(!store.currentUserGuid());
        // The user's refresh tokens must not follow into the anonymous settings.
        QVERIFY(store.oauthRefresh().isEmpty());
        QVERIFY(readJson(userDir() + u"/settings.json"_s)["authUser"].is_null());
        QCOMPARE(m_credentials.entries.value(guid), uR"({"authToken":null,"oauthRefresh":{"u":"ur"}})"_s);
        const Json anonymous = readJson(appDir() + u"/settings.json"_s);
        // Preferences do follow: the anonymous file receives ocean from the user, not the earlier
        // dark.
        QCOMPARE(anonymous["themeMode"], "ocean");
        QVERIFY(anonymous["authUser"].is_null());
        // Without secrets there is no anonymous entry, not even an empty one.
        QVERIFY(!m_credentials.entries.contains(u"anonymous"_s));
        QVERIFY(!QFileInfo::exists(appDir() + u"/current_user.json"_s));
    }

    // A file written before with the system's defaults is the owner's alone once rewritten.
    void writtenFilesAreTheOwnersAlone() {
        writeFile(appDir() + u"/settings.json"_s, "{}");
        // Gives the existing file mode 0604, so the later 0600 proves that a rewrite does not take
        // over the old permissions.
        QVERIFY(QFile::setPermissions(appDir() + u"/settings.json"_s,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        SettingsStore store(m_credentials);
        store.load();
        store.setThemeMode(u"dark"_s);
        store.flush();
        store.setAuth(u"tok"_s, Json{{"guid", guid.toStdString()}});
        // Creates the other two files and the user's directory, whose mode is checked as well.
        store.switchToUser(guid);
        for (const QString& file : {appDir() + u"/settings.json"_s, appDir() + u"/current_user.json"_s,
                                    userDir() + u"/settings.json"_s})
            QCOMPARE(test::fileMode(file), 0600);
        QCOMPARE(test::fileMode(userDir()), 0700);
    }

    // The counterpart to switchToUserAndBack: with no file to load, the current preferences become
    // the user's and are written at once.
    void switchToUserKeepsPreferencesWhenTheUserHasNoFile() {
        SettingsStore store(m_credentials);
        store.setThemeMode(u"desert"_s);
        store.switchToUser(guid);
        QCOMPARE(store.themeMode(), u"desert"_s);
        QCOMPARE(readJson(userDir() + u"/settings.json"_s)["themeMode"], "desert");
    }

    void switchToUserIgnoresAnInvalidGuid_data() {
        QTest::addColumn<QString>("invalid");
        QTest::newRow("path") << "../../../../../../../../../../outside";
        QTest::newRow("trailing newline") << guid + u"\n"_s;
        QTest::newRow("empty") << "";
        // A guid has 36 characters with its dashes, so this one is a single character short.
        QTest::newRow("35 characters") << guid.left(35);
        // The length and the dashes are right; the final g is the one wrong character.
        QTest::newRow("not hexadecimal") << u"0f8fad5b-d9cb-469f-a165-70867728950g"_s;
    }
    void switchToUserIgnoresAnInvalidGuid() {
        QFETCH(QString, invalid);
        SettingsStore store(m_credentials);
        store.switchToUser(invalid);
        QVERIFY(!store.currentUserGuid());
        // A refused guid must leave no trace, so even the application's directory is not created.
        QVERIFY(!QFileInfo::exists(appDir()));
    }

    // When reading fails, the stored secrets are unknown. Writing afterwards would replace them
    // with an incomplete set, so the store is left alone for the rest of the run.
    void unreadableStoreIsNeverOverwritten() {
        writeFile(appDir() + u"/settings.json"_s, R"({"authUser": {"guid": "g"}})");
        const QString stored = uR"({"authToken":"kept","oauthRefresh":{"h":"rt"}})"_s;
        m_credentials.entries.insert(u"anonymous"_s, stored);
        m_credentials.failure = u"the collection is locked"_s;
        QTest::ignoreMessage(QtWarningMsg, u"Impossibile leggere le credenziali dal portachiavi: the "
                                           u"collection is locked"_s.toUtf8()
                                               .constData());

        SettingsStore store(m_credentials);
        QSignalSpy told(&store, &SettingsStore::secretStoreUnavailable);
        store.load();
        QVERIFY(store.secretsInMemoryOnly());
        QCOMPARE(told.count(), 1);

        // Even once the store answers again, this run keeps its secrets in memory.
        m_credentials.failure.reset();
        store.setAuth(u"new"_s, Json{{"guid", "g"}});
        store.setOAuthRefresh(u"h2"_s, u"rt2"_s);
        store.flush();
        QCOMPARE(store.authToken(), std::optional<QString>(u"new"_s));
        store.clearAuth();
        store.flush();
        // Neither the new secrets nor signing out may touch the entry, so writes and removals are
        // added up and must both be zero.
        QCOMPARE(m_credentials.writes + m_credentials.removals, 0);
        QCOMPARE(m_credentials.entries.value(u"anonymous"_s), stored);
        // New secrets do not go to the file instead; they are lost when the program ends.
        QVERIFY(!readFile(appDir() + u"/settings.json"_s).contains("rt2"));
        QCOMPARE(told.count(), 1);
    }

    void failedWriteKeepsSecretsInMemory() {
        SettingsStore store(m_credentials);
        QSignalSpy told(&store, &SettingsStore::secretStoreUnavailable);
        m_credentials.failure = u"no store"_s;
        QTest::ignoreMessage(QtWarningMsg, "Impossibile salvare le credenziali nel portachiavi: no store");
        store.setAuth(u"tok"_s, Json{{"guid", "g"}});
        // The write fails here: the token stays usable in memory, the signal is sent, and the file
        // is saved without the token.
        store.flush();
        QCOMPARE(told.count(), 1);
        QVERIFY(store.secretsInMemoryOnly());
        QCOMPARE(store.authToken(), std::optional<QString>(u"tok"_s));
        QVERIFY(!readFile(appDir() + u"/settings.json"_s).contains("tok"));

        m_credentials.failure.reset();
        store.setOAuthRefresh(u"h"_s, u"rt"_s);
        store.flush();
        // The one write counted is the refused attempt. After it the store is not asked again,
        // even though it would now accept.
        QCOMPARE(m_credentials.writes, 1);
        QVERIFY(m_credentials.entries.isEmpty());
    }

    // With no secrets to keep, a save removes the entry. If that fails the user has lost nothing,
    // so the signal waits until a secret exists that cannot be stored.
    void failedRemovalTellsTheUserOnlyOnceThereAreSecrets() {
        SettingsStore store(m_credentials);
        QSignalSpy told(&store, &SettingsStore::secretStoreUnavailable);
        m_credentials.failure = u"no store"_s;
        QTest::ignoreMessage(QtWarningMsg, "Impossibile salvare le credenziali nel portachiavi: no store");
        store.setSidebarWidth(250);
        store.flush();
        QCOMPARE(m_credentials.removals, 1);
        QCOMPARE(told.count(), 0);
        QVERIFY(!store.secretsInMemoryOnly());

        m_credentials.failure.reset();
        // The store would answer again, but the earlier failure still counts for this run. The new
        // token stays in memory, no write is tried, and now the user is told.
        store.setAuth(u"tok"_s, Json{{"guid", "g"}});
        store.flush();
        QCOMPARE(told.count(), 1);
        QVERIFY(store.secretsInMemoryOnly());
        QCOMPARE(m_credentials.writes, 0);
    }

    void unchangedSecretsAreNotRewritten() {
        writeFile(appDir() + u"/settings.json"_s, R"({"authUser": {"guid": "g"}})");
        m_credentials.entries.insert(u"anonymous"_s, uR"({"authToken":"tok","oauthRefresh":{}})"_s);
        SettingsStore store(m_credentials);
        store.load();
        QCOMPARE(store.authToken(), std::optional<QString>(u"tok"_s));
        // Changes the file alone; the secrets are the same as loaded, so the credential store is
        // not called.
        store.setSidebarWidth(200);
        store.flush();
        QCOMPARE(m_credentials.writes + m_credentials.removals, 0);
        // A changed secret is what causes the write, and a single one.
        store.setOAuthRefresh(u"h"_s, u"rt"_s);
        store.flush();
        QCOMPARE(m_credentials.writes, 1);
    }

    void failedWriteLeavesTheOldFile() {
        SettingsStore store(m_credentials);
        store.setThemeMode(u"city"_s);
        store.flush();
        const QString path = appDir() + u"/settings.json"_s;
        const QByteArray before = readFile(path);

        // A file size limit makes the write fail even for a user whom permissions do not stop.
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
        // the write return an error instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = old;
        // Sixteen bytes are fewer than any settings file needs. The hard limit is not lowered, so
        // the old value can be restored below.
        tiny.rlim_cur = 16;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tiny), 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Impossibile salvare settings\\.json: "_s));
        store.setThemeMode(u"dark"_s);
        store.flush();
        // The limit and the handler are restored before the comparisons, because a failing
        // comparison leaves the function at once.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(readFile(path), before);
        // Hidden files are listed too, so a temporary file left behind by the failed write would
        // show up.
        QCOMPARE(QDir(appDir()).entryList(QDir::Files | QDir::Hidden), QStringList{u"settings.json"_s});
    }
};

QTEST_GUILESS_MAIN(TstSettingsService)
#include "tst_settings_service.moc"
