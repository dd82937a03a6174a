#pragma once

#include "models/history_entry.h"
#include "models/key_value.h"
#include "services/text/packed_text.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <QByteArray>
#include <QDateTime>
#include <QFuture>

#include <chrono>
#include <functional>
#include <optional>

namespace orvella {

// Variable name (exact, case-sensitive) to value.
using VariableMap = QMap<QString, QString>;

// Replaces every {{name}} reference whose name the map holds, in one left-to-right pass; references
// without a value stay exactly as written and inserted values are not resolved again.
QString resolveVariables(const QString& text, const VariableMap& variables);

// The text as a form-encoded query component, its {{name}} references left as written to be resolved
// later.
QString encodeQueryKeepingReferences(const QString& text);

// The URL that is sent: trimmed, resolved, "http://" added when no scheme is given, parsed and normalised.
// Send its toEncoded() form. Throws FormatError for an empty or unparsable URL.
QUrl buildUri(const QString& url, const VariableMap& variables);

// The URL shown in history, cURL text and snippets: the resolved text as it is while a reference is left
// unresolved, otherwise the normalised text form of buildUri. Throws FormatError like buildUri.
QString displayUrl(const QString& url, const VariableMap& variables);

// Replaces the query of url (and any fragment) by the enabled parameter rows, nothing encoded.
QString buildUrlWithParams(const QString& url, const QList<KeyValue>& params);

// Splits the query of url into enabled rows, nothing trimmed or decoded. A row equal to the one of
// `before` at its place, counted from the start or from the end, is that row: an edit of one row among
// many copies none of the others' texts.
QList<KeyValue> parseUrlParams(const QString& url, const QList<KeyValue>& before = {});

// ---- Sending ----

struct SavedRequest;

// The outcome of one send.
struct HttpResult {
    HttpResult(int statusCode, QString reasonPhrase, TextMap headers, PackedText body, qint64 elapsedMs,
               qint64 size, std::optional<QByteArray> bodyBytes = std::nullopt,
               QDateTime receivedAt = QDateTime::currentDateTime());

    int statusCode;
    QString reasonPhrase;
    // One row per header field, in order of arrival, names in lower case; a repeated field keeps a row
    // of each.
    TextMap headers;
    PackedText body;
    qint64 elapsedMs;
    // Bytes of the body as delivered, after any content coding was undone.
    qint64 size;
    // None when the result was rebuilt from history, and for a body of kWorkerBodyBytes or more that is
    // no PDF: its text gives them back.
    std::optional<QByteArray> bodyBytes;
    QDateTime receivedAt;
    // The charset the body was read in when some of its bytes are not valid there (they read as
    // U+FFFD, and bodyBytes keeps them all); empty otherwise.
    QString invalidCharset;
};

// From this many bytes on, a response body is decoded and formatted on a worker thread, so the window
// stays responsive (the tab shows its spinner meanwhile).
constexpr qint64 kWorkerBodyBytes = 4 * 1024 * 1024;

// Fields as an application/x-www-form-urlencoded body: name=value pairs joined with "&", each part a
// form-encoded query component.
QByteArray encodeFormFields(const TextMap& fields);

// Fields as a multipart/form-data body with that boundary; a name's quotes and line breaks are escaped as
// browsers escape them.
QByteArray multipartBody(const TextMap& fields, const QByteArray& boundary);

// The enabled rows with a key, in order: the key trimmed and resolved, the value resolved. Header rows.
TextMap resolvedRows(const QList<KeyValue>& rows, const VariableMap& variables);

// resolvedRows where a later row with an equal key replaces the value and keeps the earlier position. Form
// rows.
TextMap enabledRows(const QList<KeyValue>& rows, const VariableMap& variables);

// The Content-Type of a raw body in that language when the request names none.
QString contentTypeFor(const QString& rawLanguage);

// What a request puts on the wire apart from the transport's own fields and the User-Agent. Send, the cURL
// command and the snippets all take it from outgoingRequest, so they cannot send different things.
struct OutgoingRequest {
    enum class Body { none, raw, urlencoded, multipart };

    QString method;
    // The header rows (resolvedRows), a name given twice sent twice, with the body's Content-Type: a raw
    // body's own types with charset=utf-8 added where the type takes one, else the type of its language;
    // application/x-www-form-urlencoded for fields without a type; for multipart the media type alone in
    // place of the rows' (the first keeps its place, the others go), the boundary being each sender's own.
    TextMap headers;
    // The Content-Type is the body's, not a row's.
    bool contentTypeFromBody = false;
    // HEAD never carries one.
    Body body = Body::none;
    // The form rows merged by name, the later value in the earlier place (URL-encoded and form-data).
    TextMap fields;
    // The raw text resolved, or the fields URL-encoded.
    QString text;
};

// Never throws: checkSendable tells whether Send would refuse the request.
OutgoingRequest outgoingRequest(const SavedRequest& request, const VariableMap& variables);

// Throws what sendRequest throws for the request's method, headers and body before anything goes out:
// StateError (fields under another Content-Type), FormatError (a Content-Type that cannot be parsed) or
// HttpError (a method or header that cannot go on the wire). The URL is not checked.
void checkSendable(const SavedRequest& request, const VariableMap& variables);

// Sends the request (its authentication already applied) with the URL, the enabled header rows and the
// body resolved against the variables; parameter rows are not used, the URL carries the query. Redirects
// are followed up to 5; a User-Agent naming the program goes out unless a row gives one; the response head
// must come within headTimeout, the body is then waited for. Any status is a result, its body read as
// readBody reads it. The future fails with FormatError (empty or unparsable URL), StateError (urlencoded
// fields with another content type) or HttpError.
// A body of kWorkerBodyBytes or more is decoded on a worker; before that, `onBodyStart` (when given)
// is called on the calling thread with the result as it will be but for its text, which holds only the
// start of the body.
QFuture<HttpResult> sendRequest(const SavedRequest& request, const VariableMap& variables,
                                std::chrono::milliseconds headTimeout = std::chrono::seconds(60),
                                std::function<void(HttpResult)> onBodyStart = {});

} // namespace orvella
