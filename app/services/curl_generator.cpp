#include "services/curl_generator.h"

#include "models/errors.h"
#include "services/body_formatter.h"
#include "services/query_encoding.h"

#include <QRegularExpression>
#include <QStringList>

namespace orvella {

namespace {

// A method made only of these characters is safe to leave unquoted in a shell.
bool isPlainWord(const QString& text) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.-]++$"));
    return plain.match(text).hasMatch();
}

} // namespace

QString shellQuote(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\'', QLatin1String("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString buildCurl(const SavedRequest& request, const VariableMap& variables) {
    QStringList parts{QStringLiteral("curl")};

    if (request.method == QLatin1String("HEAD"))
        parts << QStringLiteral("-I");
    else if (request.method != QLatin1String("GET"))
        parts << QStringLiteral("-X ") +
                     (isPlainWord(request.method) ? request.method : shellQuote(request.method));

    try {
        parts << shellQuote(displayUrl(request.url, variables));
    } catch (const FormatError&) {
        parts << shellQuote(request.url);
    }

    const TextMap headers = enabledRows(request.headers, variables);
    for (const auto& [name, value] : headers)
        parts << QStringLiteral("-H ") + shellQuote(name + QStringLiteral(": ") + value);

    const bool form = request.bodyType == QLatin1String("form-data");
    if (form || request.bodyType == QLatin1String("x-www-form-urlencoded")) {
        for (const KeyValue& row : request.formBody) {
            const QString key = row.key.trimmed();
            if (!row.enabled || key.isEmpty())
                continue;
            const QString name = resolveVariables(key, variables);
            const QString value = resolveVariables(row.value, variables);
            // --form-string takes the value literally, where -F would read a file for "@path" or "<path";
            // an encoded name keeps --data-urlencode from reading a file for "name@path".
            if (form)
                parts << QStringLiteral("--form-string ") + shellQuote(name + u'=' + value);
            else
                parts << QStringLiteral("--data-urlencode ") +
                             shellQuote(encodeQueryComponent(name) + u'=' + value);
        }
    } else if (request.bodyType == QLatin1String("raw") && !request.rawBody.isEmpty()) {
        if (!contentTypeOf(headers))
            parts << QStringLiteral("-H ") +
                         shellQuote(QStringLiteral("Content-Type: ") + contentTypeFor(request.rawLanguage));
        parts << QStringLiteral("--data-raw ") + shellQuote(resolveVariables(request.rawBody, variables));
    }

    return parts.join(QLatin1String(" \\\n  "));
}

} // namespace orvella
