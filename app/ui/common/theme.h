#pragma once

#include "models/app_theme_id.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

namespace orvella {

// The colour roles a theme defines; every scheme sets all of them.
struct ColorScheme {
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor onSurfaceVariant, outline, outlineVariant;
};

enum class TextStyle {
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall
};

// Colours that widgets look up when they paint, so that they follow a change of theme.
enum class ThemeColor { onSurface, muted, primary, error, divider };

// A font of the given size in logical pixels and weight (400 regular, 500 medium, 600 semi-bold...).
QFont sizedFont(qreal pixelSize, int weight = 400);
QFont textStyleFont(TextStyle style);

// One complete application theme: its colours, palette and generated style sheet.
struct AppTheme {
    AppThemeId id = AppThemeId::light;
    bool dark = false;
    ColorScheme scheme;
    QColor divider;

    QColor color(ThemeColor role) const;
    QColor mutedText() const { return scheme.onSurfaceVariant; }
    QColor raisedSurface() const { return scheme.surfaceContainerHigh; }
    QColor dialogBackground() const { return scheme.surfaceContainerHigh; }
    // Background of text fields inside dialogs that show their fields boxed.
    QColor visibleFieldFill() const;
    QColor listSelection() const;

    QPalette palette() const;
    QString styleSheet() const;
};

AppTheme buildAppTheme(AppThemeId id);

// Makes `id` the theme of the whole application (style, palette, style sheet, font).
void applyAppTheme(AppThemeId id);
// The theme last applied; light before any.
const AppTheme& currentAppTheme();

// A CSS colour text ("rgba(r, g, b, a)") for style sheets.
QString cssColor(const QColor& color);
QColor withOpacity(QColor color, qreal opacity);

} // namespace orvella
