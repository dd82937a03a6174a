#pragma once

#include <QColor>
#include <QSizeF>
#include <QString>

class QPainter;

namespace orvella {

// The three regions of the main window that can be shown or hidden.
enum class PanelRegion { left, bottom, right };

// Text form "PanelRegion.<name>".
QString panelRegionText(PanelRegion region);

// Paints the small window picture of a panel toggle into (0, 0, size): a frame with the region
// marked off by a divider line, the region filled when it is shown.
void paintPanelIcon(QPainter& painter, const QSizeF& size, PanelRegion region, bool shown,
                    const QColor& stroke, const QColor& fill);

} // namespace orvella
