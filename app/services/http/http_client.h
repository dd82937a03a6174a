#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

namespace orvella {

using HttpHeaderList = QList<std::pair<QByteArray, QByteArray>>;

// One HTTP exchange as the caller wants it on the wire.
struct HttpRequest {
    QByteArray method = "GET";
    // Fully encoded http or https URL; other schemes are refused.
    QByteArray url;
    // Sent verbatim and in this order, duplicates included. Only what the transfer itself needs is
    // added (Host, Content-Length, Accept-Encoding); nothing else goes out unasked.
    HttpHeaderList headers;
    // No value: no body and no Content-Length. An empty array is a body of zero bytes.
    std::optional<QByteArray> body;
    // Limit until the final response head has arrived (after redirects); zero means none.
    std::chrono::milliseconds headTimeout{60'000};
    // Limit for the whole exchange, body included; zero means none.
    std::chrono::milliseconds totalTimeout{0};
    int maxRedirects = 5;
};

// The final response after redirects. The body is decoded from any content coding (gzip, deflate...).
struct HttpResponse {
    int statusCode = 0;
    QByteArray reasonPhrase;
    // Raw header fields of the final response, in arrival order.
    HttpHeaderList headers;
    QByteArray body;
};

// A failed exchange: the request was refused before sending, or the transfer failed or timed out.
class HttpError : public std::runtime_error {
public:
    enum class Kind { InvalidRequest, Timeout, Transfer };
    HttpError(Kind kind, const QString& message) : std::runtime_error(message.toStdString()), m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString message() const { return QString::fromStdString(what()); }

private:
    Kind m_kind;
};

struct HttpReply {
    HttpResponse response;
    std::optional<HttpError> error;
};

// The program's one HTTP client: libcurl's multi interface driven by the calling thread's event loop.
class HttpClient {
public:
    using Callback = std::function<void(HttpReply)>;

    // Starts the exchange and returns at once. `done` runs later on the calling thread, from the event
    // loop and never from inside this call; it does not run when `context` is destroyed first.
    static void send(HttpRequest request, QObject* context, Callback done);
    // Throws the HttpError (InvalidRequest) that send would report for a method or header that cannot go
    // on the wire: a method or name that is no token, a value holding CR, LF or NUL.
    static void check(const HttpRequest& request);
};

} // namespace orvella
