/*
 * Checks which format is proposed for a response, how a path gets its extension, and what bytes a
 * save leaves on disk. The writing tests build an HttpResult by hand or from raw bytes, call
 * ResponseSave::write into a temporary directory of their own, and read the file back. What is
 * written depends on the declared type, on whether the result still has its bytes, on whether the
 * shown text is the formatted one, and on the hiding flag. The tests pass different shown and
 * formatted texts where it matters which of the two was used.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "models/errors.h"
#include "services/http/body_text.h"
#include "services/http/request_service.h"
#include "services/report/pdf_request_info.h"
#include "services/report/response_save.h"
#include "services/text/body_formatter.h"
#include "support/pdf_text.h"

using namespace orvella;

namespace {

// Reads up to the first zero byte, so data with zeros inside is built as a QByteArray with an
// explicit length instead.
QString s(const char* text) {
    return QString::fromUtf8(text);
}

PackedText p(const char* text) {
    return PackedText(s(text));
}

// An empty content type leaves the header out altogether, which makes the body the only clue to
// the format. Without the last argument the result has text and no bytes, the same state as a
// response restored from history.
HttpResult resultWith(const QString& contentType, const QString& body,
                      std::optional<QByteArray> bytes = std::nullopt) {
    TextMap headers;
    if (!contentType.isEmpty())
        headers.append({s("content-type"), contentType});
    return HttpResult(200, s("OK"), headers, PackedText(body), 1, body.size(), std::move(bytes));
}

// A result as a send makes it from these bytes: with them kept, or (a large body) with its text alone.
HttpResult received(const QByteArray& contentType, const QByteArray& bytes, bool keepBytes) {
    TextMap headers;
    if (!contentType.isEmpty())
        headers.append({s("content-type"), QString::fromLatin1(contentType)});
    // A missing header reaches readBody as nullopt, not as an empty string, so that "no type
    // declared" stays distinct from a declared one.
    ReadBody read = readBody(bytes, contentType.isEmpty() ? std::nullopt
                                                          : std::optional(QString::fromLatin1(contentType)));
    // Bytes are kept even with keepBytes false when readBody names a charset the body is invalid
    // in, because the decoded text alone could not give them back.
    HttpResult result(200, s("OK"), headers, read.text, 1, bytes.size(),
                      keepBytes || !read.invalidIn.isEmpty() ? std::optional(bytes) : std::nullopt);
    result.invalidCharset = read.invalidIn;
    return result;
}

// A file that can't be opened reads as empty, so a save that wrote nothing fails the comparison
// with the expected content.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Lets QTest::addColumn and QFETCH carry the enum through QVariant. The macro has to stand outside
// any namespace and before the first use of the type in a column.
Q_DECLARE_METATYPE(ResponseFormat)

class TestResponseSave : public QObject {
    Q_OBJECT
private slots:
    // With a type declared, the body has no say: "{}" as text/plain stays txt, and "<" as
    // image/png does too. Only the rows with an empty type are decided by the first characters of
    // the body, after leading blanks.
    void suggested_data() {
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("body");
        QTest::addColumn<ResponseFormat>("expected");
        QTest::newRow("pdf") << s("application/pdf") << s("%PDF") << ResponseFormat::pdf;
        QTest::newRow("problem json") << s("application/problem+json") << s("x") << ResponseFormat::json;
        QTest::newRow("xhtml is html") << s("application/xhtml+xml") << s("") << ResponseFormat::html;
        QTest::newRow("text xml") << s("Text/XML; charset=utf-8") << s("") << ResponseFormat::xml;
        QTest::newRow("text plain") << s("text/plain") << s("{}") << ResponseFormat::txt;
        QTest::newRow("image") << s("image/png") << s("<") << ResponseFormat::txt;
        QTest::newRow("blank then array") << s("") << s("  [1]") << ResponseFormat::json;
        QTest::newRow("object") << s("") << s("\n{\"a\":1}") << ResponseFormat::json;
        QTest::newRow("doctype html") << s("") << s("<!DOCTYPE html><p>") << ResponseFormat::html;
        // The doctype is matched in upper case only, so this body counts as xml, while the html
        // root element in the next row is recognised in any case.
        QTest::newRow("lower-case doctype") << s("") << s("<!doctype html><p>") << ResponseFormat::xml;
        QTest::newRow("html root any case") << s("") << s("<HTML><body>") << ResponseFormat::html;
        QTest::newRow("xml declaration") << s("") << s("<?xml version=\"1.0\"?><a/>") << ResponseFormat::xml;
        QTest::newRow("plain root") << s("") << s("<note/>") << ResponseFormat::xml;
        QTest::newRow("words") << s("") << s("hello there") << ResponseFormat::txt;
        QTest::newRow("empty") << s("") << s("") << ResponseFormat::txt;
    }
    void suggested() {
        QFETCH(QString, contentType);
        QFETCH(QString, body);
        QFETCH(ResponseFormat, expected);
        QCOMPARE(ResponseSave::suggested(resultWith(contentType, body)), expected);
    }

    // The extension is added, not exchanged: report.txt saved as json becomes report.txt.json. It
    // counts as present only with its dot, so myjson still gets one, and its case is left as
    // typed.
    void withExtension_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<ResponseFormat>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("kept in any case")
            << s("/t/report.JSON") << ResponseFormat::json << s("/t/report.JSON");
        QTest::newRow("other extension")
            << s("/t/report.txt") << ResponseFormat::json << s("/t/report.txt.json");
        QTest::newRow("none") << s("/t/report") << ResponseFormat::pdf << s("/t/report.pdf");
        QTest::newRow("name ending in the word")
            << s("/t/myjson") << ResponseFormat::json << s("/t/myjson.json");
    }
    void withExtension() {
        QFETCH(QString, path);
        QFETCH(ResponseFormat, format);
        QFETCH(QString, expected);
        QCOMPARE(ResponseSave::withExtension(path, format), expected);
    }

    void textFormatsWriteTheShownTextRedactedOnRequest() {
        QTemporaryDir dir;
        const QString body = s("{\"token\":\"abc\",\"name\":\"ü\"}");
        const HttpResult result = resultWith(s("application/json"), body);
        const QString plain = dir.filePath(s("plain.txt"));
        // The formatted text is a marker here: the file must hold the shown body, so finding
        // "formatted" in it would mean the wrong argument was written.
        ResponseSave::write(plain, plain, result, ResponseFormat::txt, PackedText(body), false,
                            p("formatted"), {});
        QCOMPARE(readAll(plain), body.toUtf8());

        const QString hidden = dir.filePath(s("hidden.json"));
        // The target already holds the unhidden body, so the second save must replace the old
        // content. Anything left of it would still contain "abc" and fail the check below.
        QFile::copy(plain, hidden);
        ResponseSave::write(hidden, hidden, result, ResponseFormat::json, PackedText(body), true,
                            p("formatted"), {});
        const QString written = QString::fromUtf8(readAll(hidden));
        QVERIFY2(written.contains(s("[HIDDEN]")) && !written.contains(s("abc")), qPrintable(written));
        // Hiding the token must leave the other values alone, characters beyond ASCII included.
        QVERIFY(written.contains(s("\"ü\"")));
    }

    // Saved without hiding, a body is written as received unless the shown text is its formatted form;
    // bytes that are no text are written as received whatever is shown.
    void bytesAsReceived_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("keepBytes");
        QTest::addColumn<bool>("pretty");
        QTest::addColumn<bool>("protect");
        QTest::addColumn<QByteArray>("written");
        // The length is given because the data has zero bytes inside; without it the array would
        // end after the first eight bytes. 21 covers the 20 bytes spelled out and the literal's
        // closing zero.
        const QByteArray png("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\xff\xe9\xc3\x80", 21);
        // All four combinations expect the same bytes: neither the formatted view nor the request
        // to hide secrets may alter an image.
        for (bool pretty : {false, true}) {
            for (bool protect : {false, true})
                QTest::addRow("image, pretty %d, hidden %d", pretty, protect)
                    << QByteArray("image/png") << png << true << pretty << protect << png;
        }
        // The byte 0xFF keeps this from being UTF-8 text, so it is saved untouched although it
        // looks like a JSON array and the formatted view is on.
        QTest::newRow("octet-stream shown formatted")
            << QByteArray("application/octet-stream") << QByteArray("[1,\xff]") << true << true << false
            << QByteArray("[1,\xff]");
        const QByteArray page("<html><body><p>caf\xc3\xa9</p></body></html>");
        QTest::newRow("page without charset, raw")
            << QByteArray("text/html") << page << true << false << false << page;
        // Here the shown text really is the laid out one and differs from the body, so the layout
        // is saved and not the received bytes.
        QTest::newRow("page without charset, pretty")
            << QByteArray("text/html") << page << true << true << false
            << QByteArray("<html>\n  <body>\n    <p>caf\xc3\xa9</p>\n  </body>\n</html>");
        QTest::newRow("latin-1 text, raw")
            << QByteArray("text/plain; charset=iso-8859-1") << QByteArray("caf\xe9") << true << false << false
            << QByteArray("caf\xe9");
        // Formatting does nothing to plain text, so the shown and the formatted text are equal.
        // That must not count as a formatted view: the file keeps the single byte E9 and doesn't
        // turn it into C3 A9.
        QTest::newRow("latin-1 text, pretty leaves it as it is")
            << QByteArray("text/plain; charset=iso-8859-1") << QByteArray("caf\xe9") << true << true << false
            << QByteArray("caf\xe9");
        QTest::newRow("json not valid UTF-8, raw")
            << QByteArray("application/json") << QByteArray("\xff\xfe{}") << true << false << false
            << QByteArray("\xff\xfe{}");
        // The one row where the encoding changes: E9 is read as é through the declared charset,
        // and the laid out text is written as UTF-8, C3 A9, whatever the charset was.
        QTest::newRow("json, pretty, written as UTF-8")
            << QByteArray("application/json; charset=iso-8859-1") << QByteArray("{\"a\":\"\xe9\"}") << true
            << true << false << QByteArray("{\n  \"a\": \"\xc3\xa9\"\n}");
        // keepBytes is false, so unless readBody reports an invalid charset the result has only
        // its text. The save must still produce E9, not the two bytes that é takes in UTF-8.
        QTest::newRow("large latin-1 text, bytes from the text")
            << QByteArray("text/plain") << QByteArray("caf\xe9") << false << false << false
            << QByteArray("caf\xe9");
        // The counterpart of the row above: é arrived as two bytes and must leave as two, so the
        // text has to tell the two cases apart.
        QTest::newRow("large UTF-8 text, bytes from the text")
            << QByteArray("text/xml") << QByteArray("<a>\xc3\xa9</a>") << false << false << false
            << QByteArray("<a>\xc3\xa9</a>");
    }
    void bytesAsReceived() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, keepBytes);
        QFETCH(bool, pretty);
        QFETCH(bool, protect);
        QFETCH(QByteArray, written);
        const HttpResult result = received(contentType, bytes, keepBytes);
        const PackedText formatted = formatBody(result.body, QString::fromLatin1(contentType));
        QTemporaryDir dir;
        const QString path = dir.filePath(s("saved"));
        // The format is txt in each row, so the outcome rests on the type, the bytes and the text
        // shown. The formatted text is passed beside the shown one so that write can tell whether
        // the layout is what the user sees.
        ResponseSave::write(path, path, result, ResponseFormat::txt, pretty ? formatted : result.body,
                            protect, formatted, {});
        QCOMPARE(readAll(path), written);
    }

    // A response restored from history has its text alone, written as UTF-8.
    void restoredTextIsWrittenAsUtf8() {
        QTemporaryDir dir;
        // This text comes from a QString and not from readBody, so there are no received bytes to
        // go back to, and é is written as C3 A9.
        const HttpResult restored = resultWith(s("text/plain"), s("caf\u00e9"));
        const QString path = dir.filePath(s("restored.txt"));
        ResponseSave::write(path, path, restored, ResponseFormat::txt, restored.body, false, restored.body,
                            {});
        QCOMPARE(readAll(path), QByteArray("caf\xc3\xa9"));
    }

    // A PDF response with its bytes is written byte for byte, protected or not; without its bytes
    // (restored from history) it gets the generated report like any other response.
    void pdfResponsesKeepTheirBytes() {
        QTemporaryDir dir;
        // The zero byte, 0xFF and 0x80 would not survive a trip through text, and "token=abc" is
        // there for the hiding to find. 24 covers the 23 bytes spelled out and the literal's
        // closing zero.
        const QByteArray bytes("%PDF-1.4\n\x00\xff\x80 token=abc\n", 24);
        const HttpResult withBytes = resultWith(s("application/pdf"), QString::fromLatin1(bytes), bytes);
        for (bool protect : {false, true}) {
            const QString path = dir.filePath(protect ? s("p.pdf") : s("u.pdf"));
            ResponseSave::write(path, path, withBytes, ResponseFormat::pdf, p("shown"), protect,
                                p("formatted"), {});
            QCOMPARE(readAll(path), bytes);
        }
        const HttpResult restored = resultWith(s("application/pdf"), QString::fromLatin1(bytes));
        const QString path = dir.filePath(s("r.pdf"));
        ResponseSave::write(path, path, restored, ResponseFormat::pdf, p("shown"), false, p("formatted"), {});
        const QByteArray report = readAll(path);
        // The received bytes start with "%PDF-" as well, so the start alone doesn't prove that a
        // report was generated; the content must differ too.
        QVERIFY(report.startsWith("%PDF-") && report != bytes);
        QVERIFY(test::pdfText(report).contains(s("Orvella")));
    }

    // Any other response saved as PDF is the report of the summary and the formatted body (not the
    // shown text), with its secrets hidden when asked.
    void otherResponsesBecomeAReport() {
        QTemporaryDir dir;
        // The result has its bytes, yet they are not copied, as its type is not PDF.
        const HttpResult result = resultWith(s("application/json"), s("{\"a\":1}"), QByteArray("{\"a\":1}"));
        PdfRequestInfo summary;
        summary.method = s("DELETE");
        summary.headers = {{s("Authorization"), s("Bearer zzsecret")}};
        const QString path = dir.filePath(s("report.pdf"));
        ResponseSave::write(path, path, result, ResponseFormat::pdf, p("shown raw"), true,
                            p("{\n  \"a\": 1\n}"), summary);
        const QString text = test::pdfText(readAll(path));
        // Only the formatted argument has a blank after the colon: the body is {"a":1} and the
        // shown text has neither. Finding "a": 1 therefore proves which of the three was printed.
        QVERIFY2(text.contains(s("DELETE")) && text.contains(s("\"a\": 1")) && !text.contains(s("shown raw")),
                 qPrintable(text));
        QVERIFY2(text.contains(s("[HIDDEN]")) && !text.contains(s("zzsecret")), qPrintable(text));
    }

    // A saved response or report may hold the request's credentials: owner only, also when it replaces a
    // file others could read.
    void filesAreForTheirOwnerOnly_data() {
        // The rows take the different ways a file gets written: plain text, text with secrets
        // hidden, a generated report, and the bytes of a PDF response.
        QTest::addColumn<ResponseFormat>("format");
        QTest::addColumn<bool>("protect");
        QTest::addColumn<QString>("contentType");
        QTest::newRow("text") << ResponseFormat::txt << false << s("text/plain");
        QTest::newRow("hidden json") << ResponseFormat::json << true << s("application/json");
        QTest::newRow("report") << ResponseFormat::pdf << false << s("application/json");
        QTest::newRow("pdf response") << ResponseFormat::pdf << false << s("application/pdf");
    }
    void filesAreForTheirOwnerOnly() {
        QFETCH(ResponseFormat, format);
        QFETCH(bool, protect);
        QFETCH(QString, contentType);
        QTemporaryDir dir;
        const QString path = dir.filePath(s("out"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        // Starts from a file that group and others can read, so the save can't pass by merely
        // keeping the permissions it finds.
        QVERIFY(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        ResponseSave::write(path, path, resultWith(contentType, s("{}"), QByteArray("%PDF-1.4\n")), format,
                            p("{}"), protect, p("{}"), {});
        // Qt also reports the rights of the user running the test as ReadUser and WriteUser. They
        // are masked out, leaving the owner, group and other bits to compare exactly.
        QCOMPARE(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
    }

    // The parent directories don't exist and write must not create them or return quietly: the
    // caller learns of the failure through an AppError.
    void unwritableLocationFails() {
        QTemporaryDir dir;
        const QString path = dir.filePath(s("missing/dir/out.txt"));
        QVERIFY_THROWS_EXCEPTION(AppError,
                                 ResponseSave::write(path, path, resultWith(s(""), s("x")),
                                                     ResponseFormat::txt, p("x"), false, p("x"), {}));
    }
};

// The moc include has to follow the class, because a class with Q_OBJECT declared in a .cpp file
// gets its meta-object code from there.
ORVELLA_OFFSCREEN_GUI_TEST_MAIN(TestResponseSave)
#include "tst_response_save.moc"
