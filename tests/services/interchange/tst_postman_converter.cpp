/*
 * Checks how Postman collections and environments are recognised and converted into the
 * application's own export JSON. Small cases are written as JSON fragments, wrapped into a whole
 * collection, converted, and compared as dumped text against one member of the first request.
 * Larger cases compare a whole fixture file with an expected one. Most tests call PostmanConverter
 * directly, while the byte order mark and refusal tests also go through ExportService::parse to
 * cover the path from file text. The test functions share no state, so they can run alone or in
 * any order.
 */
#include "services/interchange/export_service.h"
#include "services/interchange/postman_converter.h"

#include <QFile>
#include <QTest>

using namespace orvella;
using nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace {

// JSON written with single quotes, which keeps the cases readable.
ordered_json quoted(const QByteArray& text) {
    QByteArray json = text;
    // Every single quote is replaced, so a case can't hold an apostrophe as data. A quote inside a
    // JSON string is written \\' in the source: the backslash survives and the result is the valid
    // escape \".
    json.replace('\'', '"');
    // Malformed text throws here, so a typo in a case shows up as an unexpected exception and not
    // as a failed comparison.
    return ordered_json::parse(json.toStdString());
}

// ordered_json keeps members in insertion order, and so does the dump. Comparing dumps therefore
// also checks member order: a header row must come out as key, value, enabled to match.
QByteArray compact(const ordered_json& value) {
    return QByteArray::fromStdString(value.dump());
}

ordered_json fixture(const char* name) {
    QFile file(QFINDTESTDATA(QStringLiteral("services/fixtures/") + QString::fromUtf8(name)));
    // A fixture that isn't found gives an empty path, the open fails, and the caller gets a JSON
    // null in place of a document.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ordered_json::parse(file.readAll().toStdString());
}

// A collection holding the given members besides its info.
ordered_json collectionWith(const QByteArray& members) {
    // The object is left open after info and closed after the members, so the argument is a bare
    // member list without outer braces. It must not be empty, because the comma before it would
    // then make the JSON invalid. The schema is 2.1 for every caller, including the rows that use
    // 2.0 shapes.
    return quoted(QByteArray("{'info': {'name': 'c', 'schema': "
                             "'https://schema.getpostman.com/json/collection/v2.1.0/collection.json'}, ") +
                  members + '}');
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data, so the two must
// be renamed together. Each QFETCH must match a column in both name and type.
class TestPostmanConverter : public QObject {
    Q_OBJECT

private slots:
    void convertsCollection_data() {
        // The value is a file stem: a new row needs both a .json fixture with the input and an
        // .expected.json fixture with the result.
        QTest::addColumn<QString>("name");
        QTest::newRow("format 2.1") << u"postman_collection"_s;
        QTest::newRow("format 2.0, parameters as objects, a request as text") << u"postman_collection_v2_0"_s;
        QTest::newRow("url objects without raw, current schema host") << u"postman_collection_generated"_s;
    }

    void convertsCollection() {
        QFETCH(QString, name);
        // The pointer from qPrintable is valid only until the end of this statement, which is
        // enough because fixture() reads it during the call.
        const ordered_json input = fixture(qPrintable(name + u".json"_s));
        QVERIFY(PostmanConverter::isCollection(input));
        QVERIFY(!PostmanConverter::isEnvironment(input));
        // Both sides are parsed values dumped again, so the layout of the expected file doesn't
        // matter, but the order of its members does.
        QCOMPARE(PostmanConverter::convert(input).dump(2),
                 fixture(qPrintable(name + u".expected.json"_s)).dump(2));
    }

    void schemaAddress_data() {
        QTest::addColumn<QByteArray>("schema");
        QTest::addColumn<bool>("collection");
        QTest::newRow("2.1 on the old host")
            << "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"_ba << true;
        QTest::newRow("2.0 on the old host over http")
            << "http://schema.getpostman.com/json/collection/v2.0.0/collection.json"_ba << true;
        QTest::newRow("2.1 on the current host")
            << "https://schema.postman.com/json/collection/v2.1.0/collection.json"_ba << true;
        QTest::newRow("2.0 on the current host over http")
            << "http://schema.postman.com/json/collection/v2.0.0/collection.json"_ba << true;
        QTest::newRow("another site") << "https://schema.example.com/json/collection/v2.1.0/"_ba << false;
        // The host is right here and only the path differs, which shows that matching the host
        // alone is not enough.
        QTest::newRow("another schema of the site")
            << "https://schema.postman.com/json/draft-07/collection.json"_ba << false;
    }

    void schemaAddress() {
        QFETCH(QByteArray, schema);
        QFETCH(bool, collection);
        // Nested pairs that start with a string become objects, so this is {"info": {"schema":
        // ...}, "item": []}. The item list stays the same in every row, which leaves the schema as
        // the only thing that decides.
        const ordered_json object = {{"info", {{"schema", schema.toStdString()}}},
                                     {"item", ordered_json::array()}};
        QCOMPARE(PostmanConverter::isCollection(object), collection);
    }

    // Texts that begin with U+FEFF keep it, read from the file's text the way the import reads it.
    void leadingByteOrderMarkIsKept_data() {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("expected");
        // These are six plain characters, a JSON escape. The parser in quoted() turns them into
        // the single character U+FEFF, both in the input and in the expected value.
        const QByteArray bom = "\\ufeff";
        QTest::newRow("name") << "'item': [{'name': '" + bom + "Ping', 'request': {}}]"
                              << "name"_ba
                              << "'" + bom + "Ping'";
        QTest::newRow("url") << "'item': [{'request': {'url': '" + bom + "h/p'}}]"
                             << "url"_ba
                             << "'" + bom + "h/p'";
        QTest::newRow("header value")
            << "'item': [{'request': {'header': [{'key': 'X', 'value': '" + bom + "v'}]}}]"
            << "headers"_ba
            << "[{'key':'X','value':'" + bom + "v','enabled':true}]";
        QTest::newRow("raw body") << "'item': [{'request': {'body': {'mode': 'raw', 'raw': '" + bom +
                                         "{}'}}}]"
                                  << "raw_body"_ba
                                  << "'" + bom + "{}'";
        // The mark starts the token but ends up inside the header value, after "Bearer ", so it
        // has to survive before the two are joined.
        QTest::newRow("token") << "'item': [{'request': {'auth': {'type': 'bearer', 'bearer': {'token': '" +
                                      bom + "t'}}}}]"
                               << "headers"_ba
                               << "[{'key':'Authorization','value':'Bearer " + bom + "t','enabled':true}]";
    }

    void leadingByteOrderMarkIsKept() {
        QFETCH(QByteArray, members);
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, expected);
        const QString text = QString::fromStdString(collectionWith(members).dump(-1, ' ', false));
        const ordered_json document = ExportService::parse(text);
        // The document is const, so operator[] can't add a missing member and requires each one to
        // exist. The reference points into document and is valid as long as that is.
        const ordered_json& request = document["collection"]["requests"][0];
        QCOMPARE(compact(request[field.toStdString()]), compact(quoted(expected)));
    }

    // The field column names the member to compare in the first request at the top level, while
    // skipped is the count for the whole document. A row can thus check a count that also includes
    // requests in folders.
    void requestCases_data() {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("skipped");

        // Header names are matched without regard to case: the lower-case authorization row stops
        // the collection's token abc from being added, and keeps its own spelling.
        QTest::newRow("own authorization header is kept")
            << "'auth': {'type': 'bearer', 'bearer': [{'key': 'token', 'value': 'abc'}]}, 'item': "
               "[{'request': "
               "{'header': [{'key': 'authorization', 'value': 'Bearer mine'}]}}]"_ba
            << "headers"_ba
            << "[{'key':'authorization','value':'Bearer mine','enabled':true}]"_ba << 0;
        QTest::newRow("request that inherits takes the collection's token")
            << "'auth': {'type': 'bearer', 'bearer': [{'key': 'token', 'value': 'abc'}]}, 'item': "
               "[{'request': {'auth': {'type': 'inherit'}}}]"_ba
            << "headers"_ba
            << "[{'key':'Authorization','value':'Bearer abc','enabled':true}]"_ba << 0;
        QTest::newRow("empty bearer token adds nothing")
            << "'auth': {'type': 'bearer', 'bearer': []}, 'item': [{'request': {}}]"_ba
            << "headers"_ba
            << "[]"_ba << 0;
        // Basic credentials are base64 encoded, and the value behind {{pw}} isn't known during
        // conversion. Encoding the placeholder would hide it, so no header is written and the
        // request counts as skipped.
        QTest::newRow("basic with a variable is skipped")
            << "'item': [{'request': {'auth': {'type': 'basic', 'basic': [{'key': 'username', 'value': 'u'}, "
               "{'key': 'password', 'value': '{{pw}}'}]}}}]"_ba
            << "headers"_ba
            << "[]"_ba << 1;
        // A missing password reads as empty but the colon stays: "ü:" is the UTF-8 bytes C3 BC 3A,
        // which encode to w7w6.
        QTest::newRow("basic without a password")
            << "'item': [{'request': {'auth': {'type': 'basic', 'basic': [{'key': 'username', 'value': "
               "'ü'}]}}}]"_ba
            << "headers"_ba
            << "[{'key':'Authorization','value':'Basic w7w6','enabled':true}]"_ba << 0;
        QTest::newRow("api key header not doubled")
            << "'item': [{'request': {'header': [{'key': 'X-KEY', 'value': 'mine'}], 'auth': {'type': "
               "'apikey', "
               "'apikey': [{'key': 'key', 'value': 'x-key'}, {'key': 'value', 'value': 'v'}]}}}]"_ba
            << "headers"_ba
            << "[{'key':'X-KEY','value':'mine','enabled':true}]"_ba << 0;
        // Unlike a header, a query key is added even if the name is taken. The url already has a
        // question mark, so k=2 is joined with an ampersand.
        QTest::newRow("api key in the query even when the row exists")
            << "'item': [{'request': {'url': 'h/p?k=1', 'auth': {'type': 'apikey', 'apikey': [{'key': 'key', "
               "'value': 'k'}, {'key': 'value', 'value': '2'}, {'key': 'in', 'value': 'query'}]}}}]"_ba
            << "url"_ba
            << "'h/p?k=1&k=2'"_ba << 0;
        QTest::newRow("digest is skipped")
            << "'item': [{'request': {'auth': {'type': 'digest', 'digest': {'not': 'a list'}}}}]"_ba
            << "headers"_ba
            << "[]"_ba << 1;
        // The count is 2 because the script on the collection applies to the top-level request and
        // to the one inside folder f. The script is given here as one text, not as a list of
        // lines.
        QTest::newRow("collection test script marks every request")
            << "'event': [{'listen': 'test', 'script': {'exec': 'pm.test()'}}], 'item': [{'request': {}}, "
               "{'name': 'f', 'item': [{'request': {}}]}]"_ba
            << "name"_ba
            << "'Request'"_ba << 2;
        QTest::newRow("blank script does not count")
            << "'event': [{'script': {'exec': ['  ', '']}}], 'item': [{'request': {}}]"_ba
            << "name"_ba
            << "'Request'"_ba << 0;
        // Variables that don't parse are left out of the body and the query is kept, without
        // counting as skipped. The body is indented by two spaces, hence the line breaks in the
        // expected text.
        QTest::newRow("graphql variables that are not json")
            << "'item': [{'request': {'body': {'mode': 'graphql', 'graphql': {'query': 'q', 'variables': "
               "'{x'}}}}]"_ba
            << "raw_body"_ba
            << "'{\\n  \\'query\\': \\'q\\'\\n}'"_ba << 0;
        // The default doesn't depend on the content: the body x is not valid JSON and is still
        // labelled json.
        QTest::newRow("raw without options is json")
            << "'item': [{'request': {'body': {'mode': 'raw', 'raw': 'x'}}}]"_ba
            << "raw_language"_ba
            << "'json'"_ba << 0;
        QTest::newRow("raw graphql language is text")
            << "'item': [{'request': {'body': {'mode': 'raw', 'raw': 'x', 'options': {'raw': {'language': "
               "'graphql'}}}}}]"_ba
            << "raw_language"_ba
            << "'text'"_ba << 0;
        QTest::newRow("binary body is skipped")
            << "'item': [{'request': {'body': {'mode': 'file', 'file': {}}}}]"_ba
            << "body_type"_ba
            << "'none'"_ba << 1;
        // Single values of the wrong type fall back to defaults and count nothing, whereas a wrong
        // type where a list belongs is refused, as listsOfAnotherTypeAreRefused shows.
        QTest::newRow("odd single values take defaults")
            << "'item': [{'name': 5, 'request': {'method': 1, 'header': [{'key': 3}, 1]}}]"_ba
            << "name"_ba
            << "'Request'"_ba << 0;
        // A url that is present but yields no text counts as skipped. A request with no url member
        // at all does not, as the rows with an empty request object and a count of 0 show.
        QTest::newRow("url that gives no text is skipped") << "'item': [{'request': {'url': {'raw': 7}}}]"_ba
                                                           << "url"_ba
                                                           << "''"_ba << 1;
        QTest::newRow("url of another type is skipped") << "'item': [{'request': {'url': ['h/p']}}]"_ba
                                                        << "url"_ba
                                                        << "''"_ba << 1;
        QTest::newRow("request of another type is skipped") << "'item': [{'name': 'n', 'request': 5}]"_ba
                                                            << "name"_ba
                                                            << "'n'"_ba << 1;
        // Skipped doesn't mean dropped: the item still appears as a request under its own name,
        // and only the count records that something was lost.
        QTest::newRow("item without a request is skipped") << "'item': [{'name': 'n'}]"_ba
                                                           << "name"_ba
                                                           << "'n'"_ba << 1;
        QTest::newRow("request as text is a GET of it")
            << "'item': [{'request': 'https://api.example.com/str?x=1'}]"_ba
            << "url"_ba
            << "'https://api.example.com/str?x=1'"_ba << 0;
        QTest::newRow("request as text gives query rows")
            << "'item': [{'request': 'h/p?x=1&y'}]"_ba
            << "params"_ba
            << "[{'key':'x','value':'1','enabled':true},{'key':'y','value':'','enabled':true}]"_ba << 0;
        // Host parts are joined with dots and path parts with slashes, and a path part given as an
        // object supplies its value. The disabled off row is left out of the url, and the null
        // value gives flag without an equals sign.
        QTest::newRow("url parts without raw")
            << "'item': [{'request': {'url': {'protocol': 'https', 'host': ['{{sub}}', 'example', 'com'], "
               "'port': "
               "'8443', 'path': ['v1', ':id', {'type': 'string', 'value': 'x'}], 'query': [{'key': 'a', "
               "'value': "
               "'1'}, {'key': 'off', 'value': '2', 'disabled': true}, {'key': 'flag', 'value': null}]}}}]"_ba
            << "url"_ba
            << "'https://{{sub}}.example.com:8443/v1/:id/x?a=1&flag'"_ba << 0;
        // Without a protocol there is no "://" in front of the host, and the slash that already
        // starts the path isn't doubled.
        QTest::newRow("url parts: host and path as text, numeric port, hash")
            << "'item': [{'request': {'url': {'host': 'h', 'port': 81, 'path': '/p', 'hash': 'top'}}}]"_ba
            << "url"_ba
            << "'h:81/p#top'"_ba << 0;
        QTest::newRow("url parts: path alone")
            << "'item': [{'request': {'url': {'protocol': 'https', 'path': ['a', 'b']}}}]"_ba
            << "url"_ba
            << "'/a/b'"_ba << 0;
        QTest::newRow("raw wins over the parts")
            << "'item': [{'request': {'url': {'raw': 'r/x', 'host': ['h'], 'path': ['p']}}}]"_ba
            << "url"_ba
            << "'r/x'"_ba << 0;
        // In this and the following 2.0 rows the parameters are an object, yet collectionWith()
        // declares schema 2.1. The converter therefore has to accept both shapes whatever version
        // the schema names.
        QTest::newRow("format 2.0 bearer parameters")
            << "'item': [{'request': {'auth': {'type': 'bearer', 'bearer': {'token': 'abc'}}}}]"_ba
            << "headers"_ba
            << "[{'key':'Authorization','value':'Bearer abc','enabled':true}]"_ba << 0;
        // The text u:p encodes to dTpw. The extra member showPassword isn't text and must not get
        // in the way.
        QTest::newRow("format 2.0 basic parameters")
            << "'item': [{'request': {'auth': {'type': 'basic', 'basic': {'username': 'u', 'password': 'p', "
               "'showPassword': false}}}}]"_ba
            << "headers"_ba
            << "[{'key':'Authorization','value':'Basic dTpw','enabled':true}]"_ba << 0;
        QTest::newRow("format 2.0 basic with a variable is skipped")
            << "'item': [{'request': {'auth': {'type': 'basic', 'basic': {'username': '{{u}}'}}}}]"_ba
            << "headers"_ba
            << "[]"_ba << 1;
        // The url has no query yet, so the key is joined with a question mark, unlike the row
        // above where one exists.
        QTest::newRow("format 2.0 api key in the query")
            << "'item': [{'request': {'url': 'h/p', 'auth': {'type': 'apikey', 'apikey': {'key': 'k', "
               "'value': "
               "'v', 'in': 'query'}}}}]"_ba
            << "url"_ba
            << "'h/p?k=v'"_ba << 0;
        // With no in parameter, the key goes into a header.
        QTest::newRow("format 2.0 api key header")
            << "'item': [{'request': {'auth': {'type': 'apikey', 'apikey': {'key': 'X-Key', 'value': 'v'}}}}]"_ba
            << "headers"_ba
            << "[{'key':'X-Key','value':'v','enabled':true}]"_ba << 0;
        // Token 5 reads as an empty text, and an empty token adds no header and isn't counted,
        // just as with an empty parameter list.
        QTest::newRow("format 2.0 parameter of another type reads empty")
            << "'item': [{'request': {'auth': {'type': 'bearer', 'bearer': {'token': 5}}}}]"_ba
            << "headers"_ba
            << "[]"_ba << 0;
        // The query member is text where a list belongs, but raw is present, so the parts must not
        // cause a refusal. A FormatError would fail this row even though it only compares the
        // method.
        QTest::newRow("method upper case")
            << "'item': [{'request': {'method': 'patch', 'url': {'raw': 'h?a=1', 'query': 'x'}}}]"_ba
            << "method"_ba
            << "'PATCH'"_ba << 0;
        QTest::newRow("url text query becomes rows")
            << "'item': [{'request': {'url': {'raw': 'h?a=1&b'}}}]"_ba
            << "params"_ba
            << "[{'key':'a','value':'1','enabled':true},{'key':'b','value':'','enabled':true}]"_ba << 0;
    }

    void requestCases() {
        QFETCH(QByteArray, members);
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, expected);
        QFETCH(int, skipped);
        const ordered_json document = PostmanConverter::convert(collectionWith(members));
        // The count is compared first, and a mismatch ends the row here, before the request is
        // looked at.
        QCOMPARE(document["skipped"].get<int>(), skipped);
        const ordered_json& request = document["collection"]["requests"][0];
        QCOMPARE(compact(request[field.toStdString()]), compact(quoted(expected)));
    }

    // The token has to pass through two levels: the folder says inherit explicitly and the request
    // has no auth at all. The result is read from the folder's own request list, which
    // requestCases() doesn't reach.
    void folderThatInheritsPassesTheTokenOn() {
        const ordered_json document = PostmanConverter::convert(collectionWith(
            "'auth': {'type': 'bearer', 'bearer': [{'key': 'token', 'value': 'abc'}]}, 'item': "
            "[{'name': 'f', 'auth': {'type': 'inherit'}, 'item': [{'request': {}}]}]"_ba));
        QCOMPARE(document["skipped"].get<int>(), 0);
        QCOMPARE(compact(document["collection"]["folders"][0]["requests"][0]["headers"]),
                 compact(quoted("[{'key':'Authorization','value':'Bearer abc','enabled':true}]"_ba)));
    }

    // Each row puts a text or an object where the converter needs a list. The whole collection is
    // refused then, with nothing counted as skipped.
    void listsOfAnotherTypeAreRefused_data() {
        QTest::addColumn<QByteArray>("members");
        QTest::newRow("header text") << "'item': [{'request': {'header': 'Accept: x'}}]"_ba;
        QTest::newRow("auth parameters as text")
            << "'item': [{'request': {'auth': {'type': 'bearer', 'bearer': 'token x'}}}]"_ba;
        QTest::newRow("event object") << "'item': [{'event': {}, 'request': {}}]"_ba;
        QTest::newRow("folder variables text") << "'item': [{'item': [], 'variable': 'x'}]"_ba;
        QTest::newRow("form fields object")
            << "'item': [{'request': {'body': {'mode': 'formdata', 'formdata': {}}}}]"_ba;
    }

    void listsOfAnotherTypeAreRefused() {
        QFETCH(QByteArray, members);
        // Only FormatError passes. A row with broken JSON would throw a parse error from
        // collectionWith() inside the macro and fail.
        QVERIFY_THROWS_EXCEPTION(FormatError, PostmanConverter::convert(collectionWith(members)));
        try {
            // The same collection, given as text, must also end in a FormatError, this time with
            // the general invalid file message.
            ExportService::parse(QString::fromStdString(collectionWith(members).dump()));
            // QFAIL returns from the function, so this line is reached only when no exception was
            // thrown.
            QFAIL("parse accepted the collection");
        } catch (const FormatError& error) {
            QCOMPARE(error.message(), ExportService::invalidFileMessage);
        }
    }

    void deepFoldersAreRefused() {
        // Built as text: the parser nests without recursion, while the conversion descends folder by folder.
        std::string text = collectionWith("'item': []").dump();
        // The dump has no spaces and item is the last member, so the two characters cut off are
        // exactly the closing ]}. The final append after the loops puts them back.
        text.resize(text.size() - 2); // open the item list again
        // This opens 600 folders, each the only entry of the one before, with an empty list in the
        // innermost. The second loop must run the same number of times, or the text fails in the
        // parser with an error that isn't a FormatError.
        for (int i = 0; i < 600; ++i)
            text += "{\"item\": [";
        for (int i = 0; i < 600; ++i)
            text += "]}";
        text += "]}";
        QVERIFY_THROWS_EXCEPTION(FormatError, PostmanConverter::convert(ordered_json::parse(text)));
    }

    void convertsEnvironment() {
        const ordered_json input = fixture("postman_environment.json");
        QVERIFY(PostmanConverter::isEnvironment(input));
        QVERIFY(!PostmanConverter::isCollection(input));
        // Each value comes out as text, including 5, 0.5 and true, and the variable called nothing
        // gets an empty text. The members must be listed in the order the converter writes them.
        const ordered_json expected =
            quoted("{'format': 'orvella-export', 'version': 1, 'type': 'variables', 'source': 'postman', "
                   "'name': 'Staging',"
                   " 'variables': ["
                   "{'name': 'host', 'value': 'https://staging.test', 'secret': false},"
                   "{'name': 'api_key', 'value': 'k-123', 'secret': true},"
                   "{'name': 'pin', 'value': '1234', 'secret': true},"
                   "{'name': 'retries', 'value': '5', 'secret': false},"
                   "{'name': 'ratio', 'value': '0.5', 'secret': false},"
                   "{'name': 'verbose', 'value': 'true', 'secret': false},"
                   "{'name': 'nothing', 'value': '', 'secret': false}]}");
        QCOMPARE(PostmanConverter::convertEnvironment(input).dump(2), expected.dump(2));
    }

    void environmentDetection_data() {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<bool>("environment");
        QTest::newRow("empty values without info or item") << "{'values': []}"_ba << true;
        // The scope member settles the matter: the entry 1 in the list isn't a proper variable,
        // yet the object is accepted.
        QTest::newRow("globals scope") << "{'_postman_variable_scope': 'globals', 'values': [1]}"_ba << true;
        // Without a scope member the entries decide, and a key that isn't text rules the object
        // out, while an empty list passes.
        QTest::newRow("keys that are not text") << "{'values': [{'key': 1}]}"_ba << false;
        QTest::newRow("values with an info member") << "{'info': {}, 'values': []}"_ba << false;
        // A scope member can't make up for values that aren't a list.
        QTest::newRow("values not a list")
            << "{'_postman_variable_scope': 'environment', 'values': {}}"_ba << false;
    }

    void environmentDetection() {
        QFETCH(QByteArray, object);
        QFETCH(bool, environment);
        QCOMPARE(PostmanConverter::isEnvironment(quoted(object)), environment);
    }
};

// The generated main creates no GUI application, so the tests run without a display. The moc
// include after it is needed because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(TestPostmanConverter)
#include "tst_postman_converter.moc"
