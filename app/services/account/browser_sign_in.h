#pragma once

#include "models/history_entry.h"
#include "services/oauth/loopback_receiver.h"

#include <QFuture>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>

namespace orvella {

// What one sign-in sent to the provider: the port of its loopback receiver, its state and its nonce.
struct SignInStart {
    quint16 port = 0;
    QString state;
    QString nonce;
};

// What sets one provider's browser sign-in apart from another's.
struct SignInProvider {
    // The provider's sign-in page, without its query.
    QString pageUrl;
    // The page's query parameters, in order; state and nonce among them.
    std::function<TextMap(const SignInStart&)> pageQuery;
    // The state names the receiver's port before its random part ("<port>.<random>"), so that a relay
    // can find the receiver.
    bool stateNamesPort = false;
    // The query key of the answer the browser brings back.
    QString answerKey;
    // The provider's own failure for an error word.
    std::function<std::exception_ptr(const QString& word)> failure;
};

// What the browser brought back: the answer key's value and every parameter of the visit.
struct BrowserAnswer {
    QString answer;
    LoopbackRequest visit;
    SignInStart start;
};

// Binds a loopback receiver on a free port, opens the provider's page in the browser and waits at most
// `wait` for the browser to come back with the answer key or an "error". Fails with the provider's
// failure: "timeout", the "error" parameter, or "denied" for an empty answer without one. A visit with
// another state is turned away and the wait goes on. A receiver that cannot be bound or a browser that
// cannot be opened fail with AppError. The receiver is closed once the wait is decided.
QFuture<BrowserAnswer> browserSignIn(const SignInProvider& provider, std::chrono::milliseconds wait);

// n bytes of the secure random source in base64url without "=".
QString randomSignInString(int bytes = 16);

} // namespace orvella
