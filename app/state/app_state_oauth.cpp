// AppState: the OAuth 2.0 token cache, shared fetches and remembered refresh tokens.

#include "state/app_state.h"

#include "i18n/i18n.h"
#include "models/ids.h"
#include "services/http/when_finished.h"
#include "services/oauth/token_promise.h"
#include "services/platform/settings_service.h"
#include "state/app_notice.h"

namespace orvella {

namespace {

// Gets OAuth 2.0 tokens and keeps them in m_oauthTokens under a key built from the resolved auth
// settings. ensureOAuthToken answers from that cache, joins a fetch already running for the key,
// or starts one; the code flow goes through _codeFlowToken, which tries a refresh token before the
// browser login. When a fetch ends, its token or its OAuth error text is stored, and then the
// waiters get their answer. m_workspaceGeneration is noted at the start and compared at the end,
// so that a token obtained for one user is not stored for the next.
bool isOAuthFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const OAuthException&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// Shared by ensureOAuthToken and _codeFlowToken, which both end this way when
// m_workspaceGeneration has moved on.
StateError AppState::_switchedUserError() {
    return StateError(QStringLiteral("The account changed while the token was being fetched"));
}

// The callers waiting for one fetch; each holds its own future.
struct AppState::OAuthFetch {
    QList<TokenPromise> waiters;
};

// The variables are resolved before the key is built, just as in ensureOAuthToken, so the lookups
// below find what it stored. Other variable values can lead to another key.
QString AppState::_oauthKey(const AuthConfig& auth, const VariableMap& variables) {
    return OAuthService::cacheKey(OAuthService::resolveAuthVariables(auth, variables));
}

std::optional<OAuthToken> AppState::cachedOAuthToken(const AuthConfig& auth,
                                                     const VariableMap& variables) const {
    const auto found = m_oauthTokens.constFind(_oauthKey(auth, variables));
    // A token that is no longer valid is hidden but stays in the map, because hasRefreshToken and
    // _codeFlowToken still read its refresh token.
    if (found == m_oauthTokens.cend() || !found->isValid())
        return std::nullopt;
    return *found;
}

// Validity is not checked here: a refresh token counts even when its access token has run out. The
// settings are asked only if the login is to be remembered, and by the hash of the key, not the
// key.
bool AppState::hasRefreshToken(const AuthConfig& auth, const VariableMap& variables) const {
    const QString key = _oauthKey(auth, variables);
    const auto found = m_oauthTokens.constFind(key);
    if (found != m_oauthTokens.cend() && found->refreshToken)
        return true;
    return auth.rememberLogin() && m_settings.oauthRefresh().contains(OAuthService::keyHash(key));
}

std::optional<QString> AppState::oauthError(const AuthConfig& auth, const VariableMap& variables) const {
    const auto found = m_oauthErrors.constFind(_oauthKey(auth, variables));
    if (found == m_oauthErrors.cend())
        return std::nullopt;
    return *found;
}

// The cached token, the error and the saved refresh token must go together; if the saved one
// stayed, _codeFlowToken could still use it instead of asking for a login.
void AppState::forgetOAuthToken(const AuthConfig& auth, const VariableMap& variables) {
    const QString key = _oauthKey(auth, variables);
    m_oauthTokens.remove(key);
    m_oauthErrors.remove(key);
    m_settings.setOAuthRefresh(OAuthService::keyHash(key), std::nullopt);
    emit changed();
}

// The future is ready at once if a valid token is cached and `force` is off. `force` skips only
// that cache check.
QFuture<OAuthToken> AppState::ensureOAuthToken(const AuthConfig& auth, const VariableMap& variables,
                                               const SavedRequest& request, bool force) {
    const AuthConfig resolved = OAuthService::resolveAuthVariables(auth, variables);
    const QString key = OAuthService::cacheKey(resolved);
    if (!force) {
        const auto cached = m_oauthTokens.constFind(key);
        if (cached != m_oauthTokens.cend() && cached->isValid())
            return QtFuture::makeReadyFuture(*cached);
    }
    const TokenPromise waiter = startedPromise();
    // A fetch already running is shared, also when a fresh token was asked for.
    if (const auto pending = m_oauthPending.constFind(key); pending != m_oauthPending.cend()) {
        (*pending)->waiters.append(waiter);
        return waiter->future();
    }
    auto fetch = std::make_shared<OAuthFetch>();
    fetch->waiters.append(waiter);
    // From here on, calls with the same key join this fetch: two requests needing the same token
    // give one fetch with two waiters.
    m_oauthPending.insert(key, fetch);

    const QFuture<OAuthToken> token = resolved.type() == AuthType::oauth2Code ? _codeFlowToken(resolved, key)
                                                                              : OAuthService::fetch(resolved);
    // The name is resolved with the variables of the call that started the fetch. Trimming makes a
    // blank name empty, which means that no variable is written.
    const QString variableName = resolveVariables(auth.saveVariable(), variables).trimmed();
    whenFinished(token, this,
                 [this, key, fetch, variableName, request, workspace = m_workspaceGeneration](
                     std::optional<OAuthToken> obtained, std::exception_ptr error) {
                     // Asked for by the previous user: nothing of it goes into this user's cache or
                     // workspace.
                     if (workspace != m_workspaceGeneration) {
                         // The waiters still need an answer, or their futures would never finish.
                         for (const TokenPromise& each : fetch->waiters)
                             settle(each, std::nullopt, std::make_exception_ptr(_switchedUserError()));
                         return;
                     }
                     if (obtained) {
                         m_oauthTokens.insert(key, *obtained);
                         m_oauthErrors.remove(key);
                         try {
                             if (!variableName.isEmpty())
                                 _writeTokenVariable(request, variableName, obtained->accessToken);
                         } catch (...) {
                             // A failed write becomes the outcome for the waiters, although the
                             // token itself stays cached for later calls.
                             obtained.reset();
                             error = std::current_exception();
                         }
                     }
                     if (error) {
                         try {
                             // Rethrowing is the way to learn the type. Only an OAuthException
                             // leaves a text for oauthError; other failures reach just the
                             // waiters.
                             std::rethrow_exception(error);
                         } catch (const OAuthException& failure) {
                             m_oauthErrors.insert(key, failure.message());
                         } catch (...) {
                         }
                     }
                     // Removed before the waiters are settled, so that a call made in reaction to
                     // `changed` or to an answer cannot append itself to a list being walked. The
                     // captured `fetch` keeps the waiters alive after the removal.
                     m_oauthPending.remove(key);
                     emit changed();
                     for (const TokenPromise& each : fetch->waiters)
                         settle(each, obtained, error);
                 });
    return waiter->future();
}

// Expects `auth` already resolved and `key` made from it. The refresh token comes from the cache
// first, then from the settings; `outcome` is settled by whichever of refresh and login ends the
// flow.
QFuture<OAuthToken> AppState::_codeFlowToken(const AuthConfig& auth, const QString& key) {
    const QString hash = OAuthService::keyHash(key);
    std::optional<QString> refreshToken;
    if (const auto cached = m_oauthTokens.constFind(key); cached != m_oauthTokens.cend())
        refreshToken = cached->refreshToken;
    if (!refreshToken && auth.rememberLogin()) {
        const auto remembered = m_settings.oauthRefresh().constFind(hash);
        if (remembered != m_settings.oauthRefresh().cend())
            refreshToken = *remembered;
    }

    const TokenPromise outcome = startedPromise();
    const int workspace = m_workspaceGeneration;
    // Keeps or forgets the refresh token as the setting asks, then hands the token on; after a user
    // switch the settings are another user's and stay as they are.
    auto remember = [this, auth, hash, outcome, workspace](const OAuthToken& token) {
        if (workspace != m_workspaceGeneration) {
            settle(outcome, std::nullopt, std::make_exception_ptr(_switchedUserError()));
            return;
        }
        // With remembering on, an answer without a refresh token leaves the saved one in place,
        // since a server may omit it when the old one stays usable. With remembering off, the
        // saved one is erased.
        if (auth.rememberLogin() && token.refreshToken)
            m_settings.setOAuthRefresh(hash, *token.refreshToken);
        else if (!auth.rememberLogin())
            m_settings.setOAuthRefresh(hash, std::nullopt);
        settle(outcome, token, nullptr);
    };
    auto login = [this, auth, outcome, remember, workspace] {
        if (workspace != m_workspaceGeneration) {
            settle(outcome, std::nullopt, std::make_exception_ptr(_switchedUserError()));
            return;
        }
        showAppNotice(t(QStringLiteral("au.login_wait")), NoticeKind::info);
        // The user may switch while the browser is open, so `remember` compares the generation
        // once more when the login ends.
        whenFinished(OAuthService::authorize(auth), this,
                     [outcome, remember](std::optional<OAuthToken> token, std::exception_ptr error) {
                         if (token)
                             remember(*token);
                         else
                             settle(outcome, std::nullopt, error);
                     });
    };

    if (!refreshToken) {
        login();
        return outcome->future();
    }
    whenFinished(OAuthService::refresh(auth, *refreshToken), this,
                 [this, hash, outcome, remember, login, workspace](std::optional<OAuthToken> token,
                                                                   std::exception_ptr error) {
                     if (token) {
                         remember(*token);
                     } else if (isOAuthFailure(error) && workspace == m_workspaceGeneration) {
                         // A refused refresh token is dropped and the browser login takes over.
                         m_settings.setOAuthRefresh(hash, std::nullopt);
                         login();
                     } else {
                         // Failures other than an OAuth refusal keep the saved refresh token and
                         // open no browser, so a later call can try it again. A refusal that
                         // arrives after a user switch also ends here, leaving the new user's
                         // settings alone.
                         settle(outcome, std::nullopt, error);
                     }
                 });
    return outcome->future();
}

// Updates the nearest variable of that name, searching folder, collection, then globals: if both
// the folder and the globals have it, the folder's is changed.
void AppState::_writeTokenVariable(const SavedRequest& request, const QString& name, const QString& value) {
    QList<Variable> candidates;
    if (request.folderId)
        candidates += folderVariables(*request.folderId);
    candidates += collectionVariables(request.collectionId);
    candidates += globalVariables();
    // Prepared as a new variable of the request's collection, which is saved as it stands when no
    // candidate matches.
    Variable target;
    target.id = newId();
    target.collectionId = request.collectionId;
    target.name = name;
    for (const Variable& candidate : std::as_const(candidates)) {
        if (candidate.name == name) {
            target = candidate;
            break;
        }
    }
    target.value = value;
    m_db->saveVariable(target);
    _reload();
}

} // namespace orvella
