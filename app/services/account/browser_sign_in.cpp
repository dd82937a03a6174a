/*
 * Runs one browser sign-in from the bound port to a finished future. The flow object sits on the
 * heap and belongs to itself: start() opens the page, then either a visit or the timer ends the
 * wait. Both ways go through decide(), which lets one of them finish the promise and schedules the
 * object's deletion. If start() throws, nothing has been decided and browserSignIn() deletes the
 * flow itself.
 */
#include "services/account/browser_sign_in.h"

#include "models/errors.h"
#include "services/crypto/sync_crypto.h"
#include "services/http/request_service.h"
#include "services/oauth/oauth_service.h"
#include "services/oauth/open_url.h"

#include <QCoreApplication>
#include <QPromise>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace orvella {

namespace {

// One wait for the browser; owns itself from its start until the wait is decided.
class BrowserSignInFlow : public QObject {
public:
    BrowserSignInFlow(SignInProvider provider, std::chrono::milliseconds wait)
        : m_provider(std::move(provider)),
          m_receiver(OAuthService::loopbackSuccessPage, {m_provider.answerKey, QStringLiteral("error")},
                     [this](const LoopbackRequest& visit) { onAnswer(visit); }) {
        // A wait still open when the program ends goes with the application object.
        setParent(QCoreApplication::instance());
        m_promise.start();
        m_limit.setSingleShot(true);
        m_limit.setInterval(wait);
        connect(&m_limit, &QTimer::timeout, this, [this] { fail(QStringLiteral("timeout")); });
    }

    QFuture<BrowserAnswer> future() { return m_promise.future(); }

    void start() {
        if (!m_receiver.listen(0))
            throw AppError(QStringLiteral("Cannot listen on the loopback address: ") +
                           m_receiver.errorString());
        // Listening has to come first: port 0 lets the system choose, and both the state and the
        // page's query may carry the chosen port. With stateNamesPort and port 51234 the state
        // reads "51234." followed by 22 random characters.
        m_start.port = m_receiver.port();
        m_start.nonce = randomSignInString();
        m_start.state = m_provider.stateNamesPort
                            ? QString::number(m_start.port) + u'.' + randomSignInString()
                            : randomSignInString();
        // Set before the browser opens, so that no visit arrives while the expected state is still
        // unknown.
        m_receiver.expect(m_start.state);
        QUrl page(m_provider.pageUrl);
        page.setQuery(QString::fromLatin1(encodeFormFields(m_provider.pageQuery(m_start))), QUrl::StrictMode);
        m_limit.start();
        openBrowser(page);
    }

private:
    void onAnswer(const LoopbackRequest& visit) {
        const QString answer = visit.query.value(m_provider.answerKey);
        // A missing key and an empty value look the same here. "denied" stands in only when the
        // visit has no error parameter at all.
        if (answer.isEmpty()) {
            fail(visit.query.value(QStringLiteral("error"), QStringLiteral("denied")));
            return;
        }
        if (!decide())
            return;
        m_promise.addResult(BrowserAnswer{answer, visit, m_start});
        m_promise.finish();
    }

    void fail(const QString& word) {
        if (!decide())
            return;
        m_promise.setException(m_provider.failure(word));
        m_promise.finish();
    }

    // True for the first decision only; that one ends the wait and the receiver.
    bool decide() {
        if (m_decided)
            return false;
        m_decided = true;
        m_limit.stop();
        m_receiver.stopListening();
        // Deletion is deferred because this runs inside a callback of the receiver or the timer,
        // both members of this object, and because the caller still uses m_promise afterwards.
        deleteLater();
        return true;
    }

    // Must stay declared before m_receiver: members are built in declaration order, and the
    // receiver's constructor arguments read m_provider.answerKey.
    SignInProvider m_provider;
    QPromise<BrowserAnswer> m_promise;
    LoopbackReceiver m_receiver;
    QTimer m_limit;
    SignInStart m_start;
    bool m_decided = false;
};

} // namespace

QFuture<BrowserAnswer> browserSignIn(const SignInProvider& provider, std::chrono::milliseconds wait) {
    auto* flow = new BrowserSignInFlow(provider, wait);
    QFuture<BrowserAnswer> future = flow->future();
    try {
        flow->start();
    } catch (...) {
        // The failure needs a promise of its own, since the flow's promise is destroyed unfinished
        // with the flow, which only cancels its future.
        QPromise<BrowserAnswer> failed;
        failed.start();
        failed.setException(std::current_exception());
        failed.finish();
        delete flow;
        return failed.future();
    }
    return future;
}

QString randomSignInString(int bytes) {
    return QString::fromLatin1(SyncCrypto::randomBytes(bytes).toBase64(QByteArray::Base64UrlEncoding |
                                                                       QByteArray::OmitTrailingEquals));
}

} // namespace orvella
