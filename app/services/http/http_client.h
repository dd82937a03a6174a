#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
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
    // Header names (any letter case) that carry credentials. After a redirect to another scheme, host
    // or port, none of them goes out again, nor Authorization, Proxy-Authorization or Cookie.
    QList<QByteArray> credentialHeaders;
    // The most bytes of decoded body held; zero means defaultBodyLimit(). A longer body stops the
    // transfer with a BodyLimit error.
    qint64 bodyLimit = 0;
};

// The smaller of 2 GiB and a quarter of the physical memory.
qint64 defaultBodyLimit();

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
    enum class Kind { InvalidRequest, Timeout, Transfer, BodyLimit, Aborted };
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

struct HttpTransferState;

// A started exchange, so that it can be stopped.
class HttpTransferHandle {
public:
    explicit HttpTransferHandle(std::shared_ptr<HttpTransferState> state) : m_state(std::move(state)) {}
    // Stops the exchange if it still runs and frees what it holds; the callback then gets an Aborted
    // error. Safe from any thread.
    void abort() const;

private:
    std::shared_ptr<HttpTransferState> m_state;
};

// The program's one HTTP client: libcurl's multi interface on a transfer thread of its own, so that
// receiving and decoding never hold up the caller's thread.
class HttpClient {
public:
    using Callback = std::function<void(HttpReply)>;

    // Starts the exchange and returns at once. `done` runs later on the calling thread, from its event
    // loop and never from inside this call; it does not run when `context` is destroyed first.
    // `abandoned`, when given, is asked from the transfer thread as the exchange goes (at least once a
    // second): true stops it as abort() does.
    static HttpTransferHandle send(HttpRequest request, QObject* context, Callback done,
                                   std::function<bool()> abandoned = {});
    // Throws the HttpError (InvalidRequest) that send would report for a method or header that cannot go
    // on the wire: a method or name that is no token, a value holding CR, LF or NUL.
    static void check(const HttpRequest& request);
};

} // namespace orvella
