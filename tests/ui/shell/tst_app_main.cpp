#include "main.h"
#include "services/platform/single_instance.h"
#include "support/test_support.h"

#include <QApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QWidget>
#include <QtConcurrent>
#include <QtTest>

#include <memory>

using namespace orvella;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString guid = u"0f8fad5b-d9cb-469f-a165-70867728950e"_s;

QString appDir() {
    return QString::fromLocal8Bit(qgetenv("HOME")) + u"/.local/share/app.orvella"_s;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

int userVersion(const QString& path) {
    int version = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"check"_s);
        db.setDatabaseName(path);
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        if (db.open()) {
            QSqlQuery query(u"PRAGMA user_version"_s, db);
            if (query.next())
                version = query.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(u"check"_s);
    return version;
}

// Names of the workspace's collections, read behind the program's back.
QStringList collectionNames() {
    QStringList names;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"names"_s);
        db.setDatabaseName(appDir() + u"/orvella.db"_s);
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        if (db.open()) {
            QSqlQuery query(u"SELECT name FROM collections ORDER BY name"_s, db);
            while (query.next())
                names.append(query.value(0).toString());
        }
    }
    QSqlDatabase::removeDatabase(u"names"_s);
    return names;
}

// An export file holding one empty collection of that name.
QString exportFile(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name + u".json"_s);
    writeFile(path,
              R"({"format": "orvella-export", "version": 1, "type": "collection", "collection": {"name": ")" +
                  name.toUtf8() + R"(", "requests": []}})");
    return path;
}

QWidget* mainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

} // namespace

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
        if (QWidget* window = mainWindow())
            window->close();
        QTRY_VERIFY(!mainWindow());
        m_home.reset();
    }

    void firstStartOpensTheAnonymousWorkspace() {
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
        writeFile(appDir() + u"/current_user.json"_s, "{\"guid\":\"" + guid.toUtf8() + "\"}");
        appMain();
        QVERIFY(mainWindow());
        QCOMPARE(userVersion(appDir() + u"/"_s + guid + u"/orvella.db"_s), 5);
        QVERIFY(!QFileInfo::exists(appDir() + u"/orvella.db"_s));
    }

    // Files of the command line are imported at start; a later start's message brings the window
    // back from the task bar, activates it and imports its files.
    void importsStartFilesAndThoseOfLaterStarts() {
        QTemporaryDir runtime;
        QTemporaryDir files;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        SingleInstance instance(appDir());
        QCOMPARE(instance.claim({}), SingleInstance::Claim::primary);
        appMain({exportFile(files, u"First"_s), files.filePath(u"missing.json"_s)}, &instance);
        QWidget* window = mainWindow();
        QVERIFY(window);
        QTRY_VERIFY(collectionNames().contains(u"First"_s));

        window->setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY(window->isMinimized());
        const QString second = exportFile(files, u"Second"_s);
        QFuture<SingleInstance::Claim> later = QtConcurrent::run([second] {
            SingleInstance start(appDir());
            return start.claim({{second}, {}}, 30s);
        });
        QTRY_VERIFY_WITH_TIMEOUT(later.isFinished(), 60'000);
        QCOMPARE(later.result(), SingleInstance::Claim::handedOver);
        QTRY_VERIFY(collectionNames().contains(u"Second"_s));
        QVERIFY(!window->isMinimized());
        QTRY_COMPARE(QApplication::activeWindow(), window);
        qunsetenv("XDG_RUNTIME_DIR");
    }

    void sessionWithAnUnusableGuidStartsAnonymous() {
        writeFile(appDir() + u"/settings.json"_s,
                  R"({"authToken": "tok", "oauthRefresh": {}, "authUser": {"guid": "../elsewhere"}})");
        appMain();
        QVERIFY(mainWindow());
        QCOMPARE(userVersion(appDir() + u"/orvella.db"_s), 5);
    }
};

QTEST_MAIN(TstAppMain)
#include "tst_app_main.moc"
