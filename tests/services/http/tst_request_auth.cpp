/*
 * Checks how applyAuth turns an auth configuration into request rows. Every table row feeds a
 * configuration and the user's own headers and parameters into one fixed request, then compares
 * the rows added at the end and the resulting URL. The common rules are that an enabled row of the
 * user wins over the generated one, that a configuration lacking its main part adds nothing, and
 * that the preview mode keeps references readable. The request passed in must stay as it was.
 */
#include <QTest>

#include "services/http/request_auth.h"
#include "support/test_support.h"

using namespace orvella;

namespace {

using Rows = QList<KeyValue>;

using test::row;

// Starts from the defaults of the type and replaces just the fields named in changes. The bearer
// rows rely on this: a prefix that is not mentioned stays "Bearer".
AuthConfig auth(AuthType type, const AuthConfigChanges& changes = {}) {
    return AuthConfig(type).copyWith(changes);
}

const QString kAuthorization = QStringLiteral("Authorization");

} // namespace

class TestRequestAuth : public QObject {
    Q_OBJECT
private slots:
    // The headers and params columns are what the user entered; addedHeaders and addedParams are
    // the rows expected after them. With showNames set, the row describes the preview.
    void applyAuth_data() {
        QTest::addColumn<AuthConfig>("config");
        QTest::addColumn<Rows>("headers");
        QTest::addColumn<Rows>("params");
        QTest::addColumn<bool>("showNames");
        QTest::addColumn<Rows>("addedHeaders");
        QTest::addColumn<Rows>("addedParams");
        QTest::addColumn<QString>("url");

        // The URL and the rows disagree on purpose: the URL has old=1 first, while the row for old
        // is disabled. An untouched URL therefore keeps "?old=1&a=1", and one rebuilt from the
        // rows starts with "?a=1".
        const QString url = QStringLiteral("https://h/p?old=1&a=1");
        const Rows params{row(QStringLiteral("a"), QStringLiteral("1")),
                          row(QStringLiteral("old"), QStringLiteral("1"), false)};
        const AuthConfig bearer = auth(AuthType::bearer, {.token = QStringLiteral(" abc ")});
        QTest::newRow("bearer with prefix")
            << bearer << Rows{} << params << false << Rows{row(kAuthorization, QStringLiteral("Bearer abc"))}
            << Rows{} << url;
        // The prefix is set to an empty string here, which differs from not setting it: the token
        // stands alone, without a blank in front.
        QTest::newRow("bearer, empty prefix")
            << auth(AuthType::bearer, {.token = QStringLiteral("abc"), .tokenPrefix = QString()}) << Rows{}
            << params << false << Rows{row(kAuthorization, QStringLiteral("abc"))} << Rows{} << url;
        QTest::newRow("bearer, prefix trimmed, reference kept")
            << auth(AuthType::bearer,
                    {.token = QStringLiteral("{{t}}"), .tokenPrefix = QStringLiteral(" Token ")})
            << Rows{} << params << false << Rows{row(kAuthorization, QStringLiteral("Token {{t}}"))} << Rows{}
            << url;
        // The token is trimmed before it is tested, so blanks count as no token and no bare
        // "Bearer" is sent.
        QTest::newRow("bearer, blank token") << auth(AuthType::bearer, {.token = QStringLiteral("  ")})
                                             << Rows{} << params << false << Rows{} << Rows{} << url;
        // The user's header is recognised despite its blanks and lower case. Comparing names
        // exactly would produce two Authorization headers.
        QTest::newRow("user header wins")
            << bearer << Rows{row(QStringLiteral(" authorization "), QStringLiteral("x"))} << params << false
            << Rows{} << Rows{} << url;
        QTest::newRow("disabled user header does not")
            << bearer << Rows{row(kAuthorization, QStringLiteral("x"), false)} << params << false
            << Rows{row(kAuthorization, QStringLiteral("Bearer abc"))} << Rows{} << url;

        // The colon belongs to the scheme even without a password: "u:" encodes to dTo=.
        QTest::newRow("basic, empty password")
            << auth(AuthType::basic, {.username = QStringLiteral("u")}) << Rows{} << params << false
            << Rows{row(kAuthorization, QStringLiteral("Basic dTo="))} << Rows{} << url;
        QTest::newRow("basic, nothing set")
            << auth(AuthType::basic) << Rows{} << params << false << Rows{} << Rows{} << url;
        // The reference has to be resolved before encoding, since nothing could find {{user}}
        // inside Base64 text later. With user = alice the encoded bytes are the UTF-8 of
        // "alice:pé". Bearer tokens above keep their reference in the row instead.
        QTest::newRow("basic, resolved then encoded")
            << auth(AuthType::basic,
                    {.username = QStringLiteral("{{user}}"), .password = QStringLiteral("pé")})
            << Rows{} << params << false << Rows{row(kAuthorization, QStringLiteral("Basic YWxpY2U6cMOp"))}
            << Rows{} << url;
        // The preview shows the pair in readable form instead of encoding it. The username keeps
        // its reference and the password is replaced by the mask.
        QTest::newRow("basic preview")
            << auth(AuthType::basic,
                    {.username = QStringLiteral("{{user}}"), .password = QStringLiteral("x")})
            << Rows{} << params << true
            << Rows{row(kAuthorization, QStringLiteral("Basic base64({{user}}:") + secretMask() + u')')}
            << Rows{} << url;
        // An empty password is shown as empty and not as a mask, so the preview does not suggest
        // that one is set.
        QTest::newRow("basic preview, empty password")
            << auth(AuthType::basic, {.username = QStringLiteral("u")}) << Rows{} << params << true
            << Rows{row(kAuthorization, QStringLiteral("Basic base64(u:)"))} << Rows{} << url;
        QTest::newRow("basic, user header wins")
            << auth(AuthType::basic, {.username = QStringLiteral("u")})
            << Rows{row(QStringLiteral("AUTHORIZATION"), QStringLiteral("x"))} << params << false << Rows{}
            << Rows{} << url;

        const AuthConfig key = auth(
            AuthType::apiKey, {.keyName = QStringLiteral(" X-Key "), .keyValue = QStringLiteral("{{k}}")});
        const AuthConfig queryKey = key.copyWith({.keyInQuery = true});
        const KeyValue keyRow = row(QStringLiteral("X-Key"), QStringLiteral("{{k}}"));
        QTest::newRow("key in header") << key << Rows{} << params << false << Rows{keyRow} << Rows{} << url;
        // The added row keeps {{k}}, while the URL gets the resolved value. Rebuilding the query
        // from the rows also drops the disabled old=1, which gives "?a=1&X-Key=secret".
        QTest::newRow("key in query rebuilds the query")
            << queryKey << Rows{} << params << false << Rows{} << Rows{keyRow}
            << QStringLiteral("https://h/p?a=1&X-Key=secret");
        QTest::newRow("key in query preview keeps the reference")
            << queryKey << Rows{} << params << true << Rows{} << Rows{keyRow}
            << QStringLiteral("https://h/p?a=1&X-Key={{k}}");
        // Name and value contain characters that have a meaning in a query. Unescaped, the "&"
        // would start another parameter and the "#" would end the query; the blank becomes a plus
        // and "%2" becomes %252. The row itself keeps the raw text.
        const AuthConfig awkwardKey = auth(AuthType::apiKey, {.keyName = QStringLiteral("my key&"),
                                                              .keyValue = QStringLiteral("ab+c/d&e=f#g%2"),
                                                              .keyInQuery = true});
        QTest::newRow("key in query is encoded")
            << awkwardKey << Rows{} << params << false << Rows{}
            << Rows{row(QStringLiteral("my key&"), QStringLiteral("ab+c/d&e=f#g%2"))}
            << QStringLiteral("https://h/p?a=1&my+key%26=ab%2Bc%2Fd%26e%3Df%23g%252");
        // Just the text around the reference is encoded: "a&" becomes a%26, while the braces stay
        // so that {{k}} remains recognisable.
        QTest::newRow("key in query preview encodes around references")
            << awkwardKey.copyWith({.keyValue = QStringLiteral("a&{{k}}")}) << Rows{} << params << true
            << Rows{} << Rows{row(QStringLiteral("my key&"), QStringLiteral("a&{{k}}"))}
            << QStringLiteral("https://h/p?a=1&my+key%26=a%26{{k}}");
        // The parameter name is compared without regard to case. As nothing is added, the URL is
        // not rebuilt either and still shows old=1.
        QTest::newRow("key in query, parameter wins")
            << queryKey << Rows{} << Rows{row(QStringLiteral("x-key"), QStringLiteral("mine"))} << false
            << Rows{} << Rows{} << url;
        // A conflict counts only in the place the key goes to, so a parameter of the same name
        // does not hold back a header.
        QTest::newRow("key in header ignores parameters")
            << key << Rows{} << Rows{row(QStringLiteral("x-key"), QStringLiteral("mine"))} << false
            << Rows{keyRow} << Rows{} << url;
        QTest::newRow("key in header, header wins")
            << key << Rows{row(QStringLiteral("x-KEY"), QStringLiteral("mine"))} << params << false << Rows{}
            << Rows{} << url;
        QTest::newRow("key without name")
            << auth(AuthType::apiKey, {.keyName = QStringLiteral(" "), .keyValue = QStringLiteral("v")})
            << Rows{} << params << false << Rows{} << Rows{} << url;
        // These types add nothing here even though token, username and key name are filled in: the
        // type decides, not the fields that happen to be set.
        for (const AuthType type :
             {AuthType::inherit, AuthType::none, AuthType::oauth2, AuthType::oauth2Code})
            QTest::newRow(qPrintable(authTypeName(type)))
                << auth(type, {.token = QStringLiteral("t"),
                               .username = QStringLiteral("u"),
                               .keyName = QStringLiteral("k")})
                << Rows{} << params << false << Rows{} << Rows{} << url;
    }
    void applyAuth() {
        QFETCH(AuthConfig, config);
        QFETCH(Rows, headers);
        QFETCH(Rows, params);
        QFETCH(bool, showNames);
        QFETCH(Rows, addedHeaders);
        QFETCH(Rows, addedParams);
        QFETCH(QString, url);

        SavedRequest request =
            SavedRequest::blank(QStringLiteral("c"), QStringLiteral("f"), QStringLiteral("n"));
        // Must stay equal to the url constant of the data function, which the rows that add no
        // query parameter expect back unchanged.
        request.url = QStringLiteral("https://h/p?old=1&a=1");
        request.headers = headers;
        request.params = params;
        // These fields have nothing to do with auth. They get distinct values so that the last
        // comparison notices if one is lost or reset on the way.
        request.method = QStringLiteral("POST");
        request.bodyType = QStringLiteral("raw");
        request.rawBody = QStringLiteral("{}");
        request.sortOrder = 4;
        const SavedRequest before = request;
        const VariableMap variables{{QStringLiteral("user"), QStringLiteral("alice")},
                                    {QStringLiteral("k"), QStringLiteral("secret")}};

        const SavedRequest result = orvella::applyAuth(request, config, variables, showNames);

        // applyAuth works on a copy; writing into the request would store the generated rows with
        // the user's own.
        QCOMPARE(request, before);
        // The comparison includes order: generated rows come after the user's rows, and disabled
        // user rows are kept.
        QCOMPARE(result.headers, headers + addedHeaders);
        QCOMPARE(result.params, params + addedParams);
        QCOMPARE(result.url, url);
        // Puts back the three fields that may change and compares the whole request. A field added
        // to SavedRequest later is covered without touching this test, provided its equality
        // includes it.
        SavedRequest rest = result;
        rest.headers = before.headers;
        rest.params = before.params;
        rest.url = before.url;
        QCOMPARE(rest, before);
    }
};

QTEST_GUILESS_MAIN(TestRequestAuth)
#include "tst_request_auth.moc"
