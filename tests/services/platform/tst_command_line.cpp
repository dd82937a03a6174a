/*
 * Checks how CommandLine turns a list of arguments into an action, a list of absolute file paths
 * and, on a usage error, the option it did not know. The rows of parse_data feed parse, which runs
 * each one against the working directory /w and compares the three results. texts then checks the
 * wording shown to the user, with the error message built from a real parse.
 */
#include <QTest>

#include "services/platform/command_line.h"

using namespace orvella;
using namespace Qt::StringLiterals;
using Action = CommandLine::Action;

Q_DECLARE_METATYPE(CommandLine::Action)

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("unknownOption");
        // QString compares null and empty as equal, so this matches whichever of the two the
        // parser leaves.
        const QString none;
        QTest::newRow("nothing") << QStringList{} << Action::run << QStringList{} << none;
        QTest::newRow("--help") << QStringList{u"--help"_s} << Action::help << QStringList{} << none;
        // The file before -h is still resolved against /w and reported, although the action is
        // help.
        QTest::newRow("-h after a file")
            << QStringList{u"a.json"_s, u"-h"_s} << Action::help << QStringList{u"/w/a.json"_s} << none;
        QTest::newRow("--version") << QStringList{u"--version"_s} << Action::version << QStringList{} << none;
        QTest::newRow("-v") << QStringList{u"-v"_s} << Action::version << QStringList{} << none;
        QTest::newRow("help before an unknown option")
            << QStringList{u"--help"_s, u"--bogus"_s} << Action::help << QStringList{} << none;
        // A file that came before the unknown option is not reported: a usage error carries no
        // files.
        QTest::newRow("unknown long option")
            << QStringList{u"a.json"_s, u"--bogus"_s} << Action::usageError << QStringList{} << u"--bogus"_s;
        QTest::newRow("unknown short option")
            << QStringList{u"-x"_s} << Action::usageError << QStringList{} << u"-x"_s;
        QTest::newRow("lone dash") << QStringList{u"-"_s} << Action::usageError << QStringList{} << u"-"_s;
        QTest::newRow("relative and absolute files")
            << QStringList{u"a.json"_s, u"../b.yaml"_s, u"/data/c.orvella"_s, u"./d e.json"_s} << Action::run
            << QStringList{u"/w/a.json"_s, u"/b.yaml"_s, u"/data/c.orvella"_s, u"/w/d e.json"_s} << none;
        QTest::newRow("files after --") << QStringList{u"--"_s, u"-h"_s, u"--x.json"_s} << Action::run
                                        << QStringList{u"/w/-h"_s, u"/w/--x.json"_s} << none;
        // -platform and -display take the next argument as their value, --style=fusion carries its
        // own and -reverse has none, so a.json is the one file left.
        QTest::newRow("toolkit options with their values")
            << QStringList{u"-platform"_s, u"offscreen"_s, u"a.json"_s, u"--style=fusion"_s,
                           u"-reverse"_s,  u"-display"_s,  u":1"_s}
            << Action::run << QStringList{u"/w/a.json"_s} << none;
        QTest::newRow("toolkit name with an unknown value form")
            << QStringList{u"-reverse=1"_s} << Action::usageError << QStringList{} << u"-reverse=1"_s;
    }
    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(QStringList, files);
        QFETCH(QString, unknownOption);
        const CommandLine line = CommandLine::parse(arguments, QStringLiteral("/w"));
        QCOMPARE(line.action, action);
        QCOMPARE(line.files, files);
        QCOMPARE(line.unknownOption, unknownOption);
    }

    void texts() {
        QVERIFY(CommandLine::helpText().startsWith(QStringLiteral("Usage: orvella ")));
        QVERIFY(CommandLine::helpText().contains(QStringLiteral("--version")));
        QCOMPARE(CommandLine::versionText(), QStringLiteral("Orvella 1.5.0\n"));
        const CommandLine wrong = CommandLine::parse({QStringLiteral("--bogus")}, QStringLiteral("/w"));
        QCOMPARE(wrong.usageErrorText(), QStringLiteral("orvella: unknown option '--bogus'\n"
                                                        "Usage: orvella [--help] [--version] [file...]\n"));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
