#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "db/database.h"
#include "services/platform/settings_service.h"
#include "services/platform/termination_signals.h"
#include "support/in_memory_credential_store.h"
#include "support/test_support.h"

#include <csignal>

#include <unistd.h>

using namespace orvella;
using namespace Qt::StringLiterals;

class TestTerminationSignals : public QObject {
    Q_OBJECT
private slots:
    // Without the handler the signal would end this test at once; with it the loop ends with 0
    // and the change still waiting for its debounce reaches the file on the way out.
    void sigtermDuringASettingsDebounceKeepsTheChange() {
        test::TempHome home;
        test::InMemoryCredentialStore credentials;
        SettingsStore settings(credentials);
        settings.load();
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &settings,
                &SettingsStore::flush);
        quitOnTerminationSignals();

        settings.setSidebarWidth(321);
        const QString path = AppDatabase::dataDirectory(std::nullopt) + u"/settings.json"_s;
        QVERIFY(!QFile::exists(path));
        ::kill(::getpid(), SIGTERM);
        QCOMPARE(QCoreApplication::exec(), 0);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value(u"sidebarWidth"_s).toDouble(), 321.0);
    }
};

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "tst_termination_signals.moc"
