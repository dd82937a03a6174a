/*
 * Pins the version texts and the form of page links; the static functions under test need no
 * window.
 */
#include <QTest>

#include "app_info.h"

using namespace orvella;

class TestAppInfo : public QObject {
    Q_OBJECT
private slots:
    void versionTexts() {
        // A new version number makes these literals fail until they are changed with it.
        QCOMPARE(AppInfo::appVersion(), QStringLiteral("1.5.0"));
        QCOMPARE(AppInfo::shortVersion(), QStringLiteral("1.5"));
        QCOMPARE(AppInfo::windowTitle(), QStringLiteral("Orvella - Vers. 1.5"));
    }
    void pageUrlUsesHyphenatedCodeAndTrailingSlash() {
        const QString url = AppInfo::pageUrl(QStringLiteral("nl_be"), QStringLiteral("privacy-policy"));
        QVERIFY(url.endsWith(QStringLiteral("/nl-be/privacy-policy/")));
        QVERIFY(url.startsWith(AppInfo::siteBaseUrl()));
    }
};

QTEST_GUILESS_MAIN(TestAppInfo)
#include "tst_app_info.moc"
