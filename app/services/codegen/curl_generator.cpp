#include "services/codegen/curl_generator.h"

#include "models/errors.h"
#include "services/http/query_encoding.h"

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

// The Content-Type that curl writes itself from the body options: the multipart one with its boundary, and
// the URL-encoded one that no row asked for.
bool writtenByCurl(const OutgoingRequest& out, const QString& name) {
    if (name.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) != 0)
        return false;
    return out.body == OutgoingRequest::Body::multipart ||
           (out.body == OutgoingRequest::Body::urlencoded && out.contentTypeFromBody);
}

namespace {

// A URL that Send cannot build (no host, say) is shown as the display URL, or as stored when even that fails.
QString commandUrl(const QString& url, const VariableMap& variables, UnresolvedUrl unresolved) {
    if (unresolved == UnresolvedUrl::asSent) {
        try {
            return buildUri(url, variables).toString(QUrl::FullyEncoded);
        } catch (const FormatError&) {
        }
    }
    try {
        return displayUrl(url, variables);
    } catch (const FormatError&) {
        return url;
    }
}

// Shell comments before the command naming the form fields it leaves out. A line break in a name would end
// the comment and run the rest, so control characters are shown as blanks.
QString commentLines(const QStringList& unwritable) {
    QString lines;
    for (QString name : unwritable) {
        for (QChar& c : name) {
            if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                c == QChar::ParagraphSeparator)
                c = u' ';
        }
        lines += QStringLiteral("# Campo omesso: curl non accetta \"=\" nel nome di un campo (") + name +
                 QStringLiteral(").\n");
    }
    return lines;
}

} // namespace

QString buildCurl(const SavedRequest& request, const VariableMap& variables, UnresolvedUrl unresolved) {
    const QString url = commandUrl(request.url, variables, unresolved);

    const OutgoingRequest out = outgoingRequest(request, variables);
    QStringList headerParts;
    for (const auto& [name, value] : out.headers) {
        // "Name:" would tell curl to leave the header out; "Name;" sends it empty.
        if (!writtenByCurl(out, name))
            headerParts << QStringLiteral("-H ") + shellQuote(value.isEmpty()
                                                                  ? name + u';'
                                                                  : name + QStringLiteral(": ") + value);
    }

    QStringList bodyParts;
    QStringList unwritable;
    for (const auto& [name, value] : out.fields) {
        // --form-string takes the value literally, where -F would upload a file for "@path" or "<path".
        // The name goes encoded as the program sends it, which also keeps "name@path" from reading a file.
        // curl ends a multipart name at its first "=", and has no way to write one.
        if (out.body == OutgoingRequest::Body::multipart && name.contains(u'='))
            unwritable << name;
        else if (out.body == OutgoingRequest::Body::multipart)
            bodyParts << QStringLiteral("--form-string ") + shellQuote(name + u'=' + value);
        else if (out.body == OutgoingRequest::Body::urlencoded)
            bodyParts << QStringLiteral("--data-urlencode ") +
                             shellQuote(encodeQueryComponent(name) + u'=' + value);
    }
    if (out.body == OutgoingRequest::Body::raw)
        bodyParts << QStringLiteral("--data-raw ") + shellQuote(out.text);

    QStringList parts{QStringLiteral("curl")};
    // With a body curl would send POST; a GET with a body has to say so.
    if (request.method == QLatin1String("HEAD"))
        parts << QStringLiteral("-I");
    else if (request.method != QLatin1String("GET") || !bodyParts.isEmpty())
        parts << QStringLiteral("-X ") +
                     (isPlainWord(request.method) ? request.method : shellQuote(request.method));
    // curl reads brackets and braces in a URL as ranges and sets of URLs to fetch.
    static const QRegularExpression globbing(QStringLiteral("[][{}]"));
    if (url.contains(globbing))
        parts << QStringLiteral("-g");
    parts << shellQuote(url) << headerParts << bodyParts;
    return commentLines(unwritable) + parts.join(QLatin1String(" \\\n  "));
}

} // namespace orvella
