#include <QTest>

#include "models/saved_request.h"
#include "services/report/pdf_request_info.h"

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

using Pairs = QList<QPair<QString, QString>>;

SavedRequest request() {
    SavedRequest r = SavedRequest::blank(s("c"), std::nullopt, s("Get users"));
    r.method = s("POST");
    r.url = s("{{base}}/users?page={{page}}&x=1");
    r.params = {
        {s(" page "), s("{{page}}"), true}, {s("off"), s("1"), false}, {s("  "), s("blank key"), true}};
    r.headers = {{s("Authorization"), s("Bearer {{token}}"), true},
                 {s("X-Api-Key"), s("{{missing}}"), true},
                 {s("x-api-key"), s("k2"), true}};
    return r;
}

const VariableMap variables{
    {s("base"), s("https://api.example.test")}, {s("page"), s("2")}, {s("token"), s("t0k")}};

} // namespace

class TestPdfRequestInfo : public QObject {
    Q_OBJECT
private slots:
    // Enabled rows with a key, trimmed and resolved, a repeated name in each of its places; the URL without
    // its query; the name kept.
    void fromRequest() {
        const PdfRequestInfo info = PdfRequestInfo::from(request(), variables);
        QCOMPARE(info.method, s("POST"));
        QCOMPARE(info.url, s("https://api.example.test/users"));
        QCOMPARE(info.name, s("Get users"));
        QCOMPARE(info.params, (Pairs{{s("page"), s("2")}}));
        QCOMPARE(info.headers, (Pairs{{s("Authorization"), s("Bearer t0k")},
                                      {s("X-Api-Key"), s("{{missing}}")},
                                      {s("x-api-key"), s("k2")}}));
        QCOMPARE(info.bodyLabel, QString());
        QCOMPARE(info.body, QString());
    }

    void body_data() {
        QTest::addColumn<QString>("bodyType");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("body");
        QTest::newRow("raw json formatted") << s("raw") << s("json") << s("{\"p\":\"{{page}}\"}")
                                            << s("raw, json") << s("{\n  \"p\": \"2\"\n}");
        QTest::newRow("raw text as is")
            << s("raw") << s("text") << s("a {{page}}") << s("raw, text") << s("a 2");
        QTest::newRow("empty raw") << s("raw") << s("json") << s("") << s("") << s("");
        QTest::newRow("form fields") << s("form-data") << s("json") << s("ignored") << s("form-data")
                                     << s("user = ada\npage = 2");
        QTest::newRow("urlencoded") << s("x-www-form-urlencoded") << s("json") << s("")
                                    << s("x-www-form-urlencoded") << s("user = ada\npage = 2");
        QTest::newRow("none") << s("none") << s("json") << s("{}") << s("") << s("");
    }
    void body() {
        QFETCH(QString, bodyType);
        QFETCH(QString, language);
        QFETCH(QString, raw);
        QFETCH(QString, label);
        QFETCH(QString, body);
        SavedRequest r = request();
        r.bodyType = bodyType;
        r.rawLanguage = language;
        r.rawBody = raw;
        r.formBody = {
            {s("user"), s("ada"), true}, {s("off"), s("x"), false}, {s("page"), s("{{page}}"), true}};
        const PdfRequestInfo info = PdfRequestInfo::from(r, variables);
        QCOMPARE(info.bodyLabel, label);
        QCOMPARE(info.body, body);
    }

    // A URL edited into something that cannot be sent still shows, resolved.
    void unsendableUrlStillShows() {
        SavedRequest r = request();
        r.url = s("  {{page}}  ?q=1");
        QCOMPARE(PdfRequestInfo::from(r, {}).url, s("{{page}}"));
        r.url = QString();
        QCOMPARE(PdfRequestInfo::from(r, variables).url, QString());
    }

    // Literal secrets are hidden; references, other names, method, name and label stay.
    void redacted() {
        PdfRequestInfo info;
        info.method = s("GET");
        info.name = s("n");
        info.url = s("https://u:secret@host/x");
        info.params = {{s("api_key"), s("k1")}, {s("q"), s("v")}};
        info.headers = {{s("Authorization"), s("Bearer t")},
                        {s("X-Token"), s("{{t}}")},
                        {s("authorization"), s("Basic b")}};
        info.bodyLabel = s("form-data");
        info.body = s("password = a = b\nuser = ada\nno separator");
        const PdfRequestInfo hidden = info.redacted();
        QCOMPARE(hidden.url, s("https://u:[HIDDEN]@host/x"));
        QCOMPARE(hidden.params, (Pairs{{s("api_key"), s("[HIDDEN]")}, {s("q"), s("v")}}));
        QCOMPARE(hidden.headers, (Pairs{{s("Authorization"), s("[HIDDEN]")},
                                        {s("X-Token"), s("{{t}}")},
                                        {s("authorization"), s("[HIDDEN]")}}));
        QCOMPARE(hidden.body, s("password = [HIDDEN]\nuser = ada\nno separator"));
        QCOMPARE(hidden.method, info.method);
        QCOMPARE(hidden.name, info.name);
        QCOMPARE(hidden.bodyLabel, info.bodyLabel);

        info.bodyLabel = s("raw, json");
        info.body = s("{\"secret\": \"s1\", \"id\": 1}");
        QCOMPARE(info.redacted().body, s("{\"secret\": \"[HIDDEN]\", \"id\": 1}"));
    }
};

QTEST_GUILESS_MAIN(TestPdfRequestInfo)
#include "tst_pdf_request_info.moc"
