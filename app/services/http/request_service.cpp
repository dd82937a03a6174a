#include "services/http/request_service.h"

#include "app_info.h"
#include "i18n/i18n.h"
#include "models/errors.h"
#include "models/key_value.h"
#include "models/saved_request.h"
#include "services/http/body_text.h"
#include "services/http/http_client.h"
#include "services/http/media_type.h"
#include "services/http/query_encoding.h"
#include "services/http/request_auth.h"
#include "services/interchange/export_redactor.h"
#include "services/report/response_save.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPromise>
#include <QRandomGenerator>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <utility>

namespace orvella {

namespace {

// White space as the reference syntax understands it (the ECMAScript \s class).
bool isReferenceSpace(QChar c) {
    return c.unicode() == 0xFEFF || (c.unicode() != 0x85 && c.isSpace());
}

struct VariableReference {
    qsizetype start = -1; // position of the opening braces
    qsizetype end = -1;   // position after the closing braces
    QString name;
};

// The first reference at or after `from`: "{{", optional blanks, a name without braces, optional blanks,
// "}}". A hand-written scan of the backtracking pattern \{\{\s*([^{}]+?)\s*\}\}: linear on any input,
// where the regular expression is quadratic on long runs of blanks.
VariableReference nextReference(const QString& text, qsizetype from) {
    const qsizetype size = text.size();
    qsizetype open = text.indexOf(QLatin1String("{{"), from);
    while (open >= 0) {
        const qsizetype contentStart = open + 2;
        qsizetype brace = contentStart;
        while (brace < size && text[brace] != u'{' && text[brace] != u'}')
            ++brace;
        const bool closed = brace + 1 < size && text[brace] == u'}' && text[brace + 1] == u'}';
        if (closed && brace > contentStart) {
            qsizetype nameStart = contentStart;
            while (nameStart < brace && isReferenceSpace(text[nameStart]))
                ++nameStart;
            qsizetype nameEnd = brace;
            while (nameEnd > nameStart && isReferenceSpace(text[nameEnd - 1]))
                --nameEnd;
            // Blanks only: the name is one character, the last one.
            if (nameStart == nameEnd)
                nameStart = brace - 1, nameEnd = brace;
            return {open, brace + 2, text.mid(nameStart, nameEnd - nameStart)};
        }
        // No reference opens inside the brace-free run just scanned.
        open = text.indexOf(QLatin1String("{{"), qMax(open + 1, brace - 1));
    }
    return {};
}

} // namespace

QString resolveVariables(const QString& text, const VariableMap& variables) {
    if (variables.isEmpty())
        return text;
    QString out;
    qsizetype copied = 0;
    for (VariableReference ref = nextReference(text, 0); ref.start >= 0; ref = nextReference(text, ref.end)) {
        const auto value = variables.constFind(ref.name);
        if (value == variables.cend())
            continue;
        out += QStringView(text).mid(copied, ref.start - copied);
        out += *value;
        copied = ref.end;
    }
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

QString encodeQueryKeepingReferences(const QString& text) {
    QString out;
    qsizetype copied = 0;
    for (VariableReference ref = nextReference(text, 0); ref.start >= 0; ref = nextReference(text, ref.end)) {
        out += encodeQueryComponent(QStringView(text).mid(copied, ref.start - copied));
        out += QStringView(text).mid(ref.start, ref.end - ref.start);
        copied = ref.end;
    }
    out += encodeQueryComponent(QStringView(text).mid(copied));
    return out;
}

namespace {

// buildUri after the references are resolved.
QUrl uriOfResolved(QString text) {
    if (text.isEmpty())
        throw FormatError(t(QStringLiteral("rs.empty_url")));
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("http://"));
    // A stray "%" alone is escaped: left to the parser it would escape every other "%" too.
    QUrl uri(escapeStrayPercents(text), QUrl::TolerantMode);
    if (!uri.isValid())
        throw FormatError(uri.errorString());
    const QString scheme = uri.scheme();
    if ((scheme == QLatin1String("http") && uri.port() == 80) ||
        (scheme == QLatin1String("https") && uri.port() == 443))
        uri.setPort(-1);
    return uri;
}

} // namespace

QUrl buildUri(const QString& url, const VariableMap& variables) {
    return uriOfResolved(resolveVariables(url.trimmed(), variables));
}

QString displayUrl(const QString& url, const VariableMap& variables) {
    QString resolved = resolveVariables(url.trimmed(), variables);
    if (nextReference(resolved, 0).start >= 0)
        return resolved;
    return uriOfResolved(std::move(resolved)).toString(QUrl::FullyEncoded);
}

QString buildUrlWithParams(const QString& url, const QList<KeyValue>& params) {
    const qsizetype question = url.indexOf(u'?');
    const QStringView base = question < 0 ? QStringView(url) : QStringView(url).first(question);
    // Measured, then written into one block: a cell of 50,000 rows rebuilds the URL at every key.
    const auto keyOf = [](const KeyValue& row) {
        return row.enabled ? QStringView(row.key).trimmed() : QStringView();
    };
    qsizetype size = base.size();
    for (const KeyValue& row : params)
        if (const QStringView key = keyOf(row); !key.isEmpty())
            size += 1 + key.size() + (row.value.isEmpty() ? 0 : 1 + row.value.size());
    if (size == base.size())
        return base.toString();
    QString built;
    built.reserve(size);
    built += base;
    QChar separator = u'?';
    for (const KeyValue& row : params) {
        const QStringView key = keyOf(row);
        if (key.isEmpty())
            continue;
        built += separator;
        built += key;
        if (!row.value.isEmpty()) {
            built += u'=';
            built += row.value;
        }
        separator = u'&';
    }
    return built;
}

QList<KeyValue> parseUrlParams(const QString& url, const QList<KeyValue>& before) {
    QList<KeyValue> rows;
    const qsizetype question = url.indexOf(u'?');
    if (question < 0)
        return rows;
    // Read in place: the URL field parses its text at every key, and a URL of megabytes copied piece by
    // piece would hold the window up.
    const QStringView query = QStringView(url).sliced(question + 1);
    const qsizetype count = query.count(u'&') + 1; // at most; empty pieces are skipped
    rows.reserve(count);
    const auto same = [](const KeyValue& row, QStringView key, QStringView value) {
        return row.enabled && row.key == key && row.value == value && row.value.isNull() == value.isNull();
    };
    for (const QStringView piece : query.tokenize(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = piece.indexOf(u'=');
        const QStringView key = equals < 0 ? piece : piece.first(equals);
        const QStringView value = equals < 0 ? QStringView() : piece.sliced(equals + 1);
        const qsizetype fromStart = rows.size();
        const qsizetype fromEnd = before.size() - (count - rows.size());
        if (fromStart < before.size() && same(before[fromStart], key, value))
            rows.append(before[fromStart]);
        else if (fromEnd >= 0 && fromEnd < before.size() && same(before[fromEnd], key, value))
            rows.append(before[fromEnd]);
        else
            rows.append({.key = key.toString(), .value = value.toString(), .enabled = true});
    }
    return rows;
}

// ---- Sending ----

namespace {

qsizetype indexOfName(const TextMap& map, const QString& name, Qt::CaseSensitivity sensitivity) {
    for (qsizetype i = 0; i < map.size(); ++i) {
        if (map[i].first.compare(name, sensitivity) == 0)
            return i;
    }
    return -1;
}

// Where each name of a TextMap stands, so that long lists of rows are merged in linear time.
class NamePlaces {
public:
    // The place of `name` in `map`, where it is appended with an empty value when new.
    qsizetype placeOf(TextMap& map, const QString& name) {
        const auto found = m_places.constFind(name);
        if (found != m_places.cend())
            return found.value();
        m_places.insert(name, map.size());
        map.append({name, QString()});
        return map.size() - 1;
    }

private:
    QHash<QString, qsizetype> m_places;
};

const QString contentTypeName = QStringLiteral("Content-Type");

bool isContentType(const QString& name) {
    return name.compare(contentTypeName, Qt::CaseInsensitive) == 0;
}

QByteArray newBoundary() {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray boundary = "orvella-";
    for (int i = 0; i < 32; ++i)
        boundary += alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))];
    return boundary;
}

// A field name as browsers write it into a part header.
QByteArray partName(const QString& name) {
    QString escaped = name;
    escaped.replace(QLatin1String("\r\n"), QLatin1String("%0D%0A"));
    escaped.replace(u'\r', QLatin1String("%0D%0A"));
    escaped.replace(u'\n', QLatin1String("%0D%0A"));
    escaped.replace(u'"', QLatin1String("%22"));
    return escaped.toUtf8();
}

// Text and XML types say their charset; others define their own.
bool takesCharset(const MediaType& media) {
    static const QStringList xmlTypes = {QStringLiteral("application/xml"),
                                         QStringLiteral("application/xml-external-parsed-entity"),
                                         QStringLiteral("application/xml-dtd")};
    return media.type == QLatin1String("text") || xmlTypes.contains(media.mimeType()) ||
           media.subtype.endsWith(QLatin1String("+xml"));
}

// The body's own type in place of the rows': the first Content-Type row takes it, any later one goes.
void setBodyType(TextMap& headers, const QString& type) {
    const qsizetype first = indexOfName(headers, contentTypeName, Qt::CaseInsensitive);
    if (first < 0) {
        headers.append({contentTypeName, type});
        return;
    }
    headers[first].second = type;
    headers.erase(std::remove_if(headers.begin() + first + 1, headers.end(),
                                 [](const auto& header) { return isContentType(header.first); }),
                  headers.end());
}

// A raw body is sent as UTF-8: a type of the user's that takes a charset and names none says so.
void addCharset(QString& type) {
    try {
        const MediaType media = MediaType::parse(type);
        if (!media.parameter(QStringLiteral("charset")) && takesCharset(media))
            type += QLatin1String("; charset=utf-8");
    } catch (const FormatError&) {
        // Send refuses it (checkSendable); the previews show it as typed.
    }
}

const QString formType = QStringLiteral("application/x-www-form-urlencoded");
const QString multipartType = QStringLiteral("multipart/form-data");

// Refusals of the body: a Content-Type of the user's that cannot be parsed, or fields under another type.
void checkBody(const OutgoingRequest& out) {
    if (out.contentTypeFromBody)
        return;
    for (const auto& [name, value] : out.headers) {
        if (!isContentType(name))
            continue;
        if (out.body == OutgoingRequest::Body::raw)
            MediaType::parse(value);
        if (out.body == OutgoingRequest::Body::urlencoded) {
            const QString mime = MediaType::parse(value).mimeType();
            if (mime != formType)
                throw StateError(
                    QStringLiteral("Cannot set the body fields of a Request with content-type \"%1\".")
                        .arg(mime));
        }
    }
}

// The exchange as it goes on the wire, checked as the HTTP client checks it; the URL is left to the caller.
HttpRequest httpRequestFor(const SavedRequest& request, const VariableMap& variables) {
    const OutgoingRequest out = outgoingRequest(request, variables);
    checkBody(out);
    HttpRequest http;
    http.method = out.method.toUtf8();
    QByteArray boundary;
    switch (out.body) {
    case OutgoingRequest::Body::none:
        break;
    case OutgoingRequest::Body::raw:
    case OutgoingRequest::Body::urlencoded:
        http.body = out.text.toUtf8();
        break;
    case OutgoingRequest::Body::multipart:
        boundary = newBoundary();
        http.body = multipartBody(out.fields, boundary);
        break;
    }
    for (const auto& [name, value] : out.headers) {
        const bool withBoundary = !boundary.isEmpty() && isContentType(name);
        http.headers.append(
            {name.toUtf8(), withBoundary ? value.toUtf8() + "; boundary=" + boundary : value.toUtf8()});
    }
    // Some services refuse a request that does not say what sends it.
    if (indexOfName(out.headers, QStringLiteral("User-Agent"), Qt::CaseInsensitive) < 0)
        http.headers.append({"User-Agent", AppInfo::userAgent().toUtf8()});
    HttpClient::check(http);
    return http;
}

// Each field a row of its own: fields such as Set-Cookie cannot be joined and split again.
TextMap resultHeaders(const HttpHeaderList& fields) {
    TextMap headers;
    headers.reserve(fields.size());
    for (const auto& [rawName, rawValue] : fields) {
        QString value = QString::fromLatin1(rawValue);
        while (!value.isEmpty() && value.back().isSpace())
            value.chop(1);
        headers.append({QString::fromLatin1(rawName).toLower(), value});
    }
    return headers;
}

std::optional<QString> contentTypeIn(const TextMap& headers) {
    const qsizetype at = indexOfName(headers, QStringLiteral("content-type"), Qt::CaseSensitive);
    return at < 0 ? std::nullopt : std::optional(headers[at].second);
}

// The result of a received response; decoding the body is the costly part.
HttpResult resultOf(HttpResponse response, qint64 elapsedMs) {
    const qint64 size = response.body.size();
    HttpResult result(response.statusCode, QString::fromLatin1(response.reasonPhrase),
                      resultHeaders(response.headers), PackedText(), elapsedMs, size,
                      std::exchange(response.body, QByteArray()));
    // A large body keeps only its text, which gives its bytes back; a PDF keeps them, as it is saved as
    // it came, and so does a body with bytes its text cannot give back.
    QByteArray bytes = *result.bodyBytes;
    if (size >= kWorkerBodyBytes && !ResponseSave::isPdf(result))
        result.bodyBytes.reset();
    ReadBody read = readBody(bytes, contentTypeIn(result.headers));
    result.body = std::move(read.text);
    result.invalidCharset = std::move(read.invalidIn);
    if (!result.invalidCharset.isEmpty() && !result.bodyBytes)
        result.bodyBytes = std::move(bytes);
    return result;
}

// Of a long body, this much is decoded at once for its start: more than a screen of it takes.
constexpr qsizetype kBodyStartBytes = qsizetype(256) << 10;

// The result of a long response as it will be, with only the first `bytes` of its body decoded.
HttpResult startOf(const HttpResponse& response, qint64 elapsedMs, qsizetype bytes) {
    qsizetype cut = std::min(bytes, response.body.size());
    // Never part of a character: a UTF-8 body is cut before a continuation byte.
    while (cut > 0 && cut < response.body.size() && (uchar(response.body.at(cut)) & 0xC0) == 0x80)
        --cut;
    const TextMap headers = resultHeaders(response.headers);
    return HttpResult(response.statusCode, QString::fromLatin1(response.reasonPhrase), headers,
                      readBody(response.body.first(cut), contentTypeIn(headers)).text, elapsedMs,
                      response.body.size());
}

} // namespace

HttpResult::HttpResult(int statusCode_, QString reasonPhrase_, TextMap headers_, PackedText body_,
                       qint64 elapsedMs_, qint64 size_, std::optional<QByteArray> bodyBytes_,
                       QDateTime receivedAt_)
    : statusCode(statusCode_), reasonPhrase(std::move(reasonPhrase_)), headers(std::move(headers_)),
      body(std::move(body_)), elapsedMs(elapsedMs_), size(size_), bodyBytes(std::move(bodyBytes_)),
      receivedAt(std::move(receivedAt_)) {}

QByteArray encodeFormFields(const TextMap& fields) {
    QStringList pairs;
    for (const auto& [name, value] : fields)
        pairs << encodeQueryComponent(name) + u'=' + encodeQueryComponent(value);
    return pairs.join(u'&').toUtf8();
}

QByteArray multipartBody(const TextMap& fields, const QByteArray& boundary) {
    QByteArray body;
    for (const auto& [name, value] : fields) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + partName(name) + "\"\r\n\r\n";
        body += value.toUtf8() + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

TextMap resolvedRows(const QList<KeyValue>& rows, const VariableMap& variables) {
    TextMap resolved;
    for (const KeyValue& row : rows) {
        const QString key = row.key.trimmed();
        if (row.enabled && !key.isEmpty())
            resolved.append({resolveVariables(key, variables), resolveVariables(row.value, variables)});
    }
    return resolved;
}

TextMap enabledRows(const QList<KeyValue>& rows, const VariableMap& variables) {
    TextMap map;
    NamePlaces places;
    for (auto& [key, value] : resolvedRows(rows, variables))
        map[places.placeOf(map, key)].second = std::move(value);
    return map;
}

OutgoingRequest outgoingRequest(const SavedRequest& request, const VariableMap& variables) {
    OutgoingRequest out;
    out.method = request.method;
    // Each row goes as written, a name given twice included, as curl sends repeated -H.
    out.headers = resolvedRows(request.headers, variables);
    if (request.method == QLatin1String("HEAD"))
        return out;
    const qsizetype typeAt = indexOfName(out.headers, contentTypeName, Qt::CaseInsensitive);
    const auto bodyType = [&out](const QString& type) {
        setBodyType(out.headers, type);
        out.contentTypeFromBody = true;
    };
    if (request.bodyType == QLatin1String("form-data")) {
        out.body = OutgoingRequest::Body::multipart;
        out.fields = enabledRows(request.formBody, variables);
        bodyType(multipartType);
    } else if (request.bodyType == QLatin1String("x-www-form-urlencoded")) {
        out.fields = enabledRows(request.formBody, variables);
        if (!out.fields.isEmpty()) {
            out.body = OutgoingRequest::Body::urlencoded;
            out.text = QString::fromLatin1(encodeFormFields(out.fields));
            if (typeAt < 0)
                bodyType(formType);
        }
    } else if (request.bodyType == QLatin1String("raw") && !request.rawBody.isEmpty()) {
        out.body = OutgoingRequest::Body::raw;
        out.text = resolveVariables(request.rawBody, variables);
        if (typeAt < 0) {
            bodyType(contentTypeFor(request.rawLanguage));
        } else {
            for (auto& [name, value] : out.headers) {
                if (isContentType(name))
                    addCharset(value);
            }
        }
    }
    return out;
}

void checkSendable(const SavedRequest& request, const VariableMap& variables) {
    httpRequestFor(request, variables);
}

QString contentTypeFor(const QString& rawLanguage) {
    if (rawLanguage == QLatin1String("json"))
        return QStringLiteral("application/json");
    if (rawLanguage == QLatin1String("html"))
        return QStringLiteral("text/html");
    if (rawLanguage == QLatin1String("xml"))
        return QStringLiteral("application/xml");
    if (rawLanguage == QLatin1String("javascript"))
        return QStringLiteral("application/javascript");
    return QStringLiteral("text/plain");
}

QFuture<HttpResult> sendRequest(const SavedRequest& request, const VariableMap& variables,
                                std::chrono::milliseconds headTimeout,
                                std::function<void(HttpResult)> onBodyStart) {
    auto promise = std::make_shared<QPromise<HttpResult>>();
    QFuture<HttpResult> future = promise->future();
    promise->start();
    try {
        const QUrl uri = buildUri(request.url, variables);
        QElapsedTimer stopwatch;
        stopwatch.start();
        HttpRequest http = httpRequestFor(request, variables);
        http.url = uri.toEncoded();
        http.headTimeout = headTimeout;
        for (const auto& header : http.headers) {
            if (ExportRedactor::isSensitiveName(QString::fromUtf8(header.first)))
                http.credentialHeaders.append(header.first);
        }
        // The request carries the authentication that was applied to it: its headers are credentials too.
        for (const QString& name : credentialHeaderNames(request.auth))
            http.credentialHeaders.append(resolveVariables(name, variables).toUtf8());
        // A cancelled future stops the transfer: the transfer thread asks, so that no watcher per send
        // has to hand the cancel over.
        HttpClient::send(
            std::move(http), nullptr,
            [promise, stopwatch, onBodyStart](HttpReply reply) {
                if (reply.error) {
                    promise->setException(std::make_exception_ptr(*reply.error));
                    promise->finish();
                    return;
                }
                const qint64 elapsed = stopwatch.elapsed();
                const auto deliver = [promise, elapsed](HttpResponse response) {
                    try {
                        promise->addResult(resultOf(std::move(response), elapsed));
                    } catch (...) {
                        promise->setException(std::current_exception());
                    }
                    promise->finish();
                };
                if (reply.response.body.size() < kWorkerBodyBytes) {
                    deliver(std::move(reply.response));
                    return;
                }
                std::optional<HttpResult> start;
                if (onBodyStart)
                    start = startOf(reply.response, elapsed, kBodyStartBytes);
                QThreadPool::globalInstance()->start(
                    [deliver, response = std::move(reply.response)]() mutable {
                        deliver(std::move(response));
                    });
                if (start)
                    onBodyStart(*std::move(start));
            },
            [promise] { return promise->isCanceled(); });
    } catch (...) {
        promise->setException(std::current_exception());
        promise->finish();
    }
    return future;
}

} // namespace orvella
