#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace orvella {

// Bundled one-colour SVG icons (assets/icons/material/<name>.svg), tinted when painted.
QIcon tintedIcon(const QString& name, const QColor& color);
QPixmap tintedPixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 1.0);

} // namespace orvella
