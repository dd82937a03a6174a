/*
 * Checks how OpenAPI 3 and Swagger 2 specifications become collection documents. Two fixtures go
 * the whole way through ExportService::parse and are compared in full. The other tests build a
 * specification in code, hand it straight to OpenApiConverter and look at chosen spots of the
 * result. Generated specifications probe the limits: long or circular references, schemas that
 * grow without end and large numbers of paths. The result's skipped count tells how many
 * operations had a body without a full example.
 */
#include "services/interchange/export_service.h"
#include "services/interchange/openapi_converter.h"
#include "state/app_state.h"

#include <QFile>

#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

using namespace orvella;
using nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace {

// JSON written with single quotes, which keeps the cases readable.
ordered_json quoted(const QByteArray& text) {
    // Each single quote is replaced, so a spec cannot hold an apostrophe. A quote inside a text is
    // written with a backslash before it, which turns into a valid JSON escape. A spec that is not
    // JSON after this throws and fails its test.
    QByteArray json = text;
    json.replace('\'', '"');
    return ordered_json::parse(json.toStdString());
}

// QFINDTESTDATA looks for the file around the test's source and build directories. A missing file
// gives an empty text, which both parsers refuse with an exception, so a test cannot pass by
// comparing nothing with nothing.
QString fixtureText(const char* name) {
    QFile file(QFINDTESTDATA(QStringLiteral("services/fixtures/") + QString::fromUtf8(name)));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Gives texts without their quotes and other values as compact JSON, so the number 1 and the text
// "1" look the same here. A pointer that leads nowhere throws.
QByteArray at(const ordered_json& document, const char* pointer) {
    const ordered_json& value = document.at(ordered_json::json_pointer(pointer));
    return QByteArray::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

// A chain of `steps` references from the request body's schema to an integer schema; with `cycle` the
// last link points back to the first.
ordered_json referenceChain(int steps, bool cycle = false) {
    ordered_json schemas = ordered_json::object();
    // With three steps the body refers to s1, s1 to s2 and s2 to s3, which holds the type: three
    // references in all. With one step the loop does not run and s1 is the integer itself.
    for (int i = 1; i < steps; ++i)
        schemas["s" + std::to_string(i)] = {{"$ref", "#/components/schemas/s" + std::to_string(i + 1)}};
    schemas["s" + std::to_string(steps)] =
        cycle ? ordered_json{{"$ref", "#/components/schemas/s1"}} : ordered_json{{"type", "integer"}};
    ordered_json spec = quoted("{'openapi': '3.0.0', 'paths': {'/a': {'post': {'requestBody': {'content': "
                               "{'application/json': {'schema': {'$ref': '#/components/schemas/s1'}}}}}}}}");
    spec["components"]["schemas"] = schemas;
    return spec;
}

// 201 paths whose body schema refers to itself from 30 properties.
ordered_json selfReferringPaths() {
    // References multiply by 30 per level: 30 values at the first, 900 at the second and 27000 at
    // the third, for a single body.
    ordered_json node = ordered_json::object();
    for (int i = 0; i < 30; ++i)
        node["properties"]["p" + std::to_string(i)] = {{"$ref", "#/components/schemas/Node"}};
    // One step supplies the path /a, whose body refers to s1. Then s1 is replaced by the node,
    // whose properties lead to Node, the same node again.
    ordered_json spec = referenceChain(1);
    spec["components"]["schemas"]["s1"] = node;
    spec["components"]["schemas"]["Node"] = node;
    for (int i = 0; i < 200; ++i)
        spec["paths"]["/p" + std::to_string(i)] = spec["paths"]["/a"];
    return spec;
}

} // namespace

// The data-driven tests call the converter directly, so reading YAML and choosing the converter
// are covered by the fixture tests alone.
class TestOpenApiConverter : public QObject {
    Q_OBJECT

private slots:
    void convertsYamlSpecification() {
        // Covers YAML reading and detection as well as conversion. The expected file is parsed and
        // dumped again, so its spacing does not matter but its key order does.
        const ordered_json document = ExportService::parse(fixtureText("openapi3.yaml"));
        const ordered_json expected =
            ordered_json::parse(fixtureText("openapi3.expected.json").toStdString());
        QCOMPARE(QString::fromStdString(document.dump(2)), QString::fromStdString(expected.dump(2)));
    }

    void convertsSwagger2() {
        const ordered_json document = ExportService::parse(fixtureText("swagger2.json"));
        const ordered_json expected =
            ordered_json::parse(fixtureText("swagger2.expected.json").toStdString());
        QCOMPARE(QString::fromStdString(document.dump(2)), QString::fromStdString(expected.dump(2)));
    }

    void cases_data() {
        // The columns are QByteArray, so the cells need the _ba suffix: Qt Test turns a bare
        // literal into a QString, which does not match the column.
        QTest::addColumn<QByteArray>("spec");
        QTest::addColumn<QByteArray>("pointer");
        QTest::addColumn<QByteArray>("expected");

        // One operation without tags, parameters or body, for rows that look at the document's
        // servers, title or security.
        const QByteArray get = "'paths': {'/a': {'get': {}}}";
        QTest::newRow("swagger without schemes is https")
            << "{'swagger': '2.0', 'host': 'h.test', 'basePath': '/v2', "_ba + get + "}"
            << "/collection/variables/0/value"_ba
            << "https://h.test/v2"_ba;
        // Without https among the schemes the first one listed is taken, here ws, although http
        // follows. In the next row https wins from second place.
        QTest::newRow("swagger plain http")
            << "{'swagger': '2.0', 'host': 'h.test', 'schemes': ['ws', 'http'], "_ba + get + "}"
            << "/collection/variables/0/value"_ba
            << "ws://h.test"_ba;
        QTest::newRow("swagger prefers https")
            << "{'swagger': '2.0', 'host': 'h.test', 'schemes': ['http', 'https'], "_ba + get + "}"
            << "/collection/variables/0/value"_ba
            << "https://h.test"_ba;
        // A basePath without a host gives an empty value, not "/v2".
        QTest::newRow("swagger without host") << "{'swagger': '2.0', 'basePath': '/v2', "_ba + get + "}"
                                              << "/collection/variables/0/value"_ba
                                              << ""_ba;
        // The closing slash goes because request URLs continue with a slash of their own, as in
        // {{base_url}}/a.
        QTest::newRow("relative server stays relative")
            << "{'openapi': '3.1.0', 'servers': [{'url': '/api/'}], "_ba + get + "}"
            << "/collection/variables/0/value"_ba
            << "/api"_ba;
        // Neither the number 1 nor an object without a default supplies a value, so both
        // placeholders vanish and ".test" remains.
        QTest::newRow("server variable that is not an object")
            << "{'openapi': '3.0.0', 'servers': [{'url': '{a}{b}.test', 'variables': {'a': 1, 'b': {}}}], "_ba +
                   get + "}"
            << "/collection/variables/0/value"_ba
            << ".test"_ba;
        QTest::newRow("title missing") << "{'openapi': '3.0.0', 'info': {'title': '  '}, "_ba + get + "}"
                                       << "/collection/name"_ba
                                       << "API"_ba;
        // The only segment is a placeholder, which does not serve as a folder name.
        QTest::newRow("path of one parameter lands in default")
            << "{'openapi': '3.0.0', 'paths': {'/{id}': {'get': {}}}}"_ba
            << "/collection/folders/0/name"_ba
            << "default"_ba;
        // The tag wins over the path, and the number 7 is turned into text to serve as a name.
        QTest::newRow("first tag names the folder")
            << "{'openapi': '3.0.0', 'paths': {'/a/b': {'get': {'tags': [7, 'x']}}}}"_ba
            << "/collection/folders/0/name"_ba
            << "7"_ba;
        // A parameter is optional unless marked as required, so q stays out of the URL even though
        // it has an example. In the next row it is required and shows up with the first enum
        // value.
        QTest::newRow("optional query is a disabled row only")
            << "{'openapi': '3.0.0', 'paths': {'/a': {'get': {'parameters': [{'name': 'q', 'in': 'query', "
               "'example': 'x'}]}}}}"_ba
            << "/collection/folders/0/requests/0/url"_ba
            << "{{base_url}}/a"_ba;
        QTest::newRow("enum value of a parameter")
            << "{'openapi': '3.0.0', 'paths': {'/a': {'get': {'parameters': [{'name': 'q', 'in': 'query', "
               "'required': true, 'schema': {'enum': ['asc', 'desc']}}]}}}}"_ba
            << "/collection/folders/0/requests/0/url"_ba
            << "{{base_url}}/a?q=asc"_ba;
        QTest::newRow("long summary is cut")
            << "{'openapi': '3.0.0', 'paths': {'/a': {'get': {'summary': '"_ba + QByteArray(100, 'n') +
                   "'}}}}"
            << "/collection/folders/0/requests/0/name"_ba << QByteArray(80, 'n');
        // An empty list on the operation overrides the document's security. That differs from a
        // missing list, with which the document's entry applies, as in the next row.
        QTest::newRow("empty security list means no header")
            << "{'openapi': '3.0.0', 'security': [{'k': []}], 'components': {'securitySchemes': {'k': "
               "{'type': "
               "'oauth2'}}}, 'paths': {'/a': {'get': {'security': []}}}}"_ba
            << "/collection/folders/0/requests/0/headers"_ba
            << "[]"_ba;
        QTest::newRow("oauth2 bearer header") << "{'openapi': '3.0.0', 'security': [{'k': []}], "
                                                 "'components': {'securitySchemes': {'k': {'type': "
                                                 "'oauth2'}}}, "_ba +
                                                     get + "}"
                                              << "/collection/folders/0/requests/0/headers/0/value"_ba
                                              << "Bearer {{access_token}}"_ba;
        QTest::newRow("api key cookie becomes a header")
            << "{'openapi': '3.0.0', 'security': [{'k': []}], 'components': {'securitySchemes': {'k': "
               "{'type': "
               "'apiKey', 'in': 'cookie', 'name': 'sid'}}}, "_ba +
                   get + "}"
            << "/collection/folders/0/requests/0/headers/0/key"_ba
            << "sid"_ba;
        // The scheme name is matched regardless of case. Variable 0 is the base URL, so the
        // credentials come at index 1.
        QTest::newRow("http basic in capitals") << "{'openapi': '3.0.0', 'security': [{'k': []}], "
                                                   "'components': {'securitySchemes': {'k': {'type': "
                                                   "'http', 'scheme': 'Basic'}}}, "_ba +
                                                       get + "}"
                                                << "/collection/variables/1/name"_ba
                                                << "basic_auth"_ba;
        // The properties a to f nest six levels deep. The sixth is cut off, which counts the
        // operation as skipped.
        QTest::newRow("depth six is null")
            << "{'openapi': '3.0.0', 'paths': {'/a': {'post': {'requestBody': {'content': "
               "{'application/json': "
               "{'schema': {'properties': {'a': {'properties': {'b': {'properties': {'c': {'properties': "
               "{'d': "
               "{'properties': {'e': {'properties': {'f': {'type': 'integer'}}}}}}}}}}}}}}}}}}}}"_ba
            << "/skipped"_ba
            << "1"_ba;
        // The sample of a boolean is false; the integer alternative would have given 0.
        QTest::newRow("one of takes the first alternative")
            << "{'openapi': '3.0.0', 'paths': {'/a': {'post': {'requestBody': {'content': "
               "{'application/json': "
               "{'schema': {'oneOf': [{'type': 'boolean'}, {'type': 'integer'}]}}}}}}}}"_ba
            << "/collection/folders/0/requests/0/raw_body"_ba
            << "false"_ba;
        // The example already parses as JSON and is kept to the character, where parsing and
        // dumping it would lose the blanks. The media type counts as JSON by its "+json" ending.
        QTest::newRow("example text that is json is kept")
            << "{'openapi': '3.0.0', 'paths': {'/a': {'post': {'requestBody': {'content': "
               "{'application/vnd+json': "
               "{'examples': {'one': {'value': '{ \\'a\\' : 1 }'}}}}}}}}}"_ba
            << "/collection/folders/0/requests/0/raw_body"_ba
            << "{ \"a\" : 1 }"_ba;
        // The bare word hi is not JSON, so it is written with quotes to keep the body valid.
        QTest::newRow("example text that is not json is quoted")
            << "{'openapi': '3.0.0', 'paths': {'/a': {'post': {'requestBody': {'content': "
               "{'application/json': "
               "{'example': 'hi'}}}}}}}"_ba
            << "/collection/folders/0/requests/0/raw_body"_ba
            << "\"hi\""_ba;
        // An HTML body needs an example that is a text; the number 5 is not used, and the
        // operation counts as skipped.
        QTest::newRow("html body without a text example")
            << "{'openapi': '3.0.0', 'paths': {'/a': {'post': {'requestBody': {'content': {'text/html': "
               "{'example': 5}}}}}}}"_ba
            << "/skipped"_ba
            << "1"_ba;
        // image/png comes first in the document, yet the form is chosen, so position does not
        // decide. The reference of f leads nowhere, which leaves the field in place with an empty
        // value.
        QTest::newRow("multipart beats an unknown media type")
            << "{'openapi': '3.0.0', 'paths': {'/a': {'post': {'requestBody': {'content': {'image/png': {}, "
               "'multipart/form-data': {'schema': {'properties': {'f': {'$ref': '#/nowhere'}}}}}}}}}}"_ba
            << "/collection/folders/0/requests/0/form_body"_ba
            << "[{\"key\":\"f\",\"value\":\"\",\"enabled\":true}]"_ba;
        QTest::newRow("external reference is none") << "{'openapi': '3.0.0', 'paths': {'/a': {'post': "
                                                       "{'requestBody': {'content': {'application/json': "
                                                       "{'schema': {'$ref': 'other.yaml#/X'}}}}}}}}"_ba
                                                    << "/collection/folders/0/requests/0/raw_body"_ba
                                                    << "null"_ba;
        // Percent signs are decoded once, so c%2520 becomes the key c%20, while ~1 gives a slash
        // and ~0 a tilde: a/b, c~d, c%20. Decoding twice would end in a blank and miss the key.
        QTest::newRow("escaped pointer segments")
            << "{'openapi': '3.0.0', 'x': {'a/b': {'c~d': {'c%20': {'type': 'boolean'}}}}, 'paths': {'/a': "
               "{'post': {'requestBody': {'content': {'application/json': {'schema': {'$ref': "
               "'#/x/a~1b/c~0d/c%2520'}}}}}}}}"_ba
            << "/collection/folders/0/requests/0/raw_body"_ba
            << "false"_ba;
    }

    void cases() {
        QFETCH(QByteArray, spec);
        QFETCH(QByteArray, pointer);
        QFETCH(QByteArray, expected);
        // Compares one spot only, so a row does not depend on the rest of the converted document.
        QCOMPARE(at(OpenApiConverter::convert(quoted(spec)), pointer.constData()), expected);
    }

    void referenceChains_data() {
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("cycle");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("skipped");
        // Eleven references still reach the integer, whose sample is 0; with twelve the body
        // becomes null and the operation counts as skipped. A cycle has no end to reach and gives
        // the same result.
        QTest::newRow("eleven steps resolve") << 11 << false << "0"_ba << 0;
        QTest::newRow("twelve steps do not") << 12 << false << "null"_ba << 1;
        QTest::newRow("cycle") << 3 << true << "null"_ba << 1;
    }

    void referenceChains() {
        QFETCH(int, steps);
        QFETCH(bool, cycle);
        QFETCH(QByteArray, body);
        QFETCH(int, skipped);
        const ordered_json document = OpenApiConverter::convert(referenceChain(steps, cycle));
        QCOMPARE(at(document, "/collection/folders/0/requests/0/raw_body"), body);
        QCOMPARE(document["skipped"].get<int>(), skipped);
    }

    // Schemas that refer to themselves from many properties would give examples of exponential size.
    void selfReferringSchemasStayBounded() {
        const ordered_json document = OpenApiConverter::convert(selfReferringPaths());
        // An operation counts once, however many of its properties were cut, so 201 paths give
        // 201. The folder count shows that the operations themselves are kept, one folder for each
        // path.
        QCOMPARE(document["skipped"].get<int>(), 201);
        QCOMPARE(document["collection"]["folders"].size(), 201u);
    }

    // Enough paths to be converted in parts: variables keep the first value given for a name and the
    // order of first use, folders the order of their first operation, requests the document's order.
    void manyPathsConvertAsInOrder() {
        ordered_json spec = quoted("{'openapi': '3.0.0', 'paths': {}}");
        const int count = 1000;
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            // The parameter id occurs in each path with another example, while v0, v1 and so on
            // occur once each. The tags go by thirds and not by parity: 0, 3 and 6 are "even", 1,
            // 2 and 4 are "odd".
            spec["paths"]["/p" + n + "/{id}/{v" + n + "}"]["get"] = {
                {"tags", {i % 3 == 0 ? "even" : "odd"}},
                {"summary", "op" + n},
                {"parameters",
                 {{{"name", "id"}, {"in", "path"}, {"example", n}},
                  {{"name", "v" + n}, {"in", "path"}, {"example", "value" + n}}}}};
        }
        const ordered_json document = OpenApiConverter::convert(spec);
        const ordered_json& variables = document["collection"]["variables"];
        // The 1000 variables of single paths, plus the base URL at index 0 and id at index 1.
        QCOMPARE(variables.size(), std::size_t(count + 2));
        // Operation 0 gave id the value 0; the 999 later examples must not replace it, whichever
        // part they are converted in.
        QCOMPARE(variables[1].dump(), R"({"name":"id","value":"0"})");
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            QCOMPARE(variables[std::size_t(i + 2)]["name"].get<std::string>(), "v" + n);
            QCOMPARE(variables[std::size_t(i + 2)]["value"].get<std::string>(), "value" + n);
        }
        const ordered_json& folders = document["collection"]["folders"];
        QCOMPARE(folders.size(), 2u);
        // Operation 0 is tagged "even" and operation 1 "odd", which sets the order of the folders.
        QCOMPARE(folders[0]["name"].get<std::string>(), "even");
        QCOMPARE(folders[1]["name"].get<std::string>(), "odd");
        std::vector<int> order[2];
        // Cuts "op" from names such as op12 and collects the numbers. They were handed out in
        // rising order, so a sorted list means the document's order was kept.
        for (std::size_t f = 0; f < 2; ++f)
            for (const ordered_json& request : folders[f]["requests"])
                order[f].push_back(std::stoi(request["name"].get<std::string>().substr(2)));
        // Shows that no request was lost, which the sort check below would not notice.
        QCOMPARE(order[0].size() + order[1].size(), std::size_t(count));
        for (const std::vector<int>& inFolder : order)
            QVERIFY(std::is_sorted(inFolder.begin(), inFolder.end()));
    }

    // The sample budget is the whole conversion's, however the paths are split: once spent, the later
    // operations get no example body.
    void sampleBudgetSpansAllPaths() {
        // The bodies share one schema, so size cannot decide which of them get a sample; only
        // their position can.
        const ordered_json document = OpenApiConverter::convert(selfReferringPaths());
        const ordered_json& folders = document["collection"]["folders"];
        QCOMPARE(folders.size(), 201u);
        std::vector<bool> sampled;
        // An operation past the budget still has a raw_body, which then holds the text null.
        for (const ordered_json& folder : folders)
            sampled.push_back(folder["requests"][0]["raw_body"].get<std::string>() != "null");
        // Sampled bodies first, then none at all.
        const auto firstUnsampled = std::find(sampled.begin(), sampled.end(), false);
        // The first two checks make sure that the input really crosses the budget. Without them
        // the last one would also hold if all bodies were sampled, or none.
        QVERIFY(firstUnsampled != sampled.begin());
        QVERIFY(firstUnsampled != sampled.end());
        QVERIFY(std::find(firstUnsampled, sampled.end(), true) == sampled.end());
    }

    void oddShapesStillConvert_data() {
        QTest::addColumn<QByteArray>("spec");
        QTest::addColumn<int>("requests");
        QTest::newRow("paths as a list") << "{'openapi': '3', 'paths': [1]}"_ba << 0;
        // get and put are objects and give one request each, their unusable parts being ignored.
        // post is a text and gives none, hence 2.
        QTest::newRow("everything of the wrong type")
            << "{'openapi': 3, 'info': 'x', 'servers': 'x', 'security': {'a': 1}, 'components': [], 'paths': "
               "{'/a': {'parameters': {'x': 1}, 'get': {'tags': 'x', 'parameters': [1, 'x', {'$ref': 5}], "
               "'requestBody': {'content': {'application/json': 'x'}}, 'security': [[]], 'summary': ['s']}, "
               "'post': 'x', 'put': {'requestBody': {'content': []}}}}}"_ba
            << 2;
        // In a pointer ~1 stands for a slash, so the reference names /a itself. It yields no
        // request, and /b must still be converted.
        QTest::newRow("path item referring to itself")
            << "{'openapi': '3.0.0', 'paths': {'/a': {'$ref': '#/paths/~1a'}, '/b': {'get': {}}}}"_ba << 1;
    }

    void oddShapesStillConvert() {
        QFETCH(QByteArray, spec);
        QFETCH(int, requests);
        // An exception from convert fails the row too, so odd input has to be passed over and not
        // refused.
        QCOMPARE(AppState::importRequestCount(OpenApiConverter::convert(quoted(spec))), requests);
    }

    // Key and major version belong together: openapi goes with 3 and swagger with 2. The swapped
    // pairs are refused although each key is known. No row has paths, so detection does not ask
    // for them.
    void specDetection_data() {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<bool>("spec");
        QTest::newRow("openapi 3 text") << "{'openapi': '3.0.2'}"_ba << true;
        QTest::newRow("openapi number") << "{'openapi': 3.1}"_ba << true;
        QTest::newRow("swagger 2") << "{'swagger': '2.0'}"_ba << true;
        QTest::newRow("openapi 2") << "{'openapi': '2.0'}"_ba << false;
        QTest::newRow("swagger 3") << "{'swagger': 3}"_ba << false;
        QTest::newRow("neither") << "{'info': {}}"_ba << false;
    }

    void specDetection() {
        QFETCH(QByteArray, object);
        QFETCH(bool, spec);
        QCOMPARE(OpenApiConverter::isSpec(quoted(object)), spec);
    }
};

// The moc include has to follow because the Q_OBJECT class is defined in a .cpp file; without it
// the program does not link.
QTEST_GUILESS_MAIN(TestOpenApiConverter)
#include "tst_openapi_converter.moc"
