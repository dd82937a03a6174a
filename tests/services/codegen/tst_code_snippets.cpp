/*
 * Checks the client code that buildSnippet writes for a saved request in each language, and the
 * string literals of jsonStringLiteral. Most tests follow one path: a SavedRequest is put together
 * from blankRequest and row, buildSnippet turns it into text with a variable map, and that text is
 * compared whole or searched for lines, fragments and counts. The golden tests compare whole
 * snippets with files on disk, while the others pin single rules about headers, bodies, methods
 * and URLs. Slots ending in _data fill a table, and Qt Test runs the slot of the same name once
 * per row. No state is shared between tests apart from the constant variables of the golden
 * requests.
 */
#include <QFile>
#include <QTest>

#include "services/codegen/code_snippets.h"
#include "support/test_support.h"

using namespace orvella;
using namespace Qt::StringLiterals;

namespace {

using test::blankRequest;
using test::row;

// The token value holds $ and # on purpose: $ starts interpolation in PHP double-quoted, Dart and
// Kotlin strings, and # can start it in Ruby. A snippet that inserts the resolved value without
// escaping for its language would show up in the golden comparison.
const VariableMap kVariables{{QStringLiteral("host"), QStringLiteral("api.example.com")},
                             {QStringLiteral("token"), QStringLiteral("t$k#1")}};

// The requests the golden snippets were written for.
SavedRequest goldenRequest(const QString& name) {
    // The one golden URL without a scheme. With the variables filled in it reads
    // api.example.com/items?page=2, so it also covers a query string.
    if (name == QLatin1String("get"))
        return blankRequest(QStringLiteral("GET"), QStringLiteral("{{host}}/items?page=2"));
    // Covers references inside a header value, a disabled header and a body full of characters
    // that need escaping.
    if (name == QLatin1String("raw")) {
        SavedRequest r = blankRequest(QStringLiteral("POST"), QStringLiteral("https://{{host}}/items"));
        // The third argument of row switches the row off, so X-Off must not reach the snippet.
        // Authorization resolves to Bearer t$k#1.
        r.headers = {row(QStringLiteral("Authorization"), QStringLiteral("Bearer {{token}}")),
                     row(QStringLiteral("X-Off"), QStringLiteral("no"), false)};
        r.bodyType = QStringLiteral("raw");
        // After C++ unescaping the body holds single and double quotes, backslashes, a line break,
        // $ and #, so each quoting style used by the target languages meets at least one character
        // it has to treat specially.
        r.rawBody = QStringLiteral("{\"name\": \"it's \\\"new\\\"\",\n \"price\": \"$5 #1\"}");
        return r;
    }
    // Reached for "form", but also for any other name: a misspelt request name gets this request
    // instead of an error.
    SavedRequest r = blankRequest(QStringLiteral("PUT"), QStringLiteral("http://{{host}}:8080/form"));
    r.headers = {row(QStringLiteral("Accept"), QStringLiteral("text/plain"))};
    r.bodyType = QStringLiteral("form-data");
    // The space and the ampersand would be changed by URL encoding, so the value shows whether a
    // form-data field is written as plain text.
    r.formBody = {row(QStringLiteral("title"), QStringLiteral("a b&c")),
                  row(QStringLiteral("n"), QStringLiteral("1"))};
    return r;
}

// Gives the language part of a golden file's name. The list is matched to codeLanguages() by
// position alone, so a language added or moved there needs its name added or moved at the same
// index here. A language that codeLanguages() lacks would give index -1, which is outside the
// list.
QString fileName(CodeLanguage language) {
    static const QStringList names = {
        QStringLiteral("javascript"), QStringLiteral("python"), QStringLiteral("php"),
        QStringLiteral("dart"),       QStringLiteral("java"),   QStringLiteral("csharp"),
        QStringLiteral("nodejs"),     QStringLiteral("go"),     QStringLiteral("ruby"),
        QStringLiteral("swift"),      QStringLiteral("kotlin"), QStringLiteral("cpp"),
        QStringLiteral("rust")};
    return names[codeLanguages().indexOf(language)];
}

} // namespace

class TestCodeSnippets : public QObject {
    Q_OBJECT
private slots:
    // Crosses the three request names with every language. A row is called, for example, "get
    // python", which is also how to select it on the command line.
    void golden_data() {
        QTest::addColumn<QString>("requestName");
        QTest::addColumn<CodeLanguage>("language");
        for (const QString& requestName :
             {QStringLiteral("get"), QStringLiteral("raw"), QStringLiteral("form")}) {
            for (const CodeLanguage language : codeLanguages())
                QTest::addRow("%s %s", qPrintable(requestName), qPrintable(fileName(language)))
                    << requestName << language;
        }
    }
    void golden() {
        QFETCH(QString, requestName);
        QFETCH(CodeLanguage, language);
        // For the row "get python" this looks up services/snippets/get-python.snippet. If the
        // lookup finds nothing the path is empty, and the check on open fails the row.
        QFile file(QFINDTESTDATA(
            QStringLiteral("services/snippets/%1-%2.snippet").arg(requestName, fileName(language))));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QString snippet = buildSnippet(language, goldenRequest(requestName), kVariables);
        // The file is opened without text mode, so bytes are compared as stored: a golden file
        // saved with CRLF line ends, or without its last line break, no longer matches.
        QCOMPARE(snippet, QString::fromUtf8(file.readAll()));
    }

    void jsonStringLiteral_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("literal");
        // Slash, é, an emoji made of a valid surrogate pair, U+2028 and U+007F all pass through as
        // they are. JSON does not require any of them to be escaped.
        QTest::newRow("plain") << QStringLiteral("a/b é😀\u2028\u007f")
                               << QStringLiteral("\"a/b é😀\u2028\u007f\"");
        QTest::newRow("escapes") << QStringLiteral("\"\\\b\t\n\f\r")
                                 << QStringLiteral("\"\\\"\\\\\\b\\t\\n\\f\\r\"");
        QTest::newRow("other controls")
            << QString(QChar(1)) + QChar(0x1F) << QStringLiteral("\"\\u0001\\u001f\"");
        // The x separates a high surrogate from a low one, so neither has a partner. Such halves
        // have no UTF-8 form and would be lost when the text is encoded, hence the escapes.
        QTest::newRow("unpaired surrogates")
            << QString(QChar(0xD83D)) + u'x' + QChar(0xDC00) << QStringLiteral("\"\\ud83dx\\udc00\"");
        QTest::newRow("empty") << QString() << QStringLiteral("\"\"");
    }
    void jsonStringLiteral() {
        QFETCH(QString, text);
        QFETCH(QString, literal);
        // The namespace is needed: inside the class the plain name finds this test slot, which
        // hides the free function.
        QCOMPARE(orvella::jsonStringLiteral(text), literal);
    }

    // The generated type names the raw language; the user's own Content-Type, in any letter case, stays
    // alone.
    void rawContentType() {
        SavedRequest json = blankRequest(QStringLiteral("POST"), QStringLiteral("h"));
        json.bodyType = QStringLiteral("raw");
        json.rawBody = QStringLiteral("{}");
        SavedRequest typed = json;
        typed.headers = {row(QStringLiteral("content-TYPE"), QStringLiteral("text/csv"))};
        for (const CodeLanguage language : codeLanguages()) {
            const QString generated = buildSnippet(language, json, {});
            // Counting to exactly one catches both a missing type and one written twice.
            QCOMPARE(generated.count(QStringLiteral("application/json")), 1);
            const QString own = buildSnippet(language, typed, {});
            QCOMPARE(own.count(QStringLiteral("text/csv")), 1);
            QVERIFY2(!own.contains(QStringLiteral("application/json")), qPrintable(own));
            // Zero is accepted because a client may take the type as an argument, as Kotlin's
            // toMediaType does, without spelling out the header name. Two would mean that a
            // generated header was added beside the user's own.
            QVERIFY(own.count(QStringLiteral("content-type"), Qt::CaseInsensitive) <= 1);
        }
    }

    // Without enabled fields a URL-encoded body is no body at all, except for Dart's field map.
    void urlEncodedWithoutFields() {
        SavedRequest none = blankRequest(QStringLiteral("POST"), QStringLiteral("h"));
        SavedRequest encoded = none;
        encoded.bodyType = QStringLiteral("x-www-form-urlencoded");
        // One row is disabled and the other has a blank key, so both are dropped and no field is
        // left. The result must equal the request that never had a body type.
        encoded.formBody = {row(QStringLiteral("off"), QStringLiteral("1"), false),
                            row(QStringLiteral(" "), QStringLiteral("2"))};
        for (const CodeLanguage language : codeLanguages()) {
            if (language != CodeLanguage::dart)
                QCOMPARE(buildSnippet(language, encoded, {}), buildSnippet(language, none, {}));
        }
        // Dart still assigns the map, with nothing between its braces.
        QVERIFY(buildSnippet(CodeLanguage::dart, encoded, {})
                    .contains(QStringLiteral("  (request as http.Request).bodyFields = {\n  };\n")));
    }

    // Disabled rows and blank keys never appear; names are resolved.
    void rowsReduced() {
        SavedRequest r = blankRequest(QStringLiteral("POST"), QStringLiteral("h"));
        // The dropped rows here and in the form body all carry the value "hidden", so one search
        // finds a leak from any of them. The first key is itself a reference and must come out as
        // X-A.
        r.headers = {row(QStringLiteral("{{name}}"), QStringLiteral("first")),
                     row(QStringLiteral("Off"), QStringLiteral("hidden"), false),
                     row(QStringLiteral("  "), QStringLiteral("hidden"))};
        r.bodyType = QStringLiteral("form-data");
        r.formBody = {row(QStringLiteral("f"), QStringLiteral("hidden"), false),
                      row(QStringLiteral("g"), QStringLiteral("v"))};
        const VariableMap variables{{QStringLiteral("name"), QStringLiteral("X-A")}};
        for (const CodeLanguage language : codeLanguages()) {
            const QString snippet = buildSnippet(language, r, variables);
            QVERIFY2(!snippet.contains(QStringLiteral("hidden")) &&
                         !snippet.contains(QStringLiteral("{{name}}")) &&
                         snippet.contains(QStringLiteral("X-A")) && snippet.contains(QStringLiteral("first")),
                     qPrintable(snippet));
        }
    }

    // A name given twice goes twice where the client can send it so; elsewhere its values are joined in the
    // first row's place, as HTTP reads repeated fields, and a comment says so.
    void repeatedName_data() {
        // The column inOrder lists fragments that must appear in that order; joined says whether
        // the snippet must carry the note about joined values.
        QTest::addColumn<CodeLanguage>("language");
        QTest::addColumn<QStringList>("inOrder");
        QTest::addColumn<bool>("joined");
        // An object literal keeps one value per key, so 1 and 3 share a line under the first
        // spelling, X-A, ahead of Beta. Cookie values are joined with "; " instead of ", " because
        // that is the separator inside a Cookie header.
        QTest::newRow("JavaScript") << CodeLanguage::javascript
                                    << QStringList{u"\"X-A\": \"1, 3\","_s, u"\"Beta\": \"2\","_s,
                                                   u"\"Cookie\": \"a=1; c=3\","_s}
                                    << true;
        QTest::newRow("Python") << CodeLanguage::python
                                << QStringList{u"\"X-A\": \"1, 3\","_s, u"\"Beta\": \"2\","_s,
                                               u"\"Cookie\": \"a=1; c=3\","_s}
                                << true;
        // Each list entry is a header line of its own, so nothing is merged and each row keeps its
        // own spelling and place.
        QTest::newRow("PHP") << CodeLanguage::php
                             << QStringList{u"'X-A: 1'"_s, u"'Beta: 2'"_s, u"'x-a: 3'"_s, u"'Cookie: a=1'"_s,
                                            u"'cookie: c=3'"_s}
                             << false;
        QTest::newRow("Dart") << CodeLanguage::dart
                              << QStringList{u"\"X-A\": \"1, 3\","_s, u"\"Cookie\": \"a=1; c=3\","_s} << true;
        QTest::newRow("Java") << CodeLanguage::java
                              << QStringList{u".header(\"X-A\", \"1\")"_s, u".header(\"Beta\", \"2\")"_s,
                                             u".header(\"x-a\", \"3\")"_s}
                              << false;
        QTest::newRow("C#") << CodeLanguage::csharp
                            << QStringList{u"TryAddWithoutValidation(\"X-A\", \"1, 3\")"_s,
                                           u"TryAddWithoutValidation(\"Cookie\", \"a=1; c=3\")"_s}
                            << true;
        // Node.js takes an array for a repeated header. Beta occurs once and stays a plain string,
        // and the array uses the first spelling of the name.
        QTest::newRow("Node.js") << CodeLanguage::nodejs
                                 << QStringList{u"\"X-A\": [\"1\", \"3\"],"_s, u"\"Beta\": \"2\","_s,
                                                u"\"Cookie\": [\"a=1\", \"c=3\"],"_s}
                                 << false;
        // Set replaces and Add appends, so the first value needs Set and the second Add. The line
        // break and tab inside the fragment require the two calls to be neighbours, which moves 3
        // ahead of Beta.
        QTest::newRow("Go")
            << CodeLanguage::go
            << QStringList{u"req.Header.Set(\"X-A\", \"1\")\n\treq.Header.Add(\"X-A\", \"3\")"_s,
                           u"req.Header.Set(\"Beta\", \"2\")"_s}
            << false;
        // Assigning to request[...] replaces the earlier value, so two assignments would lose the
        // 1.
        QTest::newRow("Ruby") << CodeLanguage::ruby
                              << QStringList{u"request[\"X-A\"] = \"1, 3\""_s,
                                             u"request[\"Cookie\"] = \"a=1; c=3\""_s}
                              << true;
        // setValue replaces as well, hence one call with the joined value.
        QTest::newRow("Swift") << CodeLanguage::swift
                               << QStringList{u"setValue(\"1, 3\", forHTTPHeaderField: \"X-A\")"_s,
                                              u"setValue(\"a=1; c=3\", forHTTPHeaderField: \"Cookie\")"_s}
                               << true;
        // addHeader keeps earlier values, whereas OkHttp's header would replace them.
        QTest::newRow("Kotlin") << CodeLanguage::kotlin
                                << QStringList{u".addHeader(\"X-A\", \"1\")"_s,
                                               u".addHeader(\"Beta\", \"2\")"_s,
                                               u".addHeader(\"x-a\", \"3\")"_s}
                                << false;
        QTest::newRow("C++") << CodeLanguage::cpp
                             << QStringList{u"\"X-A: 1\""_s, u"\"Beta: 2\""_s, u"\"x-a: 3\""_s,
                                            u"\"cookie: c=3\""_s}
                             << false;
        QTest::newRow("Rust") << CodeLanguage::rust
                              << QStringList{u".header(\"X-A\", \"1\")"_s, u".header(\"Beta\", \"2\")"_s,
                                             u".header(\"x-a\", \"3\")"_s}
                              << false;
    }
    void repeatedName() {
        QFETCH(CodeLanguage, language);
        QFETCH(QStringList, inOrder);
        QFETCH(bool, joined);
        SavedRequest r = blankRequest(QStringLiteral("GET"), QStringLiteral("http://h/"));
        // The repeats differ from the first row in letter case, so names have to be compared
        // without regard to it. Beta stands between the two X-A rows to show whether a joined
        // value takes the first row's place.
        r.headers = {row(QStringLiteral("X-A"), QStringLiteral("1")),
                     row(QStringLiteral("Beta"), QStringLiteral("2")),
                     row(QStringLiteral("x-a"), QStringLiteral("3")),
                     row(QStringLiteral("Cookie"), QStringLiteral("a=1")),
                     row(QStringLiteral("cookie"), QStringLiteral("c=3"))};
        const QString snippet = buildSnippet(language, r, {});
        qsizetype from = 0;
        for (const QString& text : inOrder) {
            // Each search starts where the previous fragment was found, so a fragment that occurs
            // only before that point gives -1 and fails.
            from = snippet.indexOf(text, from);
            QVERIFY2(from >= 0, qPrintable(text + QStringLiteral(" missing or out of order in\n") + snippet));
        }
        // The Italian text says that repeated values are joined in one line. Comparing with joined
        // also fails a snippet that carries the note without need.
        QCOMPARE(snippet.contains(QStringLiteral("i valori ripetuti sono uniti in una riga")), joined);
        // After joining, the second spelling must be gone. The search is case-sensitive, so X-A
        // does not count.
        if (joined)
            QVERIFY2(!snippet.contains(QStringLiteral("x-a")), qPrintable(snippet));
    }

    void methods_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<CodeLanguage>("language");
        QTest::addColumn<QString>("line");
        QTest::newRow("ruby delete") << QStringLiteral("DELETE") << CodeLanguage::ruby
                                     << QStringLiteral("request = Net::HTTP::Delete.new(uri)");
        QTest::newRow("ruby options") << QStringLiteral("OPTIONS") << CodeLanguage::ruby
                                      << QStringLiteral("request = Net::HTTP::Options.new(uri)");
        // This method is no Ruby class name, so it goes in as a string, with # escaped so that it
        // cannot begin an interpolation. The two flags after it say that the request has no body
        // and that the response may have one.
        QTest::newRow("ruby, no plain word")
            << QStringLiteral("Get; exit #") << CodeLanguage::ruby
            << QStringLiteral("request = Net::HTTPGenericRequest.new(\"Get; exit \\#\", false, true, uri)");
        // A plain word is not enough: Net::HTTP has no class for PURGE, so the generic request is
        // used.
        QTest::newRow("ruby, no class of its own")
            << QStringLiteral("PURGE") << CodeLanguage::ruby
            << QStringLiteral("request = Net::HTTPGenericRequest.new(\"PURGE\", false, true, uri)");
        // Net::HTTP::Post is marked as carrying a body, so a POST without one uses the generic
        // class with its request-body flag set to false.
        QTest::newRow("ruby post without a body sends none")
            << QStringLiteral("POST") << CodeLanguage::ruby
            << QStringLiteral("request = Net::HTTPGenericRequest.new(\"POST\", false, true, uri)");
        // The quotes inside the method are escaped, so the text stays one argument and does not
        // become code.
        QTest::newRow("python method is a string literal")
            << QStringLiteral("GET\", url); exit(\"") << CodeLanguage::python
            << QStringLiteral("response = requests.request(\"GET\\\", url); exit(\\\"\", url)");
        // With only the method name changed to HEAD, libcurl would still wait for a response body.
        // CURLOPT_NOBODY prevents that, here and in the PHP row below.
        QTest::newRow("c++ head") << QStringLiteral("HEAD") << CodeLanguage::cpp
                                  << QStringLiteral("        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);");
        QTest::newRow("php head asks for no body")
            << QStringLiteral("HEAD") << CodeLanguage::php
            << QStringLiteral("curl_setopt($ch, CURLOPT_NOBODY, true);");
        // The method call of Java's request builder demands a body publisher, so "no body" has to
        // be passed explicitly.
        QTest::newRow("java delete")
            << QStringLiteral("DELETE") << CodeLanguage::java
            << QStringLiteral("            .method(\"DELETE\", HttpRequest.BodyPublishers.noBody())");
        // OkHttp accepts null as the body of a DELETE, while its delete() shorthand would send an
        // empty one.
        QTest::newRow("kotlin delete") << QStringLiteral("DELETE") << CodeLanguage::kotlin
                                       << QStringLiteral("        .method(\"DELETE\", null)");
    }
    void methods() {
        QFETCH(QString, method);
        QFETCH(CodeLanguage, language);
        QFETCH(QString, line);
        // Splitting first means that a whole line must match, indentation included, and not just a
        // part of one.
        const QStringList lines =
            buildSnippet(language, blankRequest(method, QStringLiteral("http://h/")), {}).split(u'\n');
        QVERIFY2(lines.contains(line), qPrintable(lines.join(u'\n')));
    }

    // Lines that make each client send the bytes Send sends.
    void sameBytes_data() {
        QTest::addColumn<CodeLanguage>("language");
        QTest::addColumn<SavedRequest>("request");
        QTest::addColumn<QString>("line");
        SavedRequest header = blankRequest(QStringLiteral("GET"), QStringLiteral("http://h/"));
        // Three awkward values: one outside ASCII, an empty one, and one that starts with a space
        // and a tab.
        header.headers = {row(QStringLiteral("X-Name"), QStringLiteral("Jü")),
                          row(QStringLiteral("X-Empty"), QString()),
                          row(QStringLiteral("X-Blanks"), QStringLiteral(" \tv"))};
        QTest::newRow("fetch: UTF-8 bytes of a value")
            << CodeLanguage::javascript << header << QStringLiteral("    \"X-Name\": \"J\\u00c3\\u00bc\",");
        QTest::newRow("axios: UTF-8 bytes of a value")
            << CodeLanguage::nodejs << header << QStringLiteral("      \"X-Name\": \"J\\u00c3\\u00bc\",");
        // A Python str header would be sent as Latin-1, turning ü into the single byte FC.
        // Encoding it to bytes keeps C3 BC.
        QTest::newRow("python: UTF-8 bytes of a value")
            << CodeLanguage::python << header << QStringLiteral("    \"X-Name\": \"Jü\".encode(\"utf-8\"),");
        // The requests library rejects a header value with leading whitespace, so " \tv" must be
        // written as "v".
        QTest::newRow("python: no leading blanks")
            << CodeLanguage::python << header << QStringLiteral("    \"X-Blanks\": \"v\",");
        QTest::newRow("java: a value it cannot send is left out, saying so")
            << CodeLanguage::java << header << QStringLiteral("            // .header(\"X-Name\", \"Jü\")");
        SavedRequest browser = blankRequest(QStringLiteral("GET"), QStringLiteral("http://h/"));
        // Java's HttpClient throws when connection is set by hand. The lower-case name checks that
        // it is recognised in that spelling too.
        browser.headers = {row(QStringLiteral("connection"), QStringLiteral("keep-alive")),
                           row(QStringLiteral("Accept"), QStringLiteral("*/*"))};
        QTest::newRow("java: a header it writes itself is left out, saying so")
            << CodeLanguage::java << browser
            << QStringLiteral("            // .header(\"connection\", \"keep-alive\")");
        // In libcurl "X-Empty:" removes a header, while "X-Empty;" sends it without a value. The
        // C++ row relies on the same rule.
        QTest::newRow("php: an empty value")
            << CodeLanguage::php << header << QStringLiteral("    'X-Empty;',");
        QTest::newRow("c++: an empty value")
            << CodeLanguage::cpp << header
            << QStringLiteral("        headers = curl_slist_append(headers, \"X-Empty;\");");

        SavedRequest raw = blankRequest(QStringLiteral("POST"), QStringLiteral("http://h/"));
        raw.bodyType = QStringLiteral("raw");
        // Holds é, form feed, backspace, U+0001, U+007F, a double quote and a backslash, since
        // languages differ in the escapes they accept for these.
        raw.rawBody = QStringLiteral("é\f\b\u0001\u007f\"\\");
        QTest::newRow("python: a body in UTF-8")
            << CodeLanguage::python << raw
            << QStringLiteral("response = requests.request(\"POST\", url, headers=headers, "
                              "data=\"é\\f\\b\\u0001\u007f\\\"\\\\\".encode(\"utf-8\"))");
        QTest::newRow("rust: only escapes Rust knows")
            << CodeLanguage::rust << raw
            << QStringLiteral("    request = request.body(\"é\\u{c}\\u{8}\\u{1}\\u{7f}\\\"\\\\\");");

        QTest::newRow("swift: only escapes Swift knows")
            << CodeLanguage::swift << raw
            << QStringLiteral("request.httpBody = \"é\\u{c}\\u{8}\\u{1}\\u{7f}\\\"\\\\\".data(using: .utf8)");
        SavedRequest formFeed = raw;
        formFeed.rawBody = QStringLiteral("\f\\f\b\u0001$");
        QTest::newRow("kotlin: no form feed escape")
            << CodeLanguage::kotlin << formFeed
            << QStringLiteral(
                   "    val requestBody = "
                   "\"\\u000c\\\\f\\b\\u0001\\$\".toRequestBody(\"application/json\".toMediaType())");

        SavedRequest encoded = blankRequest(QStringLiteral("POST"), QStringLiteral("http://h/"));
        encoded.bodyType = QStringLiteral("x-www-form-urlencoded");
        encoded.formBody = {row(QStringLiteral("a"), QStringLiteral("1"))};
        // fetch labels a plain string body as text/plain unless told otherwise, so the type has to
        // be written out.
        QTest::newRow("fetch: URL-encoded body names its type")
            << CodeLanguage::javascript << encoded
            << QStringLiteral("    \"Content-Type\": \"application/x-www-form-urlencoded\",");
        // Java's string body publisher adds no Content-Type header by itself.
        QTest::newRow("java: URL-encoded body names its type")
            << CodeLanguage::java << encoded
            << QStringLiteral("            .header(\"Content-Type\", \"application/x-www-form-urlencoded\")");

        // The raw body is still set on the request. The expected call has neither data nor
        // headers, so the generated Content-Type goes away together with the body.
        SavedRequest head = raw;
        head.method = QStringLiteral("HEAD");
        QTest::newRow("HEAD carries no body")
            << CodeLanguage::python << head << QStringLiteral("response = requests.request(\"HEAD\", url)");
    }
    void sameBytes() {
        QFETCH(CodeLanguage, language);
        QFETCH(SavedRequest, request);
        QFETCH(QString, line);
        const QStringList lines = buildSnippet(language, request, {}).split(u'\n');
        QVERIFY2(lines.contains(line), qPrintable(lines.join(u'\n')));
    }

    // fetch throws on a GET with a body: the snippet leaves the body out and says so.
    void fetchGetWithBody() {
        SavedRequest get = blankRequest(QStringLiteral("GET"), QStringLiteral("http://h/"));
        get.bodyType = QStringLiteral("form-data");
        get.formBody = {row(QStringLiteral("a"), QStringLiteral("1"))};
        // The form row stays in the copy, but bodyType decides which body is in use.
        SavedRequest raw = get;
        raw.bodyType = QStringLiteral("raw");
        raw.rawBody = QStringLiteral("q");
        for (const SavedRequest& request : {get, raw}) {
            const QString snippet = buildSnippet(CodeLanguage::javascript, request, {});
            // The Italian note says that fetch sends no body with GET and that the request's body
            // is omitted.
            QVERIFY(snippet.contains(QStringLiteral(
                "  // fetch non invia un corpo con GET: il corpo della richiesta è omesso.\n")));
            // The note says "corpo", so the word "body" can come only from code that still sends
            // one.
            QVERIFY2(!snippet.contains(QStringLiteral("body")), qPrintable(snippet));
        }
    }

    // libcurl turns a request with a body into POST unless told otherwise.
    void cppGetWithBody() {
        SavedRequest get = blankRequest(QStringLiteral("GET"), QStringLiteral("http://h/"));
        // GET without a body is libcurl's default and needs no override; the option must appear
        // only once a body is set.
        QVERIFY(!buildSnippet(CodeLanguage::cpp, get, {}).contains(QStringLiteral("CURLOPT_CUSTOMREQUEST")));
        get.bodyType = QStringLiteral("raw");
        get.rawBody = QStringLiteral("q");
        QVERIFY(buildSnippet(CodeLanguage::cpp, get, {})
                    .contains(
                        QStringLiteral("        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, \"GET\");\n")));
    }

    // No URL, or one with a reference left open, is written as text; nothing throws.
    void urlsThatCannotBeParsed() {
        // The empty URL takes exactly the place a parsed one would.
        const QString url = QStringLiteral("http://h/");
        for (const CodeLanguage language : codeLanguages()) {
            // PHP snippets put the URL in single quotes, the others in double quotes.
            const QChar quote = language == CodeLanguage::php ? u'\'' : u'"';
            const QString expected = buildSnippet(language, blankRequest(QStringLiteral("GET"), url), {})
                                         .replace(quote + url + quote, QString(2, quote));
            QCOMPARE(buildSnippet(language, blankRequest(QStringLiteral("GET"), QString()), {}), expected);
        }
        // Outer blanks are trimmed, and {{base}} stays as written because the variable map is
        // empty.
        QVERIFY(buildSnippet(CodeLanguage::javascript,
                             blankRequest(QStringLiteral("GET"), QStringLiteral(" {{base}}/x ")), {})
                    .contains(QStringLiteral("const url = \"{{base}}/x\";\n")));
        QVERIFY(buildSnippet(CodeLanguage::php, blankRequest(QStringLiteral("GET"), QString()), {})
                    .contains(QStringLiteral("curl_setopt($ch, CURLOPT_URL, '');")));
    }
};

// Runs the slots with a QCoreApplication, so no display is needed. The moc file has to be included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCodeSnippets)
#include "tst_code_snippets.moc"
