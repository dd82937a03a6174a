#include "state/request_tab.h"

#include "models/json_text.h"
#include "models/row_json.h"
#include "services/platform/freed_memory.h"

#include <utility>

namespace orvella {

namespace {

// The JSON text of the request's row columns, without the fields that can grow large.
QString smallFieldsText(const SavedRequest& request) {
    SavedRequest rest = request;
    rest.name.clear();
    rest.url.clear();
    rest.params.clear();
    rest.headers.clear();
    rest.formBody.clear();
    rest.rawBody.clear();
    return compactJsonText(rows::toJson(rest));
}

} // namespace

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
    return now.name != m_saved.name || now.url != m_saved.url || now.rawBody != m_saved.rawBody ||
           now.params != m_saved.params || now.headers != m_saved.headers ||
           now.formBody != m_saved.formBody || smallFieldsText(now) != m_saved.smallFields;
}

void RequestTab::markSaved() {
    const SavedRequest& now = *m_request;
    m_saved = {smallFieldsText(now), now.name, now.url, now.rawBody, now.params, now.headers, now.formBody};
}

} // namespace orvella
