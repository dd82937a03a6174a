/*
 * Turns a dragged tree node into mime data and back, and draws the chip shown under the pointer.
 * Writing and reading use the same table of kind names, so a new kind needs an entry there to
 * survive the round trip.
 */
#include "ui/sidebar/tree_drag.h"

#include "ui/controls/common.h"
#include "ui/theme/theme.h"

#include <QFontMetrics>
#include <QMimeData>
#include <QPainter>

#include <array>
#include <cmath>

namespace orvella {

namespace {

const QString mimeType = QStringLiteral("application/x-orvella-tree-node");

constexpr std::array<std::pair<DragKind, const char*>, 3> kindNames{{
    {DragKind::collection, "collection"},
    {DragKind::folder, "folder"},
    {DragKind::request, "request"},
}};

} // namespace

QMimeData* dragMimeData(const DragData& data) {
    QByteArray payload;
    for (const auto& [kind, name] : kindNames)
        if (kind == data.kind)
            payload = QByteArray(name);
    // The kind's name, a newline, then the id: a folder with id a1 becomes "folder", a newline and
    // "a1".
    payload += '\n' + data.id.toUtf8();
    auto* mime = new QMimeData;
    mime->setData(mimeType, payload);
    return mime;
}

std::optional<DragData> dragDataFrom(const QMimeData* mime) {
    if (!mime || !mime->hasFormat(mimeType))
        return std::nullopt;
    const QByteArray payload = mime->data(mimeType);
    // Only the first newline splits, so an id may contain newlines itself. A payload without a
    // newline, or with nothing after it, is refused.
    const qsizetype newline = payload.indexOf('\n');
    if (newline < 0 || newline == payload.size() - 1)
        return std::nullopt;
    const QByteArray kindName = payload.left(newline);
    for (const auto& [kind, name] : kindNames)
        if (kindName == name)
            return DragData{kind, QString::fromUtf8(payload.mid(newline + 1))};
    return std::nullopt;
}

QPixmap dragChip(const QString& label, qreal devicePixelRatio) {
    const AppTheme& theme = currentAppTheme();
    const QFont font = sizedFont(12.5, QFont::DemiBold);
    const QFontMetrics metrics(font);
    // A chip no wider than a sidebar row, whatever the name.
    const QString shown = elidedText(metrics, label, 320);
    // Padding of 10 pixels at each side and 5 above and below.
    const QSize size(metrics.horizontalAdvance(shown) + 2 * 10, metrics.height() + 2 * 5);
    // Allocated in device pixels, rounded up: a width of 101 at ratio 1.5 needs 151.5 and gets
    // 152. Drawing below uses logical pixels.
    QPixmap chip(
        QSize(std::ceil(size.width() * devicePixelRatio), std::ceil(size.height() * devicePixelRatio)));
    chip.setDevicePixelRatio(devicePixelRatio);
    chip.fill(Qt::transparent);
    QPainter painter(&chip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.scheme.primary, 1));
    painter.setBrush(theme.scheme.surfaceContainerHigh);
    painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 4, 4);
    painter.setFont(font);
    painter.setPen(theme.scheme.onSurface);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, shown);
    return chip;
}

} // namespace orvella
