#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include "services/platform/window_service.h"
#include "support/in_memory_credential_store.h"
#include "support/test_support.h"

using namespace orvella;

class TestWindowService : public QObject {
    Q_OBJECT
private slots:
    void placement_data() {
        QTest::addColumn<bool>("hasSaved");
        QTest::addColumn<QRectF>("savedBounds");
        QTest::addColumn<QRectF>("savedScreen");
        QTest::addColumn<QList<QRectF>>("displays");
        QTest::addColumn<QRectF>("expected");

        const QRectF laptop(0, 25, 1440, 875);
        const QRectF external(1440, 0, 1920, 1080);
        QTest::newRow("nothing saved: default size centred")
            << false << QRectF() << QRectF() << QList<QRectF>{laptop} << QRectF(80, 62.5, 1280, 800);
        QTest::newRow("saved larger than its display now is")
            << true << QRectF(10, 40, 1600, 1000) << QRectF(1, 24, 1441, 876) << QList<QRectF>{laptop}
            << QRectF(0, 25, 1440, 875);
        QTest::newRow("saved screen 3 points wider matches nothing")
            << true << QRectF(1500, 100, 1000, 700) << QRectF(1440, 0, 1923, 1080)
            << QList<QRectF>{laptop, external} << QRectF(220, 112.5, 1000, 700);
        QTest::newRow("partly off the right edge")
            << true << QRectF(3000, 100, 800, 600) << external << QList<QRectF>{laptop, external}
            << QRectF(2560, 100, 800, 600);
        QTest::newRow("restored on the second display")
            << true << QRectF(1600, 50, 1000, 700) << external << QList<QRectF>{laptop, external}
            << QRectF(1600, 50, 1000, 700);
        QTest::newRow("above the top of its display") << true << QRectF(100, -40, 800, 600) << laptop
                                                      << QList<QRectF>{laptop} << QRectF(100, 25, 800, 600);
    }
    void placement() {
        QFETCH(bool, hasSaved);
        QFETCH(QRectF, savedBounds);
        QFETCH(QRectF, savedScreen);
        QFETCH(QList<QRectF>, displays);
        const std::optional<WindowSettings> saved =
            hasSaved ? std::optional(WindowSettings{savedBounds, savedScreen}) : std::nullopt;
        QTEST(computeWindowPlacement(saved, displays, displays.first()), "expected");
    }

    void areaUnderTheCentre() {
        const QRectF left(0, 0, 1000, 800);
        const QRectF right(1200, 0, 1000, 800);
        QCOMPARE(areaAroundCentre(QRectF(1300, 100, 400, 300), {left, right}, left), right);
        // The centre lies in the gap between the displays.
        QCOMPARE(areaAroundCentre(QRectF(900, 100, 400, 300), {left, right}, left), left);
        // The right and bottom edges belong to the next display.
        QCOMPARE(areaAroundCentre(QRectF(800, 0, 400, 300), {left, right}, right), right);
    }

    void captureWaitsForTheLastChange() {
        test::TempHome home;
        test::InMemoryCredentialStore credentials;
        SettingsStore settings(credentials);
        QWindow window;
        window.setGeometry(100, 100, 900, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WindowPersistence persistence(settings);
        persistence.attach(&window);

        window.setPosition(150, 120);
        QTest::qWait(300);
        window.resize(1000, 650);
        QTest::qWait(300);
        QVERIFY(!settings.window());
        QTRY_VERIFY_WITH_TIMEOUT(settings.window().has_value(), 1000);
        QCOMPARE(settings.window()->bounds, QRectF(window.geometry()));
        QCOMPARE(settings.window()->screen, displayArea(*window.screen()));
    }

    void closingWritesPendingSettingsAtOnce() {
        test::TempHome home;
        test::InMemoryCredentialStore credentials;
        SettingsStore settings(credentials);
        QWindow window;
        WindowPersistence persistence(settings);
        persistence.attach(&window);
        settings.setSidebarWidth(300);
        QCloseEvent close;
        QCoreApplication::sendEvent(&window, &close);
        QVERIFY(QFileInfo::exists(settings.filePath()));
    }
};

QTEST_MAIN(TestWindowService)
#include "tst_window_service.moc"
