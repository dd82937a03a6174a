/*
 * Tests KeychainCredentialStore, and SettingsStore on top of it, against a real keyring and
 * against no keyring at all. Started normally, the program launches itself twice, and the variable
 * ORVELLA_KEYRING_CHILD tells each child which of the two test classes to run. The parent runs no
 * checks itself: it passes its arguments on and turns the two exit codes into one.
 */
#include "services/platform/credential_store.h"
#include "services/platform/settings_service.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace orvella;
using namespace Qt::StringLiterals;
using Status = CredentialStore::Status;

// Runs its checks in child processes with controlled environments: one without any session bus, one
// inside a private D-Bus session with an unlocked, throw-away keyring. A desktop's own keyring is
// never touched.

namespace {

const QString service = u"app.orvella.test"_s;

// Makes the asynchronous write or removal look synchronous: it starts the operation, waits for
// pending work and returns what the callback received. No value means removal.
CredentialStore::Result writeAndWait(KeychainCredentialStore& store, const QString& entry,
                                     const std::optional<QString>& value) {
    // If the callback does not run within the wait, this answer is returned, so a lost reply
    // cannot pass for ok.
    CredentialStore::Result answer{Status::unavailable, {}, u"no answer"_s};
    auto done = [&](const CredentialStore::Result& result) { answer = result; };
    if (value)
        store.write(entry, *value, done);
    else
        store.remove(entry, done);
    store.waitForPending(10000);
    return answer;
}

} // namespace

class TstWithoutStore : public QObject {
    Q_OBJECT

private slots:
    void operationsFailFastAsUnavailable() {
        KeychainCredentialStore store(service);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(store.read(u"anonymous"_s).status, Status::unavailable);
        QCOMPARE(writeAndWait(store, u"anonymous"_s, u"secret"_s).status, Status::unavailable);
        // The limit equals the wait in writeAndWait, so the test fails if that wait runs to its
        // end.
        QVERIFY2(clock.elapsed() < 10000, "a missing store must not hold the program up");
    }

    void settingsKeepSecretsInMemory() {
        test::TempHome home;
        KeychainCredentialStore credentials(service);
        SettingsStore settings(credentials);
        QSignalSpy told(&settings, &SettingsStore::secretStoreUnavailable);
        // The expected warning has to be announced before flush, which is where the refused write
        // is reported.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u"^Impossibile salvare le credenziali nel portachiavi: "_s));
        settings.setAuth(u"tok"_s, nlohmann::ordered_json{{"guid", "g"}});
        settings.flush();
        QCOMPARE(told.count(), 1);
        QCOMPARE(settings.authToken(), std::optional<QString>(u"tok"_s));
    }
};

class TstWithKeyring : public QObject {
    Q_OBJECT

private slots:
    void entriesRoundTrip() {
        KeychainCredentialStore store(service);
        const QString entry = u"round-trip"_s;
        QCOMPARE(store.read(entry).status, Status::notFound);
        QCOMPARE(writeAndWait(store, entry, u"first"_s).status, Status::ok);
        const auto first = store.read(entry);
        QCOMPARE(first.status, Status::ok);
        QCOMPARE(first.value, u"first"_s);
        QCOMPARE(writeAndWait(store, entry, std::nullopt).status, Status::ok);
        QCOMPARE(store.read(entry).status, Status::notFound);
        // Removing an entry that is already gone counts as ok, not as notFound.
        QCOMPARE(writeAndWait(store, entry, std::nullopt).status, Status::ok);
    }

    void operationsKeepTheirOrder() {
        KeychainCredentialStore store(service);
        const QString entry = u"ordered"_s;
        int answers = 0;
        // Counts successes, not replies, so the final 3 also proves that neither write nor the
        // removal failed.
        auto count = [&](const CredentialStore::Result& result) { answers += result.status == Status::ok; };
        store.write(entry, u"1"_s, count);
        store.remove(entry, count);
        store.write(entry, u"3 ünïcode"_s, count);
        // A read waits for the writes started before it.
        const auto result = store.read(entry);
        QCOMPARE(result.value, u"3 ünïcode"_s);
        QCOMPARE(answers, 3);
    }

    // The inner block destroys the first pair of objects, so the second pair can get the values
    // from the file and the keyring alone.
    void settingsSecretsSurviveARestart() {
        test::TempHome home;
        {
            KeychainCredentialStore credentials(service);
            SettingsStore settings(credentials);
            settings.setAuth(u"session-token"_s, nlohmann::ordered_json{{"guid", "g"}});
            settings.setOAuthRefresh(u"hash"_s, u"refresh-token"_s);
            settings.flush();
            QVERIFY(!settings.secretsInMemoryOnly());
        }
        KeychainCredentialStore credentials(service);
        SettingsStore settings(credentials);
        settings.load();
        QCOMPARE(settings.authToken(), std::optional<QString>(u"session-token"_s));
        QCOMPARE(settings.oauthRefresh().value(u"hash"_s), u"refresh-token"_s);
        QFile file(settings.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Both secrets contain the lower-case word token, so one search covers them. A key spelled
        // authToken would not match.
        QVERIFY(!file.readAll().contains("token"));
    }
};

namespace {

// Runs this program again in the given mode with a throw-away home, and returns its exit code. A
// missing tool, a failed start, a timeout or a crash gives 1, so a run that could not take place
// counts as a failure and is not skipped.
int runChild(const QString& mode, const QStringList& arguments) {
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"ORVELLA_KEYRING_CHILD"_s, mode);
    environment.insert(u"HOME"_s, home.path());
    environment.insert(u"XDG_RUNTIME_DIR"_s, home.path());
    // Without this variable the data directory falls back to one below HOME, which is the
    // temporary one.
    environment.remove(u"XDG_DATA_HOME"_s);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setProcessEnvironment(environment);
    const QString self = QCoreApplication::applicationFilePath();
    if (mode == u"nostore") {
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/bus"_s);
        // QProcess keeps its own copy of the environment, so the changed one has to be handed over
        // again.
        child.setProcessEnvironment(environment);
        child.start(self, arguments);
    } else {
        for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                qCritical("%s is missing: run scripts/setup", tool);
                return 1;
            }
        }
        // The shell receives this program as $0 and the arguments as "$@". The daemon reads the
        // password from the pipe, and exec then replaces the shell, so the exit code that comes
        // back is that of the tests.
        child.start(
            u"dbus-run-session"_s,
            QStringList{u"--"_s, u"sh"_s, u"-c"_s,
                        u"printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
                        u"exec \"$0\" \"$@\""_s,
                        self} +
                arguments);
    }
    if (!child.waitForFinished(100000))
        return 1;
    // An exit code means nothing after a crash, so a crash is reported as 1.
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QByteArray mode = qgetenv("ORVELLA_KEYRING_CHILD");
    if (mode == "nostore") {
        TstWithoutStore test;
        return QTest::qExec(&test, argc, argv);
    }
    if (mode == "keyring") {
        TstWithKeyring test;
        return QTest::qExec(&test, argc, argv);
    }
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // Both children run before the results are joined, so a failure in the first does not hide the
    // second.
    const int withoutStore = runChild(u"nostore"_s, arguments);
    const int withKeyring = runChild(u"keyring"_s, arguments);
    return withoutStore != 0 || withKeyring != 0 ? 1 : 0;
}

#include "tst_keychain_credential_store.moc"
