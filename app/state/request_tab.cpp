#include "state/request_tab.h"

#include "services/platform/freed_memory.h"

#include <utility>

namespace orvella {

RequestTab::RequestTab(std::shared_ptr<SavedRequest> request) : m_request(std::move(request)) {
    markSaved();
}

// The last holder of a tab is usually a widget on the UI thread, where giving back a long response's
// hundreds of megabytes would be felt: such a response goes to a worker.
RequestTab::~RequestTab() {
    if (result && result->body.size() >= kWorkerBodyBytes)
        destroyOnWorker(std::move(result));
    if (formattedBody && formattedBody->size() >= kWorkerBodyBytes)
        destroyOnWorker(std::move(formattedBody));
}

bool RequestTab::dirty() const {
    const SavedRequest& now = *m_request;
    if (now == m_saved)
        return false;
    // Authentication counts as stored: fields its type does not keep may differ.
    SavedRequest besideAuth = now;
    besideAuth.auth = m_saved.auth;
    return besideAuth != m_saved || now.auth.toStorage() != m_savedAuth;
}

void RequestTab::markSaved() {
    m_saved = *m_request;
    m_savedAuth = m_saved.auth.toStorage();
}

} // namespace orvella
