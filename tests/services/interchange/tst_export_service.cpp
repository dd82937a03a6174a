/*
 * Checks how exports are read, written and locked by feeding texts and files to ExportService and
 * comparing the resulting documents or exceptions. Native JSON, API specifications and Postman
 * files all enter through parse. An encrypted envelope also passes parse and then needs decrypt,
 * which reads the unlocked contents in the same way. Documents are compared as dumped text, so key
 * order counts as well as values. The tests share no state: those that touch the disk use their
 * own temporary directory.
 */
#include "models/utf8_text.h"
#include "services/crypto/sync_crypto.h"
#include "services/interchange/export_service.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvella;
using nlohmann::ordered_json;

namespace {

// Reads a literal as UTF-8, which the umlauts in the tests need. It stops at the first NUL, so
// texts that contain one are put together with a QChar.
QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Comparing dumps is stricter than comparing values: nlohmann holds 1 and 1.0 for equal, but they
// dump differently.
QString dumped(const ordered_json& value) {
    return QString::fromStdString(value.dump());
}

// The type fills both the "type" value and the key of the node, so "folder" gives a document with
// its node under "folder". The version goes in unquoted: callers pass a JSON token such as 1.5, or
// bring their own quotes to get text.
QString plainDocument(const char* versionText, const char* type = "request") {
    return s("{\"format\": \"orvella-export\", \"version\": %1, \"type\": \"%2\", \"%2\": {\"name\": \"x\"}}")
        .arg(QString::fromUtf8(versionText), QString::fromUtf8(type));
}

// Seals any text the way an encrypted export does, so tests can lock what the program never writes.
ordered_json sealedEnvelope(const QByteArray& plaintext, const QString& password) {
    const QByteArray salt = SyncCrypto::randomBytes(16);
    // result() blocks until the key is derived. The parameters used here must match the kdf_params
    // text below, or decrypt would derive another key and the right password would fail.
    const QByteArray key = SyncCrypto::keyFromPassphrase(password, salt, SyncCrypto::defaultParams).result();
    return {{"format", "orvella-export-encrypted"},
            {"version", 1},
            {"kdf", "argon2id"},
            {"kdf_params", "m=19456,t=2,p=1"},
            {"salt", salt.toBase64().toStdString()},
            {"data", SyncCrypto::_encrypt(plaintext, key, ExportService::exportLabel).toStdString()}};
}

// A file that cannot be opened reads as empty, which differs from the contents the tests expect,
// so a missing file fails the comparison.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Must return void, because QVERIFY leaves the function with a plain return. A failure is recorded
// but ends only this helper, and the calling test carries on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself but fills
// the rows for the slot it is named after, which then runs once per row. QFETCH looks columns up
// by name and type, so both slots must change together.
class TestExportService : public QObject {
    Q_OBJECT

private slots:
    // parse gets only the text, without a file name, so these rows fix what tells the formats
    // apart.
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("outcome"); // "ok", "invalid", or the converter's "source"
        QTest::newRow("version 1") << plainDocument("1") << "ok";
        // The number itself is not limited to 1 at this stage; the rows below refuse versions that
        // are not written as whole numbers.
        QTest::newRow("version 7") << plainDocument("7") << "ok";
        QTest::newRow("folder") << plainDocument("1", "folder") << "ok";
        QTest::newRow("collection") << plainDocument("1", "collection") << "ok";
        QTest::newRow("version as text") << plainDocument("\"1\"") << "invalid";
        QTest::newRow("version with fraction") << plainDocument("1.5") << "invalid";
        // Equal to 1 in value, but a number with an exponent is read as floating point and so is
        // refused like 1.5.
        QTest::newRow("version with exponent") << plainDocument("1e0") << "invalid";
        QTest::newRow("version missing")
            << s("{\"format\": \"orvella-export\", \"type\": \"request\", \"request\": {}}") << "invalid";
        QTest::newRow("variables document") << s("{\"format\": \"orvella-export\", \"version\": 1, \"type\": "
                                                 "\"variables\", \"variables\": []}")
                                            << "invalid";
        QTest::newRow("node not an object")
            << s("{\"format\": \"orvella-export\", \"version\": 1, \"type\": \"request\", \"request\": []}")
            << "invalid";
        // The node has to sit under the key that the type names; a folder key does not serve a
        // request document.
        QTest::newRow("node under another key")
            << s("{\"format\": \"orvella-export\", \"version\": 1, \"type\": \"request\", \"folder\": {}}")
            << "invalid";
        QTest::newRow("other format")
            << s("{\"format\": \"other\", \"version\": 1, \"type\": \"request\", \"request\": {}}")
            << "invalid";
        QTest::newRow("json array") << s("[1, 2]") << "invalid";
        QTest::newRow("json text") << s("\"orvella-export\"") << "invalid";
        // The bracket stays open, so the text fails as JSON and as YAML alike.
        QTest::newRow("not json, not yaml") << s("{unclosed: [") << "invalid";
        QTest::newRow("yaml that is not a specification") << s("name: x\nitems:\n  - 1\n") << "invalid";
        QTest::newRow("yaml list") << s("- openapi: 3.0.0\n") << "invalid";
        QTest::newRow("empty text") << QString() << "invalid";
        // Salt and data as texts are enough here, even without a version. Whether they can be
        // decoded is left to decrypt.
        QTest::newRow("envelope")
            << s("{\"format\": \"orvella-export-encrypted\", \"salt\": \"\", \"data\": \"x\"}") << "ok";
        QTest::newRow("envelope with numeric salt")
            << s("{\"format\": \"orvella-export-encrypted\", \"salt\": 5, \"data\": \"x\"}") << "invalid";
        QTest::newRow("envelope without data")
            << s("{\"format\": \"orvella-export-encrypted\", \"salt\": \"AAAA\"}") << "invalid";
        QTest::newRow("yaml openapi") << s("openapi: 3.0.1\ninfo:\n  title: t\npaths: {}\n") << "openapi";
        // Unquoted 2.0 is a YAML number while the quoted '3.0' below is text; both forms have to
        // be recognised.
        QTest::newRow("yaml swagger number") << s("swagger: 2.0\npaths: {}\n") << "openapi";
        QTest::newRow("yaml quoted version") << s("openapi: '3.0'\npaths: {}\n") << "openapi";
        QTest::newRow("yaml openapi 4") << s("openapi: 4.0.0\npaths: {}\n") << "invalid";
        QTest::newRow("json openapi") << s("{\"openapi\": \"3.1.0\", \"paths\": {}}") << "openapi";
        QTest::newRow("json openapi number") << s("{\"openapi\": 3.1, \"paths\": {}}") << "openapi";
        QTest::newRow("postman collection")
            << s("{\"info\": {\"schema\": "
                 "\"https://schema.getpostman.com/json/collection/v2.1.0/collection.json\"},"
                 " \"item\": []}")
            << "postman";
        QTest::newRow("postman 2.0 collection")
            << s("{\"info\": {\"schema\": "
                 "\"https://schema.getpostman.com/json/collection/v2.0.0/collection.json\"},"
                 " \"item\": []}")
            << "postman";
        // The info and item keys alone do not mark a Postman collection; the schema does.
        QTest::newRow("collection without schema")
            << s("{\"info\": {\"name\": \"p\"}, \"item\": []}") << "invalid";
        // The schema is recognised, but one request with an unusable header refuses the whole file
        // instead of being skipped.
        QTest::newRow("postman collection with header text")
            << s("{\"info\": {\"schema\": "
                 "\"https://schema.getpostman.com/json/collection/v2.1.0/collection.json\"},"
                 " \"item\": [{\"request\": {\"header\": \"Accept: x\"}}]}")
            << "invalid";
        // An environment carries no schema and is recognised all the same, here by its name and
        // values list.
        QTest::newRow("postman environment") << s("{\"name\": \"env\", \"values\": []}") << "postman";
    }

    void parse() {
        QFETCH(QString, text);
        QFETCH(QString, outcome);
        if (outcome == u"ok") {
            // Native documents and envelopes come back just as a plain JSON parse gives them, with
            // nothing added, dropped or reordered.
            QCOMPARE(dumped(ExportService::parse(text)), dumped(ordered_json::parse(text.toStdString())));
        } else if (outcome != u"invalid") {
            // A converter marks its result with the source it came from.
            const ordered_json document = ExportService::parse(text);
            QCOMPARE(QString::fromStdString(document["source"].get<std::string>()), outcome);
        } else {
            // QFAIL records the failure and returns, so it does not end up in the handler. Another
            // exception type is not caught here and fails the test too.
            try {
                ExportService::parse(text);
                QFAIL("parse accepted the text");
            } catch (const FormatError& error) {
                QCOMPARE(error.message(), s("invalid export file"));
            }
        }
    }

    // Hostile texts end in the ordinary error, never in a crash, a hang or exhausted memory.
    void hostileTextsAreRefused_data() {
        QTest::addColumn<QString>("text");
        // The brackets balance, so the text reaches its full depth of 200000. Code that recurses
        // once per level would risk running out of stack before the root is even judged.
        QTest::newRow("deeply nested json") << QString(200000, u'[') + QString(200000, u']');
        QString folders =
            s("{\"info\": {\"schema\": "
              "\"https://schema.getpostman.com/json/collection/v2.1.0/collection.json\"}, \"item\": [");
        for (int i = 0; i < 2000; ++i)
            folders += s("{\"item\": [");
        // Each closing bracket becomes "]}", so 2000 pairs end the 2000 folders and the last pair
        // ends the outer item list and the document. The result is valid JSON with a known schema,
        // which leaves the nesting as the reason to refuse it.
        folders += QString(2000, u']').replace(s("]"), s("]}")) + s("]}");
        QTest::newRow("deeply nested postman folders") << folders;
        // Each line holds ten aliases to the line before: l0 has 10 values, l1 stands for 100 and
        // l9 for 10 to the power of 10. The text stays tiny, so it is the expansion that has to be
        // bounded.
        QString laughs = s("openapi: 3.0.0\nl0: &l0 [x, x, x, x, x, x, x, x, x, x]\n");
        for (int i = 1; i < 10; ++i)
            laughs += s("l%1: &l%1 [*l%2, *l%2, *l%2, *l%2, *l%2, *l%2, *l%2, *l%2, *l%2, *l%2]\n")
                          .arg(i)
                          .arg(i - 1);
        QTest::newRow("yaml alias bomb") << laughs;
        // Few nodes but much text: 1048576 characters behind 101 aliases make over 100 million if
        // each alias gets a copy. A limit that counts nodes alone would miss this.
        QString longText = s("openapi: 3.0.0\ns: &s ") + QString(1 << 20, u'x') + s("\nlist: [");
        for (int i = 0; i < 100; ++i)
            longText += s("*s, ");
        QTest::newRow("yaml alias of a long text") << longText + s("*s]\n");
        // The anchor is still open when *a refers to it, so following the alias would not end.
        QTest::newRow("yaml alias inside its own anchor") << s("openapi: 3.0.0\nx: &a [1, *a]\n");
        QTest::newRow("deeply nested yaml") << s("openapi: 3.0.0\nx: ") + QString(100000, u'[');
        // Balanced and therefore valid YAML, unlike the row above, so the depth of 1000 is the
        // reason to refuse it.
        QTest::newRow("yaml nested deeper than json allows")
            << s("openapi: 3.0.0\nx: ") + QString(1000, u'[') + QString(1000, u']');
        const QString document = plainDocument("1");
        // The part before the NUL is a complete document. A parser that treats the text as a C
        // string would stop there and accept it.
        QTest::newRow("NUL after the document") << document + QChar(u'\0') + s(" {\"any\": \"garbage\"}");
        QTest::newRow("NUL ending the document") << document + QChar(u'\0');
        QTest::newRow("text after the document") << document + s(" x");
        QTest::newRow("second document") << document + document;
        QTest::newRow("NUL after a yaml specification")
            << s("openapi: 3.0.0\npaths: {}\n") + QChar(u'\0') + s("x");
    }

    void hostileTextsAreRefused() {
        QFETCH(QString, text);
        try {
            ExportService::parse(text);
            QFAIL("parse accepted the text");
        } catch (const FormatError& error) {
            QCOMPARE(error.message(), s("invalid export file"));
        }
    }

    // Files read the way the import reads them: one that starts with a byte-order mark is read like one
    // without, and a name that begins with U+FEFF keeps it through the converters.
    void byteOrderMarks_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("source"); // empty for a native document
        QTest::addColumn<QString>("name");   // JSON pointer to the request's name
        const QByteArray bom = "\xEF\xBB\xBF";
        // The doubled backslash leaves the escape itself in the file, so the U+FEFF of the name
        // comes from the parser and is separate from the three raw bytes at the start.
        QTest::newRow("native")
            << bom + "{\"format\": \"orvella-export\", \"version\": 1, \"type\": \"request\", "
                     "\"request\": {\"name\": \"\\ufeffPing\"}}"
            << QString() << s("/request/name");
        QTest::newRow("postman")
            << bom + "{\"info\": {\"schema\": "
                     "\"https://schema.getpostman.com/json/collection/v2.1.0/collection.json\"}, "
                     "\"item\": [{\"name\": \"\\ufeffPing\", \"request\": \"h/p\"}]}"
            << s("postman") << s("/collection/requests/0/name");
        QTest::newRow("openapi yaml")
            << bom + "openapi: 3.0.0\ninfo: {title: t, version: '1'}\npaths:\n  /p:\n"
                     "    get:\n      summary: \"\\ufeffPing\"\n"
            << s("openapi") << s("/collection/folders/0/requests/0/name");
    }

    void byteOrderMarks() {
        QFETCH(QByteArray, file);
        QFETCH(QString, source);
        QFETCH(QString, name);
        const std::optional<QString> text = decodeUtf8Strict(file);
        // Strict decoding keeps the mark as first character, so skipping it is up to parse. The
        // check also guards the dereference below.
        QVERIFY(text && text->startsWith(QChar(0xFEFF)));
        const ordered_json document = ExportService::parse(*text);
        // A native document has no source and gets the default; an empty and a null QString
        // compare equal.
        QCOMPARE(QString::fromStdString(document.value("source", std::string())), source);
        // Compared as bytes because QString::fromUtf8 drops a leading byte-order mark, which would
        // hide a name that had lost its own.
        QCOMPARE(QByteArray::fromStdString(
                     document.at(ordered_json::json_pointer(name.toStdString())).get<std::string>()),
                 QByteArray("\xEF\xBB\xBF"
                            "Ping"));
    }

    void parseKeepsUnknownKeysAndOrder() {
        // Unknown keys stand before and after the known ones, and b comes before a, so filtering
        // and sorting would both show.
        const QString text =
            s("{\"zeta\": 1, \"format\": \"orvella-export\", \"version\": 1, \"type\": \"request\","
              " \"request\": {\"b\": 1, \"a\": 2}, \"extra\": [true]}");
        QCOMPARE(dumped(ExportService::parse(text)), dumped(ordered_json::parse(text.toStdString())));
    }

    void plainRenderIsIndentedUtf8() {
        // nlohmann takes a braced list for an object only if each element is a pair that starts
        // with a string. So "list" becomes an array holding 1 and an object.
        const ordered_json document = {{"format", "orvella-export"},
                                       {"version", 1},
                                       {"name", "Grüße \"quoted\" \\ /\n"},
                                       {"empty", ordered_json::array()},
                                       {"list", {1, {{"k", false}}}}};
        // Fixes the layout: two spaces per level, umlauts and the slash written unescaped, an
        // empty list on one line and no line break at the end.
        const QString expected = s("{\n"
                                   "  \"format\": \"orvella-export\",\n"
                                   "  \"version\": 1,\n"
                                   "  \"name\": \"Grüße \\\"quoted\\\" \\\\ /\\n\",\n"
                                   "  \"empty\": [],\n"
                                   "  \"list\": [\n"
                                   "    1,\n"
                                   "    {\n"
                                   "      \"k\": false\n"
                                   "    }\n"
                                   "  ]\n"
                                   "}");
        QCOMPARE(ExportService::render(document, std::nullopt).result(), expected);
    }

    void encryptedRoundTrip() {
        const ordered_json document = ordered_json::parse(plainDocument("1").toStdString());
        const QString text = ExportService::render(document, s("pässword")).result();
        const ordered_json envelope = ordered_json::parse(text.toStdString());

        std::vector<std::string> keys;
        for (const auto& [key, value] : envelope.items())
            keys.push_back(key);
        // Compared as a sequence, so moving a field within the envelope fails the test as well as
        // losing one.
        QCOMPARE(keys, (std::vector<std::string>{"format", "version", "kdf", "kdf_params", "salt", "data"}));
        QCOMPARE(envelope["format"].get<std::string>(), "orvella-export-encrypted");
        QCOMPARE(envelope["version"].dump(), "1");
        QCOMPARE(envelope["kdf"].get<std::string>(), "argon2id");
        QCOMPARE(envelope["kdf_params"].get<std::string>(), "m=19456,t=2,p=1");
        QCOMPARE(SyncCrypto::decodeBase64(s(envelope["salt"].get<std::string>().c_str()))->size(), 16);
        QVERIFY(text.startsWith(s("{\n  \"format\": \"orvella-export-encrypted\",\n")));

        const ordered_json parsed = ExportService::parse(text);
        QVERIFY(ExportService::isEncrypted(parsed));
        QVERIFY(!ExportService::isEncrypted(document));
        QCOMPARE(dumped(ExportService::decrypt(parsed, s("pässword")).result()), dumped(document));
        // Differs from the real password only in the umlaut. The call itself returns normally; the
        // exception is kept in the future and rethrown by waitForFinished.
        auto wrong = ExportService::decrypt(parsed, s("password"));
        QVERIFY_THROWS_EXCEPTION(SyncWrongKeyException, wrong.waitForFinished());
    }

    // These envelopes go straight to decrypt, past the checks that parse makes, so decrypt has to
    // refuse them itself. The long salt decodes to 16 bytes, which leaves the field a row is named
    // for as the cause.
    void unreadableEnvelopes_data() {
        QTest::addColumn<QString>("envelope");
        QTest::newRow("numeric salt") << s("{\"salt\": 1, \"data\": \"AAAA\"}");
        QTest::newRow("missing data") << s("{\"salt\": \"AAAAAAAAAAAAAAAAAAAAAA==\"}");
        QTest::newRow("salt not base64") << s("{\"salt\": \"not base64!\", \"data\": \"AAAA\"}");
        QTest::newRow("data not base64") << s("{\"salt\": \"AAAAAAAAAAAAAAAAAAAAAA==\", \"data\": \"@@\"}");
        QTest::newRow("numeric parameters")
            << s("{\"salt\": \"AAAAAAAAAAAAAAAAAAAAAA==\", \"data\": \"AAAA\", \"kdf_params\": 5}");
        // Argon2 counts memory in KiB, so this asks for over 900 GiB. The parameters come from the
        // file and have to be refused before the derivation allocates anything.
        QTest::newRow("absurd memory cost") << s("{\"salt\": \"AAAAAAAAAAAAAAAAAAAAAA==\", \"data\": "
                                                 "\"AAAA\", \"kdf_params\": \"m=999999999,t=2,p=1\"}");
        QTest::newRow("absurd iterations") << s(
            "{\"salt\": \"AAAAAAAAAAAAAAAAAAAAAA==\", \"data\": \"AAAA\", \"kdf_params\": \"t=100000\"}");
        // Valid base64, but four characters hold only three bytes.
        QTest::newRow("short salt") << s("{\"salt\": \"AAAA\", \"data\": \"AAAA\"}");
    }

    void unreadableEnvelopes() {
        QFETCH(QString, envelope);
        try {
            // The handler sees the error whether the call throws it or the future rethrows it.
            ExportService::decrypt(ordered_json::parse(envelope.toStdString()), s("pw")).waitForFinished();
            QFAIL("the envelope was accepted");
        } catch (const FormatError& error) {
            QCOMPARE(error.message(), s("invalid export file"));
        }
    }

    void envelopeContents() {
        const QString password = s("pw");
        // No stored parameters: the defaults apply.
        ordered_json withoutParams = sealedEnvelope(plainDocument("1").toUtf8(), password);
        withoutParams.erase("kdf_params");
        QCOMPARE(dumped(ExportService::decrypt(withoutParams, password).result()),
                 dumped(ordered_json::parse(plainDocument("1").toStdString())));

        // The outer layer opens with the right password, but an envelope inside an envelope is
        // refused instead of being returned for another round.
        const ordered_json inner = sealedEnvelope(plainDocument("1").toUtf8(), password);
        auto nested = ExportService::decrypt(
            sealedEnvelope(QByteArray::fromStdString(inner.dump()), password), password);
        QVERIFY_THROWS_EXCEPTION(FormatError, nested.waitForFinished());

        // The byte 0xFF occurs in no valid UTF-8 text. The password is right, so this is an error
        // of format and not a wrong key.
        auto brokenUtf8 = ExportService::decrypt(sealedEnvelope("{\"a\": \"\xff\"}", password), password);
        QVERIFY_THROWS_EXCEPTION(FormatError, brokenUtf8.waitForFinished());

        const QByteArray postman =
            "{\"info\": {\"name\": \"p\", \"schema\": "
            "\"https://schema.getpostman.com/json/collection/v2.1.0/collection.json\"},"
            " \"item\": [{\"name\": \"r\"}]}";
        const ordered_json converted =
            ExportService::decrypt(sealedEnvelope(postman, password), password).result();
        QCOMPARE(dumped(converted), dumped(ExportService::parse(QString::fromUtf8(postman))));
        QCOMPARE(converted["collection"]["requests"][0]["name"].get<std::string>(), "r");

        ordered_json shortBox = sealedEnvelope("{}", password);
        // Still valid base64, but only 27 bytes. Data that is not base64 is a FormatError, while
        // data that decodes and cannot be opened counts as a wrong key.
        shortBox["data"] = QByteArray(27, 'x').toBase64().toStdString();
        auto tooShort = ExportService::decrypt(shortBox, password);
        QVERIFY_THROWS_EXCEPTION(SyncWrongKeyException, tooShort.waitForFinished());
    }

    void withExtension_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain added") << s("/tmp/a") << false << s("/tmp/a.json");
        QTest::newRow("encrypted added") << s("/tmp/a") << true << s("/tmp/a.orvella");
        // An extension is recognised regardless of case, and the path keeps the user's spelling.
        QTest::newRow("capitals kept") << s("/tmp/A.JSON") << false << s("/tmp/A.JSON");
        QTest::newRow("encrypted capitals kept") << s("/tmp/a.Orvella") << true << s("/tmp/a.Orvella");
        // For an encrypted export .json does not count as the extension, so the second one is
        // appended and not swapped in.
        QTest::newRow("other extension") << s("/tmp/a.json") << true << s("/tmp/a.json.orvella");
    }

    void withExtension() {
        QFETCH(QString, path);
        QFETCH(bool, encrypted);
        QFETCH(QString, expected);
        QCOMPARE(ExportService::withExtension(path, encrypted), expected);
    }

    void fileName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // One underscore per character: nine reserved characters give nine underscores.
        QTest::newRow("reserved characters") << s("a/b\\c:d*e?f\"g<h>i|j") << s("a_b_c_d_e_f_g_h_i_j");
        QTest::newRow("control characters") << s("a\tb\nc") << s("a_b_c");
        // Dots and blanks alternate at the end, so removing one kind and then the other just once
        // would not be enough.
        QTest::newRow("trailing dots and blanks") << s("  My API. . ") << s("My API");
        QTest::newRow("only dots and blanks") << s(" . .. ") << s("export");
        QTest::newRow("empty") << QString() << s("export");
        QTest::newRow("unicode kept") << s("Grüße ✓") << s("Grüße ✓");
    }

    void fileName() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(ExportService::fileName(name), expected);
    }

    // The third argument of write is the path the user confirmed. An existing target may be
    // replaced only if it is that file, which matters once withExtension has changed the name.
    void writeReplacesOnlyTheConfirmedFile() {
        QTemporaryDir dir;
        const QString chosen = dir.filePath(s("backup"));
        const QString withJson = ExportService::withExtension(chosen, false);

        // The target does not exist yet, so it need not match the confirmed path.
        ExportService::write(withJson, s("first ✓"), chosen, FileAccess::usual);
        QCOMPARE(readAll(withJson), QByteArray("first \xe2\x9c\x93"));

        // The user confirmed "backup", not "backup.json": the existing file is kept.
        QVERIFY_THROWS_EXCEPTION(OverwriteRefusedError,
                                 ExportService::write(withJson, s("second"), chosen, FileAccess::usual));
        QCOMPARE(readAll(withJson), QByteArray("first \xe2\x9c\x93"));

        ExportService::write(withJson, s("second"), withJson, FileAccess::usual);
        QCOMPARE(readAll(withJson), QByteArray("second"));

        writeFile(chosen, "old");
        // The confirmed path reaches the same file through an extra "./", so comparing the two
        // paths as raw text would wrongly refuse this.
        ExportService::write(chosen, s("new"), dir.filePath(s("./backup")), FileAccess::usual);
        QCOMPARE(readAll(chosen), QByteArray("new"));
    }

    void writeIntoMissingDirectoryFails() {
        QTemporaryDir dir;
        const QString path = dir.filePath(s("missing/x.json"));
        // Target and confirmed path are equal, so the overwrite rule plays no part. The missing
        // folder is reported and not created.
        QVERIFY_THROWS_EXCEPTION(StorageError, ExportService::write(path, s("x"), path, FileAccess::usual));
        QVERIFY(!QFile::exists(path));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include must follow because a
// class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestExportService)
#include "tst_export_service.moc"
