#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace orvella {

// A named value: global (no collection), of a collection (no folder) or of a folder.
struct Variable {
    QString id;
    std::optional<QString> collectionId;
    std::optional<QString> folderId;
    QString name;
    QString value;

    QVariantMap toMap() const;
    static Variable fromMap(const QVariantMap& row);

    bool operator==(const Variable&) const = default;
};

} // namespace orvella
