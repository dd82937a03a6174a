// AppState: open tabs, saving and discarding their edits, and their stored form in the settings.
#include "state/app_state.h"

#include "services/platform/settings_service.h"

#include <QSet>

#include <algorithm>

namespace orvella {

namespace {

// A field the tab left as it was opened takes the stored value when that one changed meanwhile.
template <typename Field, typename Same>
bool takeStored(Field& mine, const Field& opened, const Field& stored, Same same) {
    // A three-way merge of one field. Opened as "A" and still "A" in the tab, it takes a stored
    // "B"; edited to "C", it stays "C" and the stored "B" is overwritten by the next save. A
    // stored value equal to the opened one returns false, so true means that the tab really
    // changed.
    if (!same(mine, opened) || same(stored, opened))
        return false;
    mine = stored;
    return true;
}

} // namespace

// A pull may write the stored row while the tab holds unsaved edits: saving keeps both, the fields the
// tab left alone taking what was pulled.
void AppState::_takePulledFields(RequestTab& tab) {
    // The row comes from the database because the comparison needs what is stored now. Without a
    // row, or with one equal to what the tab last saved, there is nothing to merge.
    const QList<SavedRequest> stored = m_db->loadRequests(QStringList{tab.request()->id});
    if (stored.isEmpty() || stored.first() == tab.saved())
        return;
    const SavedRequest& row = stored.first();
    const SavedRequest& opened = tab.saved();
    SavedRequest& mine = *tab.request();
    const auto equal = [](const auto& a, const auto& b) { return a == b; };
    // `|=` evaluates its right side even when `changed` is already true. With `||` the merge would
    // stop at the first field that took a stored value.
    bool changed = takeStored(mine.collectionId, opened.collectionId, row.collectionId, equal);
    changed |= takeStored(mine.folderId, opened.folderId, row.folderId, equal);
    changed |= takeStored(mine.sortOrder, opened.sortOrder, row.sortOrder, equal);
    changed |= takeStored(mine.name, opened.name, row.name, equal);
    changed |= takeStored(mine.method, opened.method, row.method, equal);
    changed |= takeStored(mine.url, opened.url, row.url, equal);
    changed |= takeStored(mine.params, opened.params, row.params, equal);
    changed |= takeStored(mine.headers, opened.headers, row.headers, equal);
    changed |= takeStored(mine.bodyType, opened.bodyType, row.bodyType, equal);
    changed |= takeStored(mine.formBody, opened.formBody, row.formBody, equal);
    changed |= takeStored(mine.rawBody, opened.rawBody, row.rawBody, equal);
    changed |= takeStored(mine.rawLanguage, opened.rawLanguage, row.rawLanguage, equal);
    // Two auth settings count as equal when their stored forms are the same.
    changed |= takeStored(mine.auth, opened.auth, row.auth, [](const AuthConfig& a, const AuthConfig& b) {
        return a.toStorage() == b.toStorage();
    });
    // The editors show the fields anew.
    if (changed)
        ++tab.restoreCount;
}

void AppState::openRequest(SavedRequestPtr request) {
    // Tabs are matched by request id, not by object: opening another copy of an open request
    // activates its tab and leaves the edits there alone.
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
    // The neighbour that slides into the closed place becomes active: closing B in A, B, C
    // activates C at index 1, closing C gives min(2, 1) = 1 and so B.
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
    // The target's index is looked up again because the removal may have shifted it. Moving right
    // lands after the target, moving left before it: in A, B, C, D, moving A onto C gives B, C, A,
    // D, and moving D onto B gives A, D, B, C.
    const qsizetype targetIndex = m_tabs.indexOf(target);
    m_tabs.insert(from < to ? targetIndex + 1 : targetIndex, tab);
    _persistTabs();
    emit changed();
}

void AppState::saveTab(RequestTabPtr tab) {
    // The merge has to come before the write: saving first would put the tab's old values over the
    // fields that a pull changed in the row.
    _takePulledFields(*tab);
    m_db->saveRequest(*tab->request());
    tab->markSaved();
    _reload();
}

void AppState::saveCurrent() {
    if (!m_activeTab)
        return;
    const SavedRequestPtr request = m_activeTab->request();
    _takePulledFields(*m_activeTab);
    m_db->saveRequest(*request);
    // Only a tab that still holds the request just written is marked as saved.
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
        // The listed object is replaced by a fresh one instead of being overwritten, so the edited
        // object itself stays as it is. Without a stored row only the reload happens.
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
    // Until the stored tabs have been loaded, a change of tabs must not overwrite their list in
    // the settings.
    if (!m_tabsLoaded)
        return;
    QStringList ids;
    for (const RequestTabPtr& tab : std::as_const(m_tabs))
        ids.append(tab->request()->id);
    m_settings.setOpenTabs(ids, m_activeTab ? std::optional(m_activeTab->request()->id) : std::nullopt);
}

void AppState::_restoreTabs() {
    // Stored ids keep their order and go after the tabs already open. An id that is open already
    // or whose request is not in the list is passed over.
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
    // Both are taken before the removal: the copied pointer keeps the active tab alive, and its
    // index is gone afterwards. Saving the tab list and sending the change notice are left to the
    // caller, as in applySync.
    const RequestTabPtr active = m_activeTab;
    const qsizetype activeIndex = active ? m_tabs.indexOf(active) : -1;
    m_tabs.removeIf([&gone](const RequestTabPtr& tab) { return gone(tab->request()->id); });
    // The old index is not corrected for tabs closed to its left: with C active in A, B, C, D,
    // closing A and C leaves B, D, and index 2 is clamped to 1, which is D.
    if (!active || !m_tabs.contains(active))
        m_activeTab = _tabNear(activeIndex);
}

RequestTabPtr AppState::_tabNear(qsizetype index) const {
    // The empty list must be handled first, since std::clamp requires an upper bound not below the
    // lower one. An index of -1, meaning no active tab, gives the first tab.
    if (m_tabs.isEmpty())
        return nullptr;
    return m_tabs.at(std::clamp<qsizetype>(index, 0, m_tabs.size() - 1));
}

} // namespace orvella
