#pragma once

#include "services/oauth/loopback_receiver.h"

#include <QCoreApplication>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvella {

// One wait for the browser to come back to a loopback receiver on 127.0.0.1 after a sign-in page.
// A visit whose query holds one of the answer keys gets the shared success page, any other visit 404
// and the wait goes on. The first answering visit, or the end of the time limit, decides the wait once.
class BrowserReturn : public QObject {
    Q_OBJECT
public:
    // The answering visit; none when the time ran out.
    using Decided = std::function<void(std::optional<LoopbackRequest>)>;

    BrowserReturn(QStringList answerKeys, Decided decided, QObject* parent = nullptr);

    // Binds a free port; AppError when that fails.
    quint16 listen();
    void startWaiting(std::chrono::milliseconds limit);
    // Accepts no more visits; answers being written are finished.
    void stopListening() { m_receiver.stopListening(); }

    // n bytes of the secure random source in base64url without "=".
    static QString randomString(int bytes = 16);

private:
    bool onVisit(const LoopbackRequest& request);
    void decide(std::optional<LoopbackRequest> request);

    QStringList m_answerKeys;
    Decided m_decided;
    LoopbackReceiver m_receiver;
    QTimer m_limit;
    bool m_done = false;
};

// Starts a sign-in flow, which owns itself from then on; a flow that cannot start fails the future at
// once. Flow(promise) and Flow::start(wait) are all it needs.
template <typename Result, typename Flow> QFuture<Result> launchSignIn(std::chrono::milliseconds wait) {
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    auto* flow = new Flow(promise);
    // A wait still open when the program ends goes with the application object.
    flow->setParent(QCoreApplication::instance());
    try {
        flow->start(wait);
    } catch (...) {
        delete flow;
        promise->setException(std::current_exception());
        promise->finish();
    }
    return promise->future();
}

} // namespace orvella
