/*
 * Checks the conversions between theme identifiers, their names and their positions, and the
 * fallback to the light theme for names that do not match exactly.
 */
#include <QTest>

#include "models/app_theme_id.h"

using namespace orvella;

class TestAppThemeId : public QObject {
    Q_OBJECT
private slots:
    void namesRoundTripInOrder() {
        // The position in this list is the expected index of the theme, so a new or moved theme
        // must be reflected here.
        const QStringList names = {QStringLiteral("light"), QStringLiteral("desert"),
                                   QStringLiteral("city"),  QStringLiteral("green"),
                                   QStringLiteral("dark"),  QStringLiteral("midnight"),
                                   QStringLiteral("ocean"), QStringLiteral("volcano")};
        for (int i = 0; i < names.size(); ++i) {
            const AppThemeId id = appThemeIdFromName(names[i]);
            QCOMPARE(appThemeIndex(id), i);
            QCOMPARE(appThemeIdName(id), names[i]);
            QVERIFY(isAppThemeIdName(names[i]));
            // The first four themes are light and the rest dark: "green" at 3 is not dark, "dark"
            // at 4 is.
            QCOMPARE(isDarkTheme(id), i >= 4);
        }
        QCOMPARE(appThemeIdText(AppThemeId::ocean), QStringLiteral("AppThemeId.ocean"));
    }

    void unknownNamesGiveLight_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("other case") << QStringLiteral("Dark");
        QTest::newRow("unknown") << QStringLiteral("solarized");
        QTest::newRow("padded") << QStringLiteral(" ocean");
        QTest::newRow("empty") << QString();
    }
    void unknownNamesGiveLight() {
        QFETCH(QString, name);
        QCOMPARE(appThemeIdFromName(name), AppThemeId::light);
        // The fallback looks the same as a real "light", so this check is what tells callers the
        // name was not valid.
        QVERIFY(!isAppThemeIdName(name));
    }
};

QTEST_GUILESS_MAIN(TestAppThemeId)
#include "tst_app_theme_id.moc"
