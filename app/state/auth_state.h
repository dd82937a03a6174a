#pragma once

#include "services/account/auth_api.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace orvella {

class SettingsStore;

// The account session of the running program. Every change of the session is stored through the
// settings (the token goes to the credential store) and notified with changed().
class AuthController : public QObject {
    Q_OBJECT

public:
    // Switch the settings and the workspace to the signed-in user, or back to the anonymous one.
    using SignedInHook = std::function<void(const AuthUser&)>;
    using SignedOutHook = std::function<void()>;

    explicit AuthController(SettingsStore& settings, QObject* parent = nullptr);

    // The stored user's guid when a session token is stored and the guid can name a data directory.
    static std::optional<QString> savedUserGuid(const SettingsStore& settings);

    void setOnSignedIn(SignedInHook hook) { m_onSignedIn = std::move(hook); }
    void setOnSignedOut(SignedOutHook hook) { m_onSignedOut = std::move(hook); }

    const std::optional<AuthSession>& session() const { return m_session; }
    bool signedIn() const { return m_session.has_value(); }

    // Puts the stored session back at once and checks it with the service; a 401 or 403 answer signs
    // out, any other failure keeps the stored session. The future never fails.
    QFuture<void> restore();
    // A new session: stored, notified, then the sign-in hook; the hook's failure propagates.
    void setSession(const AuthSession& session);
    // Same token and interval, new user record. Nothing while signed out.
    void updateUser(const AuthUser& user);
    // Local only: forgets the stored session, notifies, then runs the sign-out hook.
    void signOut();

signals:
    void changed();

private:
    void _store(const AuthSession& session);

    SettingsStore& m_settings;
    std::optional<AuthSession> m_session;
    SignedInHook m_onSignedIn;
    SignedOutHook m_onSignedOut;
};

} // namespace orvella
