#include "services/http/http_client.h"

#include "services/http/curl_multi_driver.h"

#include <QPointer>
#include <QTimer>
#include <QtDebug>

#include <curl/curl.h>

#include <memory>

namespace orvella {

namespace {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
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

QString durationText(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0)
        return QStringLiteral("%1 s").arg(limit.count() / 1000);
    return QStringLiteral("%1 ms").arg(limit.count());
}

bool isRedirectStatus(int status) {
    return status >= 300 && status < 400 && status != 304;
}

// The most a Content-Length reserves ahead: a larger announcement (or a false one) grows as it comes.
constexpr qint64 kReserveLimit = qint64(1) << 30;

// The announced body size of a final response, when it names one that can be reserved.
std::optional<qint64> announcedLength(const HttpHeaderList& headers) {
    for (const auto& [name, value] : headers) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        const qint64 length = value.toLongLong(&ok);
        return ok && length > 0 ? std::optional(std::min(length, kReserveLimit)) : std::nullopt;
    }
    return std::nullopt;
}

// One exchange: owns its easy handle and header list, collects the final response.
class Transfer : public QObject {
public:
    Transfer(HttpRequest request, QObject* context, HttpClient::Callback done, CurlMultiDriver& driver)
        : QObject(&driver), m_driver(driver), m_request(std::move(request)), m_context(context),
          m_hasContext(context != nullptr), m_done(std::move(done)), m_easy(curl_easy_init()) {}

    ~Transfer() override { m_driver.remove(m_easy.get()); }

    void start() {
        try {
            configure();
        } catch (const HttpError& error) {
            finish(error);
            return;
        }
        if (m_request.headTimeout.count() > 0) {
            m_headTimer.setSingleShot(true);
            m_headTimer.setTimerType(Qt::PreciseTimer);
            connect(&m_headTimer, &QTimer::timeout, this, [this] {
                finish(HttpError(HttpError::Kind::Timeout,
                                 QStringLiteral("No response from the server within %1")
                                     .arg(durationText(m_request.headTimeout))));
            });
            m_headTimer.start(m_request.headTimeout);
        }
        const CURLMcode code = m_driver.add(m_easy.get(), [this](CURLcode result) { onDone(result); });
        if (code != CURLM_OK)
            finish(HttpError(HttpError::Kind::Transfer, QString::fromUtf8(curl_multi_strerror(code))));
    }

private:
    void configure() {
        CURL* easy = m_easy.get();
        if (!easy)
            throw HttpError(HttpError::Kind::Transfer, QStringLiteral("Cannot create an HTTP transfer"));
        HttpClient::check(m_request);

        curl_easy_setopt(easy, CURLOPT_URL, m_request.url.constData());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorText);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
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
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, m_request.maxRedirects > 0 ? 1L : 0L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(m_request.maxRedirects));
        if (m_request.headTimeout.count() > 0)
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                             static_cast<long>(m_request.headTimeout.count()));
        if (m_request.totalTimeout.count() > 0)
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(m_request.totalTimeout.count()));

        // Native options for GET, POST and HEAD let a 303 turn the request into a GET as it should.
        const QByteArray& method = m_request.method;
        if (method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (m_request.body) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(m_request.body->size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_request.body->constData());
            if (method != "POST")
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.constData());
        } else {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            if (method != "GET")
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.constData());
        }

        curl_slist* list = nullptr;
        auto append = [&list](const QByteArray& line) {
            curl_slist* grown = curl_slist_append(list, line.constData());
            if (!grown)
                throw std::bad_alloc();
            list = grown;
        };
        try {
            for (const auto& [name, value] : m_request.headers)
                append(value.isEmpty() ? name + ';' : name + ": " + value);
            // A bare "Name:" removes a header that libcurl would otherwise add on its own.
            if (!hasHeader(m_request.headers, "Accept"))
                append("Accept:");
            if (!hasHeader(m_request.headers, "Expect"))
                append("Expect:");
            if (m_request.body && !hasHeader(m_request.headers, "Content-Type"))
                append("Content-Type:");
        } catch (...) {
            curl_slist_free_all(list);
            throw;
        }
        m_headers.reset(list);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_headers.get());
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        const size_t length = size * count;
        try {
            static_cast<Transfer*>(self)->headerLine(QByteArrayView(data, static_cast<qsizetype>(length)));
            return length;
        } catch (...) {
            static_cast<Transfer*>(self)->m_callbackFailed = true;
            return 0;
        }
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        const size_t length = size * count;
        try {
            static_cast<Transfer*>(self)->m_response.body.append(data, static_cast<qsizetype>(length));
            return length;
        } catch (...) {
            static_cast<Transfer*>(self)->m_callbackFailed = true;
            return 0;
        }
    }

    void headerLine(QByteArrayView raw) {
        QByteArrayView line = raw;
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith("HTTP/")) {
            // Each response of a redirect chain or interim answer starts over.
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
        const bool followed = m_request.maxRedirects > 0 && isRedirectStatus(status) &&
                              hasHeader(m_response.headers, "Location");
        if (followed)
            return;
        m_headTimer.stop();
        // One allocation for the whole body instead of growing it chunk by chunk. With a content
        // coding the length is the coded one: a first estimate, and growth does the rest.
        if (m_request.method == "HEAD")
            return;
        if (const std::optional<qint64> length = announcedLength(m_response.headers)) {
            try {
                m_response.body.reserve(*length);
            } catch (const std::bad_alloc&) {
                // Only an estimate: the body still grows as it arrives.
            }
        }
    }

    void onDone(CURLcode code) {
        if (code == CURLE_OK) {
            finish(std::nullopt);
            return;
        }
        const QString detail = QString::fromUtf8(m_errorText).trimmed();
        const QString text = detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : detail;
        if (m_callbackFailed) {
            finish(HttpError(HttpError::Kind::Transfer,
                             QStringLiteral("The response could not be held in memory")));
        } else if (code == CURLE_OPERATION_TIMEDOUT) {
            finish(HttpError(HttpError::Kind::Timeout, text));
        } else {
            finish(HttpError(HttpError::Kind::Transfer, text));
        }
    }

    void finish(std::optional<HttpError> error) {
        if (m_finished)
            return;
        m_finished = true;
        m_headTimer.stop();
        m_driver.remove(m_easy.get());
        deleteLater();
        QObject* target = m_hasContext ? m_context.data() : &m_driver;
        if (!target)
            return;
        HttpReply reply{std::move(m_response), std::move(error)};
        QMetaObject::invokeMethod(
            target,
            [done = std::move(m_done), reply = std::move(reply)]() mutable {
                try {
                    done(std::move(reply));
                } catch (const std::exception& failure) {
                    qWarning() << "HTTP completion handler failed:" << failure.what();
                }
            },
            Qt::QueuedConnection);
    }

    CurlMultiDriver& m_driver;
    HttpRequest m_request;
    QPointer<QObject> m_context;
    bool m_hasContext;
    HttpClient::Callback m_done;
    EasyHandle m_easy;
    HeaderSlist m_headers;
    char m_errorText[CURL_ERROR_SIZE] = {};
    HttpResponse m_response;
    QTimer m_headTimer;
    bool m_callbackFailed = false;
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

void HttpClient::send(HttpRequest request, QObject* context, Callback done) {
    auto* transfer =
        new Transfer(std::move(request), context, std::move(done), CurlMultiDriver::forCurrentThread());
    transfer->start();
}

} // namespace orvella
