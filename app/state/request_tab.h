#pragma once

#include "models/saved_request.h"
#include "services/http/request_service.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace orvella {

// One open request: the edited object (shared with AppState's list), its last outcome and the
// request as it was opened or last saved.
class RequestTab {
public:
    explicit RequestTab(std::shared_ptr<SavedRequest> request);
    ~RequestTab();

    const std::shared_ptr<SavedRequest>& request() const { return m_request; }
    // Recomputed on every call: editing a field and typing back its old text is clean again.
    bool dirty() const;
    void markSaved();
    // The request as opened or last saved.
    const SavedRequest& saved() const { return m_saved; }

    // ---- Outcome of a send or history restore (written by the sending operations) ----
    std::optional<HttpResult> result;
    std::optional<PackedText> formattedBody;
    // While a long JSON body is decoded and formatted on workers (the tab is still sending): the
    // response with only the start of its body, and the start of its formatted body, which can be
    // read meanwhile.
    struct Arriving {
        HttpResult result;
        PackedText formattedStart;
    };
    std::optional<Arriving> arriving;
    std::optional<QString> error;
    bool sending = false;
    std::optional<QDateTime> restoredAt;
    // The result came from a history entry whose body was cut to the history's limit.
    bool resultTruncated = false;
    int restoreCount = 0;

private:
    std::shared_ptr<SavedRequest> m_request;
    // The request as opened or last saved: its texts and rows are shared with the request until they
    // are edited, so a check compares only what changed. Its authentication also as stored.
    SavedRequest m_saved;
    QString m_savedAuth;
};

using RequestTabPtr = std::shared_ptr<RequestTab>;

} // namespace orvella
