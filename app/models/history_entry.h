#pragma once

#include "models/auth_config.h"
#include "models/key_value.h"
#include "models/timestamp.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>
#include <QtGlobal>

#include <optional>

namespace orvella {

// Response headers in the order they were stored; keys are unique.
using TextMap = QList<QPair<QString, QString>>;

// One recorded send: the request as edited at that moment, its resolved URL, and the response or error.
struct HistoryEntry {
    QString id;
    QString requestId;
    Timestamp sentAt;
    QString method;
    QString url;
    QString resolvedUrl;
    QList<KeyValue> params;
    QList<KeyValue> headers;
    QString bodyType;
    QList<KeyValue> formBody;
    QString bodyRaw;
    QString bodyRawLanguage;
    std::optional<qint64> statusCode;
    QString reasonPhrase;
    TextMap responseHeaders;
    QString responseBody;
    qint64 responseSize = 0;
    qint64 elapsedMs = 0;
    std::optional<QString> error;
    bool bodyTruncated = false;
    AuthConfig auth = defaultInheritAuth();

    QVariantMap toMap() const;
    // Reads a full row or the light list row (only id, request_id and sent_at are required).
    static HistoryEntry fromMap(const QVariantMap& row);

    bool operator==(const HistoryEntry&) const = default;
};

} // namespace orvella
