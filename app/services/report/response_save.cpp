#include "services/report/response_save.h"

#include "db/atomic_file.h"
#include "services/http/body_text.h"
#include "services/http/request_service.h"
#include "services/interchange/export_redactor.h"
#include "services/report/response_pdf.h"
#include "services/text/body_formatter.h"

namespace orvella {

namespace {

// The body's bytes as received: kept beside its text, or the very bytes its text was read from. None
// for a result rebuilt from history, which has its text alone.
std::optional<QByteArray> receivedBytes(const HttpResult& result) {
    if (result.bodyBytes)
        return result.bodyBytes;
    std::optional<QByteArrayView> read = result.body.utf8View();
    if (!read)
        read = result.body.latin1View();
    if (!read)
        return std::nullopt;
    return QByteArray::fromRawData(read->data(), read->size());
}

} // namespace

QString ResponseFormatInfo::name(ResponseFormat format) {
    switch (format) {
    case ResponseFormat::json:
        return QStringLiteral("json");
    case ResponseFormat::xml:
        return QStringLiteral("xml");
    case ResponseFormat::html:
        return QStringLiteral("html");
    case ResponseFormat::txt:
        return QStringLiteral("txt");
    case ResponseFormat::pdf:
        return QStringLiteral("pdf");
    }
    return QStringLiteral("txt");
}

QString ResponseFormatInfo::label(ResponseFormat format) {
    return name(format).toUpper();
}

ResponseFormat ResponseSave::suggested(const HttpResult& result) {
    const QString contentType = contentTypeOf(result.headers).value_or(QString()).toLower();
    if (!contentType.isEmpty()) {
        if (contentType.contains(u"pdf"))
            return ResponseFormat::pdf;
        if (contentType.contains(u"json"))
            return ResponseFormat::json;
        // Before xml: application/xhtml+xml is a page.
        if (contentType.contains(u"html"))
            return ResponseFormat::html;
        if (contentType.contains(u"xml"))
            return ResponseFormat::xml;
        return ResponseFormat::txt;
    }
    qsizetype start = 0;
    while (start < result.body.size() && QChar::isSpace(result.body.at(start)))
        ++start;
    const QString body = result.body.mid(start, 16);
    if (body.startsWith(u'{') || body.startsWith(u'['))
        return ResponseFormat::json;
    if (body.startsWith(u"<!DOCTYPE html") || body.startsWith(u"<html", Qt::CaseInsensitive))
        return ResponseFormat::html;
    if (body.startsWith(u'<'))
        return ResponseFormat::xml;
    return ResponseFormat::txt;
}

bool ResponseSave::isPdf(const HttpResult& result) {
    return contentTypeOf(result.headers).value_or(QString()).toLower().contains(u"pdf");
}

QString ResponseSave::withExtension(const QString& path, ResponseFormat format) {
    const QString extension = u'.' + ResponseFormatInfo::name(format);
    return path.toLower().endsWith(extension) ? path : path + extension;
}

void ResponseSave::write(const QString& path, const QString& confirmedPath, const HttpResult& result,
                         ResponseFormat format, const PackedText& text, bool protect,
                         const PackedText& formattedText, const PdfRequestInfo& summary) {
    // Responses and reports may hold credentials (the report shows the request's Authorization header):
    // like a plain export, they are for their owner's eyes only.
    if (format == ResponseFormat::pdf) {
        // A PDF response is kept as it came (values inside it cannot be hidden); one restored from
        // history has no bytes and gets the report like any other response.
        writeChosenFile(path,
                        isPdf(result) && result.bodyBytes
                            ? *result.bodyBytes
                            : ResponsePdf::build(protect, formattedText.toString(), summary, result),
                        confirmedPath, FileAccess::ownerOnly);
        return;
    }
    // The body as it came: always for bytes that are no text, else when it is neither formatted nor
    // hidden. A text written anew would change its bytes (its charset, invalid bytes, an image's bytes).
    if (!isTextContentType(contentTypeOf(result.headers)) || (!protect && text.sharesWith(result.body))) {
        if (const std::optional<QByteArray> received = receivedBytes(result)) {
            writeChosenFile(path, *received, confirmedPath);
            return;
        }
    }
    if (protect) {
        writeChosenFile(path, ExportRedactor::body(text.toString()).toUtf8(), confirmedPath,
                        FileAccess::ownerOnly);
        return;
    }
    // A text read from UTF-8 is written as it came, without a copy.
    const std::optional<QByteArrayView> kept = text.utf8View();
    writeChosenFile(path, kept ? QByteArray::fromRawData(kept->data(), kept->size()) : text.toUtf8(),
                    confirmedPath, FileAccess::ownerOnly);
}

} // namespace orvella
