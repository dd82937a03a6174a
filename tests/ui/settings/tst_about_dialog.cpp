/*
 * Checks the About dialog and its release date formatting on a bare 1000 by 700 host window that
 * is rebuilt around each test. The dialog tests open it on that window, then look up labels and
 * buttons by object name and compare them with literals or with the translation table. The UI
 * language is process-wide, so tests switch it through a scope object, which has to exist before
 * the dialog is opened or a date is formatted.
 */
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "i18n/i18n.h"
#include "i18n/languages.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/settings/about_dialog.h"
#include "ui/theme/theme.h"

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// `previous` is initialised before the constructor body runs, so it holds the code in force before
// the switch. The destructor also runs when a failed QCOMPARE returns early, which keeps one
// test's language from leaking into the next.
struct LanguageScope {
    QString previous = currentLanguageCode();
    explicit LanguageScope(const QString& code) { setCurrentLanguageCode(code); }
    ~LanguageScope() { setCurrentLanguageCode(previous); }
};

} // namespace

class TestAboutDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;

    // The dialog is found as a descendant of the host window. As init() makes a new window for
    // each test, no dialog of an earlier test can be found by mistake.
    OverlayDialog* openAbout() {
        showAboutAppDialog(m_window.get());
        return m_window->findChild<OverlayDialog*>();
    }
    QString labelText(OverlayDialog* dialog, const char* name) {
        return dialog->findChild<QLabel*>(s(name))->text();
    }

private slots:
    void initTestCase() { applyAppTheme(AppThemeId::light); }
    // Qt Test runs this before each data row as well as before each plain test, so rows don't
    // share a window.
    void init() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    // Deleting the window deletes its child widgets too, so a test may leave its dialog open.
    void cleanup() { m_window.reset(); }

    void formatReleaseDate_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("expected");
        QTest::newRow("this build") << "en" << s("2026-11-13") << s("November 13, 2026");
        QTest::newRow("leading zeros dropped") << "en" << s("2027-01-05") << s("January 5, 2027");
        // From here to the four-part row the expected text is the input itself: a month outside 1
        // to 12, an unreadable month or a wrong number of parts means no formatting.
        QTest::newRow("month 13") << "en" << s("2026-13-01") << s("2026-13-01");
        QTest::newRow("month 0") << "en" << s("2026-00-01") << s("2026-00-01");
        QTest::newRow("unreadable month") << "en" << s("2026-xx-01") << s("2026-xx-01");
        QTest::newRow("two parts") << "en" << s("2026-11") << s("2026-11");
        QTest::newRow("four parts") << "en" << s("2026-11-13-1") << s("2026-11-13-1");
        // Unlike the month, an unreadable day does not stop the formatting; it comes out as 0.
        QTest::newRow("unreadable day") << "en" << s("2026-11-x") << s("November 0, 2026");
        QTest::newRow("german") << "de" << s("2026-11-13") << s("13. November 2026");
    }
    void formatReleaseDate() {
        QFETCH(QString, language);
        QFETCH(QString, date);
        QFETCH(QString, expected);
        LanguageScope scope(language);
        // The qualification is needed: inside the class the plain name means this test slot, not
        // the function under test.
        QCOMPARE(orvella::formatReleaseDate(date), expected);
    }

    // Every UI language names November and keeps the day and the year.
    void releaseDateInEveryLanguage() {
        for (const AppLanguage& language : appLanguages()) {
            LanguageScope scope(language.code);
            // The month names are one comma-separated string, so a comma inside a name would break
            // the count of 12. Index 10 is November.
            const QStringList months = t("about.months").split(u',');
            QCOMPARE(months.size(), 12);
            const QString formatted = orvella::formatReleaseDate();
            QVERIFY2(formatted.contains(months[10]) && formatted.contains(s("13")) &&
                         formatted.contains(s("2026")),
                     qPrintable(language.code + s(": ") + formatted));
        }
    }

    void showsIdentityVersionAndDateInEnglish() {
        LanguageScope scope(s("en"));
        OverlayDialog* dialog = openAbout();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(labelText(dialog, "productName"), s("Orvella"));
        QCOMPARE(labelText(dialog, "versionLine"), s("Version 1.5.0"));
        QCOMPARE(labelText(dialog, "releasedLine"), s("Released on November 13, 2026"));
        QCOMPARE(dialog->findChild<QLabel*>(s("appIcon"))->size(), QSize(72, 72));
        QVERIFY(!dialog->findChild<QLabel*>(s("appIcon"))->pixmap().isNull());
        // The window is 1000 wide, so the limit of 480 comes from the card and not from a lack of
        // room.
        QVERIFY(dialog->card()->width() <= 480);
    }

    // The page links lead to the product site in the UI language, "_" of the code turned into "-".
    void linksFollowTheUiLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("segment");
        QTest::newRow("en") << "en"
                            << "en";
        QTest::newRow("nl_be") << "nl_be"
                               << "nl-be";
    }
    void linksFollowTheUiLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, segment);
        LanguageScope scope(language);
        OverlayDialog* dialog = openAbout();
        // A missing button gives an empty string, so the comparison fails with both values
        // printed.
        const auto url = [&](const char* name) {
            auto* button = dialog->findChild<QPushButton*>(s(name));
            return button ? button->property("url").toString() : QString();
        };
        QCOMPARE(url("siteLink"), s("https://orvella.app"));
        QCOMPARE(url("privacyLink"), s("https://orvella.app/") + segment + s("/privacy-policy/"));
        QCOMPARE(url("termsLink"), s("https://orvella.app/") + segment + s("/terms-of-service/"));
        QCOMPARE(dialog->findChild<QPushButton*>(s("privacyLink"))->text(), t("about.privacy"));
    }

    void closeButtonSitsInTheCornerAndCloses() {
        OverlayDialog* dialog = openAbout();
        // Turns null when the dialog is deleted, which the plain pointer can't show.
        QPointer<OverlayDialog> guard = dialog;
        auto* close = dialog->findChild<QToolButton*>(s("closeButton"));
        QCOMPARE(close->accessibleName(), t("c.close"));
        QCOMPARE(close->y(), 4);
        // QRect::right() is left + width - 1, hence the extra 1: in a card 480 wide, a gap of 4
        // puts the button's right at 475.
        QCOMPARE(close->geometry().right(), dialog->card()->width() - 1 - 4);
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(guard.isNull());
    }
};

QTEST_MAIN(TestAboutDialog)
#include "tst_about_dialog.moc"
