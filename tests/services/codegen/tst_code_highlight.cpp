/*
 * Tests the highlighter by comparing its styled runs with the source text they came from. Chosen
 * fragments in twelve languages must get the colour of their role, the joined runs must reproduce
 * the input exactly even when it is malformed, and snippets made by buildSnippet must come out
 * coloured. Where colours are checked, the text is compared first, because positions found in the
 * source fit the list from colourPerChar only while both hold the same characters. A language
 * without a grammar gives a single unstyled run.
 */
#include <QTest>

#include "services/codegen/code_grammars.h"
#include "services/codegen/code_highlight.h"

#include <optional>

using namespace orvella;
using namespace Qt::StringLiterals;

namespace {

// (fragment, role) pairs: every character of the fragment's first occurrence has the role's colour;
// no role means the fragment is left uncoloured.
using Expectations = QList<QPair<QString, std::optional<SyntaxRole>>>;

// Repeats each run's foreground once per UTF-16 unit of its text, so entry i belongs to unit i of
// the joined text. Runs "if" in the keyword colour and " x" with none give four entries, the last
// two empty.
std::vector<std::optional<QColor>> colourPerChar(const StyledRuns& runs) {
    std::vector<std::optional<QColor>> colours;
    for (const StyledRun& run : runs)
        colours.insert(colours.end(), run.text.size(), run.style.foreground);
    return colours;
}

} // namespace

// Has to stand at global scope, outside the unnamed namespace, because the macro specialises a
// template of Qt's.
Q_DECLARE_METATYPE(std::optional<SyntaxRole>)

class TestCodeHighlight : public QObject {
    Q_OBJECT
private slots:
    // Fragments are looked up by first occurrence, so the code in a row must show the wanted one
    // first: "requests" in the Python row tests the import line and not the later call.
    void classifies_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("code");
        QTest::addColumn<Expectations>("expected");
        using R = SyntaxRole;
        const std::optional<SyntaxRole> none;
        // The URL holds "//" inside its quotes and must stay a string. A called function (fetch)
        // and a declared one (done) have different roles, and a plain variable such as res gets no
        // colour.
        QTest::newRow("javascript")
            << u"javascript"_s
            << u"// Richiesta\nconst res = await fetch(\"https://x.test/a?b=1\", {\n  method: 'POST',\n"_s
               u"  body: JSON.stringify({ n: 42 }),\n});\nfunction done() { return this; }\n"_s
            << Expectations{{u"// Richiesta"_s, R::comment},
                            {u"const"_s, R::keyword},
                            {u"await"_s, R::keyword},
                            {u"fetch"_s, R::tag},
                            {u"\"https://x.test/a?b=1\""_s, R::string},
                            {u"'POST'"_s, R::string},
                            {u"JSON"_s, R::tag},
                            {u"42"_s, R::number},
                            {u"done"_s, R::key},
                            {u"this"_s, R::attr},
                            {u"res"_s, none}};
        // The f prefix and the braces belong to the string, and quotes within a comment don't open
        // a string.
        QTest::newRow("python")
            << u"python"_s
            << u"import requests\n\n# commento\nr = requests.post(f\"{base}/x\", json={\"a\": True})\n"_s
               u"def show(resp):\n    print(resp.text)  # 'no'\n"_s
            << Expectations{
                   {u"import"_s, R::keyword}, {u"# commento"_s, R::comment}, {u"f\"{base}/x\""_s, R::string},
                   {u"True"_s, R::literal},   {u"def"_s, R::keyword},        {u"show"_s, R::key},
                   {u"print"_s, R::tag},      {u"# 'no'"_s, R::comment},     {u"requests"_s, none}};
        QTest::newRow("php")
            << u"php"_s
            << u"<?php\n$curl = curl_init();\ncurl_setopt($curl, CURLOPT_URL, 'https://x.test');\n"_s
               u"/* block\n comment */\necho $response; // fine\n?>"_s
            << Expectations{{u"<?php"_s, R::attr},
                            {u"$curl"_s, R::attr},
                            {u"curl_init"_s, R::tag},
                            {u"'https://x.test'"_s, R::string},
                            {u"/* block\n comment */"_s, R::comment},
                            {u"echo"_s, R::keyword},
                            {u"// fine"_s, R::comment},
                            {u"?>"_s, R::attr},
                            {u"CURLOPT_URL"_s, none}};
        QTest::newRow("dart")
            << u"dart"_s
            << u"import 'package:http/http.dart' as http;\n\nvoid main() async {\n"_s
               u"  final r = await http.get(Uri.parse(r'https://x.test\\n'));\n  print(r.statusCode);\n}\n"_s
            << Expectations{{u"import"_s, R::keyword},
                            {u"'package:http/http.dart'"_s, R::string},
                            {u"void"_s, R::keyword},
                            {u"async"_s, R::keyword},
                            {u"final"_s, R::keyword},
                            {u"Uri"_s, R::tag},
                            {u"r'https://x.test\\n'"_s, R::string},
                            {u"print"_s, R::tag}};
        // The lookup is case-sensitive, so "Main" finds the class and not the method main. int
        // shares the role of String, not that of the keywords around it.
        QTest::newRow("java")
            << u"java"_s
            << u"import java.net.http.HttpClient;\n@SuppressWarnings(\"x\")\npublic class Main {\n"_s
               u"  public static void main(String[] args) throws Exception {\n    int n = 0x1F; // hex\n  }\n}\n"_s
            << Expectations{{u"import"_s, R::keyword}, {u"@SuppressWarnings"_s, R::attr},
                            {u"\"x\""_s, R::string},   {u"class"_s, R::keyword},
                            {u"Main"_s, R::key},       {u"String"_s, R::tag},
                            {u"throws"_s, R::keyword}, {u"int"_s, R::tag},
                            {u"0x1F"_s, R::number},    {u"// hex"_s, R::comment}};
        // In a verbatim string the backslash is an ordinary character, so the path ends at the
        // quote right after its last backslash. Reading that backslash as an escape would carry
        // the string on into the next line.
        QTest::newRow("csharp")
            << u"cs"_s
            << u"#region setup\nusing System.Net.Http;\nvar client = new HttpClient();\n"_s
               u"var path = @\"C:\\temp\\\";\nConsole.WriteLine($\"{n} done\");\n"_s
            << Expectations{{u"#region setup"_s, R::attr}, {u"using"_s, R::keyword},
                            {u"new"_s, R::keyword},        {u"@\"C:\\temp\\\""_s, R::string},
                            {u"Console"_s, R::tag},        {u"$\"{n} done\""_s, R::string},
                            {u"HttpClient"_s, none}};
        // The line end in "main\n" ties the fragment to the package clause, as func main is
        // followed by a bracket. Double quotes inside the backquoted string don't end it, and the
        // exponent belongs to the number.
        QTest::newRow("go")
            << u"go"_s
            << u"package main\n\nimport (\n\t\"fmt\"\n)\n\nfunc main() {\n\tbody := `{\"a\": 1}`\n"_s
               u"\tfmt.Println(len(body), nil, 3.5e2)\n}\n"_s
            << Expectations{{u"package"_s, R::keyword},     {u"\"fmt\""_s, R::string},
                            {u"func"_s, R::keyword},        {u"main\n"_s, none},
                            {u"`{\"a\": 1}`"_s, R::string}, {u"len"_s, R::tag},
                            {u"nil"_s, R::literal},         {u"3.5e2"_s, R::number}};
        // The method name keeps its question mark, and the signs in front of @uri and $stdout are
        // coloured with the names. =begin to =end is one comment over three lines.
        QTest::newRow("ruby")
            << u"ruby"_s
            << u"require 'net/http'\n\n=begin\nnotes\n=end\nclass Client\n  def ok?\n    @uri = URI(\"x\")\n"_s
               u"    $stdout.puts nil # done\n  end\nend\n"_s
            << Expectations{{u"require"_s, R::keyword},
                            {u"'net/http'"_s, R::string},
                            {u"=begin\nnotes\n=end"_s, R::comment},
                            {u"Client"_s, R::key},
                            {u"def"_s, R::keyword},
                            {u"ok?"_s, R::key},
                            {u"@uri"_s, R::attr},
                            {u"$stdout"_s, R::attr},
                            {u"nil"_s, R::literal},
                            {u"# done"_s, R::comment}};
        QTest::newRow("swift")
            << u"swift"_s
            << u"import Foundation\n\n@MainActor\nfunc load() {\n  let s = \"\"\"\n  multi\n  \"\"\"\n"_s
               u"  var request = URLRequest(url: URL(string: \"x\")!)\n}\n"_s
            << Expectations{{u"import"_s, R::keyword}, {u"@MainActor"_s, R::attr},
                            {u"load"_s, R::key},       {u"\"\"\"\n  multi\n  \"\"\""_s, R::string},
                            {u"URLRequest"_s, R::tag}, {u"var"_s, R::keyword}};
        // The ${1 + 2} template isn't coloured separately: its digits keep the string colour. The
        // L suffix is part of the number.
        QTest::newRow("kotlin")
            << u"kotlin"_s
            << u"import okhttp3.OkHttpClient\n\nfun main() {\n  val client = OkHttpClient()\n"_s
               u"  println(\"done ${1 + 2}\")\n  val n = 10L\n}\n"_s
            << Expectations{{u"fun"_s, R::keyword},
                            {u"main"_s, R::key},
                            {u"val"_s, R::keyword},
                            {u"println"_s, R::tag},
                            {u"\"done ${1 + 2}\""_s, R::string},
                            {u"10L"_s, R::number}};
        // The raw string ends at )" and not at the quotes inside it. Calls aren't coloured in
        // every language: curl_easy_init stays plain here, while curl_init in the PHP row has a
        // role.
        QTest::newRow("cpp")
            << u"cpp"_s
            << u"#include <curl/curl.h>\n\nint main() {\n  CURL* curl = curl_easy_init();\n"_s
               "  const char* raw = R\"(a \"quoted\" b)\";\n  return curl ? 0 : 1; /* end */\n}\n"
            << Expectations{{u"#include <curl/curl.h>"_s, R::attr},
                            {u"int"_s, R::tag},
                            {u"const"_s, R::keyword},
                            {u"R\"(a \"quoted\" b)\""_s, R::string},
                            {u"return"_s, R::keyword},
                            {u"/* end */"_s, R::comment},
                            {u"curl_easy_init"_s, none}};
        // The attribute, the raw string with its hashes and the macro name with its exclamation
        // mark are each coloured as one piece. Ok counts as a literal, unlike the type Result.
        QTest::newRow("rust")
            << u"rust"_s
            << u"#[tokio::main]\nfn run() -> Result<(), Box<dyn std::error::Error>> {\n"_s
               u"    let body = r#\"{\"a\": 1}\"#;\n    println!(\"{}\", body);\n    Ok(())\n}\n"_s
            << Expectations{{u"#[tokio::main]"_s, R::attr},
                            {u"fn"_s, R::keyword},
                            {u"run"_s, R::key},
                            {u"Result"_s, R::tag},
                            {u"dyn"_s, R::keyword},
                            {u"r#\"{\"a\": 1}\"#"_s, R::string},
                            {u"println!"_s, R::tag},
                            {u"Ok"_s, R::literal}};
    }
    void classifies() {
        QFETCH(QString, id);
        QFETCH(QString, code);
        QFETCH(Expectations, expected);
        const SyntaxPalette& palette = SyntaxPalette::light;
        const StyledRuns runs = highlightCodeById(code, id, palette);
        QCOMPARE(joinedText(runs), code);
        const auto colours = colourPerChar(runs);
        for (const auto& [fragment, role] : expected) {
            const qsizetype at = code.indexOf(fragment);
            // A fragment missing from the code gives -1, which would index before the start of
            // colours; this check ends the row and names the fragment.
            QVERIFY2(at >= 0, qPrintable(fragment));
            // No role becomes an empty optional, which matches only text without a foreground, so
            // unwanted colour fails too. The loop compares every character, and a partly coloured
            // fragment fails as well.
            const std::optional<QColor> want = role ? std::optional(palette.colour(*role)) : std::nullopt;
            for (qsizetype i = at; i < at + fragment.size(); ++i)
                QVERIFY2(colours[i] == want, qPrintable(fragment));
        }
    }

    void neverLosesText_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("code");
        // Written out by hand, so a new language needs adding here, whereas
        // coloursGeneratedSnippets takes its list from codeLanguages(). Twelve ids with three rows
        // each and the unknown language make 37 rows.
        const QStringList ids = {u"javascript"_s, u"python"_s, u"php"_s,   u"dart"_s,   u"java"_s, u"cs"_s,
                                 u"go"_s,         u"ruby"_s,   u"swift"_s, u"kotlin"_s, u"cpp"_s,  u"rust"_s};
        for (const QString& id : ids) {
            QTest::addRow("%s unterminated", qPrintable(id)) << id << QStringLiteral("x = \"open\n/* and '");
            QTest::addRow("%s escapes at end", qPrintable(id)) << id << QStringLiteral("s = 'a\\");
            // The emoji takes two UTF-16 units and the text ends in a carriage return and newline;
            // all of it must come back unchanged.
            QTest::addRow("%s symbols", qPrintable(id))
                << id << QStringLiteral("#!@$%^&*()[]{}<>?/\\|`~ 😀 é\r\n");
        }
        QTest::newRow("unknown language") << u"cobol"_s << QStringLiteral("DISPLAY 'X'.");
    }
    void neverLosesText() {
        QFETCH(QString, id);
        QFETCH(QString, code);
        QCOMPARE(joinedText(highlightCodeById(code, id, SyntaxPalette::dark)), code);
    }

    // Real snippets of every language come back whole, with their strings and keywords coloured.
    void coloursGeneratedSnippets() {
        SavedRequest request = SavedRequest::blank(u"c"_s, std::nullopt, u"r"_s);
        request.method = u"POST"_s;
        request.url = u"https://api.example.test/items?q=a%20b"_s;
        request.headers = {KeyValue{u"X-Token"_s, u"t\"1"_s, true}};
        request.bodyType = u"raw"_s;
        request.rawBody = u"{\"name\": \"x\"}"_s;
        const SyntaxPalette& palette = SyntaxPalette::light;
        for (CodeLanguage language : codeLanguages()) {
            // A language without a grammar comes back as plain text, so this shows the cause
            // before the colour checks below fail.
            QVERIFY(codeGrammar(highlighterId(language)) != nullptr);
            const QString code = buildSnippet(language, request, {});
            const StyledRuns runs = highlightCode(code, language, palette);
            QCOMPARE(joinedText(runs), code);
            const auto colours = colourPerChar(runs);
            // Searches for the host alone, so the check doesn't depend on how a snippet writes the
            // rest of the address. The host's first letter must have the string colour.
            const qsizetype url = code.indexOf(u"api.example.test"_s);
            QVERIFY2(url >= 0 && colours[url] == palette.string, qPrintable(codeLanguageLabel(language)));
            const bool keyword = std::any_of(colours.begin(), colours.end(),
                                             [&](const auto& c) { return c == palette.keyword; });
            QVERIFY2(keyword, qPrintable(codeLanguageLabel(language)));
        }
    }

    void unknownLanguageIsOneUnstyledRun() {
        const StyledRuns runs = highlightCodeById(QStringLiteral("a = 1"), u"cobol", SyntaxPalette::dark);
        // The size is checked before runs[0] is read. The input holds a number, which a grammar
        // could have coloured, so the unstyled run shows that none was applied.
        QCOMPARE(runs.size(), std::size_t(1));
        QCOMPARE(runs[0].style, RunStyle{});
    }
};

QTEST_GUILESS_MAIN(TestCodeHighlight)
#include "tst_code_highlight.moc"
