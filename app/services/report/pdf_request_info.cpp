/*
 * Builds the printable summary of a request and, on demand, a copy with its secrets hidden. The
 * first step resolves variables into plain strings; the second works on those strings alone and
 * tells the body's form by its label. The "raw" prefix and the " = " separator written by from are
 * therefore a contract with redacted.
 */
#include "services/report/pdf_request_info.h"

#include "models/errors.h"
#include "models/saved_request.h"
#include "services/text/body_formatter.h"
#include "services/interchange/export_redactor.h"

#include <QStringList>

namespace orvella {

namespace {

using Pairs = QList<QPair<QString, QString>>;

// The query is cut before variables are resolved: "host/a?x=1" is handled as "host/a".
QString urlWithoutQuery(const QString& url, const VariableMap& variables) {
    const QString beforeQuery = url.section(u'?', 0, 0);
    try {
        return displayUrl(beforeQuery, variables);
    } catch (const FormatError&) {
        // The URL may have been edited into something unsendable since the response came.
        return resolveVariables(beforeQuery, variables).trimmed();
    }
}

// Masks a value only when its name is sensitive and the value is literal; key and position stay.
Pairs hideSensitive(const Pairs& pairs) {
    Pairs hidden = pairs;
    for (auto& [key, value] : hidden) {
        if (ExportRedactor::isSensitiveName(key) && ExportRedactor::_isLiteral(value))
            value = ExportRedactor::marker;
    }
    return hidden;
}

} // namespace

PdfRequestInfo PdfRequestInfo::from(const SavedRequest& request, const VariableMap& variables) {
    PdfRequestInfo info;
    info.method = request.method;
    info.url = urlWithoutQuery(request.url, variables);
    info.name = request.name;
    info.params = resolvedRows(request.params, variables);
    info.headers = resolvedRows(request.headers, variables);
    if (request.bodyType == u"raw") {
        if (!request.rawBody.isEmpty()) {
            info.bodyLabel = QStringLiteral("raw, ") + request.rawLanguage;
            info.body = resolveVariables(request.rawBody, variables);
            // Formatted after substitution, since a body with placeholders may become JSON only
            // once they are filled in.
            if (request.rawLanguage == u"json")
                info.body = formatBody(info.body, QStringLiteral("application/json"));
        }
    } else if (request.bodyType == u"x-www-form-urlencoded" || request.bodyType == u"form-data") {
        const Pairs fields = resolvedRows(request.formBody, variables);
        // With no rows left, label and body both stay empty, as for any other body type.
        if (!fields.isEmpty()) {
            QStringList lines;
            for (const auto& [key, value] : fields)
                lines.append(key + QStringLiteral(" = ") + value);
            info.bodyLabel = request.bodyType;
            info.body = lines.join(u'\n');
        }
    }
    return info;
}

PdfRequestInfo PdfRequestInfo::redacted() const {
    PdfRequestInfo copy = *this;
    if (bodyLabel.startsWith(u"raw")) {
        copy.body = ExportRedactor::body(body);
    } else {
        QStringList lines = body.split(u'\n');
        const QString separator = QStringLiteral(" = ");
        for (QString& line : lines) {
            // The first separator splits the line: "a = b = c" has key "a" and value "b = c".
            const qsizetype at = line.indexOf(separator);
            if (at < 0)
                continue;
            const QString key = line.left(at);
            line = key + separator + ExportRedactor::value(key, line.mid(at + separator.size()));
        }
        copy.body = lines.join(u'\n');
    }
    copy.url = ExportRedactor::url(url);
    copy.params = hideSensitive(params);
    copy.headers = hideSensitive(headers);
    return copy;
}

} // namespace orvella
