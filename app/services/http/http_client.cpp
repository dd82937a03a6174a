#include "services/http/http_client.h"

#include "services/http/body_buffer.h"
#include "services/http/curl_multi_driver.h"
#include "services/http/thread_mailbox.h"
#include "services/http/transfer_failure.h"
#include "services/http/transfer_thread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtDebug>

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace orvella {

namespace {

// A finished transfer's handle goes back to the driver for the next one.
struct EasyReturner {
    CurlMultiDriver* driver;
    void operator()(CURL* easy) const { driver->giveBack(easy); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyReturner>;
using HeaderSlist = std::unique_ptr<curl_slist, SlistDeleter>;

// RFC 9110 token: the form of methods and header names.
bool isToken(const QByteArray& text) {
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && !QByteArrayView("!#$%&'*+-.^_`|~").contains(c))
            return false;
    }
    return true;
}

// A value must not end its line early: that would let it write further header fields.
bool isFieldValue(const QByteArray& value) {
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

bool hasHeader(const HttpHeaderList& headers, QByteArrayView name) {
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isRedirectStatus(int status) {
    return status >= 300 && status < 400 && status != 304;
}

// The most a Content-Length reserves ahead: a larger announcement (or a false one) grows as it comes.
constexpr qint64 kReserveLimit = qint64(1) << 30;

// The most bytes read from the socket at once.
constexpr long kReceiveChunk = 512 * 1024;

// Bytes of a redirect's own body read and dropped before that answer is cut short.
constexpr qint64 kRedirectBodyLimit = 64 * 1024;

// The announced body size of a final response, when it names one that can be reserved.
std::optional<qint64> announcedLength(const HttpHeaderList& headers, qint64 limit) {
    for (const auto& [name, value] : headers) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        const qint64 length = value.toLongLong(&ok);
        return ok && length > 0 ? std::optional(std::min({length, kReserveLimit, limit})) : std::nullopt;
    }
    return std::nullopt;
}

// Scheme, host and port, the port spelled out.
bool sameOrigin(const QUrl& a, const QUrl& b) {
    const auto defaultPort = [](const QUrl& url) {
        return url.scheme() == QLatin1String("https") ? 443 : 80;
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort(a)) == b.port(defaultPort(b));
}

bool isBodyHeader(const QByteArray& name) {
    for (const char* bodyHeader :
         {"Content-Type", "Content-Encoding", "Content-Language", "Content-Location"}) {
        if (name.compare(bodyHeader, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

// Shared by the caller's handle, the caller-side receiver and the transfer.
struct HttpTransferState {
    std::mutex mutex;
    // Where the reply is delivered, on the caller's thread; null once it has gone. Guarded by `mutex`.
    QObject* receiver = nullptr;
    // Instead, the main thread's mailbox, which replies of sends without a context share.
    ThreadMailbox* mainMailbox = nullptr;
    // Set by abort(): the transfer stops at its next step.
    std::atomic<bool> stop{false};
    // Asked as the transfer goes: true stops it as abort() does.
    std::function<bool()> abandoned;
    bool stopped() const { return stop || (abandoned && abandoned()); }
    // Ends the transfer at once; set and used only on the transfer thread.
    std::function<void()> abortNow;
};

namespace {

// Lives on the caller's thread (a child of the caller's context, if any) and receives the reply there.
class Receiver : public QObject {
public:
    Receiver(std::shared_ptr<HttpTransferState> state, QObject* context)
        : QObject(context), m_state(std::move(state)) {
        m_state->receiver = this;
    }
    ~Receiver() override {
        std::lock_guard lock(m_state->mutex);
        m_state->receiver = nullptr;
    }

private:
    std::shared_ptr<HttpTransferState> m_state;
};

// One exchange on the transfer thread: owns its easy handle and header list, follows redirects itself
// (so that credentials never cross to another origin) and collects the final response.
class Transfer : public QObject {
public:
    Transfer(HttpRequest request, std::shared_ptr<HttpTransferState> state, bool ownsReceiver,
             HttpClient::Callback done, CurlMultiDriver& driver)
        : QObject(&driver), m_driver(driver), m_request(std::move(request)), m_state(std::move(state)),
          m_ownsReceiver(ownsReceiver), m_done(std::move(done)), m_easy(driver.takeEasy(), {&driver}),
          m_limit(m_request.bodyLimit > 0 ? m_request.bodyLimit : defaultBodyLimit()),
          m_method(m_request.method), m_body(m_request.body), m_headTimer(this) {
        m_state->abortNow = [this] {
            finish(HttpError(HttpError::Kind::Aborted, QStringLiteral("The transfer was aborted")));
        };
    }

    ~Transfer() override {
        m_state->abortNow = nullptr;
        m_driver.remove(m_easy.get());
    }

    void start() {
        if (m_state->stopped()) {
            m_state->abortNow();
            return;
        }
        try {
            configure();
            configureHop();
        } catch (const HttpError& error) {
            finish(error);
            return;
        }
        if (m_request.headTimeout.count() > 0) {
            m_headTimer.setSingleShot(true);
            m_headTimer.setTimerType(Qt::PreciseTimer);
            connect(&m_headTimer, &QTimer::timeout, this, [this] {
                finish(HttpError(HttpError::Kind::Timeout, QString()),
                       TransferFailure{.cause = TransferFailure::Cause::noAnswer,
                                       .timeLimit = m_request.headTimeout});
            });
            m_headTimer.start(m_request.headTimeout);
        }
        add();
    }

private:
    void add() {
        const CURLMcode code = m_driver.add(m_easy.get(), [this](CURLcode result) { onDone(result); });
        if (code != CURLM_OK)
            finish(HttpError(HttpError::Kind::Transfer, QString::fromUtf8(curl_multi_strerror(code))));
    }

    // What stays the same for every hop of a redirect chain.
    void configure() {
        CURL* easy = m_easy.get();
        if (!easy)
            throw HttpError(HttpError::Kind::Transfer, QStringLiteral("Cannot create an HTTP transfer"));
        HttpClient::check(m_request);

        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorText);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveChunk);
        // A CA bundle named in the environment replaces the system store, as with the curl tool.
        for (const char* variable : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
            const QByteArray bundle = qgetenv(variable);
            if (!bundle.isEmpty()) {
                curl_easy_setopt(easy, CURLOPT_CAINFO, bundle.constData());
                break;
            }
        }
        // "" offers every coding this libcurl can decode, and decodes the answer.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        // Redirects are followed here, hop by hop, to decide what each hop may carry.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        if (m_request.headTimeout.count() > 0)
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                             static_cast<long>(m_request.headTimeout.count()));
        if (m_request.totalTimeout.count() > 0)
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(m_request.totalTimeout.count()));
    }

    // The URL, method, body and headers of the current hop.
    void configureHop() {
        CURL* easy = m_easy.get();
        curl_easy_setopt(easy, CURLOPT_URL, m_url.constData());
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
        // Native options for GET, POST and HEAD, a custom method on top of them for the rest.
        if (m_method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (m_body) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body->size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_body->constData());
            if (m_method != "POST")
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, m_method.constData());
        } else {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            if (m_method != "GET")
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, m_method.constData());
        }

        curl_slist* list = nullptr;
        auto append = [&list](const QByteArray& line) {
            curl_slist* grown = curl_slist_append(list, line.constData());
            if (!grown)
                throw std::bad_alloc();
            list = grown;
        };
        try {
            for (const auto& [name, value] : m_headers)
                append(value.isEmpty() ? name + ';' : name + ": " + value);
            // A bare "Name:" removes a header that libcurl would otherwise add on its own.
            if (!hasHeader(m_headers, "Accept"))
                append("Accept:");
            if (!hasHeader(m_headers, "Expect"))
                append("Expect:");
            if (m_body && !hasHeader(m_headers, "Content-Type"))
                append("Content-Type:");
        } catch (...) {
            curl_slist_free_all(list);
            throw;
        }
        m_slist.reset(list);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_slist.get());
    }

    bool carriesCredentials(const QByteArray& name) const {
        for (const char* always : {"Authorization", "Proxy-Authorization", "Cookie"}) {
            if (name.compare(always, Qt::CaseInsensitive) == 0)
                return true;
        }
        return std::any_of(m_request.credentialHeaders.cbegin(), m_request.credentialHeaders.cend(),
                           [&name](const QByteArray& credential) {
                               return name.compare(credential, Qt::CaseInsensitive) == 0;
                           });
    }

    // Sets up the hop to the Location of the redirect just received.
    // Why the redirect cannot be followed, if it cannot.
    std::optional<TransferFailure> followRedirect() {
        if (m_hops >= m_request.maxRedirects)
            return TransferFailure{.cause = TransferFailure::Cause::tooManyRedirects,
                                   .redirects = m_request.maxRedirects};
        char* target = nullptr;
        curl_easy_getinfo(m_easy.get(), CURLINFO_REDIRECT_URL, &target);
        if (!target)
            return TransferFailure{.cause = TransferFailure::Cause::unusableRedirect,
                                   .host = QUrl::fromEncoded(m_url).host()};
        ++m_hops;
        m_url = QByteArray(target);
        const int status = m_response.statusCode;
        // As browsers do: a 303 asks for a GET, and a POST becomes one after 301 and 302.
        if ((status == 303 && m_method != "HEAD") ||
            ((status == 301 || status == 302) && m_method == "POST")) {
            m_method = "GET";
            if (m_body) {
                m_body.reset();
                m_headers.removeIf([](const auto& header) { return isBodyHeader(header.first); });
            }
        }
        if (!sameOrigin(QUrl::fromEncoded(m_request.url), QUrl::fromEncoded(m_url)))
            m_crossedOrigin = true;
        if (m_crossedOrigin)
            m_headers.removeIf([this](const auto& header) { return carriesCredentials(header.first); });
        m_response = HttpResponse();
        m_following = false;
        m_droppedBytes = 0;
        m_headBytes = 0;
        configureHop();
        return std::nullopt;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        const size_t length = size * count;
        auto* transfer = static_cast<Transfer*>(self);
        try {
            transfer->headerLine(QByteArrayView(data, static_cast<qsizetype>(length)));
            return length;
        } catch (...) {
            transfer->m_callbackFailed = true;
            return 0;
        }
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        const size_t length = size * count;
        auto* transfer = static_cast<Transfer*>(self);
        if (transfer->m_state->stopped())
            return 0;
        if (transfer->m_following) {
            // A redirect's own body is not wanted: read a little of it, then cut the answer short.
            transfer->m_droppedBytes += static_cast<qint64>(length);
            return transfer->m_droppedBytes > kRedirectBodyLimit ? 0 : length;
        }
        if (transfer->m_bodyBuffer.size() + static_cast<qint64>(length) > transfer->m_limit) {
            transfer->m_overLimit = true;
            return 0;
        }
        try {
            transfer->m_bodyBuffer.append(data, static_cast<qint64>(length));
            return length;
        } catch (...) {
            transfer->m_callbackFailed = true;
            return 0;
        }
    }

    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Transfer*>(self)->m_state->stopped() ? 1 : 0;
    }

    void headerLine(QByteArrayView raw) {
        m_headBytes += raw.size();
        QByteArrayView line = raw;
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith("HTTP/")) {
            // Each interim answer starts over.
            m_response.headers.clear();
            m_response.reasonPhrase.clear();
            m_response.statusCode = 0;
            const qsizetype codeStart = line.indexOf(' ');
            if (codeStart >= 0) {
                QByteArrayView rest = line.sliced(codeStart + 1);
                const qsizetype codeEnd = rest.indexOf(' ');
                m_response.statusCode = (codeEnd < 0 ? rest : rest.first(codeEnd)).toInt();
                if (codeEnd >= 0)
                    m_response.reasonPhrase = rest.sliced(codeEnd + 1).trimmed().toByteArray();
            }
            return;
        }
        if (line.isEmpty()) {
            headBlockEnded();
            return;
        }
        if ((line.front() == ' ' || line.front() == '\t') && !m_response.headers.isEmpty()) {
            // An obsolete folded continuation belongs to the field before it.
            m_response.headers.last().second += ' ' + line.trimmed().toByteArray();
            return;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return;
        m_response.headers.append(
            {line.first(colon).trimmed().toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
    }

    void headBlockEnded() {
        const int status = m_response.statusCode;
        if (status < 200)
            return;
        m_following = m_request.maxRedirects > 0 && isRedirectStatus(status) &&
                      hasHeader(m_response.headers, "Location");
        if (m_following)
            return;
        m_headTimer.stop();
        m_headEnded = true;
        // One block for the whole body instead of growing it chunk by chunk. With a content coding the
        // length is the coded one: a first estimate, and growth does the rest.
        if (m_method == "HEAD")
            return;
        if (const std::optional<qint64> length = announcedLength(m_response.headers, m_limit))
            m_bodyBuffer.reserve(*length);
    }

    void onDone(CURLcode code) {
        if (m_following && !m_overLimit && !m_callbackFailed && !m_state->stopped() &&
            (code == CURLE_OK || code == CURLE_WRITE_ERROR)) {
            try {
                if (std::optional<TransferFailure> failure = followRedirect()) {
                    finish(HttpError(HttpError::Kind::Transfer, QString()), std::move(failure));
                    return;
                }
            } catch (const HttpError& error) {
                finish(error);
                return;
            }
            add();
            return;
        }
        if (m_state->stopped()) {
            finish(HttpError(HttpError::Kind::Aborted, QStringLiteral("The transfer was aborted")));
            return;
        }
        if (m_overLimit) {
            finish(HttpError(HttpError::Kind::BodyLimit, QString()),
                   TransferFailure{.cause = TransferFailure::Cause::bodyLimit, .sizeLimit = m_limit});
            return;
        }
        if (code == CURLE_OK) {
            finish(std::nullopt);
            return;
        }
        const QString detail = QString::fromUtf8(m_errorText).trimmed();
        TransferFailure failure{
            .cause = m_callbackFailed ? TransferFailure::Cause::outOfMemory
                                      : transferFailureCause(code, m_headEnded, m_headBytes),
            .host = QUrl::fromEncoded(m_url).host(),
            .detail = detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : detail,
            .timeLimit = m_headEnded ? m_request.totalTimeout : limitBeforeHead(),
        };
        // The person reads a sentence; libcurl's own words stay in the log.
        qWarning() << "HTTP transfer failed:" << failure.host << code << failure.detail;
        finish(
            HttpError(code == CURLE_OPERATION_TIMEDOUT ? HttpError::Kind::Timeout : HttpError::Kind::Transfer,
                      failure.detail),
            std::move(failure));
    }

    // The limit that ends a transfer before its head has come: the connection's (the head's own limit)
    // or the whole transfer's, whichever is shorter.
    std::chrono::milliseconds limitBeforeHead() const {
        const std::chrono::milliseconds head = m_request.headTimeout;
        const std::chrono::milliseconds total = m_request.totalTimeout;
        if (head.count() <= 0)
            return total;
        return total.count() > 0 ? std::min(head, total) : head;
    }

    // A `failure` words the error again on the caller's thread.
    void finish(std::optional<HttpError> error, std::optional<TransferFailure> failure = std::nullopt) {
        if (m_finished)
            return;
        m_finished = true;
        m_headTimer.stop();
        m_driver.remove(m_easy.get());
        m_driver.retire(this);
        if (error)
            m_bodyBuffer.clear();
        else
            m_response.body = m_bodyBuffer.take();
        HttpReply reply{std::move(m_response), std::move(error)};
        std::lock_guard lock(m_state->mutex);
        auto deliver = [done = std::move(m_done), reply = std::move(reply), failure = std::move(failure),
                        owned = m_ownsReceiver ? m_state->receiver : nullptr]() mutable {
            if (owned)
                owned->deleteLater();
            if (reply.error && failure)
                reply.error = HttpError(reply.error->kind(), transferFailureText(*failure));
            try {
                done(std::move(reply));
            } catch (const std::exception& thrown) {
                qWarning() << "HTTP completion handler failed:" << thrown.what();
            }
        };
        if (m_state->mainMailbox)
            m_state->mainMailbox->post(std::move(deliver));
        else if (m_state->receiver)
            QMetaObject::invokeMethod(m_state->receiver, std::move(deliver), Qt::QueuedConnection);
    }

    CurlMultiDriver& m_driver;
    HttpRequest m_request;
    std::shared_ptr<HttpTransferState> m_state;
    bool m_ownsReceiver;
    HttpClient::Callback m_done;
    EasyHandle m_easy;
    qint64 m_limit;
    // The current hop.
    QByteArray m_url = m_request.url;
    QByteArray m_method;
    std::optional<QByteArray> m_body;
    HttpHeaderList m_headers = m_request.headers;
    HeaderSlist m_slist;
    int m_hops = 0;
    bool m_crossedOrigin = false;
    bool m_following = false;
    // The final response head has arrived.
    bool m_headEnded = false;
    // Bytes of header lines received on this hop, interim answers counted, as libcurl counts them.
    qint64 m_headBytes = 0;
    qint64 m_droppedBytes = 0;

    char m_errorText[CURL_ERROR_SIZE] = {};
    HttpResponse m_response;
    BodyBuffer m_bodyBuffer;
    QTimer m_headTimer;
    bool m_callbackFailed = false;
    bool m_overLimit = false;
    bool m_finished = false;
};

} // namespace

void HttpClient::check(const HttpRequest& request) {
    if (!isToken(request.method))
        throw HttpError(HttpError::Kind::InvalidRequest,
                        QStringLiteral("Invalid HTTP method: %1").arg(QString::fromUtf8(request.method)));
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name))
            throw HttpError(HttpError::Kind::InvalidRequest,
                            QStringLiteral("Invalid header name: %1").arg(QString::fromUtf8(name)));
        if (!isFieldValue(value))
            throw HttpError(HttpError::Kind::InvalidRequest,
                            QStringLiteral("Invalid value of the header %1").arg(QString::fromUtf8(name)));
    }
}

qint64 defaultBodyLimit() {
    // Asked once: reading the memory size is a system call, and every transfer wants the limit.
    static const qint64 limit = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGE_SIZE);
        const qint64 twoGiB = qint64(2) << 30;
        if (pages <= 0 || pageSize <= 0)
            return twoGiB;
        return std::min(twoGiB, qint64(pages) * pageSize / 4);
    }();
    return limit;
}

void HttpTransferHandle::abort() const {
    m_state->stop = true;
    TransferThread::post([state = m_state] {
        if (state->abortNow)
            state->abortNow();
    });
}

namespace {

// Receives the replies of the main thread's sends that have no context, in batches; it goes with the
// application object, after the transfer thread has stopped.
ThreadMailbox* mainThreadMailbox() {
    static QPointer<ThreadMailbox> mailbox;
    if (!mailbox)
        mailbox = new ThreadMailbox(QCoreApplication::instance());
    return mailbox;
}

} // namespace

HttpTransferHandle HttpClient::send(HttpRequest request, QObject* context, Callback done,
                                    std::function<bool()> abandoned) {
    auto state = std::make_shared<HttpTransferState>();
    state->abandoned = std::move(abandoned);
    const bool onMainThread =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    // Without a context, the main thread's replies go to its mailbox; on another thread the receiver
    // deletes itself once it has delivered.
    if (!context && onMainThread)
        state->mainMailbox = mainThreadMailbox();
    else
        new Receiver(state, context);
    const bool owned = !context && !onMainThread;
    TransferThread::post([request = std::move(request), state, owned, done = std::move(done)]() mutable {
        auto* transfer = new Transfer(std::move(request), state, owned, std::move(done),
                                      CurlMultiDriver::forCurrentThread());
        transfer->start();
    });
    return HttpTransferHandle(state);
}

} // namespace orvella
