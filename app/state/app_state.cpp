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
#include <vector>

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
    _setRequests({});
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
    _treeChanged({.everything = true});
    emit changed();
}

void AppState::_reloadTaking(const QList<SavedRequestPtr>& written) {
    _placeWrittenRequests(written);
    _readOtherLists();
    QStringList ids;
    ids.reserve(written.size());
    for (const SavedRequestPtr& request : written)
        ids.append(request->id);
    _treeChanged({.containers = true, .requests = ids});
    emit changed();
}

void AppState::_treeChanged(const TreeChange& change) {
    ++m_treeRevision;
    emit treeChanged(change);
}

void AppState::_setRequests(QList<SavedRequestPtr> requests) {
    m_requests = std::move(requests);
    m_requestIndex.clear();
    m_requestIndex.reserve(m_requests.size());
    for (const SavedRequestPtr& request : std::as_const(m_requests))
        m_requestIndex.insert(request->id, request);
}

// Those that the list holds already (a reload since the write read them) make way; the others keep
// their places, and the written ones are merged in, each after the listed ones it does not come
// before. The list is often tens of thousands of requests long and a pull places a few hundred at a
// time: each place is found by a binary search, and only the requests after the first place move.
void AppState::_placeWrittenRequests(const QList<SavedRequestPtr>& written) {
    bool again = false;
    for (const SavedRequestPtr& request : written)
        again = again || m_requestIndex.contains(request->id);
    if (again) {
        QSet<QString> ids;
        for (const SavedRequestPtr& request : written)
            ids.insert(request->id);
        m_requests.removeIf([&](const SavedRequestPtr& request) { return ids.contains(request->id); });
    }
    const qsizetype listed = m_requests.size();
    std::vector<qsizetype> places;
    places.reserve(written.size());
    auto from = m_requests.cbegin();
    for (const SavedRequestPtr& request : written) {
        from = std::upper_bound(from, m_requests.cend(), request, AppDatabase::listedBeforeShared);
        places.push_back(from - m_requests.cbegin());
    }
    m_requests.resize(listed + written.size());
    auto to = m_requests.end();
    qsizetype listedEnd = listed;
    for (qsizetype i = written.size() - 1; i >= 0; --i) {
        to = std::move_backward(m_requests.begin() + places[i], m_requests.begin() + listedEnd, to);
        *--to = written[i];
        listedEnd = places[i];
    }
    for (const SavedRequestPtr& request : written)
        m_requestIndex.insert(request->id, request);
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
    _setRequests(std::move(requests));
}

void AppState::_readOtherLists() {
    m_collections = m_db->loadCollections();
    m_folders = m_db->loadFolders();
    m_variables = m_db->loadVariables();
    _reportUnreadableRows();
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

QList<HistoryEntry> AppState::historyFor(const QString& requestId) {
    return m_db->loadHistoryList(requestId);
}

void AppState::markChanged() {
    emit changed();
}

} // namespace orvella
