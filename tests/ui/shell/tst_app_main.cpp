#include "main.h"
#include "support/test_support.h"

#include <QApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QWidget>
#include <QtTest>

#include <memory>

using namespace orvella;
using namespace Qt::StringLiterals;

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
