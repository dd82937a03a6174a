#pragma once

#include "models/auth_config.h"

#include <QString>
#include <QVariantMap>
#include <QtGlobal>

namespace orvella {

// A top-level container of folders and requests; replaced as a whole on reload.
struct Collection {
    QString id;
    QString name;
    qint64 sortOrder = 0;
    QString icon = QStringLiteral("folder");
    QString color;
    AuthConfig auth = defaultNoneAuth();

    QVariantMap toMap() const;
    static Collection fromMap(const QVariantMap& row);

    bool operator==(const Collection&) const = default;
};

} // namespace orvella
