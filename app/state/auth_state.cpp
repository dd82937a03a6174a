/*
 * Keeps the account session in memory and in the settings in step, and tells listeners when it
 * changes. At start, restore() puts the stored session back and then has the service refresh it.
 * New sessions, user updates and refreshed sessions all pass through _store(), while signOut()
 * clears both copies. The hooks run after the state has changed and been announced; restore() does
 * not run the sign-in hook.
 */
#include "state/auth_state.h"

#include "db/database.h"
#include "models/json_text.h"
#include "services/http/when_finished.h"
#include "services/platform/settings_service.h"

#include <QDebug>
#include <QPromise>

#include <memory>

namespace orvella {

AuthController::AuthController(SettingsStore& settings, QObject* parent)
    : QObject(parent), m_settings(settings) {}

std::optional<QString> AuthController::savedUserGuid(const SettingsStore& settings) {
    if (!settings.authToken() || !settings.authUser())
        return std::nullopt;
    const auto& user = *settings.authUser();
    const auto guid = user.find("guid");
    if (guid == user.end() || !guid->is_string())
        return std::nullopt;
    const QString text = fromJsonString(guid->get<std::string>());
    // A guid that cannot name a data directory counts as none, so a damaged file starts anonymous.
    if (text.isEmpty() || !AppDatabase::isValidUserGuid(text))
        return std::nullopt;
    return text;
}

QFuture<void> AuthController::restore() {
    // Shared, because the callback finishes the promise after this function has returned.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    if (!savedUserGuid(m_settings)) {
        promise->finish();
        return future;
    }
    const QString token = *m_settings.authToken();
    // The settings supply just the token and the user here; the sync interval is not read from
    // them.
    m_session = AuthSession{.token = token, .user = AuthUser::fromJson(*m_settings.authUser())};
    emit changed();

    whenFinished(AuthApi::refresh(token), this,
                 [this, promise, token](std::optional<AuthSession> refreshed, std::exception_ptr error) {
                     // A sign-out or another sign-in meanwhile has the last word.
                     const bool stillCurrent = m_session && m_session->token == token;
                     try {
                         // Rethrown so that the handlers below can tell a rejection from other
                         // failures.
                         if (error)
                             std::rethrow_exception(error);
                         if (stillCurrent)
                             _store(*refreshed);
                     } catch (const AuthException& failure) {
                         if (stillCurrent && (failure.status() == 401 || failure.status() == 403)) {
                             // The sign-out hook runs last in signOut(), so when it throws the
                             // session is already gone. Catching it here lets the promise still
                             // finish.
                             try {
                                 signOut();
                             } catch (const std::exception& hookFailure) {
                                 qWarning().noquote()
                                     << "Sign-out after a rejected session failed:" << hookFailure.what();
                             }
                         }
                     } catch (const std::exception&) {
                         // An unreadable answer keeps the stored session, as the service being down does.
                     }
                     promise->finish();
                 });
    return future;
}

void AuthController::setSession(const AuthSession& session) {
    _store(session);
    if (m_onSignedIn)
        m_onSignedIn(session.user);
}

void AuthController::updateUser(const AuthUser& user) {
    if (!m_session)
        return;
    // Builds a separate session first, since _store() overwrites m_session.
    _store(AuthSession{
        .token = m_session->token, .user = user, .syncIntervalSeconds = m_session->syncIntervalSeconds});
}

void AuthController::signOut() {
    // State is cleared before the signal and the hook, so both find the user signed out.
    m_session.reset();
    m_settings.clearAuth();
    emit changed();
    if (m_onSignedOut)
        m_onSignedOut();
}

void AuthController::_store(const AuthSession& session) {
    m_session = session;
    m_settings.setAuth(session.token, session.user.toJson());
    emit changed();
}

} // namespace orvella
