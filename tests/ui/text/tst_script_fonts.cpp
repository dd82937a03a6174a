#include <QFontDatabase>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>

#include "support/workspace_fixture.h"
#include "ui/request/code_editor.h"
#include "ui/text/script_fonts.h"
#include "ui/text/text_rows_view.h"
#include "ui/theme/theme.h"

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// The fonts Qt loaded and found without OpenType tables for the script asked for, as it says of each.
QStringList fontsTried;
QtMessageHandler previousHandler = nullptr;

void noteFontsTried(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    static const QRegularExpression tried(QStringLiteral("OpenType support missing for \"(.*)\""));
    if (const QRegularExpressionMatch match = tried.match(message); match.hasMatch()) {
        fontsTried.append(match.captured(1));
        return;
    }
    previousHandler(type, context, message);
}

} // namespace

class TestScriptFonts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { applyAppTheme(AppThemeId::light); }

    void cutsRunsWhereQtCutsScripts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("runs"); // start+length of each run with a font of its own
        QTest::newRow("ascii") << s("{\"name\": \"Rex\"}") << QString();
        QTest::newRow("scripts Qt finds fonts for alone") << s("Привет 日本語 مرحبا 😀") << QString();
        QTest::newRow("thaana alone") << s("ދިވެހި") << s("0+6");
        // A run keeps the spaces and punctuation after it, up to the next script.
        QTest::newRow("between latin") << s("ab ދިވެ \", cd") << s("3+8");
        QTest::newRow("common characters first") << s("😀\"१२ नमस्ते\", x") << s("0+15");
        QTest::newRow("two scripts in a row") << s("नमस्ते தமிழ் ދ") << s("0+7 7+6 13+1");
        // A mark of another script stays with its letter.
        QTest::newRow("foreign mark") << s("ދ\u0301\u093Fx") << s("0+3");
    }
    void cutsRunsWhereQtCutsScripts() {
        QFETCH(QString, text);
        QFETCH(QString, runs);
        QStringList found;
        for (const QTextLayout::FormatRange& range : ownScriptFontRanges(text))
            found.append(QString::number(range.start) + u'+' + QString::number(range.length));
        QCOMPARE(found.join(u' '), runs);
    }

    // Where no installed font has OpenType tables for Thaana, Qt's own search loads every installed
    // font in turn, holding the font lock of the whole process for half a second.
    void viewsDrawThaanaWithoutTryingEveryFont() {
        const QString text = s("{\"name\": \"ދިވެހި\", \"hindi\": \"हिन्दी\"}");
        fontsTried.clear();
        previousHandler = qInstallMessageHandler(noteFontsTried);

        TextRowsView rows(TextRowsView::Presentation::foldable);
        rows.resize(400, 200);
        rows.setText(text);
        rows.grab();
        test::Workspace workspace;
        workspace.state->init();
        CodeEditor editor(*workspace.state, text, s("json"), [](const QString&) {});
        editor.resize(400, 200);
        editor.grab();

        qInstallMessageHandler(previousHandler);
        // Only the font picked for the script, those that declare it, the application's font and
        // Qt's last pick.
        QStringList expected = QFontDatabase::families(QFontDatabase::Thaana);
        expected << ownScriptFont(QFont(), QChar::Script_Thaana).family() << QGuiApplication::font().family()
                 << QString();
        for (const QString& family : std::as_const(fontsTried))
            QVERIFY2(expected.contains(family), qPrintable(family));
    }
};

QTEST_MAIN(TestScriptFonts)
#include "tst_script_fonts.moc"
