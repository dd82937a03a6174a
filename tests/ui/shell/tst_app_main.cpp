/*
 * Runs the program's start-up in-process, against a separate home directory for each test, and
 * checks what it leaves on screen and on disk. A test first lays out settings, session or database
 * files under the data directory, then calls appMain, and finally looks at the visible window, the
 * notices and the files. The order matters, because start-up decides from the files it finds which
 * workspace to open. The window, the environment variables and the notice centre belong to the
 * whole process, so tests have to clear away what they leave there.
 */
#include "i18n/i18n.h"
#include "main.h"
#include "services/platform/single_instance.h"
#include "state/app_notice.h"
#include "support/database_peek.h"
#include "support/test_support.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtConcurrent>
#include <QtTest>

#include <memory>

using namespace orvella;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Names both the signed-in user and that user's folder under the data directory, so the session
// files and the paths checked must agree on it.
const QString guid = u"0f8fad5b-d9cb-469f-a165-70867728950e"_s;

// Reads HOME on each call instead of keeping the path, so the result follows the home directory in
// force at that moment.
QString appDir() {
    return QString::fromLocal8Bit(qgetenv("HOME")) + u"/.local/share/app.orvella"_s;
}

// Creates missing parent folders first, so a test can name a file in a user's folder that does not
// exist yet. A failing QVERIFY returns from this helper only: the test is marked as failed, but
// its caller carries on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Returns -1 when the database cannot be opened or gives no row, which no expected version
// matches. The read-only option also keeps SQLite from creating a missing file, so the check
// cannot bring about what it looks for.
int userVersion(const QString& path) {
    int version = -1;
    {
        // The handle and the query live in their own block because Qt wants both gone before
        // removeDatabase; otherwise it warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"check"_s);
        db.setDatabaseName(path);
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        if (db.open()) {
            QSqlQuery query(u"PRAGMA user_version"_s, db);
            if (query.next())
                version = query.value(0).toInt();
        }
    }
    // Frees the connection name, so that the next call can register it again.
    QSqlDatabase::removeDatabase(u"check"_s);
    return version;
}

// Names of the workspace's collections, read behind the program's back.

// An export file holding one empty collection of that name.
QString exportFile(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name + u".json"_s);
    // The name goes into the JSON unescaped, so it must not contain quotes or backslashes.
    writeFile(path,
              R"({"format": "orvella-export", "version": 1, "type": "collection", "collection": {"name": ")" +
                  name.toUtf8() + R"(", "requests": []}})");
    return path;
}

// Takes the first visible top-level widget, so it is only meaningful while no other window or
// message box is showing. Hidden windows are skipped: a closed window counts as gone even if its
// object still exists.
QWidget* mainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

// A file that cannot be opened reads as empty, so comparing with non-empty bytes also fails when
// the file has disappeared.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files of a directory whose names start with `prefix`.
QStringList filesStartingWith(const QString& directory, const QString& prefix) {
    return QDir(directory).entryList({prefix + u"*"_s}, QDir::Files, QDir::Name);
}

// Compares the whole translated text, including any path inserted into it.
bool noticeShown(const QString& message) {
    for (const Notice& notice : NoticeCenter::instance().notices())
        if (notice.message == message)
            return true;
    return false;
}

// A session whose token lived in the credential store, which this machine no longer has.
const QByteArray userSettingsWithoutToken =
    "{\"themeMode\": \"ocean\", \"openTabs\": [\"user-tab\"], \"authUser\": {\"guid\": \"" + guid.toUtf8() +
    "\"}}";

} // namespace

// Qt Test calls init and cleanup around each test function and each data row, so rows of one table
// do not see each other's files.
class TstAppMain : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempHome> m_home;

private slots:
    void initTestCase() {
        // Never reach a desktop session's real credential store from a test.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    }
    void init() { m_home = std::make_unique<test::TempHome>(); }
    void cleanup() {
        // The window must be gone before the home directory is released, since closing it may
        // still write files there. This also catches a window left open by a test that stopped at
        // a failed check.
        if (QWidget* window = mainWindow())
            window->close();
        QTRY_VERIFY(!mainWindow());
        m_home.reset();
    }

    void firstStartOpensTheAnonymousWorkspace() {
        // Returns once the window is up rather than running the event loop, so the test can
        // inspect the result directly.
        appMain();
        QWidget* window = mainWindow();
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), u"Orvella - Vers. 1.5"_s);
        QCOMPARE(window->minimumSize(), QSize(900, 560));
        QCOMPARE(userVersion(appDir() + u"/orvella.db"_s), 5);
    }

    void storedSessionOpensTheUsersWorkspace() {
        const QByteArray user = "{\"authToken\": \"tok\", \"oauthRefresh\": {}, \"authUser\": {\"guid\": \"" +
                                guid.toUtf8() + "\"}}";
        writeFile(appDir() + u"/"_s + guid + u"/settings.json"_s, user);
        // This file at the top of the data directory says whose folder to use; the session itself
        // lies in that folder's settings.
        writeFile(appDir() + u"/current_user.json"_s, "{\"guid\":\"" + guid.toUtf8() + "\"}");
        appMain();
        QVERIFY(mainWindow());
        QCOMPARE(userVersion(appDir() + u"/"_s + guid + u"/orvella.db"_s), 5);
        // Opening the user's workspace must not create the anonymous database as a side effect.
        QVERIFY(!QFileInfo::exists(appDir() + u"/orvella.db"_s));
    }

    // Files of the command line are imported at start; a later start's message brings the window
    // back from the task bar, activates it and imports its files.
    void importsStartFilesAndThoseOfLaterStarts() {
        QTemporaryDir runtime;
        QTemporaryDir files;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        SingleInstance instance(appDir());
        // The test claims the primary role itself and hands the instance to appMain, which then
        // receives the later start's message.
        QCOMPARE(instance.claim({}), SingleInstance::Claim::primary);
        // The second path names no file; the window must still open and First must still be
        // imported.
        appMain({exportFile(files, u"First"_s), files.filePath(u"missing.json"_s)}, &instance);
        QWidget* window = mainWindow();
        QVERIFY(window);
        QTRY_VERIFY(test::collectionNamesIn(appDir() + u"/orvella.db"_s).contains(u"First"_s));

        window->setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY(window->isMinimized());
        const QString second = exportFile(files, u"Second"_s);
        // The second start runs on a worker thread so that this thread stays free to process
        // events and react to the message.
        QFuture<SingleInstance::Claim> later = QtConcurrent::run([second] {
            SingleInstance start(appDir());
            return start.claim({{second}, {}}, 30s);
        });
        // Waiting here keeps the event loop turning. The 60 s exceed the 30 s given to claim, so a
        // claim that gives up shows as a wrong result below rather than as a timeout here.
        QTRY_VERIFY_WITH_TIMEOUT(later.isFinished(), 60'000);
        QCOMPARE(later.result(), SingleInstance::Claim::handedOver);
        QTRY_VERIFY(test::collectionNamesIn(appDir() + u"/orvella.db"_s).contains(u"Second"_s));
        QVERIFY(!window->isMinimized());
        QTRY_COMPARE(QApplication::activeWindow(), window);
        qunsetenv("XDG_RUNTIME_DIR");
    }

    void withoutSecretStoreTheUsersSettingsStayUntouched() {
        const QString userSettings = appDir() + u"/"_s + guid + u"/settings.json"_s;
        writeFile(userSettings, userSettingsWithoutToken);
        writeFile(appDir() + u"/current_user.json"_s, "{\"guid\":\"" + guid.toUtf8() + "\"}");
        const QList<Notice> live = NoticeCenter::instance().notices(); // dismiss changes the list
        // The notice centre outlives each test, so an equal message from an earlier one could
        // otherwise satisfy the check below.
        for (const Notice& notice : live)
            NoticeCenter::instance().dismiss(notice.id);
        QVERIFY(appMain());
        QWidget* window = mainWindow();
        QVERIFY(window);
        // The anonymous workspace, under the anonymous settings.
        QCOMPARE(userVersion(appDir() + u"/orvella.db"_s), 5);
        QVERIFY(!QFileInfo::exists(appDir() + u"/"_s + guid + u"/orvella.db"_s));
        QTRY_VERIFY(noticeShown(t("ws.no_secret_store")));
        // Closes the window before comparing, so that anything written on the way out is covered
        // by the byte comparison too.
        window->close();
        QTRY_VERIFY(!mainWindow());
        QCOMPARE(contents(userSettings), userSettingsWithoutToken);
    }

    // Databases are set aside only after a question, settings without one but with a notice; the
    // last column tells the two apart.
    void damagedFilesAreKeptAside_data() {
        QTest::addColumn<QString>("file"); // under the data directory
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("asked");
        QTest::newRow("database of text") << u"orvella.db"_s << QByteArray(2048, 'x') << false << true;
        // The explicit length keeps the zero byte that ends the SQLite header. 16 bytes of header
        // and 4080 of filler make 4096, so the file looks like a database at first but cannot be
        // read as one.
        QTest::newRow("database with a bare header")
            << u"orvella.db"_s << QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\xff') << false
            << true;
        QTest::newRow("signed-in user's database")
            << guid + u"/orvella.db"_s << QByteArray(4096, '\x01') << true << true;
        QTest::newRow("settings not JSON")
            << u"settings.json"_s << QByteArray("{\"themeMode\": ") << false << false;
        // Well-formed JSON whose value has the wrong type is treated like a file that does not
        // parse.
        QTest::newRow("settings of a wrong type")
            << u"settings.json"_s << QByteArray("{\"sidebarWidth\": \"wide\"}") << false << false;
    }
    void damagedFilesAreKeptAside() {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, signedIn);
        QFETCH(bool, asked);
        // A damaged file in the user's folder is only reached when a session leads start-up there.
        if (signedIn) {
            writeFile(appDir() + u"/"_s + guid + u"/settings.json"_s,
                      "{\"authToken\": \"tok\", \"authUser\": {\"guid\": \"" + guid.toUtf8() + "\"}}");
            writeFile(appDir() + u"/current_user.json"_s, "{\"guid\":\"" + guid.toUtf8() + "\"}");
        }
        const QString path = appDir() + u"/"_s + file;
        writeFile(path, bytes);

        QStringList questions;
        // The callback receives the full path the damaged file is to be moved to; returning true
        // agrees to the move.
        QVERIFY(appMain({}, nullptr, [&](const QString& aside) {
            questions.append(aside);
            return true;
        }));
        QVERIFY(mainWindow());
        const QStringList kept =
            filesStartingWith(QFileInfo(path).path(), QFileInfo(path).fileName() + u".damaged-"_s);
        if (asked) {
            QCOMPARE(questions.size(), 1);
            QCOMPARE(kept.size(), 1);
            // The path named in the question must be the one where the file really ended up.
            QCOMPARE(QFileInfo(questions.first()).path() + u"/"_s + kept.first(), questions.first());
            QCOMPARE(userVersion(path), 5);
        } else {
            QVERIFY(questions.isEmpty());
            QCOMPARE(kept.size(), 1);
            const QString keptAs = QFileInfo(path).path() + u"/"_s + kept.first();
            QTRY_VERIFY(noticeShown(t("st.unreadable", {{u"file"_s, keptAs}})));
        }
        // Both branches have checked that exactly one file was kept, so first() is valid here.
        QCOMPARE(contents(QFileInfo(path).path() + u"/"_s + kept.first()), bytes);
        mainWindow()->close();
        QTRY_VERIFY(!mainWindow());
        // Settings may or may not be written again on closing; if they are, the new file must
        // parse.
        if (!asked && QFileInfo::exists(path))
            QVERIFY(nlohmann::json::accept(contents(path).toStdString()));
    }

    void quittingLeavesTheDamagedDatabaseAlone() {
        const QByteArray bytes(3000, 'z');
        writeFile(appDir() + u"/orvella.db"_s, bytes);
        int questions = 0;
        QVERIFY(!appMain({}, nullptr, [&](const QString&) {
            ++questions;
            return false;
        }));
        QCOMPARE(questions, 1);
        QVERIFY(!mainWindow());
        QCOMPARE(contents(appDir() + u"/orvella.db"_s), bytes);
        // The prefix would also match a copy set aside or an SQLite side file, so a single entry
        // shows that neither was left behind.
        QCOMPARE(filesStartingWith(appDir(), u"orvella.db"_s), QStringList{u"orvella.db"_s});
    }

    // A later start hands its file over while the first still asks about its damaged workspace: the file is
    // imported once the workspace is open, or named to the user who quits instead.
    void filesHandedOverDuringTheQuestionAreNotLost_data() {
        QTest::addColumn<bool>("keepAside");
        QTest::newRow("kept aside") << true;
        QTest::newRow("quit") << false;
    }
    void filesHandedOverDuringTheQuestionAreNotLost() {
        QFETCH(bool, keepAside);
        QTemporaryDir runtime;
        QTemporaryDir files;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        // A guard is used because the test can leave at several points, including at a failed
        // check.
        const auto unsetRuntime = qScopeGuard([] { qunsetenv("XDG_RUNTIME_DIR"); });
        const QByteArray damaged(2048, 'x');
        writeFile(appDir() + u"/orvella.db"_s, damaged);
        SingleInstance instance(appDir());
        QCOMPARE(instance.claim({}), SingleInstance::Claim::primary);
        const QString handed = exportFile(files, u"Handed"_s);

        QString told;
        QTimer closer;
        // A modal message box holds up its caller in a nested event loop, where timers still fire.
        // Each tick looks for such a box, notes its text and closes it, so the test cannot hang on
        // it.
        QObject::connect(&closer, &QTimer::timeout, [&told] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                told = box->text();
                box->done(0);
            }
        });
        closer.start(20);
        // Starts with a value other than the expected one, so a question that is never asked fails
        // the check below.
        SingleInstance::Claim handOver = SingleInstance::Claim::primary;
        const bool opened = appMain({}, &instance, [&](const QString&) {
            // The listener answers from its own thread while this one asks.
            QFuture<SingleInstance::Claim> later = QtConcurrent::run([handed] {
                SingleInstance start(appDir());
                return start.claim({{handed}, {}}, 30s);
            });
            later.waitForFinished();
            handOver = later.result();
            return keepAside;
        });
        QCOMPARE(handOver, SingleInstance::Claim::handedOver);
        QCOMPARE(opened, keepAside);
        if (keepAside) {
            QTRY_VERIFY(test::collectionNamesIn(appDir() + u"/orvella.db"_s).contains(u"Handed"_s));
            return;
        }
        // The box may appear only after appMain has returned, hence the wait.
        QTRY_VERIFY(!told.isEmpty());
        QVERIFY2(told.startsWith(t("ws.files_not_imported")) && told.contains(handed), qPrintable(told));
        QCOMPARE(contents(appDir() + u"/orvella.db"_s), damaged);
    }

    // Where the data cannot be kept, start-up names the place and says why, in the user's words.
    void unusableDataLocationIsSaidInPlainWords_data() {
        QTest::addColumn<QString>("standing"); // what stands in the way
        QTest::addColumn<QString>("key");
        QTest::newRow("workspace file is a folder") << u"orvella.db"_s << u"ws.db_not_a_file"_s;
        QTest::newRow("data folder is a file") << QString() << u"ws.dir_cannot_create"_s;
    }
    void unusableDataLocationIsSaidInPlainWords() {
        QFETCH(QString, standing);
        QFETCH(QString, key);
        // Without a name the data directory's own path is blocked by a plain file; with one, a
        // folder is put where the database file belongs.
        const QString path = standing.isEmpty() ? appDir() : appDir() + u"/"_s + standing;
        if (standing.isEmpty())
            writeFile(path, "not a folder");
        else
            QVERIFY(QDir().mkpath(path));
        QString text;
        try {
            appMain();
            // Reached only when appMain does not throw.
            QFAIL("start-up went on");
        } catch (const std::exception& error) {
            text = startFailureText(error);
        }
        QCOMPARE(text, t(key, {{u"path"_s, path}}));
        QVERIFY(!mainWindow());
    }

    void sessionWithAnUnusableGuidStartsAnonymous() {
        // Joined to the data directory, this guid would lead out of it, so start-up must ignore
        // the session and use the anonymous database.
        writeFile(appDir() + u"/settings.json"_s,
                  R"({"authToken": "tok", "oauthRefresh": {}, "authUser": {"guid": "../elsewhere"}})");
        appMain();
        QVERIFY(mainWindow());
        QCOMPARE(userVersion(appDir() + u"/orvella.db"_s), 5);
    }
};

// One QApplication serves the whole run, so appMain is called many times within the same process.
QTEST_MAIN(TstAppMain)
#include "tst_app_main.moc"
