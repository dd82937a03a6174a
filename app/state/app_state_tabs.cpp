// AppState: open tabs, saving and discarding their edits, and their stored form in the settings.
#include "state/app_state.h"

#include "services/platform/settings_service.h"

#include <QSet>

#include <algorithm>

namespace orvella {

void AppState::openRequest(SavedRequestPtr request) {
    const auto open = std::find_if(m_tabs.cbegin(), m_tabs.cend(), [&request](const RequestTabPtr& tab) {
        return tab->request()->id == request->id;
    });
    if (open != m_tabs.cend()) {
        m_activeTab = *open;
    } else {
        m_tabs.append(std::make_shared<RequestTab>(request));
        m_activeTab = m_tabs.last();
    }
    _persistTabs();
    emit changed();
}

void AppState::activateTab(RequestTabPtr tab) {
    m_activeTab = tab;
    _persistTabs();
    emit changed();
}

void AppState::closeTab(RequestTabPtr tab) {
    const qsizetype index = m_tabs.indexOf(tab);
    if (index < 0)
        return;
    const bool wasActive = m_activeTab == tab;
    m_tabs.removeAt(index);
    if (wasActive)
        m_activeTab = m_tabs.isEmpty() ? nullptr : m_tabs.at(std::min(index, m_tabs.size() - 1));
    _persistTabs();
    emit changed();
}

void AppState::moveTab(RequestTabPtr tab, RequestTabPtr target) {
    const qsizetype from = m_tabs.indexOf(tab);
    const qsizetype to = m_tabs.indexOf(target);
    if (from < 0 || to < 0 || from == to)
        return;
    m_tabs.removeAt(from);
    const qsizetype targetIndex = m_tabs.indexOf(target);
    m_tabs.insert(from < to ? targetIndex + 1 : targetIndex, tab);
    _persistTabs();
    emit changed();
}

void AppState::saveTab(RequestTabPtr tab) {
    m_db->saveRequest(*tab->request());
    tab->markSaved();
    _reload();
}

void AppState::saveCurrent() {
    if (!m_activeTab)
        return;
    const SavedRequestPtr request = m_activeTab->request();
    m_db->saveRequest(*request);
    if (m_activeTab && m_activeTab->request() == request)
        m_activeTab->markSaved();
    _reload();
}

void AppState::discardChanges(RequestTabPtr tab) {
    const QString id = tab->request()->id;
    const QList<SavedRequest> stored = m_db->loadRequests();
    const auto row = std::find_if(stored.cbegin(), stored.cend(),
                                  [&id](const SavedRequest& request) { return request.id == id; });
    if (row != stored.cend()) {
        for (SavedRequestPtr& request : m_requests)
            if (request->id == id)
                request = std::make_shared<SavedRequest>(*row);
    }
    _reload();
}

bool AppState::isDirty(const QString& requestId) const {
    return std::any_of(m_tabs.cbegin(), m_tabs.cend(), [&requestId](const RequestTabPtr& tab) {
        return tab->request()->id == requestId && tab->dirty();
    });
}

void AppState::_persistTabs() {
    if (!m_tabsLoaded)
        return;
    QStringList ids;
    for (const RequestTabPtr& tab : std::as_const(m_tabs))
        ids.append(tab->request()->id);
    m_settings.setOpenTabs(ids, m_activeTab ? std::optional(m_activeTab->request()->id) : std::nullopt);
}

void AppState::_restoreTabs() {
    for (const QString& id : m_settings.openTabs()) {
        const bool open = std::any_of(m_tabs.cbegin(), m_tabs.cend(),
                                      [&id](const RequestTabPtr& tab) { return tab->request()->id == id; });
        if (open)
            continue;
        const auto request = std::find_if(m_requests.cbegin(), m_requests.cend(),
                                          [&id](const SavedRequestPtr& r) { return r->id == id; });
        if (request != m_requests.cend())
            m_tabs.append(std::make_shared<RequestTab>(*request));
    }
    m_activeTab = nullptr;
    if (const auto& activeId = m_settings.activeTab()) {
        const auto active =
            std::find_if(m_tabs.cbegin(), m_tabs.cend(),
                         [&activeId](const RequestTabPtr& tab) { return tab->request()->id == *activeId; });
        if (active != m_tabs.cend())
            m_activeTab = *active;
    }
    if (!m_activeTab && !m_tabs.isEmpty())
        m_activeTab = m_tabs.first();
}

void AppState::_pruneTabs() {
    // Indexes the few open ids rather than every request: a reload of a big workspace passes here.
    QSet<QString> open;
    for (const RequestTabPtr& tab : std::as_const(m_tabs))
        open.insert(tab->request()->id);
    QSet<QString> present;
    for (const SavedRequestPtr& request : std::as_const(m_requests)) {
        if (open.contains(request->id))
            present.insert(request->id);
    }
    _closeTabsWhere([&present](const QString& requestId) { return !present.contains(requestId); });
}

void AppState::_closeTabsWhere(const std::function<bool(const QString& requestId)>& gone) {
    const RequestTabPtr active = m_activeTab;
    const qsizetype activeIndex = active ? m_tabs.indexOf(active) : -1;
    m_tabs.removeIf([&gone](const RequestTabPtr& tab) { return gone(tab->request()->id); });
    if (!active || !m_tabs.contains(active))
        m_activeTab = _tabNear(activeIndex);
}

RequestTabPtr AppState::_tabNear(qsizetype index) const {
    if (m_tabs.isEmpty())
        return nullptr;
    return m_tabs.at(std::clamp<qsizetype>(index, 0, m_tabs.size() - 1));
}

} // namespace orvella
