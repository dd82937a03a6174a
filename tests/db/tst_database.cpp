/*
 * Runs AppDatabase against real SQLite files: their place and permissions, schema upgrades, saving
 * and loading, the bounded history, damaged rows, and the move of the anonymous workspace into a
 * user's. A test sets up its TempHome before it asks for a path or opens a database, so that the
 * data directory lies in a temporary home. RawFile opens the same file a second time, to write
 * states the class would not write itself or to see what is really stored. Inner scopes close one
 * connection before the next step opens the file again.
 */
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "db/database.h"
#include "db/storage_problem.h"
#include "models/ids.h"
#include "support/test_support.h"

#include <algorithm>
#include <functional>
#include <memory>

using namespace orvella;

namespace {

// Decodes the literal as UTF-8; it keeps the many texts below short.
QString s(const char* text) {
    return QString::fromUtf8(text);
}

// A second, plain connection to a database file, to set up or inspect it behind AppDatabase's back.
class RawFile {
public:
    // The fresh id gives each instance a connection name of its own, since adding a connection
    // under a name in use would replace the first one. A file that cannot be opened ends the whole
    // test program, as nothing after it would mean anything.
    explicit RawFile(const QString& path) : m_name(newId()) {
        QSqlDatabase db = QSqlDatabase::addDatabase(s("QSQLITE"), m_name);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot open %s", qPrintable(path));
    }
    ~RawFile() {
        // The handle is a temporary that is gone at the end of this statement. Qt warns when a
        // connection is removed while a handle or query still uses it, which is also why the class
        // stores only the name.
        QSqlDatabase::database(m_name).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    // For statements that set up a test: a failing one ends the program instead of leaving a
    // half-built file to be tested.
    void run(const QString& sql) {
        QSqlQuery query(QSqlDatabase::database(m_name));
        if (!query.exec(sql))
            qFatal("%s failed", qPrintable(sql));
    }
    // The first column of the first row. A failing query and an empty result both give an invalid
    // QVariant, which reads as 0 or as an empty text.
    QVariant scalar(const QString& sql) {
        QSqlQuery query(QSqlDatabase::database(m_name));
        if (!query.exec(sql) || !query.next())
            return {};
        return query.value(0);
    }
    qint64 count(const QString& table) { return scalar(s("SELECT count(*) FROM ") + table).toLongLong(); }
    bool hasColumn(const QString& table, const QString& column) {
        return scalar(QStringLiteral("SELECT count(*) FROM pragma_table_info('%1') WHERE name = '%2'")
                          .arg(table, column))
                   .toInt() == 1;
    }

private:
    QString m_name;
};

// The file that open() uses when it is given no user id. The path is worked out at each call, so
// TempHome has to exist first.
QString anonymousDbPath() {
    return AppDatabase::appDataDirectory() + s("/orvella.db");
}

// Each call makes a new id, so two collections of the same name are still two records; the fields
// not named here keep their defaults.
Collection collection(const QString& name) {
    return Collection{.id = newId(), .name = name};
}

// Fills body, headers and response so that a full entry can be told from the light one of the
// list. The time has to be readable ISO text, because the parse result is dereferenced at once.
HistoryEntry historyEntry(const QString& requestId, const QString& sentAt) {
    return HistoryEntry{.id = newId(),
                        .requestId = requestId,
                        .sentAt = *Timestamp::parseIso(sentAt),
                        .method = s("GET"),
                        .url = s("https://x"),
                        .resolvedUrl = s("https://x"),
                        .bodyType = s("none"),
                        .bodyRaw = s("payload"),
                        .bodyRawLanguage = s("json"),
                        .statusCode = 200,
                        .responseHeaders = {{s("a"), s("1")}},
                        .responseBody = s("body")};
}

// Pads to two digits, so 5 becomes 10:05:00; the argument has to stay within 0 to 59 to give a
// valid time.
QString minuteAt(int minute) {
    return QStringLiteral("2026-03-01T10:%1:00Z").arg(minute, 2, 10, QLatin1Char('0'));
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the test of
// the same name, which then runs once per row and reads its columns with QFETCH.
class TestDatabase : public QObject {
    Q_OBJECT
private slots:
    void firstStartCreatesDirectoryAndSchema() {
        test::TempHome home;
        QCOMPARE(AppDatabase::appDataDirectory(), home.path() + s("/.local/share/app.orvella"));
        {
            // This scope closes the new file, so that the second open() below meets a schema that
            // is already there.
            AppDatabase db;
            db.open();
            QVERIFY(db.isOpen());
            QVERIFY(db.loadCollections().isEmpty());
        }
        AppDatabase again;
        again.open();
        again.saveCollection(collection(s("C")));
        QCOMPARE(again.loadCollections().size(), 1);

        RawFile raw(anonymousDbPath());
        // The current schema version. A further migration changes this number here and in
        // upgradesVersion4File.
        QCOMPARE(raw.scalar(s("PRAGMA user_version")).toInt(), 5);
        for (const char* column : {"sort_order", "icon", "color", "auth_json"})
            QVERIFY(raw.hasColumn(s("folders"), QLatin1String(column)));
    }

    // XDG_DATA_HOME moves the data when it is an absolute path; anything else is ignored.
    void dataDirectoryFollowsXdgDataHome_data() {
        QTest::addColumn<QString>("dataHome"); // "<tmp>" stands for a temporary directory
        QTest::addColumn<bool>("followed");
        QTest::newRow("absolute") << s("<tmp>/data") << true;
        // Leads to the same expected path as the row above: the slash at the end must not be
        // doubled.
        QTest::newRow("absolute, trailing slash") << s("<tmp>/data/") << true;
        QTest::newRow("empty") << s("") << false;
        QTest::newRow("relative") << s("data") << false;
    }
    void dataDirectoryFollowsXdgDataHome() {
        QFETCH(QString, dataHome);
        QFETCH(bool, followed);
        test::TempHome home;
        QTemporaryDir elsewhere;
        // Rows without the placeholder pass through unchanged.
        dataHome.replace(s("<tmp>"), elsewhere.path());
        qputenv("XDG_DATA_HOME", dataHome.toUtf8());
        const QString expected = followed ? elsewhere.path() + s("/data/app.orvella")
                                          : home.path() + s("/.local/share/app.orvella");
        QCOMPARE(AppDatabase::appDataDirectory(), expected);
        {
            AppDatabase db;
            db.open();
            db.saveCollection(collection(s("C")));
        }
        // Checks the file itself and not only the computed path, since open() could still have put
        // it elsewhere.
        QVERIFY(QFileInfo::exists(expected + s("/orvella.db")));
        QCOMPARE(test::fileMode(expected), 0700);
        // When the variable is followed, nothing may appear in the default place; when it is
        // ignored, the default place is where the database was just created.
        QCOMPARE(QFileInfo::exists(home.path() + s("/.local/share/app.orvella")), !followed);
    }

    // The workspace holds request secrets: its directory and file are the owner's alone.
    void workspaceIsPrivate() {
        test::TempHome home;
        const QString userDir = AppDatabase::dataDirectory(s("0f8fad5b-d9cb-469f-a165-70867728950e"));
        AppDatabase anonymous;
        anonymous.open();
        AppDatabase user;
        user.open(s("0f8fad5b-d9cb-469f-a165-70867728950e"));
        user.saveCollection(collection(s("C")));
        // The user's directory lies inside the anonymous one, so both levels and the file in each
        // are checked.
        QCOMPARE(test::fileMode(AppDatabase::appDataDirectory()), 0700);
        QCOMPARE(test::fileMode(anonymousDbPath()), 0600);
        QCOMPARE(test::fileMode(userDir), 0700);
        QCOMPARE(test::fileMode(userDir + s("/orvella.db")), 0600);
    }

    // What an earlier version or a copy left open is closed at start-up; links are not followed.
    void restrictDataDirectoriesClosesWhatWasOpen() {
        test::TempHome home;
        const QString dir = AppDatabase::appDataDirectory();
        const QString userDir = dir + s("/0f8fad5b-d9cb-469f-a165-70867728950e");
        QVERIFY(QDir().mkpath(userDir));
        const QString outside = home.path() + s("/outside.txt");
        // Covers database and settings files on both levels, plus one file outside the data
        // directory that must keep its mode.
        for (const QString& path : {dir + s("/orvella.db"), dir + s("/current_user.json"),
                                    userDir + s("/settings.json"), userDir + s("/sync.json"), outside}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Mode 0644: everybody may read.
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                        QFile::ReadOther));
        }
        // Changing the mode through a link changes its target. If links were followed, the file
        // outside would end at 0600 and the last check would fail.
        QVERIFY(QFile::link(outside, userDir + s("/link")));
        // Mode 0705: others may list and enter the directory.
        for (const QString& path : {dir, userDir})
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                    QFile::ReadOther | QFile::ExeOther));

        AppDatabase::restrictDataDirectories();

        for (const QString& path : {dir, userDir})
            QCOMPARE(test::fileMode(path), 0700);
        for (const QString& path : {dir + s("/orvella.db"), dir + s("/current_user.json"),
                                    userDir + s("/settings.json"), userDir + s("/sync.json")})
            QCOMPARE(test::fileMode(path), 0600);
        QCOMPARE(test::fileMode(outside), 0644);
    }

    void userDirectoriesAcceptOnlyGuids_data() {
        QTest::addColumn<QString>("guid");
        QTest::addColumn<bool>("valid");
        QTest::newRow("lower case") << s("0f8fad5b-d9cb-469f-a165-70867728950e") << true;
        QTest::newRow("upper case") << s("0F8FAD5B-D9CB-469F-A165-70867728950E") << true;
        QTest::newRow("parent path") << s("../../../../../../../../../../../etc") << false;
        // Has the 36 characters of a GUID, so a check of the length alone would let the slash into
        // the path.
        QTest::newRow("36 with a slash") << s("0f8fad5b-d9cb-469f-a165-70867728950/") << false;
        QTest::newRow("too short") << s("0f8fad5b-d9cb-469f") << false;
        // An empty id is an error, unlike an absent one, which stands for the anonymous workspace.
        QTest::newRow("empty") << s("") << false;
        // In many regular expression dialects the end-of-line anchor also matches before a final
        // newline, so a pattern has to be tied to the very end of the text.
        QTest::newRow("trailing newline") << s("0f8fad5b-d9cb-469f-a165-70867728950e\n") << false;
    }
    void userDirectoriesAcceptOnlyGuids() {
        QFETCH(QString, guid);
        QFETCH(bool, valid);
        test::TempHome home;
        if (valid) {
            // The id is used as given: upper case stays upper case in the directory name.
            QCOMPARE(AppDatabase::dataDirectory(guid),
                     AppDatabase::appDataDirectory() + QLatin1Char('/') + guid);
            AppDatabase db;
            db.open(guid);
            QVERIFY(QFileInfo::exists(AppDatabase::dataDirectory(guid) + s("/orvella.db")));
        } else {
            // The path function and open() both have to refuse, because either can be called with
            // an id first, and the failed open() must leave the object closed.
            QVERIFY_THROWS_EXCEPTION(StateError, AppDatabase::dataDirectory(guid));
            AppDatabase db;
            QVERIFY_THROWS_EXCEPTION(StateError, db.open(guid));
            QVERIFY(!db.isOpen());
        }
        QCOMPARE(AppDatabase::dataDirectory(std::nullopt), AppDatabase::appDataDirectory());
    }

    void upgradesVersion4File() {
        test::TempHome home;
        QDir().mkpath(AppDatabase::appDataDirectory());
        {
            // Version 4 without auth_json, except on collections (a column the upgrade finds already
            // there), and without the history table (a table the upgrade finds missing).
            RawFile raw(anonymousDbPath());
            raw.run(
                s("CREATE TABLE collections (id TEXT PRIMARY KEY, name TEXT NOT NULL, sort_order INTEGER, "
                  "icon TEXT, color TEXT, auth_json TEXT)"));
            raw.run(
                s("CREATE TABLE folders (id TEXT PRIMARY KEY, collection_id TEXT NOT NULL, parent_id TEXT, "
                  "name TEXT NOT NULL, sort_order INTEGER, icon TEXT, color TEXT)"));
            raw.run(
                s("CREATE TABLE requests (id TEXT PRIMARY KEY, collection_id TEXT NOT NULL, folder_id TEXT, "
                  "sort_order INTEGER, name TEXT NOT NULL, method TEXT NOT NULL, url TEXT NOT NULL, "
                  "params_json TEXT, headers_json TEXT, body_type TEXT NOT NULL, body_form_json TEXT, "
                  "body_raw TEXT NOT NULL, body_raw_language TEXT NOT NULL)"));
            raw.run(s("CREATE TABLE variables (id TEXT PRIMARY KEY, collection_id TEXT, folder_id TEXT, "
                      "name TEXT NOT NULL, value TEXT NOT NULL)"));
            // Only id and name are set. The NULLs in the other columns have to be read as
            // defaults: sort order 0, the folder icon and no authentication.
            raw.run(s("INSERT INTO collections (id, name) VALUES ('c1', 'Old')"));
            raw.run(s("INSERT INTO requests (id, collection_id, name, method, url, body_type, body_raw, "
                      "body_raw_language) VALUES ('r1', 'c1', 'R', 'GET', 'https://x', 'none', '', 'json')"));
            // SQLite does not set this number by itself; without it the file would count as
            // version 0 and take another path through the upgrade.
            raw.run(s("PRAGMA user_version = 4"));
        }
        AppDatabase db;
        db.open();

        const QList<Collection> collections = db.loadCollections();
        QCOMPARE(collections.size(), 1);
        QCOMPARE(collections[0].sortOrder, 0);
        QCOMPARE(collections[0].icon, s("folder"));
        QCOMPARE(collections[0].auth, defaultNoneAuth());
        const QList<SavedRequest> requests = db.loadRequests();
        QCOMPARE(requests.size(), 1);
        // A request without stored authentication inherits it, whereas a collection, which has
        // nothing above it, falls back to none.
        QCOMPARE(requests[0].auth, defaultInheritAuth());

        // Needs the history table, which the old file lacked, so this shows that the upgrade
        // created it in a usable form.
        db.addHistory(historyEntry(s("r1"), minuteAt(1)));
        QCOMPARE(db.loadHistoryList(s("r1")).size(), 1);

        // Reads the schema from the file while AppDatabase still has it open; SQLite allows
        // several readers.
        RawFile raw(anonymousDbPath());
        QCOMPARE(raw.scalar(s("PRAGMA user_version")).toInt(), 5);
        QVERIFY(raw.hasColumn(s("requests"), s("auth_json")));
        QVERIFY(raw.hasColumn(s("folders"), s("auth_json")));
    }

    void failedUpgradeKeepsOldVersion() {
        test::TempHome home;
        QDir().mkpath(AppDatabase::appDataDirectory());
        {
            // A version 3 file whose collections already have icon: 004 is not tolerant.
            RawFile raw(anonymousDbPath());
            raw.run(s("CREATE TABLE collections (id TEXT PRIMARY KEY, name TEXT NOT NULL, icon TEXT)"));
            raw.run(s("CREATE TABLE folders (id TEXT PRIMARY KEY, collection_id TEXT, name TEXT)"));
            raw.run(s("PRAGMA user_version = 3"));
        }
        AppDatabase db;
        // The error has to reach the caller, and the object must not stay open on a schema that is
        // only partly upgraded.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db.open());
        QVERIFY(!db.isOpen());
        RawFile raw(anonymousDbPath());
        // With the old number kept, the file is not mistaken for an upgraded one at the next
        // start.
        QCOMPARE(raw.scalar(s("PRAGMA user_version")).toInt(), 3);
    }

    void saveUpsertsOneRow() {
        test::TempHome home;
        AppDatabase db;
        db.open();
        const Collection owner = collection(s("C"));
        db.saveCollection(owner);
        SavedRequest request = SavedRequest::blank(owner.id, std::nullopt, s("R"));
        request.headers = {{s("Accept"), s("*/*"), true}};
        db.saveRequest(request);
        // The second save uses the same id, so it has to replace the row and not add one. The
        // braces of the variable have to be stored as typed, not resolved.
        request.url = s("https://example.test/{{path}}");
        request.auth = AuthConfig(AuthType::bearer).copyWith({.token = s("t")});
        db.saveRequest(request);

        const QList<SavedRequest> loaded = db.loadRequests();
        QCOMPARE(loaded.size(), 1);
        // Compares the whole record, so a field that the update leaves behind is noticed as well.
        QCOMPARE(loaded[0], request);
    }

    // A write the disk refuses says why, so the window can tell the user in words.
    void refusedWritesSayWhy_data() {
        QTest::addColumn<QString>("pragma");
        QTest::addColumn<StorageProblem>("problem");
        // The file may not grow past its current pages: SQLite answers as on a full disk.
        QTest::newRow("full") << s("PRAGMA max_page_count = 1") << StorageProblem::diskFull;
        // SQLite then refuses each change on this connection, though the file itself could be
        // written.
        QTest::newRow("read-only") << s("PRAGMA query_only = 1") << StorageProblem::readOnly;
    }
    void refusedWritesSayWhy() {
        QFETCH(QString, pragma);
        QFETCH(StorageProblem, problem);
        test::TempHome home;
        AppDatabase db;
        db.open();
        const Collection owner = collection(s("C"));
        db.saveCollection(owner);
        // The pragma belongs to AppDatabase's own connection, the only one open.
        QCOMPARE(QSqlDatabase::connectionNames().size(), 1);
        QVERIFY(QSqlQuery(QSqlDatabase::database(QSqlDatabase::connectionNames().first())).exec(pragma));
        SavedRequest request = SavedRequest::blank(owner.id, std::nullopt, s("R"));
        // The body has to be larger than the room still free in the existing pages; a short one
        // could fit there, and the page limit would never be reached.
        request.rawBody = QString(200'000, u'x');
        // Caught by hand because the error is looked into, not just expected; a write that
        // succeeds runs into QFAIL.
        try {
            db.saveRequest(request);
            QFAIL("the write went through");
        } catch (const DatabaseError& error) {
            QCOMPARE(storageProblemOf(error), problem);
        }
    }

    void leadingByteOrderMarkIsStoredAndRead() {
        test::TempHome home;
        AppDatabase db;
        db.open();
        // U+FEFF at the start of a text is easily taken for a byte order mark and dropped when
        // UTF-8 is decoded. Here it is part of what the user entered, so it is put in front of
        // names, address, header, body and token.
        const QString m(QChar(0xFEFF));
        const Collection owner = collection(m + s("C"));
        db.saveCollection(owner);
        SavedRequest request = SavedRequest::blank(owner.id, std::nullopt, m + s("R"));
        request.url = m + s("https://x");
        request.headers = {{m + s("X"), m + s("1"), true}};
        request.rawBody = m + s("{}");
        request.auth = AuthConfig(AuthType::bearer).copyWith({.token = m + s("t")});
        db.saveRequest(request);
        HistoryEntry entry = historyEntry(request.id, minuteAt(1));
        // The response is stored along another path than the request, so it gets the character
        // too.
        entry.responseHeaders = {{m + s("x"), m + s("y")}};
        entry.responseBody = m + s("body");
        db.addHistory(entry);

        QVERIFY(db.loadCollections().contains(owner));
        QCOMPARE(db.loadRequests(), QList<SavedRequest>{request});
        QCOMPARE(db.loadHistoryEntry(entry.id), std::optional<HistoryEntry>(entry));
    }

    void listsAreOrderedBySortOrderThenName() {
        test::TempHome home;
        AppDatabase db;
        db.open();
        // Saved in exactly the reverse of the expected order, so neither the order of insertion
        // nor that of the names alone would pass: zulu comes first with 0, then Alpha and beta
        // share 1.
        for (const auto& [name, order] : {std::pair{"beta", 1}, {"Alpha", 1}, {"zulu", 0}})
            db.saveCollection(Collection{.id = newId(), .name = s(name), .sortOrder = order});
        QStringList names;
        for (const Collection& c : db.loadCollections())
            names.append(c.name);
        QCOMPARE(names, (QStringList{s("zulu"), s("Alpha"), s("beta")}));
    }

    void deletionsCarryToContents() {
        test::TempHome home;
        AppDatabase db;
        db.open();
        const Collection keep = collection(s("Keep"));
        const Collection doomed = collection(s("Doomed"));
        db.saveCollection(keep);
        db.saveCollection(doomed);
        const Folder top{.id = newId(), .collectionId = doomed.id, .name = s("top")};
        // A folder within a folder, so that the deletion has to go down more than one level.
        const Folder sub{.id = newId(), .collectionId = doomed.id, .parentId = top.id, .name = s("sub")};
        // Parents are saved before the rows that refer to them by id.
        db.saveFolder(top);
        db.saveFolder(sub);
        const SavedRequest inSub = SavedRequest::blank(doomed.id, sub.id, s("in sub"));
        const SavedRequest atRoot = SavedRequest::blank(doomed.id, std::nullopt, s("at root"));
        const SavedRequest elsewhere = SavedRequest::blank(keep.id, std::nullopt, s("elsewhere"));
        for (const SavedRequest& r : {inSub, atRoot, elsewhere})
            db.saveRequest(r);
        db.saveVariable(
            Variable{.id = newId(), .collectionId = doomed.id, .folderId = sub.id, .name = s("v")});
        db.addHistory(historyEntry(inSub.id, minuteAt(1)));

        // Takes the subfolder with it, and through that the request inside, its history entry and
        // the variable. The request at the root of the collection and the one in the other
        // collection remain, which makes two.
        db.deleteFolder(top.id);
        QCOMPARE(db.loadFolders().size(), 0);
        QCOMPARE(db.loadRequests().size(), 2);
        QVERIFY(db.loadVariables().isEmpty());
        QVERIFY(db.loadHistoryList(inSub.id).isEmpty());

        // Now the request at the root goes too, which no folder held.
        db.deleteCollection(doomed.id);
        const QList<SavedRequest> left = db.loadRequests();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left[0].id, elsewhere.id);
        QCOMPARE(db.loadCollections().size(), 1);
    }

    void updateRowsIsOneTransaction() {
        test::TempHome home;
        AppDatabase db;
        db.open();
        const Collection a = collection(s("A"));
        const Collection b = collection(s("B"));
        db.saveCollection(a);
        db.saveCollection(b);

        // Rows of one call may name different columns. A NULL colour is read back as an empty
        // text, and an id that is not stored changes nothing and raises no error. The sort order
        // of -1 moves B in front of A, which the indexes below rely on.
        db.updateRows(s("collections"), {{{s("id"), a.id}, {s("name"), s("Renamed")}},
                                         {{s("id"), b.id}, {s("sort_order"), -1}, {s("color"), QVariant()}},
                                         {{s("id"), s("missing")}, {s("name"), s("nobody")}}});
        QList<Collection> loaded = db.loadCollections();
        QCOMPARE(loaded[0].id, b.id);
        QCOMPARE(loaded[0].color, s(""));
        QCOMPARE(loaded[1].name, s("Renamed"));

        // The second row breaks NOT NULL: the first row's change must not stay.
        QVERIFY_THROWS_EXCEPTION(
            DatabaseError, db.updateRows(s("collections"), {{{s("id"), a.id}, {s("name"), s("Lost")}},
                                                            {{s("id"), b.id}, {s("name"), QVariant()}}}));
        loaded = db.loadCollections();
        // Still index 1, since B keeps the sort order it got in the first call.
        QCOMPARE(loaded[1].name, s("Renamed"));
    }

    // Many rows through one statement per table: every value lands in its own column, NULLs included.
    void insertNewStoresEveryRecordWhole() {
        test::TempHome home;
        AppDatabase db;
        db.open();
        const Collection c = collection(s("C"));
        const Folder top{.id = newId(), .collectionId = c.id, .name = s("top"), .icon = s("star")};
        const Folder sub{
            .id = newId(), .collectionId = c.id, .parentId = top.id, .name = s("sub"), .sortOrder = 1};
        QList<SavedRequest> requests;
        // The three requests differ in each field set here. The first lies at the root and the
        // others in the subfolder, so an empty folder id is followed by a filled one in the same
        // statement.
        for (int i = 0; i < 3; ++i) {
            SavedRequest r =
                SavedRequest::blank(c.id, i ? std::optional(sub.id) : std::nullopt, s("r%1").arg(i));
            // Rising sort orders make loadRequests() return the list as it was built, so the two
            // can be compared directly.
            r.sortOrder = i;
            r.url = s("https://example.test/%1").arg(i);
            r.headers = {{s("X-N"), QString::number(i), i % 2 == 0}};
            // The middle request has a null body between two filled ones; a value left over from
            // the row before would show up here.
            r.rawBody = i == 1 ? QString() : s("{\"n\": %1}").arg(i);
            r.auth = AuthConfig(AuthType::bearer).copyWith({.token = s("t%1").arg(i)});
            requests.append(r);
        }
        // Given by position: id, collection, folder, name, value. One belongs to the collection
        // alone, the other to the subfolder and has no value.
        const QList<Variable> variables{{newId(), c.id, std::nullopt, s("host"), s("h")},
                                        {newId(), c.id, sub.id, s("empty"), QString()}};
        db.insertNew({c}, {top, sub}, requests, variables);
        QCOMPARE(db.loadCollections(), QList<Collection>{c});
        QCOMPARE(db.loadFolders(), (QList<Folder>{top, sub}));
        QCOMPARE(db.loadRequests(), requests);
        // Swapped because the variables come back by name, empty before host, and not in the order
        // they were inserted.
        QCOMPARE(db.loadVariables(), (QList<Variable>{variables[1], variables[0]}));
    }

    // Few ids are looked up, many read in one pass over the table: either way exactly the stored
    // requests of those ids come back whole, and the ids alone come in the order of the full list.
    void requestsById_data() {
        QTest::addColumn<int>("asked");
        // Each number gets one unknown id on top, so the three rows ask for 4, 701 and 1151 ids
        // out of 1200 stored requests.
        QTest::newRow("a few") << 3;
        QTest::newRow("more than a lookup batch") << 700;
        QTest::newRow("most of them") << 1150;
    }

    void requestsById() {
        QFETCH(int, asked);
        test::TempHome home;
        AppDatabase db;
        db.open();
        const Collection c = collection(s("C"));
        QList<SavedRequest> requests;
        for (int i = 0; i < 1200; ++i) {
            // 7 names and 5 sort orders make 35 pairs for 1200 requests, so about 34 share each
            // pair. The two lists compared at the end must therefore also break ties in the same
            // way.
            SavedRequest r = SavedRequest::blank(c.id, std::nullopt, s("r%1").arg(i % 7));
            r.sortOrder = i % 5;
            r.url = s("https://example.test/%1").arg(i);
            requests.append(r);
        }
        db.insertNew({c}, {}, requests, {});

        QStringList ids{newId()}; // stored nowhere
        QHash<QString, SavedRequest> expected;
        for (int i = 0; i < asked; ++i) {
            // 7 and 1200 have no common factor, so the step of 7 never picks a request twice while
            // i is below 1200, and it scatters the picks: i = 171 gives 1197, i = 172 gives 4.
            const SavedRequest& r = requests.at((i * 7) % requests.size());
            ids.append(r.id);
            expected.insert(r.id, r);
        }
        // Collected by id, so the test does not depend on the order in which the asked requests
        // come back.
        QHash<QString, SavedRequest> loaded;
        for (const SavedRequest& r : db.loadRequests(ids))
            loaded.insert(r.id, r);
        // The unknown id is in neither hash: it must be passed over without an error and without
        // an empty record.
        QCOMPARE(loaded, expected);

        QStringList order;
        for (const SavedRequest& r : db.loadRequests())
            order.append(r.id);
        QCOMPARE(db.loadRequestIds(), order);
    }

    // A row that cannot be written (here an id already taken) leaves the tables as they were.
    void insertNewWritesAllOrNothing() {
        test::TempHome home;
        AppDatabase db;
        db.open();
        const Collection existing = collection(s("Existing"));
        db.saveCollection(existing);
        const SavedRequest taken = SavedRequest::blank(existing.id, std::nullopt, s("taken"));
        db.saveRequest(taken);
        const Collection fresh = collection(s("Fresh"));
        QVERIFY_THROWS_EXCEPTION(
            DatabaseError,
            db.insertNew({fresh}, {}, {SavedRequest::blank(fresh.id, std::nullopt, s("new")), taken}, {}));
        // The new collection and the first request would fit on their own; both have to vanish
        // again because the last request fails.
        QCOMPARE(db.loadCollections(), QList<Collection>{existing});
        QCOMPARE(db.loadRequests(), QList<SavedRequest>{taken});
    }

    void updateRowsRejectsUnknownNames_data() {
        // Names of tables and columns cannot be bound as values in SQL, so they end up in the text
        // of the statement and have to be checked against known names.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::newRow("table") << s("collections; DROP TABLE requests --") << s("name");
        // Placed before an equals sign, this would read as two valid assignments.
        QTest::newRow("column") << s("collections") << s("name = 'x', id");
        // A real column, but of requests: the check has to be made per table.
        QTest::newRow("column of another table") << s("collections") << s("url");
    }
    void updateRowsRejectsUnknownNames() {
        QFETCH(QString, table);
        QFETCH(QString, column);
        test::TempHome home;
        AppDatabase db;
        db.open();
        const Collection a = collection(s("A"));
        db.saveCollection(a);
        // StateError and not DatabaseError: the names are refused by the class itself, not by
        // SQLite.
        QVERIFY_THROWS_EXCEPTION(StateError, db.updateRows(table, {{{s("id"), a.id}, {column, s("x")}}}));
        QCOMPARE(db.loadCollections().first(), a);
    }

    void historyKeepsTheFiftyAddedLast_data() {
        QTest::addColumn<int>("lastMinute");
        // The time of the 51st entry. The 50 before it run from minute 5 to 54, so it is the
        // newest, older than all of them, or equal to the first.
        QTest::newRow("clock going forward") << 55;
        QTest::newRow("clock set back") << 0;
        QTest::newRow("same time as the oldest") << 5;
    }
    void historyKeepsTheFiftyAddedLast() {
        QFETCH(int, lastMinute);
        test::TempHome home;
        AppDatabase db;
        db.open();
        const Collection owner = collection(s("C"));
        db.saveCollection(owner);
        const SavedRequest request = SavedRequest::blank(owner.id, std::nullopt, s("R"));
        const SavedRequest other = SavedRequest::blank(owner.id, std::nullopt, s("O"));
        db.saveRequest(request);
        db.saveRequest(other);
        // Older than all entries of the other request; it would be the first to go if the limit
        // counted across requests.
        db.addHistory(historyEntry(other.id, minuteAt(0)));

        QList<HistoryEntry> added;
        for (int minute = 5; minute < 55; ++minute)
            added.append(historyEntry(request.id, minuteAt(minute)));
        added.append(historyEntry(request.id, minuteAt(lastMinute)));
        for (const HistoryEntry& entry : std::as_const(added))
            db.addHistory(entry);

        QCOMPARE(db.loadHistoryList(request.id).size(), 50);
        // The entry added first has to go in all three cases, though in the second one the entry
        // just added carries the oldest time.
        QVERIFY(!db.loadHistoryEntry(added.first().id));
        // Starts at 1, past the entry that was pushed out, and names the index of any other that
        // is missing.
        for (qsizetype i = 1; i < added.size(); ++i)
            QVERIFY2(db.loadHistoryEntry(added[i].id), qPrintable(QString::number(i)));
        QCOMPARE(db.loadHistoryList(other.id).size(), 1);

        // At equal times the entry added later is listed first.
        const int newest = std::max(54, lastMinute);
        // The newest time is 55, 54 and 54 for the three rows. The tie shares it with exactly one
        // stored entry, which has to come second.
        const HistoryEntry tie = historyEntry(request.id, minuteAt(newest));
        db.addHistory(tie);
        const QList<HistoryEntry> list = db.loadHistoryList(request.id);
        QCOMPARE(list.first().id, tie.id);
        QCOMPARE(list[1].sentAt, tie.sentAt);
    }

    // A file written before the history was cut may hold any number of entries of one request.
    void historyListReadsOnlyTheNewestKept() {
        test::TempHome home;
        QString requestId;
        QStringList newestFirst;
        {
            // Creates the schema and a request for the entries to refer to, then closes the file
            // before it is filled directly.
            AppDatabase db;
            db.open();
            const Collection owner = collection(s("C"));
            db.saveCollection(owner);
            const SavedRequest request = SavedRequest::blank(owner.id, std::nullopt, s("R"));
            db.saveRequest(request);
            requestId = request.id;
        }
        {
            RawFile raw(anonymousDbPath());
            // Writes 120 entries, h0 to h119, one minute apart from 00:00 to 01:59, past
            // addHistory(), which would have cut them.
            raw.run(s("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 119) "
                      "INSERT INTO request_history (id, request_id, sent_at, method, url, resolved_url, "
                      "params_json, headers_json, body_type, body_form_json, body_raw, body_raw_language) "
                      "SELECT 'h' || i, '%1', printf('2026-03-01T%02d:%02d:00Z', i / 60, i % 60), 'GET', "
                      "'https://x', 'https://x', '[]', '[]', 'none', '[]', '', 'json' FROM n")
                        .arg(requestId));
        }
        for (int i = 119; i > 119 - AppDatabase::historyLimit; --i)
            newestFirst << s("h%1").arg(i);
        // With a limit of 50 the list runs from h119 down to h70. Nothing is added after opening,
        // so the reading itself has to apply the limit.
        AppDatabase db;
        db.open();
        QStringList listed;
        for (const HistoryEntry& entry : db.loadHistoryList(requestId))
            listed << entry.id;
        QCOMPARE(listed, newestFirst);
    }

    void unreadableRowIsLeftOutAndKept_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("damage");
        // SQLite keeps a text in an integer column when it cannot be converted, so the row is
        // stored but has the wrong type.
        QTest::newRow("collection") << s("collections") << s("sort_order = 'x'");
        // A blob where text belongs.
        QTest::newRow("folder") << s("folders") << s("name = x'41'");
        // Valid JSON, but an object where the program stores a list. Each damage text starts with
        // the column's name and a space, which the test relies on below.
        QTest::newRow("request") << s("requests") << s("params_json = '{\"a\":1}'");
        QTest::newRow("variable") << s("variables") << s("name = x'41'");
        QTest::newRow("history") << s("request_history") << s("status_code = 'x'");
    }
    void unreadableRowIsLeftOutAndKept() {
        QFETCH(QString, table);
        QFETCH(QString, damage);
        test::TempHome home;
        AppDatabase db;
        db.open();
        // Two of everything; the first of one kind is damaged behind the program's back.
        QHash<QString, QString> firstIds;
        // Only the history of the first request is read, the one whose entry can be damaged; the
        // second request's entry is not in that list.
        QString requestId;
        for (int i = 0; i < 2; ++i) {
            const Collection c = collection(s("C") + QString::number(i));
            const Folder folder{.id = newId(), .collectionId = c.id, .name = s("F")};
            const SavedRequest request = SavedRequest::blank(c.id, std::nullopt, s("R"));
            const Variable variable{.id = newId(), .collectionId = c.id, .name = s("v"), .value = s("1")};
            const HistoryEntry entry = historyEntry(request.id, minuteAt(i));
            db.saveCollection(c);
            db.saveFolder(folder);
            db.saveRequest(request);
            db.saveVariable(variable);
            db.addHistory(entry);
            if (i == 0) {
                firstIds = {{s("collections"), c.id},
                            {s("folders"), folder.id},
                            {s("requests"), request.id},
                            {s("variables"), variable.id},
                            {s("request_history"), entry.id}};
                requestId = request.id;
            }
        }
        const QString damagedId = firstIds.value(table);
        const QString where = QStringLiteral(" WHERE id = '%1'").arg(damagedId);
        QString before;
        {
            RawFile raw(anonymousDbPath());
            raw.run(QStringLiteral("UPDATE %1 SET %2").arg(table, damage) + where);
            // quote() writes a value together with its type, a blob as X'41' and a text in quotes,
            // so the later comparison also notices a change of type. The first word of the damage
            // text is the column.
            before =
                raw.scalar(QStringLiteral("SELECT quote(%1) FROM %2").arg(damage.section(u' ', 0, 0), table) +
                           where)
                    .toString();
        }

        const auto ids = [](const auto& records) {
            QStringList list;
            for (const auto& record : records)
                list.append(record.id);
            return list;
        };
        // Loads each kind although just one is damaged: a bad collection must not take its
        // folders, requests or variables with it.
        const QHash<QString, QStringList> loaded{
            {s("collections"), ids(db.loadCollections())},
            {s("folders"), ids(db.loadFolders())},
            {s("requests"), ids(db.loadRequests())},
            {s("variables"), ids(db.loadVariables())},
            {s("request_history"), ids(db.loadHistoryList(requestId))},
        };
        for (auto it = loaded.cbegin(); it != loaded.cend(); ++it) {
            const bool damaged = it.key() == table;
            QCOMPARE(it->contains(firstIds.value(it.key())), !damaged);
            // Of two rows the intact one remains. The history list holds the first request's
            // single entry, so it has 1 when intact and 0 when damaged.
            QCOMPARE(it->size(), it.key() == s("request_history") ? (damaged ? 0 : 1) : (damaged ? 1 : 2));
        }
        // Looking a request up by id goes another way than loading the full list, and has to leave
        // the row out just the same.
        if (table == s("requests"))
            QVERIFY(db.loadRequests(QStringList{damagedId}).isEmpty());
        if (table == s("request_history"))
            QCOMPARE(db.loadHistoryEntry(damagedId), std::nullopt);
        // Read again, the same row counts once.
        db.loadCollections();
        db.loadFolders();
        db.loadRequests();
        db.loadVariables();
        db.loadHistoryList(requestId);
        // By now the row has been met several times, so the count has to go by row and not by
        // failed reading.
        QCOMPARE(db.unreadableRowCount(), 1);

        RawFile raw(anonymousDbPath());
        // The damaged value is still in the file, type included: reading neither repairs nor
        // deletes it.
        QCOMPARE(
            raw.scalar(QStringLiteral("SELECT quote(%1) FROM %2").arg(damage.section(u' ', 0, 0), table) +
                       where)
                .toString(),
            before);
    }

    void historyListIsLightAndEntryIsFull() {
        test::TempHome home;
        AppDatabase db;
        db.open();
        const Collection owner = collection(s("C"));
        db.saveCollection(owner);
        const SavedRequest request = SavedRequest::blank(owner.id, std::nullopt, s("R"));
        db.saveRequest(request);
        // The fraction of a second has to survive storing, as the entry is compared whole further
        // down.
        HistoryEntry entry = historyEntry(request.id, s("2026-03-01T09:15:02.123456Z"));
        entry.headers = {{s("X"), s("1"), true}};
        entry.auth = AuthConfig(AuthType::basic).copyWith({.username = s("u")});
        db.addHistory(entry);

        const QList<HistoryEntry> list = db.loadHistoryList(request.id);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].statusCode, 200);
        // The list leaves out bodies, headers and authentication, and these fields show their
        // defaults. Whoever needs them has to load the entry by its id.
        QCOMPARE(list[0].responseBody, s(""));
        QVERIFY(list[0].headers.isEmpty());
        QCOMPARE(list[0].auth, defaultInheritAuth());
        QCOMPARE(db.loadHistoryEntry(entry.id), entry);

        // Unknown ids are no error: the list is empty and the single entry is absent.
        QVERIFY(db.loadHistoryList(s("no-such-request")).isEmpty());
        QCOMPARE(db.loadHistoryEntry(s("no-such-entry")), std::nullopt);
        db.deleteHistoryEntry(entry.id);
        QVERIFY(db.loadHistoryList(request.id).isEmpty());
        // Adds one again, because the single deletion above has already emptied the history and
        // clearing would prove nothing.
        db.addHistory(historyEntry(request.id, minuteAt(1)));
        db.clearHistory(request.id);
        QVERIFY(db.loadHistoryList(request.id).isEmpty());
    }

    void closedDatabaseRaisesStateError_data() {
        // Each row carries the call itself, so one test body serves reading, writing, deleting and
        // importing.
        QTest::addColumn<std::function<void(AppDatabase&)>>("operation");
        using Op = std::function<void(AppDatabase&)>;
        QTest::newRow("load") << Op([](AppDatabase& db) { db.loadCollections(); });
        QTest::newRow("save") << Op([](AppDatabase& db) { db.saveVariable(Variable{.id = s("v")}); });
        QTest::newRow("delete") << Op([](AppDatabase& db) { db.deleteRequest(s("r")); });
        // Even with no rows to update the closed state has to be reported, so the check must come
        // before any loop over the rows.
        QTest::newRow("update") << Op([](AppDatabase& db) { db.updateRows(s("collections"), {}); });
        QTest::newRow("history") << Op([](AppDatabase& db) { db.loadHistoryEntry(s("h")); });
        QTest::newRow("import") << Op([](AppDatabase& db) { db.importLocalData(); });
    }
    void closedDatabaseRaisesStateError() {
        QFETCH(std::function<void(AppDatabase&)>, operation);
        test::TempHome home;
        AppDatabase db;
        db.open();
        db.close();
        // Closing a database that is already closed has to do nothing.
        db.close();
        try {
            operation(db);
            QFAIL("no error");
        } catch (const StateError& e) {
            // The Italian text says that open() has to be called first; changing it in the class
            // means changing it here.
            QCOMPARE(e.message(), s("Database non aperto: chiamare open() prima."));
        }
    }

    void importWithoutAnonymousFile() {
        test::TempHome home;
        AppDatabase user;
        user.open(newId());
        QVERIFY(!user.importLocalData());
        // SQLite creates a missing file when it is attached and written to, so the import has to
        // find out that there is nothing to fetch without leaving a file behind.
        QVERIFY(!QFileInfo::exists(anonymousDbPath()));
    }

    void importLeavesDefaultCollectionAlone() {
        test::TempHome home;
        {
            AppDatabase anonymous;
            anonymous.open();
            // A single collection of this name, with nothing in it, is not worth moving: the
            // import reports false and the row stays in the anonymous file.
            anonymous.saveCollection(collection(s("Default")));
        }
        AppDatabase user;
        user.open(newId());
        QVERIFY(!user.importLocalData());
        QVERIFY(user.loadCollections().isEmpty());
        RawFile raw(anonymousDbPath());
        QCOMPARE(raw.count(s("collections")), 1);
    }

    void importMovesWorkspace_data() {
        QTest::addColumn<bool>("secondCollection");
        QTest::addColumn<bool>("variable");
        // Either a second collection or a variable beside the only one is enough for the workspace
        // to be moved.
        QTest::newRow("two collections") << true << false;
        QTest::newRow("one collection and a variable") << false << true;
    }
    void importMovesWorkspace() {
        QFETCH(bool, secondCollection);
        QFETCH(bool, variable);
        test::TempHome home;
        const Collection first = collection(s("First"));
        const Collection second = collection(s("Second"));
        {
            AppDatabase anonymous;
            anonymous.open();
            anonymous.saveCollection(first);
            if (secondCollection)
                anonymous.saveCollection(second);
            // This variable belongs to no collection and no folder, so it has to be moved without
            // a parent.
            if (variable)
                anonymous.saveVariable(Variable{.id = newId(), .name = s("host"), .value = s("h")});
        }
        AppDatabase user;
        user.open(newId());
        QVERIFY(user.importLocalData());
        QCOMPARE(user.loadCollections().size(), secondCollection ? 2 : 1);
        QCOMPARE(user.loadVariables().size(), variable ? 1 : 0);

        // The rows are moved and not copied: afterwards the four tables of the anonymous file are
        // empty.
        RawFile raw(anonymousDbPath());
        for (const char* table : {"collections", "folders", "requests", "variables"})
            QCOMPARE(raw.count(QLatin1String(table)), 0);
        // The user's connection no longer has the anonymous file attached.
        QVERIFY(!user.importLocalData());
    }

    void importKeepsExistingRowsAndMovesHistory() {
        test::TempHome home;
        const Collection shared = collection(s("Anonymous name"));
        const Folder folder{.id = newId(), .collectionId = shared.id, .name = s("F")};
        const SavedRequest request = SavedRequest::blank(shared.id, folder.id, s("R"));
        QList<HistoryEntry> history;
        // Added in another order than their times, so the two orders can be told apart after the
        // move.
        for (int minute : {3, 1, 2})
            history.append(historyEntry(request.id, minuteAt(minute)));
        {
            AppDatabase anonymous;
            anonymous.open();
            anonymous.saveCollection(shared);
            anonymous.saveFolder(folder);
            anonymous.saveRequest(request);
            for (const HistoryEntry& entry : std::as_const(history))
                anonymous.addHistory(entry);
        }
        AppDatabase user;
        user.open(newId());
        // Same id as the anonymous collection but another name: the import meets a row that the
        // user already has.
        Collection userCopy = shared;
        userCopy.name = s("User name");
        user.saveCollection(userCopy);

        QVERIFY(user.importLocalData());
        // The user's own name stays, and the folder and request from the anonymous file join that
        // collection through the shared id.
        QCOMPARE(user.loadCollections(), QList<Collection>{userCopy});
        QCOMPARE(user.loadFolders(), QList<Folder>{folder});
        QCOMPARE(user.loadRequests(), QList<SavedRequest>{request});
        const QList<HistoryEntry> moved = user.loadHistoryList(request.id);
        QCOMPARE(moved.size(), 3);
        for (const HistoryEntry& entry : std::as_const(history))
            QCOMPARE(user.loadHistoryEntry(entry.id), entry);
        // They keep the order they were added in: the next entries push out the first one first.
        for (int i = 0; i < AppDatabase::historyLimit - 2; ++i)
            user.addHistory(historyEntry(request.id, minuteAt(0)));
        // The 3 moved entries and 48 new ones make 51, one over the limit of 50. The one pushed
        // out is the first added, minute 3, although it has the latest time of all.
        QVERIFY(!user.loadHistoryEntry(history[0].id));
        QVERIFY(user.loadHistoryEntry(history[1].id));
        RawFile raw(anonymousDbPath());
        // The collection leaves the anonymous file too, though the user's copy was kept in its
        // place.
        QCOMPARE(raw.count(s("collections")), 0);
        QCOMPARE(raw.count(s("request_history")), 0);
    }

    void importLeavesOrphansBehind() {
        test::TempHome home;
        const Collection kept = collection(s("Kept"));
        const Folder folder{.id = newId(), .collectionId = kept.id, .name = s("F")};
        const Folder child{.id = newId(), .collectionId = kept.id, .parentId = folder.id, .name = s("G")};
        const SavedRequest inChild = SavedRequest::blank(kept.id, child.id, s("In child"));
        {
            AppDatabase anonymous;
            anonymous.open();
            anonymous.saveCollection(kept);
        }
        {
            // The child first, so that one pass in row order meets it before its parent.
            RawFile raw(anonymousDbPath());
            // SQLite does not enforce foreign keys on a connection unless told to, so the child
            // can be written before its parent exists.
            for (const Folder& f : {child, folder})
                raw.run(QStringLiteral("INSERT INTO folders (id, collection_id, parent_id, name) VALUES "
                                       "('%1', '%2', %3, '%4')")
                            .arg(f.id, f.collectionId,
                                 f.parentId ? QLatin1Char('\'') + *f.parentId + QLatin1Char('\'') : s("NULL"),
                                 f.name));
        }
        {
            AppDatabase anonymous;
            anonymous.open();
            // Saved through the class once its folder exists; this row is also the pattern for the
            // two copies made next.
            anonymous.saveRequest(inChild);
        }
        {
            // Rows whose collection or folder is gone, as a file written without foreign keys holds them.
            RawFile raw(anonymousDbPath());
            // Each round copies the request under a new id and breaks one reference. The first
            // copy loses its collection and keeps its folder, the second the other way round.
            for (const char* target : {"collection_id = 'gone-collection'", "folder_id = 'gone-folder'"}) {
                const QString id = newId();
                raw.run(
                    QStringLiteral("INSERT INTO requests SELECT '%1', collection_id, folder_id, sort_order, "
                                   "'Lost', method, url, params_json, headers_json, body_type, "
                                   "body_form_json, body_raw, body_raw_language, auth_json FROM requests "
                                   "WHERE id = '%2'")
                        .arg(id, inChild.id));
                raw.run(
                    QStringLiteral("UPDATE requests SET %1 WHERE id = '%2'").arg(QLatin1String(target), id));
            }
        }

        const QString guid = newId();
        AppDatabase user;
        user.open(guid);
        QVERIFY(user.importLocalData());
        // Both folders arrive although the child is stored before its parent.
        QCOMPARE(user.loadFolders().size(), 2);
        QStringList names;
        for (const SavedRequest& request : user.loadRequests())
            names.append(request.name);
        QCOMPARE(names, QStringList{s("In child")});
        RawFile moved(AppDatabase::dataDirectory(guid) + s("/orvella.db"));
        // This check returns a row for each reference that leads nowhere, so 0 means that no
        // orphan came along.
        QCOMPARE(moved.scalar(s("SELECT count(*) FROM pragma_foreign_key_check")).toInt(), 0);
        // The orphans stay where they were, with the folders and collection they still name.
        RawFile raw(anonymousDbPath());
        // The first orphan still names the child folder, which needs its parent, so two folders
        // stay; the second still names the collection. Only the request that was moved whole has
        // left.
        QCOMPARE(raw.count(s("requests")), 2);
        QCOMPARE(raw.count(s("folders")), 2);
        QCOMPARE(raw.count(s("collections")), 1);
    }

    void importIntoAnonymousDatabaseMovesNothing() {
        test::TempHome home;
        AppDatabase anonymous;
        anonymous.open();
        anonymous.saveCollection(collection(s("A")));
        anonymous.saveCollection(collection(s("B")));
        // Source and target would be the same file, where a move could end in deleting its own
        // rows; it has to report false and leave both collections.
        QVERIFY(!anonymous.importLocalData());
        QCOMPARE(anonymous.loadCollections().size(), 2);
    }
};

// Runs without a GUI, but still creates the application object that Qt looks for when it loads the
// SQLite driver.
QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
