#include "state/app_state.h"

#include "i18n/i18n.h"

namespace orvella {

void AppState::createRequest(const QString& collectionId, const std::optional<QString>& folderId) {
    SavedRequest request = SavedRequest::blank(collectionId, folderId, t("c.new_request"));
    request.sortOrder = requestsIn(collectionId, folderId).size();
    m_db->saveRequest(request);
    _reload();
    for (const SavedRequestPtr& stored : std::as_const(m_requests)) {
        if (stored->id == request.id) {
            openRequest(stored);
            return;
        }
    }
}

} // namespace orvella
