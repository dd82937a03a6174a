/*
 * Checks that interface texts are found in the right language and that their placeholders and
 * capitals come out as expected. The lookup tests build a small table through frenchAndEnglish and
 * so do not depend on the bundled texts, while the t() tests and the last test read the real
 * English ones. The current language is shared state: tests that depend on it set it first, and
 * cleanup() returns it to English so that no test inherits another's choice.
 */
#include "i18n/i18n.h"
#include "i18n/languages.h"

#include <QtTest>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

using namespace orvella;

namespace {

// A table with English and French columns only.
TranslationTable frenchAndEnglish(const QHash<QString, QString>& french,
                                  const QHash<QString, QString>& english) {
    // The table takes one column per language, in the order of appLanguages(), so index 1 must be
    // English and index 3 French. The other columns stay empty, which makes "de" and "it" behave
    // as languages with no texts of their own.
    std::vector<QHash<QString, QString>> columns(appLanguages().size());
    columns[1] = english;
    columns[3] = french;
    return TranslationTable(std::move(columns));
}

} // namespace

class TstI18n : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and after each data row, even a failed one, so
    // the Greek row cannot affect the Turkish row or a later t() test.
    void cleanup() { setCurrentLanguageCode(QStringLiteral("en")); }

    void lookupFallsBackToEnglish_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("french cell present") << "c.ok"
                                             << "fr"
                                             << "D'accord";
        // An empty cell counts as untranslated and gives the English text, just like a key absent
        // from the French column.
        QTest::newRow("french cell empty") << "c.save"
                                           << "fr"
                                           << "Save";
        QTest::newRow("french cell missing") << "c.close"
                                             << "fr"
                                             << "Close";
        QTest::newRow("language without a file") << "c.ok"
                                                 << "de"
                                                 << "OK";
        QTest::newRow("unknown language code") << "c.ok"
                                               << "xx"
                                               << "OK";
        // The key is in the English column with an empty text, so the lookup must return a present
        // but empty string, not an absent value.
        QTest::newRow("empty English cell") << "c.blank"
                                            << "it"
                                            << "";
    }
    void lookupFallsBackToEnglish() {
        QFETCH(QString, key);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        const auto table = frenchAndEnglish(
            {{u"c.ok"_s, u"D'accord"_s}, {u"c.save"_s, u""_s}, {u"c.extra"_s, u"Seulement en français"_s}},
            {{u"c.ok"_s, u"OK"_s},
             {u"c.save"_s, u"Save"_s},
             {u"c.close"_s, u"Close"_s},
             {u"c.blank"_s, u""_s}});
        const auto text = table.lookup(key, language);
        QVERIFY(text.has_value());
        QCOMPARE(*text, expected);
    }

    // The English column decides which keys exist. "c.extra" has a French text, yet a French
    // lookup finds nothing because English does not list the key.
    void keysOutsideTheEnglishColumnAreNotInTheTable() {
        const auto table =
            frenchAndEnglish({{u"c.extra"_s, u"Seulement en français"_s}}, {{u"c.ok"_s, u"OK"_s}});
        QVERIFY(!table.lookup(QStringLiteral("c.extra"), QStringLiteral("fr")).has_value());
        QVERIFY(!table.lookup(QStringLiteral("c.nothing"), QStringLiteral("en")).has_value());
    }

    void placeholders_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TranslationParams>("params");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no params") << "Hello {name}" << TranslationParams{} << "Hello {name}";
        QTest::newRow("twice") << "{name} and {name}" << TranslationParams{{u"name"_s, u"A"_s}} << "A and A";
        QTest::newRow("unknown name stays")
            << "{n} of {m}" << TranslationParams{{u"n"_s, u"1"_s}} << "1 of {m}";
        // Params are applied one after another to the text built so far: a turns {a} into <{b}>,
        // then b turns that into <x>. In the next row b comes first and finds nothing to fill, so
        // the {b} brought in by a stays.
        QTest::newRow("value filled by a later param")
            << "{a}" << TranslationParams{{u"a"_s, u"<{b}>"_s}, {u"b"_s, u"x"_s}} << "<x>";
        QTest::newRow("value not refilled by an earlier param")
            << "{a}" << TranslationParams{{u"b"_s, u"x"_s}, {u"a"_s, u"<{b}>"_s}} << "<{b}>";
        QTest::newRow("double braces are literal") << "Use {{name}}" << TranslationParams{} << "Use {{name}}";
        // The inner {name} matches like any placeholder, so one pair of braces survives around the
        // value. A text that must show {{name}} literally can only do so when no param called name
        // is passed.
        QTest::newRow("double braces with that param")
            << "Use {{name}}" << TranslationParams{{u"name"_s, u"v"_s}} << "Use {v}";
    }
    void placeholders() {
        QFETCH(QString, text);
        QFETCH(TranslationParams, params);
        QFETCH(QString, expected);
        QCOMPARE(fillPlaceholders(text, params), expected);
    }

    void tUsesTheCompiledTable() {
        setCurrentLanguageCode(QStringLiteral("en"));
        QCOMPARE(t("c.cancel"), QStringLiteral("Cancel"));
        QCOMPARE(t("im.done", {{QStringLiteral("n"), QStringLiteral("3")}}),
                 QStringLiteral("Import completed: 3 requests."));
        QCOMPARE(t("rp.no_vars"), QStringLiteral("No variables. Use {{name}} in the URL, headers or body."));
    }

    void tOfAMissingKeyIsTheKeyWithItsPlaceholders() {
        // With no table entry the key itself serves as the text and is then filled, so {n} becomes
        // 7.
        QCOMPARE(t("x.missing_{n}", {{u"n"_s, u"7"_s}}), u"x.missing_7"_s);
    }

    void tInAnUnknownLanguageIsEnglish() {
        setCurrentLanguageCode(QStringLiteral("EN"));
        QCOMPARE(t("c.save"), QStringLiteral("Save"));
    }

    // Capitals follow the interface language: Greek drops its accents, Turkish keeps the dot of i.
    void upperCasingFollowsTheLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("upper");
        // Besides losing the accent, the final small sigma "ς" must become the ordinary capital
        // "Σ".
        QTest::newRow("greek") << u"el"_s << u"Συλλογές"_s << u"ΣΥΛΛΟΓΕΣ"_s;
        QTest::newRow("greek, dialytika kept") << u"el"_s << u"Ϊδιο ϊ"_s << u"ΪΔΙΟ Ϊ"_s;
        QTest::newRow("turkish") << u"tr"_s << u"istek"_s << u"İSTEK"_s;
        QTest::newRow("english") << u"en"_s << u"Collections"_s << u"COLLECTIONS"_s;
        QTest::newRow("filipino") << u"tl"_s << u"Mga koleksyon"_s << u"MGA KOLEKSYON"_s;
        // One letter becomes two here, six letters giving seven, so callers cannot rely on the
        // length staying the same.
        QTest::newRow("german sharp s") << u"de"_s << u"Straße"_s << u"STRASSE"_s;
    }
    void upperCasingFollowsTheLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(QString, upper);
        setCurrentLanguageCode(language);
        QCOMPARE(upperCased(text), upper);
    }

    void englishFileHoldsTheWholeTable() {
        QFile file(QStringLiteral(":/assets/i18n/en.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const auto document = nlohmann::ordered_json::parse(bytes.begin(), bytes.end());
        // The ordered JSON type keeps the members in file order, so the size, first key and last
        // key together reveal a cut or reordered file. Adding or removing an English text means
        // changing this count.
        QCOMPARE(document.size(), std::size_t{395});
        QCOMPARE(QString::fromStdString(document.begin().key()), QStringLiteral("c.cancel"));
        QCOMPARE(QString::fromStdString((--document.end()).key()), QStringLiteral("about.date_fmt"));
        // Each language needs its own name among the English texts, under a key such as
        // "lang.nl_be".
        for (const auto& language : appLanguages())
            QVERIFY2(document.contains("lang." + language.code.toStdString()), qPrintable(language.code));
    }
};

QTEST_GUILESS_MAIN(TstI18n)
#include "tst_i18n.moc"
