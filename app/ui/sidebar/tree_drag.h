#pragma once

#include <QPixmap>
#include <QString>

#include <optional>

class QMimeData;

namespace orvella {

enum class DragKind { collection, folder, request };

// What a drag in the collections tree carries: the kind and id of the dragged node.
struct DragData {
    DragKind kind = DragKind::collection;
    QString id;
    bool operator==(const DragData&) const = default;
};

// The payload as mime data of our own format.
QMimeData* dragMimeData(const DragData& data);
// The payload of mime data; none when it is not a tree drag or is malformed.
std::optional<DragData> dragDataFrom(const QMimeData* mime);

// The image under the pointer: the dragged item's name on a small bordered chip.
QPixmap dragChip(const QString& label, qreal devicePixelRatio);

} // namespace orvella
