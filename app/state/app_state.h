#pragma once

#include "db/database.h"
#include "models/collection.h"
#include "models/folder.h"
#include "models/history_entry.h"
#include "models/saved_request.h"
#include "models/variable.h"
#include "services/languages.h"
#include "state/app_theme_id.h"
#include "state/focus_handle.h"
#include "state/request_tab.h"
#include "state/synced_items.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace orvella {

class SettingsStore;

using SavedRequestPtr = std::shared_ptr<SavedRequest>;

// The workspace of the current user in memory, the open tabs and the view state. The only writer of
// the database. Every operation runs on the UI thread and completes before it returns; database
// failures propagate as exceptions and leave the fields as far as they had been assigned.
class AppState : public QObject {
    Q_OBJECT

public:
    AppState(std::unique_ptr<AppDatabase> db, SettingsStore& settings, QObject* parent = nullptr);

    // ---- Lists, loading and user switch ----
    // First load: UI language, lists, the default collection when there is none, the stored tabs.
    void init();
    // Replaces the workspace by another user's (none = anonymous); on sign-in importLocal moves the
    // anonymous workspace into the user's database.
    void switchUser(const std::optional<QString>& userGuid, bool importLocal = false);

    AppDatabase& db() { return *m_db; }
    SettingsStore& settings() { return m_settings; }
    // False until init has finished, and while switchUser runs.
    bool ready() const { return m_ready; }
    bool tabsLoaded() const { return m_tabsLoaded; }

    // Each reload replaces these lists; the request objects of already loaded requests survive it.
    const QList<Collection>& collections() const { return m_collections; }
    const QList<Folder>& folders() const { return m_folders; }
    const QList<SavedRequestPtr>& requests() const { return m_requests; }
    const QList<Variable>& variables() const { return m_variables; }

    // Requests of the collection's root (folderId none) or of one folder, in list order.
    QList<SavedRequestPtr> requestsIn(const QString& collectionId,
                                      const std::optional<QString>& folderId) const;
    // Folders at the collection's top level (parentId none) or inside one folder, in list order.
    QList<Folder> childFolders(const QString& collectionId, const std::optional<QString>& parentId) const;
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
    // The other tree operations, ordering and the sidebar filter join here.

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
    // send and the history operations join here with the request service.
    // Counts history writes and deletions; the history panel reloads when it changes.
    int historyRevision() const { return m_historyRevision; }

    // ---- Variables and effective authentication ----
    // Stores a variable by insert or update (a new id when none is given); then reloads.
    void saveVariable(const std::optional<QString>& collectionId, const std::optional<QString>& folderId,
                      const std::optional<QString>& id, const QString& name, const QString& value);
    // The other variable operations and effective authentication join here.

    // ---- OAuth token cache ----
    // The cached tokens, pending fetches and their operations join here with the OAuth service;
    // switchUser clears the tokens and errors through _clearOAuthCache.
    const QMap<QString, QString>& oauthErrors() const { return m_oauthErrors; }

    // ---- Import into the workspace and sync hand-over ----
    struct VariableImportResult {
        int total = 0;
        int updated = 0;
    };
    // Stores the document's content under new ids in one transaction; a target that is none or unknown
    // gets a new collection. A malformed document raises FormatError and writes nothing.
    bool importData(const nlohmann::ordered_json& document, const std::optional<QString>& targetCollectionId);
    // The requests a document holds; read after the import, so it never fails.
    static int importRequestCount(const nlohmann::ordered_json& document);
    // A converted document's "skipped" count; 0 when absent or not a count, never a failure.
    static int importSkippedCount(const nlohmann::ordered_json& document);
    // Merges the document's variables by name into one scope (none = global, never a folder).
    VariableImportResult importVariables(const nlohmann::ordered_json& document,
                                         const std::optional<QString>& collectionId, bool emptySecrets);
    // Places the request at the end of its container, stores it and opens it.
    bool addRequest(SavedRequest request);
    // Writes pulled items; clean tabs of changed requests then show the pulled version.
    void applySync(const QStringList& deletedIds, const QList<SyncedRequest>& syncedRequests,
                   const QList<SyncedVariable>& syncedVariables);

signals:
    void changed();

private:
    void _reload();
    void _persistTabs();
    void _restoreTabs();
    void _pruneTabs();
    RequestTabPtr _tabNear(qsizetype index) const;
    void _createDefaultCollectionIfEmpty();
    void _applyLanguage();
    void _clearOAuthCache();

    std::unique_ptr<AppDatabase> m_db;
    SettingsStore& m_settings;
    bool m_ready = false;
    QList<Collection> m_collections;
    QList<Folder> m_folders;
    QList<SavedRequestPtr> m_requests;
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
    QString m_sidebarQuery;
    QMap<QString, QString> m_oauthErrors;
    int m_historyRevision = 0;
};

} // namespace orvella
