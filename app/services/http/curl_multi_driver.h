#pragma once

#include <curl/curl.h>

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QSocketNotifier;

namespace orvella {

// Drives every libcurl transfer of one thread from that thread's Qt event loop: one multi handle,
// socket notifiers keyed by descriptor and reused, one single-shot timer for curl's own timeouts.
// QObject children of the driver are transfers; they are destroyed before the multi handle.
//
// Turning a notifier on or off wakes the event loop once more, so the read watch of a connection that
// goes back to the cache is left on: it is turned off only if the idle connection stirs, and dropped
// when libcurl closes the connection.
class CurlMultiDriver : public QObject {
    Q_OBJECT
public:
    using DoneHandler = std::function<void(CURLcode)>;

    static CurlMultiDriver& forCurrentThread();
    // Destroys this thread's driver and its transfers; the thread must still have its event dispatcher.
    static void releaseForCurrentThread();
    ~CurlMultiDriver() override;

    // A handle for a new transfer, in libcurl's default settings; nullptr when none can be made.
    CURL* takeEasy();
    // Takes back a handle that is no longer in the multi, to be reused by a later transfer.
    void giveBack(CURL* easy);

    // `done` runs once, from the event loop, after the handle has been taken out of the multi.
    CURLMcode add(CURL* easy, DoneHandler done);
    // Takes out a handle that has not finished; its handler is dropped. Harmless for unknown handles.
    void remove(CURL* easy);
    // Runs, from the event loop, each time the last running transfer has ended.
    void setWhenIdle(std::function<void()> whenIdle) { m_whenIdle = std::move(whenIdle); }
    // Deletes a finished transfer (a child of the driver) once the socket or timer event under way has
    // been handled, or later from the event loop when none is.
    void retire(QObject* transfer);

private:
    CurlMultiDriver();

    struct SocketWatch {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
        // libcurl waits for it to be readable; when false, an enabled read notifier is only parked.
        bool wantsRead = false;
        // A connection's socket, whose closing is reported, so its read watch may be parked.
        bool connection = false;
    };

    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
    static int onTimer(CURLM* multi, long timeoutMs, void* self);
    static int onSocketOpened(void* self, curl_socket_t socket, curlsocktype purpose);
    static int onSocketClosing(void* self, curl_socket_t socket);
    void watch(curl_socket_t socket, int what);
    void readable(curl_socket_t socket);
    void act(curl_socket_t socket, int events);
    void drainFinished();

    CURLM* m_multi = nullptr;
    QTimer m_timer;
    std::unordered_map<curl_socket_t, SocketWatch> m_sockets;
    std::unordered_map<CURL*, DoneHandler> m_handlers;
    // Handles of finished transfers, kept for the next ones.
    std::vector<CURL*> m_spareEasy;
    // Transfers finished while libcurl's events were handled: deleted when that ends, which spares the
    // event loop a turn of its own for each.
    std::vector<QObject*> m_retired;
    bool m_acting = false;
    std::function<void()> m_whenIdle;
};

} // namespace orvella
