/*
 * Runs generated snippets and compares what they send with what the program sends. requests()
 * supplies the cases and runtimes() the way to run each language; the data function crosses the
 * two. A test sends the request through sendRequest, writes the snippet into a temporary folder,
 * runs it there and compares the two requests the server recorded. Rust snippets are only
 * compiled. The m_cache folder outlives the single tests and holds Go's build cache and the Rust
 * build files, so initTestCase checks it first.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "services/codegen/code_snippets.h"
#include "support/await.h"
#include "support/observed_request.h"
#include "support/test_http_server.h"

using namespace orvella;
using namespace orvella::test;

namespace {

// Requests with every difference that snippets have been seen to make.
QList<std::pair<const char*, SavedRequest>> requests() {
    // The names are string literals, so the pointers stay valid after the list is returned.
    QList<std::pair<const char*, SavedRequest>> requests;
    // PHP expands $HOME and Ruby expands #{x} inside double quotes. In the Authorization value,
    // \\n is a backslash and an n, which a snippet must not turn into a line break.
    SavedRequest get = request(QStringLiteral("GET"), QStringLiteral("/items?q=a%20b&page={{page}}"));
    get.headers = {row(QStringLiteral("X-Quote"), QStringLiteral("it's \"{{page}}\" $HOME #{x}")),
                   row(QStringLiteral("Authorization"), QStringLiteral("Bearer abc\\n`id`")),
                   row(QStringLiteral("X-Off"), QStringLiteral("no"), false)};
    requests.append({"GET with headers", get});
    requests.append({"stray percent beside valid escapes",
                     request(QStringLiteral("GET"), QStringLiteral("/p?discount=10%&name=J%C3%BCrgen"))});

    // x-a matches X-A once case is ignored, so repeatsAName is true for this request from its
    // third row on.
    SavedRequest merged = request(QStringLiteral("DELETE"), QStringLiteral("/h"));
    merged.headers = {row(QStringLiteral("X-A"), QStringLiteral("1")),
                      row(QStringLiteral("X-B"), QStringLiteral("b")),
                      row(QStringLiteral("x-a"), QStringLiteral("2")),
                      row(QStringLiteral("X-Empty"), QString()),
                      row(QStringLiteral("X-Blanks"), QStringLiteral("  v")),
                      row(QStringLiteral("X-Name"), QStringLiteral("Jürgen 😀")),
                      row(QStringLiteral("User-Agent"), QStringLiteral("mine/1")),
                      row(QStringLiteral("Accept"), QStringLiteral("text/csv")),
                      row(QStringLiteral("X-A"), QStringLiteral("3"))};
    requests.append({"a name repeated in any case, empty, blank, non-ASCII, own agent", merged});

    SavedRequest json = request(QStringLiteral("POST"), QStringLiteral("/json"));
    json.bodyType = QStringLiteral("raw");
    json.rawBody =
        QStringLiteral("{\"page\": {{page}}, \"t\": \"it's é 😀 $x #{y} \\\\ \\u0001\"}\f\b\u0001\n");
    requests.append({"raw JSON, non-ASCII and control characters", json});

    SavedRequest text = json;
    text.method = QStringLiteral("PUT");
    text.headers = {row(QStringLiteral("content-type"), QStringLiteral("text/plain"))};
    requests.append({"raw with a text type of the user's", text});

    SavedRequest head = json;
    head.method = QStringLiteral("HEAD");
    requests.append({"HEAD with a body", head});

    // The JavaScript snippet cannot send this one; sameRequestOnTheWire expects that failure.
    SavedRequest getWithBody = json;
    getWithBody.method = QStringLiteral("GET");
    requests.append({"GET with a body", getWithBody});

    // Java's HttpClient by default refuses to set Connection. The two spellings of X-Forwarded-For
    // count as one repeated name.
    SavedRequest browser = request(QStringLiteral("GET"), QStringLiteral("/page"));
    browser.headers = {row(QStringLiteral("Connection"), QStringLiteral("keep-alive")),
                       row(QStringLiteral("Accept-Language"), QStringLiteral("en-GB,en;q=0.9")),
                       row(QStringLiteral("X-Forwarded-For"), QStringLiteral("192.0.2.1")),
                       row(QStringLiteral("x-forwarded-for"), QStringLiteral("198.51.100.7"))};
    requests.append({"headers a browser writes, one of them twice", browser});

    // Ruby's Net::HTTP has a class for each common method but none for PURGE.
    SavedRequest purge = request(QStringLiteral("PURGE"), QStringLiteral("/cache"));
    requests.append({"method without a class of its own", purge});

    SavedRequest encoded = request(QStringLiteral("POST"), QStringLiteral("/form"));
    encoded.bodyType = QStringLiteral("x-www-form-urlencoded");
    // The repeated name here is a form field, which repeatsAName does not look at: it reads
    // headers only.
    encoded.formBody = {row(QStringLiteral("name"), QStringLiteral("a b&c=d é")),
                        row(QStringLiteral("two words"), QStringLiteral("{{page}}")),
                        row(QStringLiteral("empty"), QString()),
                        row(QStringLiteral("name"), QStringLiteral("later"))};
    requests.append({"url-encoded, a name twice", encoded});

    SavedRequest encodedTyped = encoded;
    encodedTyped.method = QStringLiteral("PATCH");
    encodedTyped.headers = {row(QStringLiteral("Content-Type"),
                                QStringLiteral("application/x-www-form-urlencoded; charset=utf-8"))};
    requests.append({"url-encoded with its own type", encodedTyped});

    SavedRequest multipart = request(QStringLiteral("POST"), QStringLiteral("/upload"));
    multipart.bodyType = QStringLiteral("form-data");
    multipart.headers = {row(QStringLiteral("X-Before"), QStringLiteral("1"))};
    multipart.formBody = {row(QStringLiteral("title"), QStringLiteral("x y&z é")),
                          row(QStringLiteral("file"), QStringLiteral("@/etc/hostname")),
                          row(QStringLiteral("title"), QStringLiteral("later"))};
    requests.append({"multipart, a name twice", multipart});

    return requests;
}

// How a snippet runs here: the file it is saved as, the shell command that runs it in its folder, a
// command that succeeds when the runtime and the library the snippet uses are present, and whether the
// client sends a header name once, joining the values of a repeated one.
struct Runtime {
    CodeLanguage language;
    // The run command names this file too, so the two must be changed together. The .mjs ending
    // makes Node.js load the JavaScript snippet as a module.
    QString file;
    QString run;
    // Only the exit status counts. Where a library is needed the probe touches it: "node -e
    // 'fetch'" fails with a reference error on a Node.js without fetch.
    QString probe;
    bool joinsRepeats = false;
};

// Collects the names of enabled headers, trimmed and in lower case, and stops at the first one
// already in the set. X-A, X-B, x-a gives true at the third row; a list without enabled rows gives
// false.
bool repeatsAName(const SavedRequest& request) {
    QSet<QString> names;
    for (const KeyValue& row : request.headers) {
        const QString name = row.key.trimmed().toLower();
        // Skipped rows never enter the set, so two rows with blank names are not a repeat.
        if (!row.enabled || name.isEmpty())
            continue;
        if (names.contains(name))
            return true;
        names.insert(name);
    }
    return false;
}

// The list is built once and lives until the program ends, so references into it stay valid. Test
// rows store an index into it, which is why the order must not change during a run.
const QList<Runtime>& runtimes() {
    // Debian installs axios outside the module path of this Node.js.
    static const QString axios = QStringLiteral("NODE_PATH=/usr/share/nodejs ");
    static const QList<Runtime> all = {
        {CodeLanguage::javascript, QStringLiteral("main.mjs"), QStringLiteral("node main.mjs"),
         QStringLiteral("node -e 'fetch'"), true},
        {CodeLanguage::nodejs, QStringLiteral("main.js"), axios + QStringLiteral("node main.js"),
         axios + QStringLiteral("node -e \"require('axios')\"")},
        {CodeLanguage::python, QStringLiteral("main.py"), QStringLiteral("python3 main.py"),
         QStringLiteral("python3 -c 'import requests'"), true},
        {CodeLanguage::php, QStringLiteral("main.php"), QStringLiteral("php main.php"),
         QStringLiteral("php -r 'exit(function_exists(\"curl_init\") ? 0 : 1);'")},
        {CodeLanguage::java, QStringLiteral("Main.java"), QStringLiteral("java Main.java"),
         QStringLiteral("java -version")},
        {CodeLanguage::go, QStringLiteral("main.go"), QStringLiteral("go run main.go"),
         QStringLiteral("go version")},
        {CodeLanguage::ruby, QStringLiteral("main.rb"), QStringLiteral("ruby main.rb"),
         QStringLiteral("ruby -e 'require \"net/http\"'"), true},
        {CodeLanguage::cpp, QStringLiteral("main.cpp"),
         QStringLiteral("c++ main.cpp -o main -lcurl && ./main"),
         QStringLiteral("echo '#include <curl/curl.h>' | c++ -fsyntax-only -x c++ -")},
    };
    return all;
}

// Runs a shell command in the folder and waits for it.
bool runShell(const QString& command, const QString& folder, QByteArray* errors = nullptr) {
    // Returns true only for a normal exit with code 0. After 60 seconds, a limit that includes
    // compiling for Go, Java and C++, it returns false and leaves errors untouched.
    QProcess shell;
    shell.setWorkingDirectory(folder);
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    if (!awaitTrue([&shell] { return shell.state() == QProcess::NotRunning; }, std::chrono::seconds(60)))
        return false;
    // Both streams are kept, because some tools report their errors on standard output.
    if (errors)
        *errors = shell.readAllStandardOutput() + shell.readAllStandardError();
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
}

} // namespace

// Each snippet, run by its language's runtime, sends what the program itself sends.
class TestSnippetReplay : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this before the other tests and skips them if it fails. The variable must be set
    // before the first shell starts, since child processes inherit the environment at that moment.
    void initTestCase() {
        QVERIFY(m_cache.isValid());
        // Go keeps its build cache here, away from the user's.
        qputenv("GOCACHE", QFile::encodeName(m_cache.filePath(QStringLiteral("go"))));
    }

    void sameRequestOnTheWire_data() {
        QTest::addColumn<int>("runtime");
        QTest::addColumn<SavedRequest>("request");

        // Eight runtimes times twelve requests make 96 rows. The label in front keeps the row
        // names apart between languages.
        for (int i = 0; i < runtimes().size(); ++i) {
            for (const auto& [name, r] : requests())
                QTest::addRow("%s: %s", qPrintable(codeLanguageLabel(runtimes()[i].language)), name)
                    << i << r;
        }
    }
    void sameRequestOnTheWire() {
        QFETCH(int, runtime);
        QFETCH(SavedRequest, request);
        const Runtime& rt = runtimes()[runtime];
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Static, so each runtime is probed once per program run and not again for each of its
        // twelve requests.
        static QMap<int, bool> present;
        if (!present.contains(runtime))
            present[runtime] = runShell(rt.probe, folder.path());
        // A missing runtime skips its rows instead of failing them.
        if (!present[runtime])
            QSKIP(qPrintable(QStringLiteral("%1 cannot run here (%2 failed)")
                                 .arg(codeLanguageLabel(rt.language), rt.probe)));

        // A fresh server for each row lets the count of recorded requests start at zero.
        TestHttpServer server;
        const VariableMap variables{{QStringLiteral("base"), QString::fromLatin1(server.url(""))},
                                    {QStringLiteral("page"), QStringLiteral("2")}};
        // Must be complete before the snippet runs, because the comparison takes index 0 as the
        // program's request.
        const QFuture<HttpResult> sent = sendRequest(request, variables);
        QVERIFY(awaitFuture(sent));
        QCOMPARE(sent.result().statusCode, 200);

        QFile file(folder.filePath(rt.file));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QString snippet = buildSnippet(rt.language, request, variables);
        file.write(snippet.toUtf8());
        // Closing flushes the buffered text, so the runtime reads the whole file.
        file.close();
        QByteArray output;
        QVERIFY2(runShell(rt.run, folder.path(), &output), (snippet.toUtf8() + "\n" + output).constData());

        QCOMPARE(server.requests().size(), 2);
        // Both conditions are needed: Python with X-A, X-B, x-a is joined, while PHP with the same
        // headers is not, nor is Python without a repeat. The snippet must carry its note about
        // joined values in exactly the joined cases.
        const bool joined = rt.joinsRepeats && repeatsAName(request);
        QCOMPARE(snippet.contains(QStringLiteral("i valori ripetuti sono uniti in una riga")), joined);
        const HeaderForm form = joined ? HeaderForm::joined : HeaderForm::meaning;
        if (rt.language == CodeLanguage::java) {
            // Compares UTF-8 bytes with UTF-16 units, which are equal in number only for pure
            // ASCII. "Jürgen 😀" has 9 units but 12 bytes, as ü takes 1 unit and 2 bytes, and the
            // emoji 2 units and 4 bytes.
            const bool nonAscii =
                std::any_of(request.headers.cbegin(), request.headers.cend(),
                            [](const KeyValue& h) { return h.value.toUtf8().size() != h.value.size(); });
            QCOMPARE(snippet.contains(QStringLiteral("// HttpClient non invia byte non ASCII")), nonAscii);
            // The expected failure applies to the next check that runs, which has to be the final
            // QCOMPARE. If that comparison passes after all, QtTest reports an unexpected pass, so
            // this branch must go once the client can send such a header.
            if (nonAscii)
                QEXPECT_FAIL(
                    "", "Java's HttpClient cannot send such a header; the snippet leaves it out, saying so",
                    Continue);
        }
        if (rt.language == CodeLanguage::javascript && request.method == QLatin1String("GET") &&
            request.bodyType != QLatin1String("none")) {
            // This check stands before QEXPECT_FAIL; placed after it, it would use up the expected
            // failure itself.
            QVERIFY(snippet.contains(QStringLiteral("// fetch non invia un corpo con GET")));
            QEXPECT_FAIL("", "fetch cannot send a body with GET; the snippet leaves it out, saying so",
                         Continue);
        }
        // Both sides are reduced with the same form, so a difference that the form allows cannot
        // fail the test.
        QCOMPARE(observe(server.requests()[1], request, form), observe(server.requests()[0], request, form));
    }

    // reqwest cannot be fetched here: the Rust snippets are compiled against its signatures, which catches
    // what rustc refuses (string escapes, types) though nothing is sent.
    void rustSnippetCompiles_data() {
        QTest::addColumn<SavedRequest>("request");
        for (const auto& [name, r] : requests())
            QTest::newRow(name) << r;
    }
    // The signature library is built by the first row and reused by the later ones through
    // m_cache.
    void rustSnippetCompiles() {
        QFETCH(SavedRequest, request);
        const QString folder = m_cache.path();
        if (!QFile::exists(m_cache.filePath(QStringLiteral("libreqwest.rlib")))) {
            // The path is put between single quotes in the shell command below, so it must not
            // contain one.
            const QString signatures = QFINDTESTDATA("services/snippets/reqwest_signatures.rs");
            if (!runShell(QStringLiteral("rustc --version"), folder))
                QSKIP("rustc is not installed");
            QVERIFY(runShell(
                QStringLiteral(
                    "rustc --edition 2021 --crate-type lib --crate-name reqwest '%1' -o libreqwest.rlib")
                    .arg(signatures),
                folder));
        }
        // The address only fills the snippet's text, as the compiled program is never started.
        const VariableMap variables{{QStringLiteral("base"), QStringLiteral("http://127.0.0.1:9")},
                                    {QStringLiteral("page"), QStringLiteral("2")}};
        // Every row overwrites the same main.rs, which works because rows run one after another.
        QFile file(m_cache.filePath(QStringLiteral("main.rs")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QString snippet = buildSnippet(CodeLanguage::rust, request, variables);
        file.write(snippet.toUtf8());
        file.close();
        QByteArray output;
        // Warnings are silenced so that the output shown on failure holds the errors. The library
        // and "-L ." are relative paths, so the command must run in the cache folder.
        QVERIFY2(
            runShell(
                QStringLiteral(
                    "rustc --edition 2021 -A warnings main.rs --extern reqwest=libreqwest.rlib -L . -o main"),
                folder, &output),
            (snippet.toUtf8() + "\n" + output).constData());
    }

private:
    // Removed with its contents when the test object is destroyed.
    QTemporaryDir m_cache;
};

// Gives the tests an event loop without needing a display.
QTEST_GUILESS_MAIN(TestSnippetReplay)
#include "tst_snippet_replay.moc"
