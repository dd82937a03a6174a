#pragma once

#include "models/auth_config.h"

#include <QString>
#include <QVariantMap>
#include <QtGlobal>

#include <optional>

namespace orvella {

// A folder inside a collection, at its top level (no parent) or inside another folder.
struct Folder {
    QString id;
    QString collectionId;
    std::optional<QString> parentId;
    QString name;
    qint64 sortOrder = 0;
    QString icon = QStringLiteral("folder");
    QString color;
    AuthConfig auth = defaultInheritAuth();

    QVariantMap toMap() const;
    static Folder fromMap(const QVariantMap& row);

    bool operator==(const Folder&) const = default;
};

} // namespace orvella
