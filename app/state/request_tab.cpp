#include "state/request_tab.h"

#include "models/json_text.h"
#include "models/row_json.h"

#include <utility>

namespace orvella {

RequestTab::RequestTab(std::shared_ptr<SavedRequest> request)
    : m_request(std::move(request)), m_savedSnapshot(snapshot(*m_request)) {}

QString RequestTab::snapshot(const SavedRequest& request) {
    return compactJsonText(rows::toJson(request));
}

bool RequestTab::dirty() const {
    return snapshot(*m_request) != m_savedSnapshot;
}

void RequestTab::markSaved() {
    m_savedSnapshot = snapshot(*m_request);
}

} // namespace orvella
