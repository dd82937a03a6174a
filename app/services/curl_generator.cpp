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
    QString url;
    try {
        url = shellQuote(displayUrl(request.url, variables));
    } catch (const FormatError&) {
        url = shellQuote(request.url);
    }

    QStringList headerParts;
    const TextMap headers = enabledRows(request.headers, variables);
    for (const auto& [name, value] : headers)
        headerParts << QStringLiteral("-H ") + shellQuote(name + QStringLiteral(": ") + value);

    QStringList bodyParts;
    const bool form = request.bodyType == QLatin1String("form-data");
    if (form || request.bodyType == QLatin1String("x-www-form-urlencoded")) {
        for (const KeyValue& row : request.formBody) {
            const QString key = row.key.trimmed();
            if (!row.enabled || key.isEmpty())
                continue;
            const QString name = resolveVariables(key, variables);
            const QString value = resolveVariables(row.value, variables);
            // --form-string takes the value literally, where -F would upload a file for "@path" or "<path".
            // The name goes encoded as the program sends it, which also keeps "name@path" from reading a
            // file.
            if (form)
                bodyParts << QStringLiteral("--form-string ") + shellQuote(name + u'=' + value);
            else
                bodyParts << QStringLiteral("--data-urlencode ") +
                                 shellQuote(encodeQueryComponent(name) + u'=' + value);
        }
    } else if (request.bodyType == QLatin1String("raw") && !request.rawBody.isEmpty()) {
        if (!contentTypeOf(headers))
            headerParts << QStringLiteral("-H ") + shellQuote(QStringLiteral("Content-Type: ") +
                                                              contentTypeFor(request.rawLanguage));
        bodyParts << QStringLiteral("--data-raw ") + shellQuote(resolveVariables(request.rawBody, variables));
    }

    QStringList parts{QStringLiteral("curl")};
    // With a body curl would send POST; a GET with a body has to say so.
    if (request.method == QLatin1String("HEAD"))
        parts << QStringLiteral("-I");
    else if (request.method != QLatin1String("GET") || !bodyParts.isEmpty())
        parts << QStringLiteral("-X ") +
                     (isPlainWord(request.method) ? request.method : shellQuote(request.method));
    parts << url << headerParts << bodyParts;
    return parts.join(QLatin1String(" \\\n  "));
}

} // namespace orvella
