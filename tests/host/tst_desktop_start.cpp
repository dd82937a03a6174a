#include "support/database_peek.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Starts the program of this build the way a desktop or a terminal does and checks how it behaves
// as a citizen of the session: its command line, one instance per data directory, its data folder
// and its way out on SIGTERM and SIGINT.

namespace {

const QString program = QString::fromUtf8(ORVELLA_PROGRAM);

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A session of its own: a fresh home, runtime directory and data home, and no real desktop.
struct Session {
    QTemporaryDir home;
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    Session() {
        for (const QString& name :
             {u"XDG_DATA_HOME"_s, u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
            environment.remove(name);
        environment.insert(u"HOME"_s, home.path());
        environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
        // Never reach a real credential store.
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/bus"_s);
    }
    void offscreen() { environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s); }
    QString dataDirectory() const {
        const QString dataHome = environment.value(u"XDG_DATA_HOME"_s);
        return (dataHome.isEmpty() ? home.path() + u"/.local/share"_s : dataHome) + u"/app.orvella"_s;
    }

    void start(QProcess& process, const QStringList& arguments, const QString& workingDirectory = {}) const {
        process.setProcessEnvironment(environment);
        if (!workingDirectory.isEmpty())
            process.setWorkingDirectory(workingDirectory);
        process.start(program, arguments);
    }
    Run run(const QStringList& arguments, const QString& workingDirectory = {}) const {
        QProcess process;
        start(process, arguments, workingDirectory);
        if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit) {
            process.kill();
            process.waitForFinished();
            return {-1, {}, process.readAllStandardError()};
        }
        return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    }
};

// Ends a process this test started, also when a check fails half-way.
struct KillOnExit {
    QProcess& process;
    ~KillOnExit() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

// The running instance listens once its socket is there.
bool listening(const Session& session) {
    const QDir directory(session.runtime.filePath(u"app.orvella"_s));
    for (const QString& name : directory.entryList({u"instance-*"_s}, QDir::System))
        if (!name.endsWith(u".lock"_s))
            return true;
    return false;
}

// Writes one export file per name into `directory`, each holding an empty collection "Handed <name>".
void writeExports(const QTemporaryDir& directory, const QStringList& names) {
    for (const QString& name : names) {
        QFile file(directory.filePath(name + u".json"_s));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(file.fileName()));
        file.write(R"({"format": "orvella-export", "version": 1, "type": "collection", "collection": )"
                   R"({"name": "Handed )" +
                   name.toUtf8() + R"(", "requests": []}})");
    }
}

// Starts the first program of a session and waits until it listens.
bool startFirst(const Session& session, QProcess& first) {
    first.setProcessChannelMode(QProcess::MergedChannels);
    session.start(first, {});
    if (!first.waitForStarted())
        return false;
    return QTest::qWaitFor([&] { return listening(session) || first.state() != QProcess::Running; },
                           60'000) &&
           listening(session) && first.state() == QProcess::Running;
}

} // namespace

class TstDesktopStart : public QObject {
    Q_OBJECT
private slots:
    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("platform"); // empty: no display at all
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("--help") << QStringList{u"--help"_s} << QString() << 0 << QByteArray("Usage: orvella")
                                << QByteArray();
        QTest::newRow("-h with a file") << QStringList{u"a.json"_s, u"-h"_s} << QString() << 0
                                        << QByteArray("Usage: orvella") << QByteArray();
        QTest::newRow("--version") << QStringList{u"--version"_s} << QString() << 0
                                   << QByteArray("Orvella 1.5.0\n") << QByteArray();
        QTest::newRow("unknown option")
            << QStringList{u"--bogus"_s, u"a.json"_s} << QString() << 2 << QByteArray()
            << QByteArray("orvella: unknown option '--bogus'\nUsage: orvella");
        QTest::newRow("no display") << QStringList{u"a.json"_s} << u"xcb"_s << 1 << QByteArray()
                                    << QByteArray("orvella: cannot open a display");
    }
    // None of these touches the data directory.
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, platform);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        Session session;
        if (!platform.isEmpty()) {
            session.environment.insert(u"QT_QPA_PLATFORM"_s, platform);
            session.environment.insert(u"DISPLAY"_s, u":9999"_s); // no server there
        }
        const Run run = session.run(arguments);
        QVERIFY2(run.exitCode == exitCode, run.err.constData());
        if (out.isEmpty())
            QCOMPARE(run.out, QByteArray());
        else
            QVERIFY2(run.out.startsWith(out), run.out.constData());
        if (err.isEmpty())
            QCOMPARE(run.err, QByteArray());
        else
            QVERIFY2(run.err.contains(err), run.err.constData());
        QVERIFY(QDir(session.home.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    void secondStartHandsOverThenSignalQuits_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }
    // A second start hands its file, named relative to its own folder, to the first and ends with 0;
    // the first imports it. Then the signal ends the first through its ordinary way out: status 0,
    // settings written, the workspace closed. The data lie under XDG_DATA_HOME.
    void secondStartHandsOverThenSignalQuits() {
        QFETCH(int, signal);
        Session session;
        session.offscreen();
        QTemporaryDir dataHome;
        session.environment.insert(u"XDG_DATA_HOME"_s, dataHome.path());

        QProcess first;
        KillOnExit killFirst{first};
        QVERIFY2(startFirst(session, first), first.readAll().constData());

        QTemporaryDir files;
        writeExports(files, {u"handed"_s, u"later"_s});
        const Run second = session.run({u"handed.json"_s, u"later.json"_s}, files.path());
        QVERIFY2(second.exitCode == 0, second.err.constData());

        // The files are imported one after another, each taken into the workspace before the next is
        // read: once the later one is stored, the first has been taken in.
        const QString database = session.dataDirectory() + u"/orvella.db"_s;
        QVERIFY(database.startsWith(dataHome.path()));
        QTRY_VERIFY_WITH_TIMEOUT(orvella::test::collectionNamesIn(database).contains(u"Handed later"_s),
                                 30'000);
        QVERIFY(orvella::test::collectionNamesIn(database).contains(u"Handed handed"_s));
        QVERIFY(first.state() == QProcess::Running); // one instance, still there

        ::kill(pid_t(first.processId()), signal);
        QVERIFY(first.waitForFinished(30'000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QVERIFY2(first.exitCode() == 0, first.readAll().constData());
        QVERIFY(QFile::exists(session.dataDirectory() + u"/settings.json"_s));
        QVERIFY(!QFile::exists(database + u"-journal"_s));
        QVERIFY(!QDir(session.home.path() + u"/.local/share/app.orvella"_s).exists());
    }

    // A stopped program keeps its workspace: a later start says it does not respond and ends with an error
    // instead of opening the same workspace beside it. The file of that start is not imported when the
    // program goes on: its start told the user it was not taken.
    void stoppedProgramIsNotTakenOver() {
        Session session;
        session.offscreen();
        QProcess first;
        KillOnExit killFirst{first};
        QVERIFY2(startFirst(session, first), first.readAll().constData());
        QTemporaryDir files;
        writeExports(files, {u"late"_s});

        ::kill(pid_t(first.processId()), SIGSTOP);
        const Run second = session.run({files.filePath(u"late.json"_s)});
        ::kill(pid_t(first.processId()), SIGCONT);
        QVERIFY2(first.state() == QProcess::Running, first.readAll().constData());
        QVERIFY2(second.exitCode == 1, second.err.constData());
        QVERIFY2(second.err.contains("already running, but it does not respond"), second.err.constData());
        QVERIFY(listening(session)); // its socket is still its own

        // Running again, it takes the next start's file; by then the refused one would have come first.
        writeExports(files, {u"after"_s});
        const Run third = session.run({files.filePath(u"after.json"_s)});
        QVERIFY2(third.exitCode == 0, third.err.constData());
        const QString database = session.dataDirectory() + u"/orvella.db"_s;
        QTRY_VERIFY_WITH_TIMEOUT(orvella::test::collectionNamesIn(database).contains(u"Handed after"_s),
                                 30'000);
        QVERIFY(!orvella::test::collectionNamesIn(database).contains(u"Handed late"_s));
    }

    // Starts at once: one window, and every file in the workspace exactly once.
    void startsAtOnceMakeOneProgram() {
        Session session;
        session.offscreen();
        QTemporaryDir files;
        constexpr int starts = 20;
        QStringList names;
        for (int i = 0; i < starts; ++i)
            names.append(u"f%1"_s.arg(i));
        writeExports(files, names);
        std::vector<std::unique_ptr<QProcess>> processes;
        std::vector<std::unique_ptr<KillOnExit>> killers;
        for (const QString& name : names) {
            processes.push_back(std::make_unique<QProcess>());
            killers.push_back(std::make_unique<KillOnExit>(KillOnExit{*processes.back()}));
            session.start(*processes.back(), {files.filePath(name + u".json"_s)});
        }
        const auto running = [&] {
            return std::count_if(processes.begin(), processes.end(), [](const auto& process) {
                return process->state() != QProcess::NotRunning;
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(running() <= 1, 120'000);
        QCOMPARE(running(), 1);
        for (const auto& process : processes) {
            if (process->state() == QProcess::NotRunning)
                QVERIFY2(process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0,
                         process->readAllStandardError().constData());
        }
        const QString database = session.dataDirectory() + u"/orvella.db"_s;
        QTRY_VERIFY_WITH_TIMEOUT(orvella::test::collectionNamesIn(database).size() >= starts + 1, 120'000);
        const QStringList imported = orvella::test::collectionNamesIn(database);
        for (const QString& name : names)
            QVERIFY2(imported.count(u"Handed "_s + name) == 1, qPrintable(imported.join(u", "_s)));
    }

    void signalWhileAFileIsReadWritesNothing_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }
    // The file comes through a pipe that this test holds open: the program is still reading it when the
    // signal comes. It ends through its ordinary way out without waiting for the rest of the file, and
    // nothing of that import reaches the workspace.
    void signalWhileAFileIsReadWritesNothing() {
        QFETCH(int, signal);
        Session session;
        session.offscreen();
        QTemporaryDir files;
        const QString pipe = files.filePath(u"slow.json"_s);
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        QProcess launched;
        launched.setProcessChannelMode(QProcess::MergedChannels);
        session.start(launched, {pipe});
        KillOnExit killProgram{launched};
        // Opening the pipe waits until the program opens it to read.
        QFile writer(pipe);
        QVERIFY(writer.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        writer.write(R"({"format": "orvella-export", "version": 1, "type": "collection", "collection": )"
                     R"({"name": "Never", "requests": [)");
        ::kill(pid_t(launched.processId()), signal);
        QVERIFY(launched.waitForFinished(60'000));
        writer.close();
        QCOMPARE(launched.exitStatus(), QProcess::NormalExit);
        QVERIFY2(launched.exitCode() == 0, launched.readAll().constData());
        QVERIFY(!orvella::test::collectionNamesIn(session.dataDirectory() + u"/orvella.db"_s)
                     .contains(u"Never"_s));
    }

    // A file manager hands over the bytes of a name that is not UTF-8; that file is the one imported.
    void fileNameThatIsNotUtf8IsImported() {
        Session session;
        session.offscreen();
        QTemporaryDir files;
        const QByteArray name = QFile::encodeName(files.path()) + "/caf\xe9.json";
        const int descriptor = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        // The temporary folder cannot name that file to remove it.
        const auto removeFile = qScopeGuard([&name] { ::unlink(name.constData()); });
        QFile file;
        QVERIFY(descriptor >= 0 && file.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        file.write(R"({"format": "orvella-export", "version": 1, "type": "collection", "collection": )"
                   R"({"name": "Latin", "requests": []}})");
        file.close();
        // The shell passes the bytes on as they are: this test's own arguments would be made UTF-8.
        QProcess launched;
        launched.setProcessChannelMode(QProcess::MergedChannels);
        launched.setProcessEnvironment(session.environment);
        launched.start(u"/bin/sh"_s, {u"-c"_s, u"exec \"$0\" \"$(printf '%s/caf\\351.json' \"$1\")\""_s,
                                      program, files.path()});
        KillOnExit killProgram{launched};
        QVERIFY(launched.waitForStarted());
        const QString database = session.dataDirectory() + u"/orvella.db"_s;
        QTRY_VERIFY_WITH_TIMEOUT(orvella::test::collectionNamesIn(database).contains(u"Latin"_s) ||
                                     launched.state() != QProcess::Running,
                                 60'000);
        QVERIFY2(orvella::test::collectionNamesIn(database).contains(u"Latin"_s),
                 launched.readAll().constData());
    }
};

QTEST_GUILESS_MAIN(TstDesktopStart)
#include "tst_desktop_start.moc"
