// AppState: panel flags, sizes, per-request views, theme, language and collapsed tree nodes.
#include "state/app_state.h"

#include "i18n/i18n.h"
#include "services/platform/settings_service.h"

#include <algorithm>
#include <climits>

namespace orvella {

namespace {

// These limits are applied when a size is set, not when it is read back.
const double kSidebarMin = 180, kSidebarMax = 520;
const double kRightPanelMin = 240, kRightPanelMax = 600;
const double kResponseHeightMin = 120, kResponseHeightMax = 2000;

// Finds one number in a request's stored view. A missing request, an entry that is not an object
// and a value that is not a number all give null, so callers need one fallback. The pointer refers
// into the settings' JSON and must be read before the views change.
const nlohmann::ordered_json* requestViewMember(const SettingsStore& settings, const QString& requestId,
                                                const char* member) {
    const nlohmann::ordered_json& views = settings.requestViews();
    const auto view = views.find(requestId.toStdString());
    if (view == views.end() || !view->is_object())
        return nullptr;
    const auto value = view->find(member);
    return value != view->end() && value->is_number() ? &*value : nullptr;
}

} // namespace

void AppState::toggleLeftPanel() {
    m_leftPanelVisible = !m_leftPanelVisible;
    emit changed();
}

void AppState::toggleRightPanel() {
    m_rightPanelVisible = !m_rightPanelVisible;
    emit changed();
}

void AppState::toggleResponsePanel() {
    m_responsePanelVisible = !m_responsePanelVisible;
    emit changed();
}

void AppState::setSidebarWidth(double width) {
    // A width of 100 is stored as 180, and 900 as 520.
    m_settings.setSidebarWidth(std::clamp(width, kSidebarMin, kSidebarMax));
    emit changed();
}

void AppState::setRightPanelWidth(double width) {
    m_settings.setRightPanelWidth(std::clamp(width, kRightPanelMin, kRightPanelMax));
    emit changed();
}

double AppState::responseHeightFor(const QString& requestId) const {
    const auto* height = requestViewMember(m_settings, requestId, "height");
    // A request without a height of its own uses the general one.
    return height ? height->get<double>() : m_settings.responseHeight();
}

void AppState::setResponseHeightFor(const QString& requestId, double height) {
    // No tab index is passed here, just the clamped height.
    m_settings.setRequestView(requestId, std::nullopt,
                              std::clamp(height, kResponseHeightMin, kResponseHeightMax));
    emit changed();
}

int AppState::requestTabIndex(const QString& requestId) const {
    const auto* tab = requestViewMember(m_settings, requestId, "tab");
    if (!tab)
        return 0;
    // A hand-edited value far outside int would make the conversion undefined.
    const double index = std::clamp(tab->get<double>(), double(INT_MIN), double(INT_MAX));
    // The fraction is cut off, so 2.7 gives 2. Negative values and indexes past the last tab come
    // through, so the caller has to check the range.
    return static_cast<int>(index);
}

void AppState::setRequestTabIndex(const QString& requestId, int index) {
    // Unlike the response height, this does not emit changed(), so listeners are not told of a tab
    // switch.
    m_settings.setRequestView(requestId, index);
}

void AppState::setKeyColumnFlex(int flex) {
    m_settings.setKeyColumnFlex(flex);
}

void AppState::setPrettyPrint(bool pretty) {
    m_prettyPrint = pretty;
    emit changed();
}

void AppState::setShowVariableNames(bool show) {
    m_settings.setShowVariableNames(show);
    emit changed();
}

AppThemeId AppState::themeId() const {
    return appThemeIdFromName(m_settings.themeMode());
}

void AppState::setThemeId(AppThemeId id) {
    m_settings.setThemeMode(appThemeIdName(id));
    emit changed();
}

const AppLanguage& AppState::language() const {
    // Worked out anew on each call from the stored code and the system's language.
    return languageFor(resolveLanguageCode(m_settings.language(), osLanguageCode()));
}

void AppState::setLanguage(const QString& code) {
    m_settings.setLanguage(code);
    // Applied before the signal, so that listeners already run under the new language.
    _applyLanguage();
    emit changed();
}

bool AppState::isNodeCollapsed(const QString& nodeKey) const {
    // Only collapsed nodes are listed, so a key not seen before counts as expanded.
    return m_settings.collapsedNodes().contains(nodeKey);
}

void AppState::toggleNodeCollapsed(const QString& nodeKey) {
    m_settings.setNodeCollapsed(nodeKey, !isNodeCollapsed(nodeKey));
    // Folding a single node counts in m_foldRevision, while expanding or collapsing everything
    // counts in m_treeRevision. Both are raised before changed(), so listeners see the new number.
    ++m_foldRevision;
    emit changed();
}

void AppState::expandAllNodes() {
    m_settings.setCollapsedNodes({});
    ++m_treeRevision;
    emit changed();
}

void AppState::collapseAllNodes() {
    QStringList keys;
    for (const Collection& collection : std::as_const(m_collections))
        keys.append(QStringLiteral("col-") + collection.id);
    for (const Folder& folder : std::as_const(m_folders))
        keys.append(QStringLiteral("folder-") + folder.id);
    // Replaces the whole list, which also drops keys of collections and folders that no longer
    // exist.
    m_settings.setCollapsedNodes(keys);
    ++m_treeRevision;
    emit changed();
}

} // namespace orvella
