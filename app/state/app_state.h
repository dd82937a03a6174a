#pragma once

#include "db/database.h"
#include "i18n/languages.h"
#include "models/app_theme_id.h"
#include "models/collection.h"
#include "models/folder.h"
#include "models/history_entry.h"
#include "models/saved_request.h"
#include "models/variable.h"
#include "models/workspace_lists.h"
#include "services/http/request_service.h"
#include "services/oauth/oauth_service.h"
#include "state/focus_handle.h"
#include "state/request_tab.h"
#include "state/synced_items.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orvella {

class SettingsStore;

// What one change of the collections tree touched, so that a view updates those rows and no others.
struct TreeChange {
    // The lists were read again as a whole: anything may differ.
    bool everything = false;
    // Collections or folders were written.
    bool containers = false;
    // The requests written, added or removed, by id, in the order they were listed.
    QStringList requests;
};

// A request as the previews show it: its effective authentication applied, and the variables that
// resolve it (none while the previews show variable names). Taken on the UI thread; what is built
// from it needs no state and may run on a worker.
struct PreviewRequest {
    SavedRequest request;
    VariableMap variables;
    bool showNames = false;
};

// The cURL command of a prepared request.
QString curlPreviewOf(const PreviewRequest& preview);

// The workspace of the current user in memory, the open tabs and the view state. The only writer of
// the database (an import writes through a connection of its own on a worker). Every operation but the
// import runs on the UI thread and completes before it returns; database
// failures propagate as exceptions and leave the fields as far as they had been assigned.
class AppState : public QObject, public WorkspaceLists {
    Q_OBJECT

public:
    AppState(std::unique_ptr<AppDatabase> db, SettingsStore& settings, QObject* parent = nullptr);

    // ---- Lists, loading and user switch ----
    // First load: UI language, lists, the default collection when there is none, the stored tabs.
    void init();
    // Replaces the workspace by another user's (none = anonymous); on sign-in importLocal moves the
    // anonymous workspace into the user's database. When the user's database cannot be opened the
    // workspace in force stays; when only the move fails, the user's workspace opens and a notice says
    // so. Token fetches started before the switch end with an error and leave nothing behind.
    void switchUser(const std::optional<QString>& userGuid, bool importLocal = false);

    AppDatabase& db() { return *m_db; }
    SettingsStore& settings() { return m_settings; }
    // False until init has finished, and while switchUser runs.
    bool ready() const { return m_ready; }
    bool tabsLoaded() const { return m_tabsLoaded; }

    // Each reload replaces these lists; the request objects of already loaded requests survive it.
    const QList<Collection>& collections() const override { return m_collections; }
    const QList<Folder>& folders() const override { return m_folders; }
    const QList<SavedRequestPtr>& requests() const override { return m_requests; }
    // The loaded request with this id; none when there is none. Found through an index.
    SavedRequestPtr requestById(const QString& requestId) const;
    const QList<Variable>& variables() const override { return m_variables; }

    // Counts changes of what the collections tree shows: every reload, the filter, opening or closing
    // all nodes. A notification that leaves it and foldRevision unchanged touched at most the tabs and
    // the active request in place.
    int treeRevision() const { return m_treeRevision; }
    // Counts single nodes opened or closed; the stored collapsed set says which.
    int foldRevision() const { return m_foldRevision; }
    // Newest first, light entries (no bodies).
    QList<HistoryEntry> historyFor(const QString& requestId);
    // Editors call this after changing the active tab's request in place.
    void markChanged();

    // ---- Open tabs ----
    // Tabs and requests are taken by value: a caller may pass an element of tabs() or requests(),
    // which these operations change.
    const QList<RequestTabPtr>& tabs() const { return m_tabs; }
    // Null when no tab is active.
    const RequestTabPtr& activeTab() const { return m_activeTab; }

    void openRequest(SavedRequestPtr request);
    void activateTab(RequestTabPtr tab);
    void closeTab(RequestTabPtr tab);
    // Moving right places the tab after the target, moving left before it.
    void moveTab(RequestTabPtr tab, RequestTabPtr target);
    void saveTab(RequestTabPtr tab);
    void saveCurrent();
    // Puts the stored row back into the request list; the tab still holds the edited object.
    void discardChanges(RequestTabPtr tab);
    bool isDirty(const QString& requestId) const;

    // ---- Tree operations ----
    void createCollection(const QString& name);
    // A blank request named "New request" (translated) at the end of the container, opened in a new
    // active tab.
    void createRequest(const QString& collectionId, const std::optional<QString>& folderId);
    void createFolder(const QString& collectionId, const std::optional<QString>& parentId,
                      const QString& name);
    // A copy of the request as edited (unsaved edits included), named with the copy suffix, placed right
    // after it and opened.
    void duplicateRequest(SavedRequestPtr request);
    void renameCollection(const QString& collectionId, const QString& name);
    void renameFolder(const QString& folderId, const QString& name);
    void updateCollectionStyle(const QString& collectionId, const QString& icon, const QString& color);
    void updateFolderStyle(const QString& folderId, const QString& icon, const QString& color);
    void updateCollectionAuth(const QString& collectionId, const AuthConfig& auth);
    void updateFolderAuth(const QString& folderId, const AuthConfig& auth);
    // The database removes the content with the node; the reload closes the tabs of deleted requests.
    void deleteCollection(const QString& collectionId);
    void deleteFolder(const QString& folderId);
    // Also forgets the request's stored editor tab and response height.
    void deleteRequest(const QString& requestId);
    // A move gives the node a sort order between its new neighbours; only when they leave no room are
    // the fewest siblings on one side moved aside (their place only). beforeId none, or not among the
    // siblings: the node goes to the end. Unknown nodes or targets raise StateError before anything is
    // written.
    void moveCollection(const QString& collectionId, const std::optional<QString>& beforeId);
    // A folder always lands at the top level of the target collection; its sub-tree follows it.
    void moveFolder(const QString& folderId, const QString& collectionId,
                    const std::optional<QString>& beforeId = std::nullopt);
    void moveRequest(const QString& requestId, const QString& collectionId,
                     const std::optional<QString>& folderId,
                     const std::optional<QString>& beforeId = std::nullopt);

    // Sidebar filter: case-insensitive containment in the query; an empty query matches everything.
    void setSidebarQuery(const QString& text);
    bool nameMatches(const QString& name) const;
    // Its name or its URL matches.
    bool requestVisible(const SavedRequest& request) const;
    // Its name matches, or a request directly in it, or a sub-folder (recursively) is visible.
    bool folderVisible(const Folder& folder) const;
    // Its name matches, or a request at its root, or a top-level folder is visible.
    bool collectionVisible(const Collection& collection) const;

    // ---- View state ----
    bool leftPanelVisible() const { return m_leftPanelVisible; }
    bool rightPanelVisible() const { return m_rightPanelVisible; }
    bool responsePanelVisible() const { return m_responsePanelVisible; }
    bool prettyPrint() const { return m_prettyPrint; }
    FocusHandle& responseSearchFocus() { return m_responseSearchFocus; }
    FocusHandle& sidebarSearchFocus() { return m_sidebarSearchFocus; }
    const QString& sidebarQuery() const { return m_sidebarQuery; }
    // Set and cleared by the keyboard and pointer handlers without a notification.
    bool responseAllSelected() const { return m_responseAllSelected; }
    void setResponseAllSelected(bool selected) { m_responseAllSelected = selected; }

    void toggleLeftPanel();
    void toggleRightPanel();
    void toggleResponsePanel();
    void setSidebarWidth(double width);
    void setRightPanelWidth(double width);
    double responseHeightFor(const QString& requestId) const;
    void setResponseHeightFor(const QString& requestId, double height);
    int requestTabIndex(const QString& requestId) const;
    void setRequestTabIndex(const QString& requestId, int index);
    void setKeyColumnFlex(int flex);
    void setPrettyPrint(bool pretty);
    void setShowVariableNames(bool show);
    AppThemeId themeId() const;
    void setThemeId(AppThemeId id);
    const AppLanguage& language() const;
    void setLanguage(const QString& code);
    bool isNodeCollapsed(const QString& nodeKey) const;
    void toggleNodeCollapsed(const QString& nodeKey);
    void expandAllNodes();
    void collapseAllNodes();

    // ---- Sending and history ----
    // Counts history writes and deletions; the history panel reloads when it changes.
    int historyRevision() const { return m_historyRevision; }
    // Sends the active tab's request and records it; ignored while that tab is sending. The future ends
    // when the tab holds the result or the error. Never fails: failures go into the tab.
    QFuture<void> send();
    void deleteHistoryEntry(const QString& entryId);
    void clearHistory(const QString& requestId);
    // Loads a recorded send into the active tab's request (not saved) and shows its response or error.
    void restoreFromHistory(const QString& entryId);
    void dismissRestoredBanner();
    bool responseSearchVisible() const;

    // ---- Variables and effective authentication ----
    QList<Variable> globalVariables() const;
    QList<Variable> collectionVariables(const QString& collectionId) const;
    QList<Variable> folderVariables(const QString& folderId) const;
    // Inserts (id none: a new id) or updates a variable of the given scope, then reloads.
    void saveVariable(const std::optional<QString>& collectionId, const std::optional<QString>& folderId,
                      const std::optional<QString>& id, const QString& name, const QString& value);
    void deleteVariable(const QString& variableId);
    // Global, then collection, then the request's own folder; the nearer scope wins. Without a request:
    // the active tab's, or the global variables alone when no tab is active.
    VariableMap resolvedVariables() const;
    VariableMap resolvedVariables(const SavedRequest& request) const;
    // Empty while the previews show variable names.
    VariableMap variablesForDisplay(const SavedRequest& request) const;
    // The request's own setting unless inherit; else the nearest folder's that is not inherit (at most 50
    // levels up); else the collection's unless inherit or none; else none.
    AuthConfig effectiveAuth(const SavedRequest& request) const;
    // What a node inside folderId (none: at the collection's top level) inherits, and the name of the
    // folder or collection it comes from.
    std::pair<AuthConfig, std::optional<QString>>
    inheritedAuthFor(const QString& collectionId, const std::optional<QString>& folderId) const;
    // The request with its effective authentication applied; OAuth shows as a bearer header with the
    // cached token or a placeholder. Never fetches a token.
    SavedRequest withAuth(const SavedRequest& request, const VariableMap& variables,
                          bool showNames = false) const;
    // The request as the previews show it, with the variables they resolve it with.
    PreviewRequest previewRequest(const SavedRequest& request) const;
    // The cURL command of the active tab's request; "" without an active tab.
    QString curlPreview() const;

    // ---- OAuth token cache ----
    const QMap<QString, QString>& oauthErrors() const { return m_oauthErrors; }
    // The cached token of these settings while valid, else fetched, refreshed or obtained through the
    // browser; callers asking for the same settings at once share one fetch (also with force).
    QFuture<OAuthToken> ensureOAuthToken(const AuthConfig& auth, const VariableMap& variables,
                                         const SavedRequest& request, bool force = false);
    std::optional<OAuthToken> cachedOAuthToken(const AuthConfig& auth, const VariableMap& variables) const;
    bool hasRefreshToken(const AuthConfig& auth, const VariableMap& variables) const;
    std::optional<QString> oauthError(const AuthConfig& auth, const VariableMap& variables) const;
    // Drops the cached token, the last error and the remembered refresh token of these settings.
    void forgetOAuthToken(const AuthConfig& auth, const VariableMap& variables);

    // ---- Import into the workspace and sync hand-over ----
    struct VariableImportResult {
        int total = 0;
        int updated = 0;
    };
    // Stores the document's content under new ids in one transaction; a target that is none or unknown
    // gets a new collection. The records are built and written on a worker through a connection of its
    // own, and join the lists when the future finishes (true); a malformed document fails it with
    // FormatError and writes nothing.
    QFuture<bool> importData(nlohmann::ordered_json document,
                             const std::optional<QString>& targetCollectionId);
    // The program is leaving: an import that has not started writing writes nothing and finishes false;
    // one that is writing finishes its transaction. Imports started later write nothing either.
    void abandonImports();
    // The requests a document holds; read after the import, so it never fails.
    static int importRequestCount(const nlohmann::ordered_json& document);
    // A converted document's "skipped" count; 0 when absent or not a count, never a failure.
    static int importSkippedCount(const nlohmann::ordered_json& document);
    // Merges the document's variables by name into one scope (none = global, never a folder).
    VariableImportResult importVariables(const nlohmann::ordered_json& document,
                                         const std::optional<QString>& collectionId, bool emptySecrets);
    // Places the request at the end of its container, stores it and opens it.
    bool addRequest(SavedRequest request);
    // Writes pulled items; clean tabs of changed requests then show the pulled version. Gives the items
    // that the database refused; the others are written.
    QList<SkippedSyncItem> applySync(const QStringList& deletedIds,
                                     const QList<SyncedRequest>& syncedRequests,
                                     const QList<SyncedVariable>& syncedVariables);
    // Whether the change being told is a pull's, which arrives a slice at a time: a view that is slow
    // to follow the tree may catch up a little later, once for several slices.
    bool applyingPull() const { return m_applyingPull; }

signals:
    void changed();
    // Sent before changed() when the tree changed, telling what changed.
    void treeChanged(const TreeChange& change);

private:
    // Reads the lists again and tells the views.
    void _reload();
    // Counts the tree change and tells the views what it touched; they learn of it with changed().
    void _treeChanged(const TreeChange& change);
    // The request list and its index by id change together.
    void _setRequests(QList<SavedRequestPtr> requests);
    // As _reload, but the request list takes the records just written instead of reading them back.
    void _reloadTaking(const QList<SavedRequestPtr>& written);
    // Puts requests just written, sorted by listedBefore, into the list at their listed places, in place
    // of those of the same ids.
    void _placeWrittenRequests(const QList<SavedRequestPtr>& written);
    void _readRequests();
    // Every list but the requests; then what follows a change of them.
    void _readOtherLists();
    void _takePulledFields(RequestTab& tab);
    void _persistTabs();
    void _restoreTabs();
    void _pruneTabs();
    void _closeTabsWhere(const std::function<bool(const QString& requestId)>& gone);
    RequestTabPtr _tabNear(qsizetype index) const;
    void _createDefaultCollectionIfEmpty();
    void _reportUnreadableRows();
    void _applyLanguage();
    void _clearOAuthCache();

    // Sending and history
    struct SendJob;
    HistoryEntry _historyEntryFor(const SavedRequest& request, const QString& resolvedUrl);
    void _sendWithToken(const std::shared_ptr<SendJob>& job, bool retry);
    void _finishSend(const std::shared_ptr<SendJob>& job, std::optional<HttpResult> result,
                     std::exception_ptr error);
    void _storeOutcome(const std::shared_ptr<SendJob>& job, std::optional<HttpResult> result,
                       std::optional<PackedText> formattedBody, std::exception_ptr error);
    void _recordHistory(HistoryEntry entry, const HttpResult* result, const std::optional<QString>& error);

    // Tree operations
    const Collection* _collectionById(const QString& collectionId) const;
    void _requireContainer(const QString& collectionId, const std::optional<QString>& folderId) const;
    void _writePlacement(const QList<SavedRequestPtr>& placed);
    void _followMovedFolders();
    // The sort order that puts a new node after its current siblings.
    qint64 _collectionOrderAtEnd() const;
    qint64 _folderOrderAtEnd(const QString& collectionId, const std::optional<QString>& parentId) const;
    qint64 _requestOrderAtEnd(const QString& collectionId, const std::optional<QString>& folderId) const;
    bool _folderVisible(const Folder& folder, QSet<QString>& seen) const;

    // Variables and authentication
    const Folder* _folderById(const QString& folderId) const;

    // OAuth token cache
    struct OAuthFetch;
    static QString _oauthKey(const AuthConfig& auth, const VariableMap& variables);
    QFuture<OAuthToken> _codeFlowToken(const AuthConfig& auth, const QString& key);
    void _writeTokenVariable(const SavedRequest& request, const QString& name, const QString& value);
    static StateError _switchedUserError();

    std::unique_ptr<AppDatabase> m_db;
    SettingsStore& m_settings;
    bool m_ready = false;
    QList<Collection> m_collections;
    QList<Folder> m_folders;
    QList<SavedRequestPtr> m_requests;
    QHash<QString, SavedRequestPtr> m_requestIndex;
    QList<Variable> m_variables;
    QList<RequestTabPtr> m_tabs;
    RequestTabPtr m_activeTab;
    bool m_rightPanelVisible = true;
    bool m_leftPanelVisible = true;
    bool m_responsePanelVisible = true;
    FocusHandle m_responseSearchFocus;
    FocusHandle m_sidebarSearchFocus;
    bool m_prettyPrint = true;
    bool m_responseAllSelected = false;
    bool m_tabsLoaded = false;
    bool m_applyingPull = false;
    QString m_sidebarQuery;
    QMap<QString, OAuthToken> m_oauthTokens;
    QMap<QString, std::shared_ptr<OAuthFetch>> m_oauthPending;
    QMap<QString, QString> m_oauthErrors;
    int m_historyRevision = 0;
    int m_treeRevision = 0;
    int m_foldRevision = 0;
    // Grows with each user switch; a token fetch started under an older value is the previous user's.
    int m_workspaceGeneration = 0;
    // The unreadable rows of the open database the user has been told about.
    int m_reportedUnreadableRows = 0;
    // Set by abandonImports; read by the import workers.
    std::shared_ptr<std::atomic_bool> m_importsAbandoned = std::make_shared<std::atomic_bool>(false);
};

} // namespace orvella
