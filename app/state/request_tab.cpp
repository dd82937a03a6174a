#include "state/request_tab.h"

#include "models/json_text.h"

#include <utility>

namespace orvella {

namespace {

nlohmann::ordered_json jsonValue(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return nullptr;
    if (value.metaType().id() == QMetaType::LongLong)
        return value.toLongLong();
    return toJsonString(value.toString());
}

} // namespace

RequestTab::RequestTab(std::shared_ptr<SavedRequest> request)
    : m_request(std::move(request)), m_savedSnapshot(snapshot(*m_request)) {}

QString RequestTab::snapshot(const SavedRequest& request) {
    static const char* const columns[] = {
        "id",
        "collection_id",
        "folder_id",
        "sort_order",
        "name",
        "method",
        "url",
        "params_json",
        "headers_json",
        "body_type",
        "body_form_json",
        "body_raw",
        "body_raw_language",
        "auth_json",
    };
    const QVariantMap row = request.toMap();
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const char* column : columns)
        json[column] = jsonValue(row.value(QLatin1String(column)));
    return compactJsonText(json);
}

bool RequestTab::dirty() const {
    return snapshot(*m_request) != m_savedSnapshot;
}

void RequestTab::markSaved() {
    m_savedSnapshot = snapshot(*m_request);
}

} // namespace orvella
