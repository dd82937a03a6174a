#pragma once

#include "ui/theme/theme.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace orvella {

// Bundled one-colour SVG icons (assets/icons/material/<name>.svg), tinted when painted.
QIcon tintedIcon(const QString& name, const QColor& color);
// Tinted with a colour of the theme in force at paint time, at the given opacity.
QIcon themedIcon(const QString& name, ThemeColor color, qreal opacity = 1.0);
QPixmap tintedPixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 1.0);

} // namespace orvella
