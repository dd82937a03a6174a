/*
 * Checks the text work done on a request's URL and variables before sending. resolveVariables
 * fills in {{name}} references; buildUri builds the encoded address from the result, and
 * displayUrl gives the same text for showing but tolerates references that stay open.
 * buildUrlWithParams and parseUrlParams translate between the query and the table of parameter
 * rows, without encoding or decoding. The slots carry the names of the functions they test, so the
 * calls need the orvella:: qualifier to reach the function and not the slot.
 */
#include <QTest>

#include "models/errors.h"
#include "services/http/request_service.h"
#include "support/test_support.h"

using namespace orvella;

namespace {

using test::row;

} // namespace

class TestRequestService : public QObject {
    Q_OBJECT
private slots:
    void resolveVariables_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<VariableMap>("variables");
        QTest::addColumn<QString>("expected");
        const VariableMap ab{{QStringLiteral("a"), QStringLiteral("x")},
                             {QStringLiteral("b"), QStringLiteral("y")}};
        // An unknown name leaves its reference standing, braces included, so the user can see what
        // is missing.
        QTest::newRow("known, blanks, unknown")
            << QStringLiteral("{{a}}/{{ b }}/{{c}}") << ab << QStringLiteral("x/y/{{c}}");
        // The value of a is itself a reference, and it is inserted as plain text. Scanning
        // inserted values again would give "z" here and could run forever on variables that refer
        // to each other.
        QTest::newRow("one pass") << QStringLiteral("{{a}}")
                                  << VariableMap{{QStringLiteral("a"), QStringLiteral("{{b}}")},
                                                 {QStringLiteral("b"), QStringLiteral("z")}}
                                  << QStringLiteral("{{b}}");
        // The map has an entry under the empty name to show that it is not even looked up.
        QTest::newRow("empty braces are no reference")
            << QStringLiteral("{{}}") << VariableMap{{QString(), QStringLiteral("v")}}
            << QStringLiteral("{{}}");
        // A name made of blanks alone is not trimmed to nothing but to one blank, so both
        // spellings find the variable named " ".
        QTest::newRow("blank name defined")
            << QStringLiteral("{{ }}|{{   }}") << VariableMap{{QStringLiteral(" "), QStringLiteral("v")}}
            << QStringLiteral("v|v");
        QTest::newRow("blank name undefined") << QStringLiteral("{{ }}") << ab << QStringLiteral("{{ }}");
        // The reference starts at the second brace. The outer pair is ordinary text and remains
        // around the value: "{1}".
        QTest::newRow("triple braces")
            << QStringLiteral("{{{x}}}") << VariableMap{{QStringLiteral("x"), QStringLiteral("1")}}
            << QStringLiteral("{1}");
        QTest::newRow("inner blanks kept")
            << QStringLiteral("{{\t base url \n}}")
            << VariableMap{{QStringLiteral("base url"), QStringLiteral("u")}} << QStringLiteral("u");
        QTest::newRow("no-break space trimmed")
            << QStringLiteral("{{\u00A0a\u00A0}}") << ab << QStringLiteral("x");
        QTest::newRow("case-sensitive") << QStringLiteral("{{A}}") << ab << QStringLiteral("{{A}}");
        QTest::newRow("brace inside name") << QStringLiteral("{{a}b}}") << ab << QStringLiteral("{{a}b}}");
        // The first opening meets another opening before its end, so it stays as text. The search
        // must resume there and not behind the closing braces, or {{b}} would be missed.
        QTest::newRow("unclosed then closed") << QStringLiteral("{{a {{b}}") << ab << QStringLiteral("{{a y");
        QTest::newRow("adjacent") << QStringLiteral("{{a}}{{b}}{{a}}") << ab << QStringLiteral("xyx");
        // A variable with an empty value is defined, so its reference disappears; an unknown one
        // would stay.
        QTest::newRow("empty value") << QStringLiteral("<{{a}}>")
                                     << VariableMap{{QStringLiteral("a"), QString()}} << QStringLiteral("<>");
        QTest::newRow("empty map") << QStringLiteral("{{a}}") << VariableMap{} << QStringLiteral("{{a}}");
    }
    void resolveVariables() {
        QFETCH(QString, text);
        QFETCH(VariableMap, variables);
        QFETCH(QString, expected);
        QCOMPARE(orvella::resolveVariables(text, variables), expected);
    }

    // The reference syntax backtracks; these bodies must still resolve in linear time.
    void resolveVariablesOnMegabyteBodies() {
        // 1 << 20 is 1048576 blanks. Without closing braces, a pattern with optional blanks around
        // the name can split this run in a vast number of ways before it gives up.
        const QString blanks(1 << 20, u' ');
        const VariableMap blank{{QStringLiteral(" "), QStringLiteral("v")}};
        QCOMPARE(orvella::resolveVariables(QStringLiteral("{{") + blanks, blank),
                 QStringLiteral("{{") + blanks);
        // The same run, now closed, is a blank name and shrinks to the single blank the map knows.
        QCOMPARE(orvella::resolveVariables(QStringLiteral("{{") + blanks + QStringLiteral("}}"), blank),
                 QStringLiteral("v"));
        const QString name(1 << 20, u'n');
        QCOMPARE(orvella::resolveVariables(QStringLiteral("<{{ ") + name + QStringLiteral(" }}>"),
                                           VariableMap{{name, QStringLiteral("v")}}),
                 QStringLiteral("<v>"));
        // 100000 openings of four characters make 400000 characters without a single closing.
        // Looking ahead to the end from each opening would take about 2 * 10^10 steps.
        QString manyOpenings;
        for (int i = 0; i < 100000; ++i)
            manyOpenings += QStringLiteral("{{a ");
        QCOMPARE(orvella::resolveVariables(manyOpenings, blank), manyOpenings);
    }

    void buildUri_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<VariableMap>("variables");
        QTest::addColumn<QString>("expected");
        QTest::newRow("scheme added, trimmed")
            << QStringLiteral("  myhost/a  ") << VariableMap{} << QStringLiteral("http://myhost/a");
        QTest::newRow("scheme from variable")
            << QStringLiteral("{{host}}/a")
            << VariableMap{{QStringLiteral("host"), QStringLiteral("https://Api.Example.COM")}}
            << QStringLiteral("https://api.example.com/a");
        QTest::newRow("default ports dropped") << QStringLiteral("HTTP://Example.com:80/x") << VariableMap{}
                                               << QStringLiteral("http://example.com/x");
        QTest::newRow("https default port")
            << QStringLiteral("https://h:443/") << VariableMap{} << QStringLiteral("https://h/");
        QTest::newRow("other port kept") << QStringLiteral("localhost:8080/p") << VariableMap{}
                                         << QStringLiteral("http://localhost:8080/p");
        QTest::newRow("query as written")
            << QStringLiteral("h/p?x=1&y&z=%2F") << VariableMap{} << QStringLiteral("http://h/p?x=1&y&z=%2F");
        // A blank in the query becomes %20 here, unlike in encodeQueryComponent, which writes a
        // plus.
        QTest::newRow("disallowed characters encoded") << QStringLiteral("h/ü p?q=a b") << VariableMap{}
                                                       << QStringLiteral("http://h/%C3%BC%20p?q=a%20b");
        // In "10%&" the percent starts no escape and becomes %25, while %C3%BC stays as it is. In
        // "100%%25" the first percent is repaired and the %25 after it kept, giving 100%25%25.
        QTest::newRow("stray percent beside valid escapes")
            << QStringLiteral("h/p?discount=10%&name=J%C3%BCrgen&r=100%%25") << VariableMap{}
            << QStringLiteral("http://h/p?discount=10%25&name=J%C3%BCrgen&r=100%25%25");
        // "%4" lacks a digit and becomes %254. The valid %e9 is kept as an escape and merely gets
        // upper-case digits.
        QTest::newRow("percent with one hex digit in the path")
            << QStringLiteral("h/%4/%e9?x=%G1") << VariableMap{}
            << QStringLiteral("http://h/%254/%E9?x=%25G1");
        // The percent comes out of the variable, so the repair has to follow the substitution.
        QTest::newRow("stray percent from a variable")
            << QStringLiteral("h/?q={{v}}&k=%2F") << VariableMap{{QStringLiteral("v"), QStringLiteral("5%")}}
            << QStringLiteral("http://h/?q=5%25&k=%2F");
    }
    void buildUri() {
        QFETCH(QString, url);
        QFETCH(VariableMap, variables);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromLatin1(orvella::buildUri(url, variables).toEncoded()), expected);
        // Once every reference is resolved, the displayed text must match the address that is
        // sent.
        QCOMPARE(orvella::displayUrl(url, variables), expected);
    }

    // An empty message column leaves the wording open, as for the bad host; the test then asks
    // just for some text.
    void emptyOrInvalidUrlFails_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<VariableMap>("variables");
        QTest::addColumn<QString>("message");
        QTest::newRow("blanks") << QStringLiteral("   ") << VariableMap{} << QStringLiteral("URL is empty");
        QTest::newRow("empty variable")
            << QStringLiteral("{{e}}") << VariableMap{{QStringLiteral("e"), QString()}}
            << QStringLiteral("URL is empty");
        QTest::newRow("bad host") << QStringLiteral("http://exa mple.com/") << VariableMap{} << QString();
    }
    void emptyOrInvalidUrlFails() {
        QFETCH(QString, url);
        QFETCH(VariableMap, variables);
        QFETCH(QString, message);
        // Both functions must refuse the same input, so the display cannot show an address that
        // sending would reject.
        for (const bool display : {false, true}) {
            try {
                if (display)
                    orvella::displayUrl(url, variables);
                else
                    orvella::buildUri(url, variables);
                // Reached when the call returned without throwing, which is the failure this test
                // looks for.
                QFAIL("no format error");
            } catch (const FormatError& error) {
                QVERIFY(!error.message().isEmpty());
                if (!message.isEmpty())
                    QCOMPARE(error.message(), message);
            }
        }
    }

    void displayUrlKeepsUnresolvedReferences() {
        // With a reference still open, no scheme is added, because the variable may bring its own.
        // Trimming still takes place.
        QCOMPARE(orvella::displayUrl(QStringLiteral(" {{base}}/x "), {}), QStringLiteral("{{base}}/x"));
        // The known {{p}} is filled in although {{base}} stays open, and the blank is left
        // unencoded because the text is not yet a complete address.
        QCOMPARE(orvella::displayUrl(QStringLiteral("{{base}}/{{p}} q"),
                                     {{QStringLiteral("p"), QStringLiteral("v")}}),
                 QStringLiteral("{{base}}/v q"));
    }

    void buildUrlWithParams_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QList<KeyValue>>("params");
        QTest::addColumn<QString>("expected");
        // The disabled row and the row with a blank key are left out, and b has no value and
        // therefore no equals sign. The old query goes, and the fragment with it.
        QTest::newRow("query replaced")
            << QStringLiteral("http://h/p?old=1#frag")
            << QList<KeyValue>{row(QStringLiteral("a"), QStringLiteral("1")),
                               row(QStringLiteral("b"), QString()),
                               row(QStringLiteral("c"), QStringLiteral("3"), false),
                               row(QStringLiteral("  "), QStringLiteral("x"))}
            << QStringLiteral("http://h/p?a=1&b");
        QTest::newRow("no rows drops query")
            << QStringLiteral("h?x=1") << QList<KeyValue>{} << QStringLiteral("h");
        // The value is written raw, blanks and "&" included. Parsing this URL again would split at
        // that "&", so writing and parsing are not exact opposites for such values.
        QTest::newRow("key trimmed, value and references kept")
            << QStringLiteral("{{base}}/p")
            << QList<KeyValue>{row(QStringLiteral(" k "), QStringLiteral(" {{v}} &"))}
            << QStringLiteral("{{base}}/p?k= {{v}} &");
    }
    void buildUrlWithParams() {
        QFETCH(QString, url);
        QFETCH(QList<KeyValue>, params);
        QFETCH(QString, expected);
        QCOMPARE(orvella::buildUrlWithParams(url, params), expected);
    }

    void parseUrlParams_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QList<KeyValue>>("expected");
        // The empty piece between the two "&" yields no row, and a piece is split at its first
        // equals sign, so c gets "x=y".
        QTest::newRow("pieces") << QStringLiteral("h?a=1&&b&c=x=y")
                                << QList<KeyValue>{row(QStringLiteral("a"), QStringLiteral("1")),
                                                   row(QStringLiteral("b"), QString()),
                                                   row(QStringLiteral("c"), QStringLiteral("x=y"))};
        QTest::newRow("no question mark") << QStringLiteral("h/a=1") << QList<KeyValue>{};
        QTest::newRow("ends in question mark") << QStringLiteral("h?") << QList<KeyValue>{};
        // Everything after the first question mark counts as query, so "#f?g" ends up in the value
        // of b. Decoding here would change the text the user typed, for instance %20 into a blank.
        QTest::newRow("nothing trimmed or decoded, fragment kept")
            << QStringLiteral("h? a = %20+1&b=2#f?g")
            << QList<KeyValue>{row(QStringLiteral(" a "), QStringLiteral(" %20+1")),
                               row(QStringLiteral("b"), QStringLiteral("2#f?g"))};
    }
    void parseUrlParams() {
        QFETCH(QString, url);
        QFETCH(QList<KeyValue>, expected);
        QCOMPARE(orvella::parseUrlParams(url), expected);
    }

    // Parsed again after an edit, the query gives the rows a parse from scratch gives; the rows the edit
    // left alone, before and after it, are the earlier rows themselves.
    void parseUrlParamsAfterAnEdit_data() {
        QTest::addColumn<QString>("edited");
        QTest::addColumn<int>("sharedAtStart");
        QTest::addColumn<int>("sharedAtEnd");
        // The counts say how many rows at either end must be taken over from the earlier list of
        // a, b, c, d: a at the start, c and d at the end.
        QTest::newRow("value typed into") << QStringLiteral("h?a=1&b=2x&c=3&d") << 1 << 2;
        // Even without an edit the second row is not shared, since the test disables it in the
        // earlier list. The counts are therefore 1 and 2, not 4.
        QTest::newRow("unchanged") << QStringLiteral("h?a=1&b=2&c=3&d") << 1 << 2;
        QTest::newRow("row inserted") << QStringLiteral("h?a=1&b=2&n=0&c=3&d") << 1 << 2;
        QTest::newRow("row removed") << QStringLiteral("h?a=1&c=3&d") << 1 << 2;
        QTest::newRow("value taken off") << QStringLiteral("h?a=1&b&c=3&d") << 1 << 2;
    }
    void parseUrlParamsAfterAnEdit() {
        QFETCH(QString, edited);
        QFETCH(int, sharedAtStart);
        QFETCH(int, sharedAtEnd);
        QList<KeyValue> before = orvella::parseUrlParams(QStringLiteral("h?a=1&b=2&c=3&d"));
        // A row parsed from a URL is enabled, so this one no longer matches its piece of the query
        // and has to be built anew.
        before[1].enabled = false; // a row not from the URL is never taken for one
        const QList<KeyValue> rows = orvella::parseUrlParams(edited, before);
        // Reusing rows must not change the result; in particular the disabled flag of the earlier
        // b must not show up in it.
        QCOMPARE(rows, orvella::parseUrlParams(edited));
        // QString shares its buffer between copies, so equal addresses prove that the row was
        // taken over. Comparing the text would also pass for a freshly parsed row.
        for (int i = 0; i < sharedAtStart; ++i)
            QCOMPARE(rows[i].key.constData(), before[i].key.constData());
        // Counted from the end because an inserted or removed row shifts the indexes. With n=0
        // inserted there are five rows, and i = 2 compares rows[3] with before[2], both c.
        for (int i = 1; i <= sharedAtEnd; ++i)
            QCOMPARE(rows[rows.size() - i].key.constData(), before[before.size() - i].key.constData());
    }
};

// The functions tested here work on strings and URLs, so a runner without a GUI is enough.
QTEST_GUILESS_MAIN(TestRequestService)
#include "tst_request_service.moc"
