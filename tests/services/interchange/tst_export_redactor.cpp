#include "services/interchange/export_redactor.h"

#include <QTest>

using namespace orvella;

namespace {

const QString H = QStringLiteral("[HIDDEN]");

} // namespace

class TestExportRedactor : public QObject {
    Q_OBJECT

private slots:
    void sensitiveNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("sensitive");
        for (const char* name : {"Authorization",
                                 "X-API-Key",
                                 "api_key",
                                 "access-key",
                                 "sessionId",
                                 "Set-Cookie",
                                 "client_secret",
                                 "X-CSRF-Token",
                                 "private",
                                 "authorize",
                                 "PASSWORD",
                                 "pwd",
                                 "key",
                                 "my.key",
                                 "[key]",
                                 "key name",
                                 "jwt",
                                 "refresh_token",
                                 "pass",
                                 "db_pass",
                                 "dbPass",
                                 "userPwd",
                                 "sig",
                                 "X-Sig",
                                 "code",
                                 "assertion",
                                 "client_assertion",
                                 "refresh_tokens",
                                 "passphrase"})
            QTest::newRow(name) << QString::fromUtf8(name) << true;
        for (const char* name :
             {"author", "keyboard", "monkey", "Accept", "Content-Type", "Authored-By", "keys", "hotkey", "",
              "passport", "compass", "signal", "design", "zipcode", "country_code", "codec"})
            QTest::newRow(name) << QString::fromUtf8(name) << false;
    }

    void sensitiveNames() {
        QFETCH(QString, name);
        QFETCH(bool, sensitive);
        QCOMPARE(ExportRedactor::isSensitiveName(name), sensitive);
    }

    void values_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("literal") << "Authorization"
                                 << "Bearer abc" << H;
        QTest::newRow("empty") << "Authorization"
                               << ""
                               << "";
        QTest::newRow("variable") << "Authorization"
                                  << "{{token}}"
                                  << "{{token}}";
        QTest::newRow("variable behind text") << "Authorization"
                                              << "Bearer {{token}}"
                                              << "Bearer {{token}}";
        QTest::newRow("not sensitive") << "Accept"
                                       << "application/json"
                                       << "application/json";
    }

    void values() {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(ExportRedactor::value(name, value), expected);
    }

    void authHidesLiteralSecretsOnly() {
        AuthConfigChanges bearer;
        bearer.token = QStringLiteral("{{token}}");
        QCOMPARE(ExportRedactor::auth(AuthConfig(AuthType::bearer).copyWith(bearer)).token(),
                 QStringLiteral("{{token}}"));

        AuthConfigChanges basic;
        basic.username = QStringLiteral("ann");
        basic.password = QStringLiteral("s3cret");
        const AuthConfig redactedBasic = ExportRedactor::auth(AuthConfig(AuthType::basic).copyWith(basic));
        QCOMPARE(redactedBasic.username(), QStringLiteral("ann"));
        QCOMPARE(redactedBasic.password(), H);

        AuthConfigChanges oauth;
        oauth.clientId = QStringLiteral("client");
        oauth.clientSecret = QStringLiteral("xyz");
        oauth.keyValue = QStringLiteral("k");
        oauth.scope = QStringLiteral("read");
        oauth.tokenUrl = QStringLiteral("https://auth.example/token?client_secret=abc");
        oauth.tokenHeaders =
            QStringLiteral("X-Api-Key : abc\nAccept: json\nno colon here\n:starts with colon");
        oauth.tokenBody = QStringLiteral("  {\"client_secret\": \"abc\", \"grant\": \"x\"}");
        oauth.extra = QStringLiteral("audience=api\nclient_assertion = eyJ.x.y\nassertion={{jwt}}");
        const AuthConfig redacted = ExportRedactor::auth(AuthConfig(AuthType::oauth2).copyWith(oauth));
        QCOMPARE(redacted.clientId(), QStringLiteral("client"));
        QCOMPARE(redacted.clientSecret(), H);
        QCOMPARE(redacted.keyValue(), H);
        QCOMPARE(redacted.scope(), QStringLiteral("read"));
        QCOMPARE(redacted.tokenUrl(), oauth.tokenUrl.value());
        QCOMPARE(redacted.tokenHeaders(),
                 QStringLiteral("X-Api-Key : [HIDDEN]\nAccept: json\nno colon here\n:starts with colon"));
        QCOMPARE(redacted.tokenBody(),
                 QStringLiteral("  {\"client_secret\": \"[HIDDEN]\", \"grant\": \"x\"}"));
        QCOMPARE(redacted.extra(),
                 QStringLiteral("audience=api\nclient_assertion =[HIDDEN]\nassertion={{jwt}}"));

        oauth.tokenBody =
            QStringLiteral("grant_type=password&username=ann&password=p%40ss&client_secret=xyz");
        QCOMPARE(ExportRedactor::auth(AuthConfig(AuthType::oauth2).copyWith(oauth)).tokenBody(),
                 QStringLiteral("grant_type=password&username=ann&password=[HIDDEN]&client_secret=[HIDDEN]"));
    }

    void bodies_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("json after blanks") << "  \n{\"password\": \"pw\"}"
                                           << "  \n{\"password\": \"[HIDDEN]\"}";
        QTest::newRow("json array") << "[{\"token\":\"a\"},{\"token\":\"b\"}]"
                                    << "[{\"token\":\"[HIDDEN]\"},{\"token\":\"[HIDDEN]\"}]";
        QTest::newRow("xml") << "<a><token>abc</token></a>"
                             << "<a><token>[HIDDEN]</token></a>";
        QTest::newRow("json after a byte-order mark")
            << QStringLiteral("\uFEFF{\"client_secret\": \"bom-first\"}")
            << QStringLiteral("\uFEFF{\"client_secret\": \"[HIDDEN]\"}");
        QTest::newRow("xml after a byte-order mark and blanks")
            << QStringLiteral("\uFEFF <a><token>abc</token></a>")
            << QStringLiteral("\uFEFF <a><token>[HIDDEN]</token></a>");
        QTest::newRow("json behind an XSSI prefix") << ")]}'\n{\"access_token\": \"at\", \"n\": 1}"
                                                    << ")]}'\n{\"access_token\": \"[HIDDEN]\", \"n\": 1}";
        QTest::newRow("form-encoded token answer")
            << "access_token=at&token_type=bearer&expires_in=3600&refresh_token=rt"
            << "access_token=[HIDDEN]&token_type=[HIDDEN]&expires_in=3600&refresh_token=[HIDDEN]";
        QTest::newRow("byte-order mark then text pairs")
            << QStringLiteral("\uFEFFuser=ann password=pw")
            << QStringLiteral("\uFEFFuser=ann password=[HIDDEN]");
        QTest::newRow("starts with a letter, no pairs") << "x {\"password\": \"pw\"}"
                                                        << "x {\"password\": \"pw\"}";
        QTest::newRow("empty") << ""
                               << "";
    }

    void bodies() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ExportRedactor::body(text), expected);
    }

    void jsonBodies_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nested literal") << "{\"user\": {\"name\": \"ann\", \"api_key\" : \"abc\"}}"
                                        << "{\"user\": {\"name\": \"ann\", \"api_key\" : \"[HIDDEN]\"}}";
        QTest::newRow("number, empty, variable")
            << "{\"token\": 12, \"secret\": \"\", \"password\": \"{{pw}}\", \"pin\": -1.5e3}"
            << "{\"token\": \"[HIDDEN]\", \"secret\": \"\", \"password\": \"{{pw}}\", \"pin\": -1.5e3}";
        QTest::newRow("true, false and null say nothing")
            << "{\"secret\": true, \"token\": null, \"next\": \"x\"}"
            << "{\"secret\": true, \"token\": null, \"next\": \"x\"}";
        QTest::newRow("object after sensitive name")
            << "{\"auth\": {\"user\": \"u\", \"n\": 2, \"deep\": [{\"k\": \"v\"}]}, \"id\": 7}"
            << "{\"auth\": {\"user\": \"[HIDDEN]\", \"n\": \"[HIDDEN]\", \"deep\": [{\"k\": \"[HIDDEN]\"}]}, "
               "\"id\": 7}";
        QTest::newRow("array after sensitive name")
            << "{\"refresh_tokens\":[\"a\",\"b\"],\"ids\":[\"c\"]}"
            << "{\"refresh_tokens\":[\"[HIDDEN]\",\"[HIDDEN]\"],\"ids\":[\"c\"]}";
        QTest::newRow("number") << "{\"password\": 918273}"
                                << "{\"password\": \"[HIDDEN]\"}";
        QTest::newRow("escapes in value") << "{\"token\": \"a\\\"b\\\\\"}"
                                          << "{\"token\": \"[HIDDEN]\"}";
        QTest::newRow("escaped name read decoded")
            << "{\"pass\\u0077ord\": \"x\", \"\\u0074oken\": \"t\", \"pa\\\"ss\": \"y\", \"a\\u00\": \"z\"}"
            << "{\"pass\\u0077ord\": \"[HIDDEN]\", \"\\u0074oken\": \"[HIDDEN]\", \"pa\\\"ss\": \"y\", "
               "\"a\\u00\": \"z\"}";
        QTest::newRow("invalid json still scanned") << "\"session\":\"abc\", oops"
                                                    << "\"session\":\"[HIDDEN]\", oops";
        QTest::newRow("layout kept") << "{\n  \"jwt\"\t:\n  \"abc\"\n}"
                                     << "{\n  \"jwt\"\t:\n  \"[HIDDEN]\"\n}";
    }

    void jsonBodies() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ExportRedactor::jsonBody(text), expected);
    }

    void xmlBodies_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("attributes and blanks") << "<Token type=\"x\">  abc  </Token>"
                                               << "<Token type=\"x\">[HIDDEN]</Token>";
        QTest::newRow("empty element") << "<password></password>"
                                       << "<password></password>";
        QTest::newRow("blank text") << "<password>   </password>"
                                    << "<password>   </password>";
        QTest::newRow("container keeps, leaves hidden")
            << "<auth><user>u</user><secret>s</secret></auth>"
            << "<auth><user>u</user><secret>[HIDDEN]</secret></auth>";
        QTest::newRow("variable") << "<token>{{t}}</token>"
                                  << "<token>{{t}}</token>";
        QTest::newRow("closing tag case differs") << "<token>abc</TOKEN>"
                                                  << "<token>abc</TOKEN>";
        QTest::newRow("sensitive attribute") << "<a token=\"abc\" id='1'>x</a>"
                                             << "<a token=\"[HIDDEN]\" id='1'>x</a>";
        QTest::newRow("cdata") << "<password> <![CDATA[ if (a > b) ]]> </password><n><![CDATA[x]]></n>"
                               << "<password>[HIDDEN]</password><n><![CDATA[x]]></n>";
        QTest::newRow("hidden input named like a token")
            << "<input type=\"hidden\" name=\"csrf_token\" value=\"c1\"><input name=\"q\" value=\"v\">"
            << "<input type=\"hidden\" name=\"csrf_token\" value=\"[HIDDEN]\"><input name=\"q\" value=\"v\">";
        QTest::newRow("meta content") << "<meta name=\"csrf-token\" content=\"m1\" />"
                                      << "<meta name=\"csrf-token\" content=\"[HIDDEN]\" />";
        QTest::newRow("angle bracket inside an attribute value") << "<secret title=\"1>0\">s</secret>"
                                                                 << "<secret title=\"1>0\">[HIDDEN]</secret>";
        QTest::newRow("comment and declaration skipped")
            << "<!-- <token>c</token> --><?xml version=\"1.0\"?><token >t</token >"
            << "<!-- <token>c</token> --><?xml version=\"1.0\"?><token >[HIDDEN]</token >";
    }

    void xmlBodies() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ExportRedactor::xmlBody(text), expected);
    }

    void textBodies_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("env lines") << "HOST=h\nDB_PASSWORD=s3cret\nAPI_KEY = \"a b\"\n"
                                   << "HOST=h\nDB_PASSWORD=[HIDDEN]\nAPI_KEY = \"[HIDDEN]\"\n";
        QTest::newRow("cookie pairs") << "Cookie: session=abc; theme=dark"
                                      << "Cookie: session=[HIDDEN]; theme=dark";
        QTest::newRow("query in prose") << "see /cb?code=xyz&state=s (expired)"
                                        << "see /cb?code=[HIDDEN]&state=s (expired)";
        QTest::newRow("percent-escaped name") << "pass%77ord=x&a=b"
                                              << "pass%77ord=[HIDDEN]&a=b";
        QTest::newRow("base64 padding stays in the value") << "token=YWJj== next=1"
                                                           << "token=[HIDDEN] next=1";
        QTest::newRow("names that are not sensitive") << "monkey=1 a==b path/x=2"
                                                      << "monkey=1 a==b path/x=2";
        QTest::newRow("variable and empty") << "token={{t}}&secret=&pwd="
                                            << "token={{t}}&secret=&pwd=";
        QTest::newRow("open quote") << "password=\"abc\nx=1"
                                    << "password=\"[HIDDEN]\nx=1";
    }

    void textBodies() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ExportRedactor::textBody(text), expected);
    }

    void urls_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("user password") << "https://ann:pw@host/x"
                                       << "https://ann:[HIDDEN]@host/x";
        QTest::newRow("empty password") << "https://ann:@host/x"
                                        << "https://ann:[HIDDEN]@host/x";
        QTest::newRow("user without password") << "https://ann@host/x"
                                               << "https://ann@host/x";
        QTest::newRow("variable host") << "{{base}}://ann:pw@host"
                                       << "{{base}}://ann:pw@host";
        QTest::newRow("literal query value") << "https://h/p?api_key=abc&q=1"
                                             << "https://h/p?api_key=[HIDDEN]&q=1";
        QTest::newRow("percent-escaped name") << "https://h/p?api%5Fkey=abc"
                                              << "https://h/p?api%5Fkey=[HIDDEN]";
        QTest::newRow("malformed escape in name") << "https://h/p?token%zz=abc&token=x"
                                                  << "https://h/p?token%zz=[HIDDEN]&token=[HIDDEN]";
        QTest::newRow("variable value") << "https://h/p?token={{t}}"
                                        << "https://h/p?token={{t}}";
        QTest::newRow("bare parameter") << "https://h/p?token&x=1"
                                        << "https://h/p?token&x=1";
        QTest::newRow("fragment after hidden value") << "https://h/p?a=1&token=abc#frag"
                                                     << "https://h/p?a=1&token=[HIDDEN]";
        QTest::newRow("both") << "http://u:p@h/?password=x"
                              << "http://u:[HIDDEN]@h/?password=[HIDDEN]";
        QTest::newRow("at sign in the password") << "https://bob:p@ss@host:8080/x?q=@"
                                                 << "https://bob:[HIDDEN]@host:8080/x?q=@";
        QTest::newRow("at sign only after the host") << "https://host/a@b?x=1"
                                                     << "https://host/a@b?x=1";
        QTest::newRow("wider names") << "https://h/?pass=1&pwd=2&sig=3&code=4&assertion=5&zipcode=6"
                                     << "https://h/?pass=[HIDDEN]&pwd=[HIDDEN]&sig=[HIDDEN]&code=[HIDDEN]"
                                        "&assertion=[HIDDEN]&zipcode=6";
    }

    void urls() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ExportRedactor::url(text), expected);
    }

    void strip_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("inside") << "abc[HIDDEN]def"
                                << "abcdef";
        QTest::newRow("whole") << "[HIDDEN]"
                               << "";
        QTest::newRow("twice") << "[HIDDEN]x[HIDDEN]"
                               << "x";
        QTest::newRow("none") << "plain [HID DEN]"
                              << "plain [HID DEN]";
    }

    void strip() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ExportRedactor::strip(text), expected);
    }

    // Without possessive patterns PCRE2's JIT stack gives up silently on long values.
    void megabyteValuesAreStillHidden() {
        const QString big(1'000'000, u'a');
        const QString json = QStringLiteral("{\"note\": \"") + big + QStringLiteral("\", \"token\": \"") +
                             big + QStringLiteral("\"}");
        QCOMPARE(ExportRedactor::jsonBody(json),
                 QStringLiteral("{\"note\": \"") + big + QStringLiteral("\", \"token\": \"[HIDDEN]\"}"));
        const QString xml = QStringLiteral("<r><note>") + big + QStringLiteral("</note><secret>") + big +
                            QStringLiteral("</secret></r>");
        QCOMPARE(ExportRedactor::xmlBody(xml),
                 QStringLiteral("<r><note>") + big + QStringLiteral("</note><secret>[HIDDEN]</secret></r>"));
        QCOMPARE(ExportRedactor::url(QStringLiteral("https://u:") + big + QStringLiteral("@h/?token=") + big),
                 QStringLiteral("https://u:[HIDDEN]@h/?token=[HIDDEN]"));
        QCOMPARE(ExportRedactor::textBody(QStringLiteral("note=") + big + QStringLiteral("&token=") + big),
                 QStringLiteral("note=") + big + QStringLiteral("&token=[HIDDEN]"));
        QCOMPARE(
            ExportRedactor::xmlBody(QStringLiteral("<token><![CDATA[") + big + QStringLiteral("]]></token>")),
            QStringLiteral("<token>[HIDDEN]</token>"));
    }
};

QTEST_GUILESS_MAIN(TestExportRedactor)
#include "tst_export_redactor.moc"
