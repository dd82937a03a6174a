/*
 * Waits for the browser to call back on a loopback port and reports the outcome once. The owner
 * calls listen() to learn the port it needs for its page address, then startWaiting(); without
 * that second call the wait has no time limit. Visits and the timer both lead to decide(), which
 * passes on the request or, after a timeout, nothing.
 */
#include "services/account/browser_return.h"

#include "models/errors.h"
#include "services/oauth/oauth_service.h"
#include "services/crypto/sync_crypto.h"

#include <algorithm>

namespace orvella {

BrowserReturn::BrowserReturn(QStringList answerKeys, Decided decided, QObject* parent)
    : QObject(parent), m_answerKeys(std::move(answerKeys)), m_decided(std::move(decided)),
      m_receiver(OAuthService::loopbackSuccessPage,
                 [this](const LoopbackRequest& request) { return onVisit(request); }) {
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] { decide(std::nullopt); });
}

quint16 BrowserReturn::listen() {
    if (!m_receiver.listen(0))
        throw AppError(QStringLiteral("Cannot listen on the loopback address: ") + m_receiver.errorString());
    return m_receiver.port();
}

void BrowserReturn::startWaiting(std::chrono::milliseconds limit) {
    m_limit.start(limit);
}

QString BrowserReturn::randomString(int bytes) {
    return QString::fromLatin1(SyncCrypto::randomBytes(bytes).toBase64(QByteArray::Base64UrlEncoding |
                                                                       QByteArray::OmitTrailingEquals));
}

bool BrowserReturn::onVisit(const LoopbackRequest& request) {
    const bool answers = std::any_of(m_answerKeys.cbegin(), m_answerKeys.cend(),
                                     [&request](const QString& key) { return request.query.contains(key); });
    if (!answers)
        return false;
    decide(request);
    return true;
}

void BrowserReturn::decide(std::optional<LoopbackRequest> request) {
    // The first outcome wins and a later one does nothing. The callback comes last, so it finds
    // the timer and the receiver already stopped.
    if (m_done)
        return;
    m_done = true;
    m_limit.stop();
    m_receiver.stopListening();
    m_decided(std::move(request));
}

} // namespace orvella
