#include "state/app_state.h"

#include "i18n/i18n.h"
#include "models/ids.h"
#include "services/platform/settings_service.h"
#include "state/app_notice.h"

#include <QDebug>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <utility>

namespace orvella {

AppState::AppState(std::unique_ptr<AppDatabase> db, SettingsStore& settings, QObject* parent)
    : QObject(parent), m_db(std::move(db)), m_settings(settings) {}

void AppState::init() {
    _applyLanguage();
    _reload();
    _createDefaultCollectionIfEmpty();
    _restoreTabs();
    m_tabsLoaded = true;
    m_ready = true;
}

void AppState::switchUser(const std::optional<QString>& userGuid, bool importLocal) {
    _applyLanguage();
    m_ready = false;
    m_tabsLoaded = false;

    // The new workspace is opened before the old one closes: when it cannot be, the program stays on
    // the old one.
    auto next = std::make_unique<AppDatabase>();
    next->open(userGuid);
    m_db->close();
    m_db = std::move(next);
    m_reportedUnreadableRows = 0;
    ++m_workspaceGeneration;
    m_oauthPending.clear();
    // A failed move keeps the user's own workspace open and the anonymous one as it was.
    std::optional<QString> moveFailure;
    if (importLocal) {
        try {
            m_db->importLocalData();
        } catch (const std::exception& e) {
            moveFailure = QString::fromUtf8(e.what());
            qWarning().noquote() << QStringLiteral("The anonymous workspace was not moved at sign-in: ") +
                                        *moveFailure;
        }
    }

    _clearOAuthCache();
    m_tabs.clear();
    m_activeTab.reset();
    m_collections = {};
    m_folders = {};
    m_requests = {};
    m_variables = {};

    _reload();
    _createDefaultCollectionIfEmpty();
    _restoreTabs();
    m_tabsLoaded = true;
    m_ready = true;
    if (moveFailure)
        showAppNotice(t("ws.move_failed"), NoticeKind::error);
    emit changed();
}

void AppState::_applyLanguage() {
    setCurrentLanguageCode(language().code);
}

void AppState::_createDefaultCollectionIfEmpty() {
    if (m_collections.isEmpty())
        createCollection(t("sb.default_collection"));
}

void AppState::_clearOAuthCache() {
    m_oauthTokens.clear();
    m_oauthErrors.clear();
}

void AppState::_reload() {
    _readRequests();
    _readOtherLists();
    emit changed();
}

void AppState::_reloadTaking(const QList<SavedRequestPtr>& written) {
    _placeWrittenRequests(written);
    _readOtherLists();
    emit changed();
}

void AppState::_placeWrittenRequests(const QList<SavedRequestPtr>& written) {
    // Those that the list holds already (a reload since the write read them) make way. The ids of the
    // shorter list are indexed: the other is often tens of thousands of requests long.
    const bool fewerListed = m_requests.size() < written.size();
    QSet<QString> indexed;
    for (const SavedRequestPtr& request : fewerListed ? std::as_const(m_requests) : written)
        indexed.insert(request->id);
    QSet<QString> again;
    for (const SavedRequestPtr& request : fewerListed ? written : std::as_const(m_requests)) {
        if (indexed.contains(request->id))
            again.insert(request->id);
    }
    if (!again.isEmpty())
        m_requests.removeIf([&](const SavedRequestPtr& request) { return again.contains(request->id); });
    QList<SavedRequestPtr> requests;
    requests.reserve(m_requests.size() + written.size());
    std::merge(m_requests.cbegin(), m_requests.cend(), written.cbegin(), written.cend(),
               std::back_inserter(requests), AppDatabase::listedBeforeShared);
    m_requests = std::move(requests);
}

void AppState::_readRequests() {
    // Only the rows of requests that are not in memory are read: the others keep their objects.
    QHash<QString, SavedRequestPtr> byId;
    for (const SavedRequestPtr& request : std::as_const(m_requests))
        byId.insert(request->id, request);
    const QStringList ids = m_db->loadRequestIds();
    QStringList missing;
    for (const QString& id : ids) {
        if (!byId.contains(id))
            missing.append(id);
    }
    for (SavedRequest& row : m_db->loadRequests(missing)) {
        const QString id = row.id;
        byId.insert(id, std::make_shared<SavedRequest>(std::move(row)));
    }
    QList<SavedRequestPtr> requests;
    requests.reserve(ids.size());
    for (const QString& id : ids) {
        if (const SavedRequestPtr request = byId.value(id))
            requests.append(request);
    }
    m_requests = std::move(requests);
}

void AppState::_readOtherLists() {
    m_collections = m_db->loadCollections();
    m_folders = m_db->loadFolders();
    m_variables = m_db->loadVariables();
    _reportUnreadableRows();
    ++m_treeRevision;
    _pruneTabs();
    _persistTabs();
}

void AppState::_reportUnreadableRows() {
    const int count = m_db->unreadableRowCount();
    if (count <= m_reportedUnreadableRows)
        return;
    m_reportedUnreadableRows = count;
    showAppNotice(t("ws.unreadable_rows", {{QStringLiteral("n"), QString::number(count)}}),
                  NoticeKind::warning);
}

QList<SavedRequestPtr> AppState::requestsIn(const QString& collectionId,
                                            const std::optional<QString>& folderId) const {
    QList<SavedRequestPtr> result;
    for (const SavedRequestPtr& request : m_requests)
        if (request->collectionId == collectionId && request->folderId == folderId)
            result.append(request);
    return result;
}

QList<Folder> AppState::childFolders(const QString& collectionId,
                                     const std::optional<QString>& parentId) const {
    QList<Folder> result;
    for (const Folder& folder : m_folders)
        if (folder.collectionId == collectionId && folder.parentId == parentId)
            result.append(folder);
    return result;
}

QList<HistoryEntry> AppState::historyFor(const QString& requestId) {
    return m_db->loadHistoryList(requestId);
}

void AppState::markChanged() {
    emit changed();
}

} // namespace orvella
