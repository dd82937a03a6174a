/*
 * Connects libcurl's multi socket interface to a thread's Qt event loop. libcurl reports through
 * onSocket and onTimer which descriptors and what delay it waits for; the notifiers and the timer
 * lead back into act, which lets libcurl work, passes results to the done handlers and then
 * deletes the transfers retired meanwhile. m_handlers holds an entry for each handle in the multi,
 * and m_sockets keeps notifiers by descriptor. Nothing here is locked, so a driver must be used
 * only on its own thread.
 */
#include "services/http/curl_multi_driver.h"

#include <QSocketNotifier>
#include <QtDebug>

#include <unistd.h>

#include <mutex>
#include <utility>

namespace orvella {

namespace {

thread_local std::unique_ptr<CurlMultiDriver> t_driver;

// Enough for the transfers that usually run side by side; more are made and freed as needed.
constexpr std::size_t kSpareEasyLimit = 8;

} // namespace

CurlMultiDriver& CurlMultiDriver::forCurrentThread() {
    if (!t_driver) {
        // Drivers are made per thread, but libcurl's global set-up belongs to the process and must
        // finish before a handle is made.
        static std::once_flag globalInit;
        std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        t_driver.reset(new CurlMultiDriver);
    }
    return *t_driver;
}

void CurlMultiDriver::releaseForCurrentThread() {
    t_driver.reset();
}

CurlMultiDriver::CurlMultiDriver() : m_multi(curl_multi_init()) {
    if (!m_multi)
        throw std::bad_alloc();
    m_timer.setSingleShot(true);
    // CURL_SOCKET_TIMEOUT tells libcurl that its delay has run out, with no socket to report.
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlMultiDriver::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlMultiDriver::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
}

CurlMultiDriver::~CurlMultiDriver() {
    // Transfers take their handles out of the multi as they go, so they must go first.
    qDeleteAll(children());
    m_handlers.clear();
    // Destroyed transfers give their handles back, so the spares are freed after them.
    for (CURL* easy : m_spareEasy)
        curl_easy_cleanup(easy);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, nullptr);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, nullptr);
    // Closing cached connections can still reach onSocketClosing, so m_sockets must outlive this
    // call; as a member it does.
    curl_multi_cleanup(m_multi);
}

CURL* CurlMultiDriver::takeEasy() {
    if (m_spareEasy.empty())
        return curl_easy_init();
    CURL* easy = m_spareEasy.back();
    m_spareEasy.pop_back();
    return easy;
}

void CurlMultiDriver::giveBack(CURL* easy) {
    if (!easy)
        return;
    if (m_spareEasy.size() >= kSpareEasyLimit) {
        curl_easy_cleanup(easy);
        return;
    }
    // Drops every option, and with them the pointers into the finished transfer.
    curl_easy_reset(easy);
    m_spareEasy.push_back(easy);
}

CURLMcode CurlMultiDriver::add(CURL* easy, DoneHandler done) {
    // Set on each add, because giveBack resets the options of a handle it keeps.
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &CurlMultiDriver::onSocketOpened);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlMultiDriver::onSocketClosing);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    // Stored before the handle goes in, so a throwing insert cannot leave a transfer running
    // without a handler.
    m_handlers[easy] = std::move(done);
    const CURLMcode code = curl_multi_add_handle(m_multi, easy);
    if (code != CURLM_OK)
        m_handlers.erase(easy);
    return code;
}

void CurlMultiDriver::remove(CURL* easy) {
    // drainFinished erases the entry before it calls the handler, so a finished transfer that
    // calls this again does nothing.
    if (m_handlers.erase(easy) > 0)
        curl_multi_remove_handle(m_multi, easy);
}

int CurlMultiDriver::onSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
    try {
        static_cast<CurlMultiDriver*>(self)->watch(socket, what);
        return 0;
    } catch (...) {
        // An exception must not unwind through libcurl's C code, so it becomes an error code.
        return -1;
    }
}

int CurlMultiDriver::onTimer(CURLM*, long timeoutMs, void* self) {
    QTimer& timer = static_cast<CurlMultiDriver*>(self)->m_timer;
    // A negative delay cancels the timer and any other restarts it. Zero fires from the event
    // loop, not from here, since libcurl must not be re-entered from its own callback.
    if (timeoutMs < 0)
        timer.stop();
    else
        timer.start(static_cast<int>(std::min<long>(timeoutMs, std::numeric_limits<int>::max())));
    return 0;
}

int CurlMultiDriver::onSocketOpened(void* self, curl_socket_t socket, curlsocktype purpose) {
    if (purpose == CURLSOCKTYPE_IPCXN) {
        try {
            // May create the entry before watch has given it notifiers, which is why
            // onSocketClosing tests for them.
            static_cast<CurlMultiDriver*>(self)->m_sockets[socket].connection = true;
        } catch (...) {
            return CURL_SOCKOPT_ERROR;
        }
    }
    return CURL_SOCKOPT_OK;
}

int CurlMultiDriver::onSocketClosing(void* self, curl_socket_t socket) {
    auto& sockets = static_cast<CurlMultiDriver*>(self)->m_sockets;
    // Its number may come back for another descriptor, which must not inherit a parked watch.
    if (auto found = sockets.find(socket); found != sockets.end()) {
        SocketWatch& watch = found->second;
        if (watch.read) {
            watch.read->setEnabled(false);
            watch.write->setEnabled(false);
        }
        watch.wantsRead = false;
        watch.connection = false;
    }
    // With this callback set, libcurl leaves the closing to it. The notifiers are off by now, so
    // the event loop does not poll a closed descriptor.
    return ::close(socket);
}

void CurlMultiDriver::watch(curl_socket_t socket, int what) {
    SocketWatch& watch = m_sockets[socket];
    // Entries are not erased, so a later socket with the same number reuses this pair.
    if (!watch.read) {
        watch.read = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
        watch.write = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
        // A new notifier starts enabled; both stay off until the code below applies what libcurl
        // asked for.
        watch.read->setEnabled(false);
        watch.write->setEnabled(false);
        connect(watch.read.get(), &QSocketNotifier::activated, this, [this, socket] { readable(socket); });
        connect(watch.write.get(), &QSocketNotifier::activated, this,
                [this, socket] { act(socket, CURL_CSELECT_OUT); });
    }
    // CURL_POLL_REMOVE matches neither direction: wantsRead becomes false and the write watch goes
    // off.
    watch.wantsRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    // A connection's read watch stays on between its transfers; any other socket's goes off at once.
    if (watch.wantsRead || !watch.connection)
        watch.read->setEnabled(watch.wantsRead);
    watch.write->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void CurlMultiDriver::readable(curl_socket_t socket) {
    auto found = m_sockets.find(socket);
    if (found != m_sockets.end() && !found->second.wantsRead) {
        // An idle connection stirred (the peer closed it, or sent what was not asked for): libcurl looks
        // at it before reusing it, so it needs no call now.
        found->second.read->setEnabled(false);
        return;
    }
    act(socket, CURL_CSELECT_IN);
}

void CurlMultiDriver::retire(QObject* transfer) {
    // A transfer retires from within its own done handler, so deleting it at once would destroy it
    // under running code.
    if (m_acting)
        m_retired.push_back(transfer);
    else
        transfer->deleteLater();
}

void CurlMultiDriver::act(curl_socket_t socket, int events) {
    m_acting = true;
    int running = 0;
    const CURLMcode code = curl_multi_socket_action(m_multi, socket, events, &running);
    if (code != CURLM_OK)
        qWarning() << "curl_multi_socket_action:" << curl_multi_strerror(code);
    drainFinished();
    m_acting = false;
    // Read before the exchange below empties the list.
    const bool ended = !m_retired.empty();
    for (QObject* transfer : std::exchange(m_retired, {}))
        delete transfer;
    // A redirect adds its handle again and so keeps m_handlers filled; an event that ended no
    // transfer does not count as going idle.
    if (ended && m_handlers.empty() && m_whenIdle)
        m_whenIdle();
}

void CurlMultiDriver::drainFinished() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        // The message does not survive the removal of its handle.
        CURL* easy = message->easy_handle;
        // Copied now, because the removal below invalidates the message.
        const CURLcode result = message->data.result;
        auto found = m_handlers.find(easy);
        if (found == m_handlers.end())
            continue;
        DoneHandler done = std::move(found->second);
        m_handlers.erase(found);
        // The handle is out and its entry erased before the handler runs, because a redirect adds
        // the same handle again from there, and libcurl refuses one that is still in a multi.
        curl_multi_remove_handle(m_multi, easy);
        // Logging a handler's exception lets the remaining messages be read and act reset
        // m_acting.
        try {
            done(result);
        } catch (const std::exception& error) {
            qWarning() << "HTTP transfer completion failed:" << error.what();
        }
    }
}

} // namespace orvella
