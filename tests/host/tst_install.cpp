#include "app_info.h"

#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvella;
using namespace Qt::StringLiterals;

// Installs this build tree under a temporary root the way a package does (DESTDIR, prefix /usr),
// then checks what a desktop relies on: the files, their metadata and the program started from there.

namespace {

const QString desktopId = u"app.orvella.Orvella"_s;
const QList<int> iconSizes = {16, 32, 48, 64, 128, 256, 512};

struct Run {
    int exitCode = -1;
    QString output;
};

Run run(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, program + u" did not run: "_s + process.errorString()};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

// Ends a process this test started, also when a check fails half-way; politely first, so that an X
// server removes its lock and socket.
struct StopOnExit {
    QProcess& process;
    ~StopOnExit() {
        process.terminate();
        if (!process.waitForFinished(10'000)) {
            process.kill();
            process.waitForFinished();
        }
    }
};

QString iconPath(int size) {
    return u"usr/share/icons/hicolor/%1x%1/apps/"_s.arg(size) + desktopId + u".png"_s;
}

} // namespace

class TstInstall : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;

    QString installed(const QString& relative) const { return m_root.filePath(relative); }

    // A key of the installed menu entry, e.g. "Exec".
    QString entryValue(const QString& key) const {
        QFile entry(installed(u"usr/share/applications/"_s + desktopId + u".desktop"_s));
        if (!entry.open(QIODevice::ReadOnly))
            return {};
        for (const QString& line : QString::fromUtf8(entry.readAll()).split(u'\n')) {
            if (line.startsWith(key + u'='))
                return line.mid(key.size() + 1);
        }
        return {};
    }

private slots:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DESTDIR"_s, m_root.path());
        const Run install = run(
            QString::fromUtf8(ORVELLA_CMAKE_COMMAND),
            {u"--install"_s, QString::fromUtf8(ORVELLA_BUILD_DIR), u"--prefix"_s, u"/usr"_s}, environment);
        QVERIFY2(install.exitCode == 0, qPrintable(install.output));
    }

    void installsTheProgramAndNothingElse() {
        const QString libDir = u"usr/"_s + QString::fromUtf8(ORVELLA_INSTALL_LIBDIR);
        QStringList expected = {
            u"usr/bin/orvella"_s,
            libDir + u"/liborvella_app.so"_s,
            libDir + u"/liborvella_core.so"_s,
            u"usr/share/applications/"_s + desktopId + u".desktop"_s,
            u"usr/share/metainfo/"_s + desktopId + u".metainfo.xml"_s,
            u"usr/share/mime/packages/"_s + desktopId + u".xml"_s,
            u"usr/share/icons/hicolor/scalable/apps/"_s + desktopId + u".svg"_s,
        };
        for (int size : iconSizes)
            expected.append(iconPath(size));

        QStringList found;
        QDirIterator it(m_root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(QDir(m_root.path()).relativeFilePath(it.next()));
        found.sort();
        expected.sort();
        QCOMPARE(found, expected);
    }

    void iconsHaveTheirSize_data() {
        QTest::addColumn<int>("size");
        for (int size : iconSizes)
            QTest::addRow("%d px", size) << size;
    }

    void iconsHaveTheirSize() {
        QFETCH(int, size);
        QImageReader reader(installed(iconPath(size)));
        QCOMPARE(reader.format(), QByteArray("png"));
        QCOMPARE(reader.size(), QSize(size, size));
    }

    void metadataPassesTheValidators_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("menu entry") << u"desktop-file-validate"_s
                                    << QStringList{u"usr/share/applications/"_s + desktopId + u".desktop"_s};
        QTest::newRow("metainfo") << u"appstreamcli"_s
                                  << QStringList{u"validate"_s, u"--no-net"_s,
                                                 u"usr/share/metainfo/"_s + desktopId + u".metainfo.xml"_s};
        // The tree check also matches the metainfo with its menu entry and icon.
        QTest::newRow("installed tree")
            << u"appstreamcli"_s << QStringList{u"validate-tree"_s, u"--no-net"_s, u"usr"_s};
    }

    void metadataPassesTheValidators() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        for (QString& argument : arguments) {
            if (argument.startsWith(u"usr"_s))
                argument = installed(argument);
        }
        const Run validation = run(program, arguments);
        QVERIFY2(validation.exitCode == 0, qPrintable(validation.output));
    }

    // A file manager offers the program for what import reads and hands it the files; the type of
    // the program's own export files is known once the MIME database is built.
    void filesOpenWithTheProgram() {
        QVERIFY(entryValue(u"Exec"_s).endsWith(u" %F"_s));
        const QStringList types = entryValue(u"MimeType"_s).split(u';', Qt::SkipEmptyParts);
        for (const QString& type :
             {u"application/json"_s, u"application/x-yaml"_s, u"application/x-orvella-export"_s})
            QVERIFY2(types.contains(type), qPrintable(type));

        QTemporaryDir mime;
        QVERIFY(QDir().mkpath(mime.filePath(u"packages"_s)));
        // The system's own types, so that the parent type resolves as on a desktop.
        for (const QString& package : {u"/usr/share/mime/packages/freedesktop.org.xml"_s,
                                       installed(u"usr/share/mime/packages/"_s + desktopId + u".xml"_s)})
            QVERIFY(QFile::copy(package, mime.filePath(u"packages/"_s + QFileInfo(package).fileName())));
        const Run update = run(u"update-mime-database"_s, {mime.path()});
        QVERIFY2(update.exitCode == 0, qPrintable(update.output));
        QFile globs(mime.filePath(u"globs2"_s));
        QVERIFY(globs.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(globs.readAll()).contains(u":application/x-orvella-export:*.orvella"_s));
        QFile parents(mime.filePath(u"subclasses"_s));
        QVERIFY(parents.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(parents.readAll())
                    .contains(u"application/x-orvella-export application/json"_s));
    }

    void menuEntryStartsTheInstalledProgram() {
        // The command of the Exec line, as the desktop looks it up on PATH.
        const QString command = entryValue(u"Exec"_s).section(u' ', 0, 0);
        QVERIFY2(!command.isEmpty() && !command.contains(u'/'), qPrintable(command));
        const QString program = installed(u"usr/bin/"_s + command);
        QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));

        // A display of its own: Xvfb picks a free number and writes it to standard output when it is
        // ready. Without -noreset it would reset whenever a window query disconnects, and a program
        // connecting just then would be turned away.
        QProcess xvfb;
        xvfb.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-noreset"_s, u"-nolisten"_s, u"tcp"_s, u"-screen"_s,
                               u"0"_s, u"1400x900x24"_s});
        StopOnExit stopXvfb{xvfb};
        QVERIFY2(xvfb.waitForStarted(), qPrintable(xvfb.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine() || xvfb.state() != QProcess::Running, 30'000);
        bool numbered = false;
        const int displayNumber = QString::fromUtf8(xvfb.readLine()).trimmed().toInt(&numbered);
        QVERIFY2(numbered, qPrintable(QString::fromUtf8(xvfb.readAllStandardError())));
        const QString display = u":"_s + QString::number(displayNumber);

        // Nothing from the build tree or a desktop session: only the installed files and a fresh home.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& name : {u"QT_QPA_PLATFORM"_s, u"LD_LIBRARY_PATH"_s, u"DBUS_SESSION_BUS_ADDRESS"_s,
                                    u"WAYLAND_DISPLAY"_s})
            environment.remove(name);
        environment.insert(u"DISPLAY"_s, display);
        environment.insert(u"HOME"_s, home.path());

        QProcess app;
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(program, {});
        StopOnExit stopApp{app};
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));

        const auto windowShows = [&] {
            const Run info = run(u"xwininfo"_s, {u"-display"_s, display, u"-name"_s, AppInfo::windowTitle()});
            return info.exitCode == 0 && info.output.contains(u"Map State: IsViewable"_s);
        };
        QTRY_VERIFY_WITH_TIMEOUT(windowShows() || app.state() != QProcess::Running, 30'000);
        QVERIFY2(app.state() == QProcess::Running, qPrintable(QString::fromUtf8(app.readAll())));
        QVERIFY(windowShows());

        // Desktops on X11 match the window to its menu entry by the window's class.
        const Run windowClass =
            run(u"xprop"_s, {u"-display"_s, display, u"-name"_s, AppInfo::windowTitle(), u"WM_CLASS"_s});
        QCOMPARE(windowClass.output.section(u", "_s, 1).trimmed(),
                 u'"' + entryValue(u"StartupWMClass"_s) + u'"');

        // The libraries came from the install root, not from the build tree or another installation.
        QFile maps(u"/proc/%1/maps"_s.arg(app.processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QString mapped = QString::fromUtf8(maps.readAll());
        const QString libDir = installed(u"usr/"_s + QString::fromUtf8(ORVELLA_INSTALL_LIBDIR));
        for (const QString& library : {u"liborvella_app.so"_s, u"liborvella_core.so"_s}) {
            QVERIFY2(mapped.contains(libDir + u'/' + library), qPrintable(library));
            QCOMPARE(mapped.count(u'/' + library), mapped.count(libDir + u'/' + library));
        }
    }
};

QTEST_GUILESS_MAIN(TstInstall)
#include "tst_install.moc"
