#include "state/request_tab.h"

#include "models/json_text.h"
#include "models/row_json.h"
#include "services/platform/freed_memory.h"

#include <utility>

namespace orvella {

namespace {

// The snapshot of everything but the raw body, a NUL, then the raw body as it is: a body of megabytes
// is compared as it stands instead of being written out as JSON on every check.
QString snapshotWithBody(const SavedRequest& request) {
    SavedRequest rest = request;
    rest.rawBody.clear();
    return RequestTab::snapshot(rest) + QChar(0) + request.rawBody;
}

} // namespace

RequestTab::RequestTab(std::shared_ptr<SavedRequest> request)
    : m_request(std::move(request)), m_savedSnapshot(snapshotWithBody(*m_request)) {}

// The last holder of a tab is usually a widget on the UI thread, where giving back a long response's
// hundreds of megabytes would be felt: such a response goes to a worker.
RequestTab::~RequestTab() {
    if (result && result->body.size() >= kWorkerBodyBytes)
        destroyOnWorker(std::move(result));
    if (formattedBody && formattedBody->size() >= kWorkerBodyBytes)
        destroyOnWorker(std::move(formattedBody));
}

QString RequestTab::snapshot(const SavedRequest& request) {
    return compactJsonText(rows::toJson(request));
}

bool RequestTab::dirty() const {
    SavedRequest rest = *m_request;
    rest.rawBody.clear();
    const QString head = snapshot(rest);
    const QStringView saved(m_savedSnapshot);
    return saved.size() != head.size() + 1 + m_request->rawBody.size() || !saved.startsWith(head) ||
           saved.at(head.size()) != QChar(0) || saved.sliced(head.size() + 1) != m_request->rawBody;
}

void RequestTab::markSaved() {
    m_savedSnapshot = snapshotWithBody(*m_request);
}

} // namespace orvella
