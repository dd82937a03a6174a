#pragma once

#include <curl/curl.h>

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <unordered_map>

class QSocketNotifier;

namespace orvella {

// Drives every libcurl transfer of one thread from that thread's Qt event loop: one multi handle,
// socket notifiers keyed by descriptor and reused, one single-shot timer for curl's own timeouts.
// QObject children of the driver are transfers; they are destroyed before the multi handle.
class CurlMultiDriver : public QObject {
    Q_OBJECT
public:
    using DoneHandler = std::function<void(CURLcode)>;

    static CurlMultiDriver& forCurrentThread();
    // Destroys this thread's driver and its transfers; the thread must still have its event dispatcher.
    static void releaseForCurrentThread();
    ~CurlMultiDriver() override;

    // `done` runs once, from the event loop, after the handle has been taken out of the multi.
    CURLMcode add(CURL* easy, DoneHandler done);
    // Takes out a handle that has not finished; its handler is dropped. Harmless for unknown handles.
    void remove(CURL* easy);

private:
    CurlMultiDriver();

    struct SocketWatch {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
    static int onTimer(CURLM* multi, long timeoutMs, void* self);
    void watch(curl_socket_t socket, int what);
    void act(curl_socket_t socket, int events);
    void drainFinished();

    CURLM* m_multi = nullptr;
    QTimer m_timer;
    std::unordered_map<curl_socket_t, SocketWatch> m_sockets;
    std::unordered_map<CURL*, DoneHandler> m_handlers;
};

} // namespace orvella
