// AppState: variables, their merge, and the effective authentication of a request.

#include "state/app_state.h"

#include "models/ids.h"
#include "services/codegen/curl_generator.h"
#include "services/http/request_auth.h"
#include "services/oauth/oauth_service.h"
#include "services/platform/settings_service.h"

namespace orvella {

namespace {

// A stored folder chain that loops must not hang the walk.
constexpr int maxFolderLevels = 50;

// Only the inherit type defers to a parent. The none type is an answer of its own and ends the
// search.
bool passesOn(const AuthConfig& auth) {
    return auth.type() == AuthType::inherit;
}

} // namespace

QList<Variable> AppState::globalVariables() const {
    QList<Variable> found;
    for (const Variable& variable : m_variables) {
        // Scope is told by which ids are set: no collection id means global.
        if (!variable.collectionId)
            found.append(variable);
    }
    return found;
}

QList<Variable> AppState::collectionVariables(const QString& collectionId) const {
    QList<Variable> found;
    for (const Variable& variable : m_variables) {
        // The folder test keeps a variable that carries both ids out of the collection's scope;
        // without it, a folder's value would reach requests outside that folder.
        if (variable.collectionId == collectionId && !variable.folderId)
            found.append(variable);
    }
    return found;
}

QList<Variable> AppState::folderVariables(const QString& folderId) const {
    QList<Variable> found;
    for (const Variable& variable : m_variables) {
        if (variable.folderId == folderId)
            found.append(variable);
    }
    return found;
}

void AppState::saveVariable(const std::optional<QString>& collectionId,
                            const std::optional<QString>& folderId, const std::optional<QString>& id,
                            const QString& name, const QString& value) {
    Variable variable;
    // Without an id the variable gets a fresh one. The scope ids are written as given, so a caller
    // editing a variable has to pass its scope again.
    variable.id = id.value_or(newId());
    variable.collectionId = collectionId;
    variable.folderId = folderId;
    variable.name = name;
    variable.value = value;
    m_db->saveVariable(variable);
    _reload();
}

void AppState::deleteVariable(const QString& variableId) {
    m_db->deleteVariable(variableId);
    _reload();
}

// Follows the request in the active tab; with no tab open, only the global variables apply.
VariableMap AppState::resolvedVariables() const {
    if (m_activeTab)
        return resolvedVariables(*m_activeTab->request());
    VariableMap map;
    for (const Variable& variable : globalVariables())
        map.insert(variable.name, variable.value);
    return map;
}

VariableMap AppState::resolvedVariables(const SavedRequest& request) const {
    VariableMap map;
    // Nearer scopes are put later and win.
    for (const Variable& variable : globalVariables())
        map.insert(variable.name, variable.value);
    // With host set to a globally, b in the collection and c in the folder, the map ends with c; a
    // request outside the folder gets b.
    for (const Variable& variable : collectionVariables(request.collectionId))
        map.insert(variable.name, variable.value);
    // Only the request's own folder counts. Variables of its parent folders are not merged, unlike
    // authentication, which climbs the whole chain.
    if (request.folderId) {
        for (const Variable& variable : folderVariables(*request.folderId))
            map.insert(variable.name, variable.value);
    }
    return map;
}

VariableMap AppState::variablesForDisplay(const SavedRequest& request) const {
    return m_settings.showVariableNames() ? VariableMap() : resolvedVariables(request);
}

// The pointer refers into m_folders, so use it before that list changes. Null means no folder has
// the id.
const Folder* AppState::_folderById(const QString& folderId) const {
    for (const Folder& folder : m_folders) {
        if (folder.id == folderId)
            return &folder;
    }
    return nullptr;
}

// Climbs from the given folder outwards, then asks the collection. The second value is the name of
// the folder or collection that supplied the authentication, or nullopt when the default none
// applies.
std::pair<AuthConfig, std::optional<QString>>
AppState::inheritedAuthFor(const QString& collectionId, const std::optional<QString>& folderId) const {
    std::optional<QString> next = folderId;
    for (int level = 0; level < maxFolderLevels && next; ++level) {
        const Folder* folder = _folderById(*next);
        // A parent id without a folder ends the climb, but the collection is still asked.
        if (!folder)
            break;
        // A folder set to none stops here under its own name, so it shields its requests from the
        // collection's authentication.
        if (!passesOn(folder->auth))
            return {folder->auth, folder->name};
        next = folder->parentId;
    }
    for (const Collection& collection : m_collections) {
        if (collection.id != collectionId)
            continue;
        // A collection set to none gives the same result as one that inherits: the default, with
        // no source name.
        if (!passesOn(collection.auth) && collection.auth.type() != AuthType::none)
            return {collection.auth, collection.name};
        break;
    }
    return {defaultNoneAuth(), std::nullopt};
}

AuthConfig AppState::effectiveAuth(const SavedRequest& request) const {
    if (!passesOn(request.auth))
        return request.auth;
    return inheritedAuthFor(request.collectionId, request.folderId).first;
}

SavedRequest AppState::withAuth(const SavedRequest& request, const VariableMap& variables,
                                bool showNames) const {
    AuthConfig auth = effectiveAuth(request);
    if (auth.type() == AuthType::oauth2 || auth.type() == AuthType::oauth2Code) {
        std::optional<QString> token;
        // While names are shown the cached token is not looked up, so the placeholder stands in
        // its place. The placeholder also appears when nothing is cached.
        if (!showNames) {
            if (const std::optional<OAuthToken> cached = cachedOAuthToken(auth, variables))
                token = cached->accessToken;
        }
        AuthConfigChanges bearer;
        bearer.token = token.value_or(QStringLiteral("<OAuth 2.0 token>"));
        bearer.tokenPrefix = auth.tokenPrefix();
        // Both OAuth types are sent as a bearer token. Starting from a new bearer config leaves
        // the OAuth fields behind; just the token and its prefix are carried over.
        auth = AuthConfig(AuthType::bearer).copyWith(bearer);
    }
    return applyAuth(request, auth, variables, showNames);
}

PreviewRequest AppState::previewRequest(const SavedRequest& request) const {
    VariableMap variables = variablesForDisplay(request);
    const bool names = m_settings.showVariableNames();
    SavedRequest prepared = withAuth(request, variables, names);
    // The variables are moved out only here, after withAuth has read them.
    return {std::move(prepared), std::move(variables), names};
}

QString curlPreviewOf(const PreviewRequest& preview) {
    return buildCurl(preview.request, preview.variables,
                     preview.showNames ? UnresolvedUrl::asWritten : UnresolvedUrl::asSent);
}

QString AppState::curlPreview() const {
    return m_activeTab ? curlPreviewOf(previewRequest(*m_activeTab->request())) : QString();
}

} // namespace orvella
