#pragma once

#include "models/auth_config.h"
#include "models/key_value.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <QtGlobal>

#include <optional>

namespace orvella {

// A stored HTTP request. Mutable: editors change an open request in place.
// Methods: GET POST PUT PATCH DELETE HEAD OPTIONS; body types: none, form-data,
// x-www-form-urlencoded, raw; raw languages: json html xml text javascript (not checked here).
struct SavedRequest {
    QString id;
    QString collectionId;
    std::optional<QString> folderId;
    qint64 sortOrder = 0;
    QString name;
    QString method = QStringLiteral("GET");
    QString url;
    QList<KeyValue> params;
    QList<KeyValue> headers;
    QString bodyType = QStringLiteral("none");
    QList<KeyValue> formBody;
    QString rawBody;
    QString rawLanguage = QStringLiteral("json");
    AuthConfig auth = defaultInheritAuth();

    // A request with a new id in the given container; the caller sets sortOrder.
    static SavedRequest blank(const QString& collectionId, const std::optional<QString>& folderId,
                              const QString& name);

    QVariantMap toMap() const;
    static SavedRequest fromMap(const QVariantMap& row);

    bool operator==(const SavedRequest&) const = default;
};

} // namespace orvella
