#include <QRegularExpression>
#include <QTest>

#include "services/http/request_service.h"
#include "services/report/pdf_request_info.h"
#include "services/report/response_pdf.h"
#include "services/text/syntax_highlight.h"
#include "support/pdf_text.h"

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

const QColor amber(0xD9, 0x77, 0x06);

HttpResult result(int status, const QString& reason, const TextMap& headers, const QString& body) {
    return HttpResult(status, reason, headers, PackedText(body), 42, body.toUtf8().size(), body.toUtf8(),
                      QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
}

QString joined(const PdfLine& line) {
    QString text;
    for (const PdfRun& run : line)
        text += run.text;
    return text;
}

// The page footers "n / count" in page order, blanks removed (the text reader drops them).
QStringList footers(const QString& text) {
    static const QRegularExpression footer(QStringLiteral("^(\\d++) ?/ ?(\\d++)$"),
                                           QRegularExpression::MultilineOption);
    QStringList found;
    for (auto it = footer.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        found.append(match.captured(1) + u'/' + match.captured(2));
    }
    return found;
}

// The reader wraps right-to-left text in embedding marks of its own; they are no text of the document.
QString withoutDirectionMarks(QString text) {
    static const QRegularExpression marks(QStringLiteral("[\\x{202A}-\\x{202E}] ?"));
    return text.remove(marks);
}

QString report(bool protect, const QString& body, const PdfRequestInfo& summary, const HttpResult& response) {
    const QByteArray pdf = ResponsePdf::build(protect, body, summary, response);
    return test::pdfText(pdf);
}

// Letters of both cases, digits and signs: what an encoded image looks like.
QString base64Blob(qsizetype length) {
    const QString alphabet = s("QUJDRGVmZ2gxMjM0+/");
    QString blob;
    while (blob.size() < length)
        blob += alphabet;
    return blob.left(length);
}

} // namespace

class TestResponsePdf : public QObject {
    Q_OBJECT
private slots:
    void wrap_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        const QString longLine = s("    ") + QString(196, u'a');
        QTest::newRow("short line whole") << s("a\r\nb\tc") << QStringList{s("a"), s("b    c")};
        QTest::newRow("indented 200")
            << longLine
            << QStringList{longLine.left(90), s("    ") + QString(86, u'a'), s("    ") + QString(24, u'a')};
        const QString remainder88 = s("    ") + QString(90 + 86 + 88 - 4, u'b');
        QTest::newRow("remainder of 88") << remainder88
                                         << QStringList{remainder88.left(90), s("    ") + QString(86, u'b'),
                                                        s("    ") + QString(88, u'b')};
        const QString deep = QString(41, u' ') + QString(200, u'c');
        QTest::newRow("deep indent not repeated")
            << deep << QStringList{deep.left(90), deep.mid(90, 90), deep.mid(180)};
    }
    void wrap() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(ResponsePdf::_wrap(text), expected);
    }

    // Every printed body line holds at most 90 characters with its indent; blank lines are dropped;
    // markers get the amber colour.
    void coloredBodyLines() {
        const QString line = s("    ") + QString(196, u'x');
        const auto paragraphs =
            ResponsePdf::_colored(line + s("\n\n\r\n") + s("a [HIDDEN] b"), SyntaxPalette::light);
        QCOMPARE(paragraphs.size(), std::size_t(2));
        QStringList printed;
        for (const PdfLine& printedLine : paragraphs[0])
            printed.append(joined(printedLine));
        QCOMPARE(printed,
                 (QStringList{line.left(90), s("    ") + QString(86, u'x'), s("    ") + QString(24, u'x')}));
        QCOMPARE(paragraphs[1].size(), std::size_t(1));
        const PdfLine& marked = paragraphs[1][0];
        const auto hidden = std::find_if(marked.begin(), marked.end(),
                                         [](const PdfRun& run) { return run.text == s("[HIDDEN]"); });
        QVERIFY(hidden != marked.end());
        QCOMPARE(hidden->colour, amber);
        QCOMPARE(joined(marked), s("a [HIDDEN] b"));
    }

    void truncateBase64_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString image = base64Blob(2000);
        QTest::newRow("image in json")
            << s("{\"img\":\"") + image + s("\"}")
            << s("{\"img\":\"") + image.left(30) + s("...[truncated base64, 2000 chars]\"}");
        const QString digest = QString(64, u'a').replace(3, 5, s("0f9e1"));
        QTest::newRow("hex digest stays") << s("\"") + digest + s("\"") << s("\"") + digest + s("\"");
        QString lowerDigits;
        for (int i = 0; i < 100; ++i)
            lowerDigits += QChar(i % 3 ? u'k' : u'7');
        QTest::newRow("lower case and digits stay")
            << s("'") + lowerDigits + s("'") << s("'") + lowerDigits + s("'");
        const QString data = base64Blob(80) + s("==");
        QTest::newRow("data url in a tag") << s("<img src=\"data:image/png;base64,") + data + s("\">")
                                           << s("<img src=\"data:image/png;base64,") + data.left(30) +
                                                  s("...[truncated base64, 82 chars]\">");
        const QString escaped = QString(base64Blob(40)).replace(29, 1, s("\\/")) + base64Blob(40);
        QTest::newRow("escaped slash counted once and not cut in half")
            << s("\"") + escaped + s("\"")
            << s("\"") + escaped.left(29) + s("...[truncated base64, 80 chars]\"");
        QTest::newRow("not closed by a quote")
            << s("\"") + base64Blob(70) + s(" x") << s("\"") + base64Blob(70) + s(" x");
        const QString huge = base64Blob(1'000'000);
        QTest::newRow("1 MB run") << s("\"") + huge + s("\"")
                                  << s("\"") + huge.left(30) + s("...[truncated base64, 1000000 chars]\"");
    }
    void truncateBase64() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ResponsePdf::truncateBase64(text), expected);
    }

    void formatBytes_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bytes") << qint64(1023) << s("1023 B");
        QTest::newRow("kilobytes") << qint64(1536) << s("1.5 KB");
        QTest::newRow("just below a megabyte") << qint64(1048575) << s("1024.0 KB");
        QTest::newRow("megabytes") << qint64(3 * 1048576 + 104858) << s("3.1 MB");
    }
    void formatBytes() {
        QFETCH(qint64, size);
        QFETCH(QString, expected);
        QCOMPARE(ResponsePdf::_formatBytes(size), expected);
    }

    // The report of a small JSON response names the request, the status and prints the body.
    void smallJsonReport() {
        PdfRequestInfo summary;
        summary.method = s("POST");
        summary.url = s("https://api.example.test/users");
        summary.params = {{s("page"), s("2")}};
        summary.headers = {{s("Accept"), s("application/json")}};
        summary.bodyLabel = s("raw, json");
        summary.body = s("{\n  \"name\": \"Ada\"\n}");
        const QString body = s("{\n  \"id\": 7,\n  \"name\": \"Ada\"\n}");
        const QString text =
            report(false, body, summary,
                   result(201, s("Created"), {{s("content-type"), s("application/json")}}, body));
        for (const char* expected : {"Orvella",
                                     "v1.5.0",
                                     "Request",
                                     "Method",
                                     "POST",
                                     "https://api.example.test/users",
                                     "2024-03-05 07:08:09",
                                     "201 Created",
                                     "42 ms",
                                     "Content-Type",
                                     "application/json",
                                     "Parameters",
                                     "page",
                                     "Request headers",
                                     "Accept",
                                     "Request body (raw, json)",
                                     "Response",
                                     "Response headers",
                                     "content-type",
                                     "Body",
                                     "\"id\": 7,",
                                     "\"name\": \"Ada\""})
            QVERIFY2(text.contains(s(expected)), qPrintable(s(expected) + s(" missing in:\n") + text));
        QCOMPARE(footers(text), QStringList{s("1/1")});
    }

    // The document names its title, author and creator, and stays readable after naming them.
    void documentInformation() {
        PdfRequestInfo summary;
        summary.method = s("PATCH");
        const QString info =
            test::pdfInfo(ResponsePdf::build(false, s("{}"), summary, result(200, s("OK"), {}, s("{}"))));
        for (const char* expected :
             {"^Title: +Orvella - PATCH$", "^Author: +Orvella$", "^Creator: +Orvella$", "^Pages: +1$"})
            QVERIFY2(
                QRegularExpression(s(expected), QRegularExpression::MultilineOption).match(info).hasMatch(),
                qPrintable(s(expected) + s(" missing in:\n") + info));
    }

    // A status without reason prints the code alone; no content type prints "-"; empty sections and
    // an empty request body are left out.
    void sparseResponse() {
        const QString text =
            report(false, s("plain words"), PdfRequestInfo{}, result(404, s(""), {}, s("plain words")));
        QVERIFY2(text.contains(s("Status 404\n")) || text.contains(s("404\n")), qPrintable(text));
        QVERIFY2(!text.contains(s("404 ")), qPrintable(text));
        QVERIFY2(text.contains(s("Content-Type -")) || text.contains(s("-\n")), qPrintable(text));
        for (const char* absent : {"Parameters", "Request headers", "Request body", "Response headers"})
            QVERIFY2(!text.contains(s(absent)), qPrintable(s(absent) + s(" present in:\n") + text));
        QVERIFY(text.contains(s("plain words")));
    }

    // With the protect flag no secret reaches the document: request headers, parameters, URL, request
    // body, response headers and body. An unresolved reference is no secret and stays.
    void protectHidesSecrets() {
        PdfRequestInfo summary;
        summary.method = s("GET");
        summary.url = s("https://user:pw-url-secret@api.example.test/x");
        summary.params = {{s("api_key"), s("param-secret")}, {s("q"), s("visible-param")}};
        summary.headers = {{s("Authorization"), s("Bearer header-secret")},
                           {s("X-Token"), s("{{undefined}}")}};
        summary.bodyLabel = s("raw, json");
        summary.body = s("{\"password\": \"request-body-secret\"}");
        const QString body = s("{\n  \"access_token\": \"response-body-secret\",\n  \"id\": 7\n}");
        const HttpResult response = result(
            200, s("OK"),
            {{s("content-type"), s("application/json")}, {s("set-cookie"), s("sid=cookie-secret")}}, body);

        const QString hidden = report(true, body, summary, response);
        for (const char* secret : {"pw-url-secret", "param-secret", "header-secret", "request-body-secret",
                                   "cookie-secret", "response-body-secret"})
            QVERIFY2(!hidden.contains(s(secret)), qPrintable(s(secret) + s(" shown in:\n") + hidden));
        QVERIFY(hidden.count(s("[HIDDEN]")) >= 6);
        QVERIFY2(hidden.contains(s("{{undefined}}")), qPrintable(hidden));
        QVERIFY(hidden.contains(s("visible-param")));

        const QString shown = report(false, body, summary, response);
        QVERIFY2(shown.contains(s("header-secret")) && shown.contains(s("cookie-secret")) &&
                     shown.contains(s("response-body-secret")),
                 qPrintable(shown));
    }

    // A long body flows over several pages with a footer on each; one line longer than a page is
    // split rather than lost; the response body is cut at 200,000 characters with a note and the
    // request body at 50,000 with an ellipsis line.
    void paginationAndLimits() {
        QStringList lines;
        for (int i = 0; i < 400; ++i)
            lines.append(s("line-%1").arg(i, 4, 10, QLatin1Char('0')));
        const QString body = lines.join(u'\n');
        const QString paged = report(false, body, PdfRequestInfo{}, result(200, s("OK"), {}, body));
        const qsizetype pages = paged.count(u'\f');
        QVERIFY2(pages >= 4, qPrintable(QString::number(pages)));
        QStringList expectedFooters;
        for (qsizetype page = 1; page <= pages; ++page)
            expectedFooters.append(s("%1/%2").arg(page).arg(pages));
        QCOMPARE(footers(paged), expectedFooters);
        QVERIFY(paged.contains(s("line-0000")) && paged.contains(s("line-0399")));

        QString longLine;
        for (int i = 0; i < 2000; ++i)
            longLine += s("w%1 ").arg(i, 4, 10, QLatin1Char('0'));
        const QString split = report(false, longLine, PdfRequestInfo{}, result(200, s("OK"), {}, longLine));
        QVERIFY(split.count(u'\f') >= 2);
        QVERIFY(split.contains(s("w0000")) && split.contains(s("w1999")));

        const QString huge = QString(250'000, u'#');
        PdfRequestInfo summary;
        summary.bodyLabel = s("raw, text");
        summary.body = QString(60'000, u'@');
        const QByteArray pdf = ResponsePdf::build(false, huge, summary, result(200, s("OK"), {}, huge));
        const QString cut = test::pdfText(pdf);
        QVERIFY(cut.contains(s("[ Content truncated: first 200000 characters shown ]")));
        QCOMPARE(cut.count(u'#'), 200'000);
        QCOMPARE(cut.count(u'@'), 50'000);
        QVERIFY(cut.contains(s("…")));
    }

    // Text copies as the characters drawn, also where a font gives one glyph to several characters,
    // for characters beyond U+FFFF and for characters drawn with no glyph of their own.
    void textReadsAsShown_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("Japanese") << s("日本語の文字");
        QTest::newRow("Chinese") << s("中文 日");
        QTest::newRow("Korean") << s("한국어");
        QTest::newRow("symbols") << s("✓ ☃");
        QTest::newRow("Arabic") << s("مرحبا بالعالم");
        QTest::newRow("accented Latin") << s("Crème brûlée, naïve Ærøskøbing");
        QTest::newRow("emoji") << s("😀 👍 ❤️ 🚀 🎉");
        QTest::newRow("repeated emoji") << s("😀😀 aa 🚀🚀");
        QTest::newRow("joined emoji") << s("👨‍👩‍👧 ok");
        QTest::newRow("mixed in one line") << s("café 日本 😀 ok");
    }
    void textReadsAsShown() {
        QFETCH(QString, text);
        PdfRequestInfo summary;
        summary.method = s("GET");
        summary.url = s("https://example.test/") + text;
        const QString body = s("{\"name\": \"") + text + s("\"}");
        const QString read =
            withoutDirectionMarks(report(false, body, summary, result(200, s("OK"), {}, body)));
        QVERIFY2(read.contains(s("https://example.test/") + text), qPrintable(read));
        // Once in the URL and once in the body, whose quotes the reader may move around right-to-left text.
        QVERIFY2(read.count(text) == 2, qPrintable(read));
    }

    // A heading goes to the page where its body starts, however long the one-line body is.
    void headingStaysWithItsBody_data() {
        QTest::addColumn<int>("length");
        QTest::newRow("fits the first page") << 200;
        QTest::newRow("moves to the next page") << 4'950;
        QTest::newRow("taller than a page") << 12'000;
    }
    void headingStaysWithItsBody() {
        QFETCH(int, length);
        PdfRequestInfo summary;
        summary.method = s("POST");
        summary.bodyLabel = s("raw, text");
        summary.body = s("START") + QString(length, u'a');
        const QStringList pages =
            report(false, s("{}"), summary, result(200, s("OK"), {}, s("{}"))).split(u'\f');
        const auto pageOf = [&pages](const QString& text) {
            for (qsizetype i = 0; i < pages.size(); ++i)
                if (pages.at(i).contains(text))
                    return i;
            return qsizetype(-1);
        };
        const qsizetype heading = pageOf(s("Request body (raw, text)"));
        QVERIFY(heading >= 0);
        QCOMPARE(pageOf(s("START")), heading);
    }
};

ORVELLA_OFFSCREEN_GUI_TEST_MAIN(TestResponsePdf)
#include "tst_response_pdf.moc"
