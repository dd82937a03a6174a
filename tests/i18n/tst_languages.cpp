/*
 * Checks the list of interface languages and the way a starting language is chosen. A system
 * locale is first mapped to one of the application's codes by languageCodeForLocale, which does
 * not check that the code is supported. resolveLanguageCode then picks between the saved code, the
 * system code and English, and languageFor turns a code into its entry, using English for codes it
 * does not know. The tests keep no state between them.
 */
#include "i18n/languages.h"

#include <QtTest>

using namespace orvella;

class TstLanguages : public QObject {
    Q_OBJECT

private slots:
    // The order is part of the contract, since translation columns are addressed by position in
    // this list. The flag comes from a country and not from the language code, so "nl_be" uses
    // be.png.
    void listOrderAndFlags() {
        const auto& languages = appLanguages();
        QCOMPARE(languages.size(), std::size_t{31});
        QCOMPARE(languages.front().code, QStringLiteral("it"));
        QCOMPARE(languages[1].code, QStringLiteral("en"));
        QCOMPARE(languages.back().code, QStringLiteral("fi"));
        QCOMPARE(languageFor(QStringLiteral("nl_be")).flagAsset(), QStringLiteral("assets/flags/be.png"));
    }

    // flagAsset() gives a path without the resource prefix, so ":/" is added to look inside the
    // compiled resources.
    void everyFlagIsBundled() {
        for (const auto& language : appLanguages())
            QVERIFY2(QFile::exists(QStringLiteral(":/") + language.flagAsset()),
                     qPrintable(language.flagAsset()));
    }

    void languageForUnknownCodeIsEnglish_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("flag");
        QTest::newRow("known") << "ja"
                               << "jp";
        QTest::newRow("unknown") << "xx"
                                 << "gb";
        // Codes are matched exactly, capitals included, so "NL_BE" is as unknown as "xx" and gets
        // the English entry with the "gb" flag.
        QTest::newRow("wrong case") << "NL_BE"
                                    << "gb";
        QTest::newRow("empty") << ""
                               << "gb";
    }
    void languageForUnknownCodeIsEnglish() {
        QFETCH(QString, code);
        QFETCH(QString, flag);
        QCOMPARE(languageFor(code).flagCountry, flag);
    }

    void localeMapping_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("expected");
        // The country matters for Dutch, where BE selects a separate language, but not for French:
        // fr with BE stays "fr".
        QTest::newRow("nl-BE") << "nl"
                               << "BE"
                               << "nl_be";
        QTest::newRow("nl-NL") << "nl"
                               << "NL"
                               << "nl";
        // Both written forms of Norwegian, nb and nn, share the single code "no".
        QTest::newRow("nb-NO") << "nb"
                               << "NO"
                               << "no";
        QTest::newRow("nn-NO") << "nn"
                               << "NO"
                               << "no";
        QTest::newRow("fil") << "fil"
                             << "PH"
                             << "tl";
        QTest::newRow("pt-BR") << "pt"
                               << "BR"
                               << "pt";
        QTest::newRow("fr-BE") << "fr"
                               << "BE"
                               << "fr";
        // An unsupported language passes through unchanged; falling back to English is left to
        // resolveLanguageCode.
        QTest::newRow("xx") << "xx"
                            << ""
                            << "xx";
    }
    void localeMapping() {
        QFETCH(QString, language);
        QFETCH(QString, country);
        QFETCH(QString, expected);
        QCOMPARE(languageCodeForLocale(language, country), expected);
    }

    void systemLocaleCodes() {
        // Qt reports deprecated codes by their current ones: "in" reads as "id".
        QCOMPARE(QLocale::languageToCode(QLocale(QStringLiteral("in_ID")).language()), QStringLiteral("id"));
        // The value depends on the machine running the test, so only its presence can be checked.
        const QString code = osLanguageCode();
        QVERIFY(!code.isEmpty());
    }

    void resolve_data() {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<bool>("hasSaved");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("expected");
        QTest::newRow("saved wins") << "de" << true << "fr"
                                    << "de";
        QTest::newRow("nothing saved") << "" << false << "fr"
                                       << "fr";
        // A saved code that is not in the list is skipped as if nothing had been saved, so the
        // system language gets its turn before English.
        QTest::newRow("saved unknown") << "xx" << true << "nl_be"
                                       << "nl_be";
        QTest::newRow("saved in capitals") << "NL_BE" << true << "sv"
                                           << "sv";
        QTest::newRow("system unknown") << "" << false << "xx"
                                        << "en";
        QTest::newRow("both unknown") << "yy" << true << "xx"
                                      << "en";
        // An empty saved code is present but unknown, and leads to the system language just as an
        // absent one does.
        QTest::newRow("empty saved") << "" << true << "ko"
                                     << "ko";
    }
    void resolve() {
        QFETCH(QString, saved);
        QFETCH(bool, hasSaved);
        QFETCH(QString, system);
        QFETCH(QString, expected);
        // The separate flag lets the rows tell an absent saved code from an empty one, which the
        // text column alone could not express.
        const std::optional<QString> savedCode = hasSaved ? std::optional<QString>(saved) : std::nullopt;
        QCOMPARE(resolveLanguageCode(savedCode, system), expected);
    }
};

QTEST_GUILESS_MAIN(TstLanguages)
#include "tst_languages.moc"
