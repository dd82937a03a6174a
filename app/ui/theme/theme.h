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

// The colours of HTTP methods, and of the statuses that share their hues: the same hues in every
// theme, as dark or as light as its surfaces need for small bold text.
struct MethodColors {
    QColor get, post, put, patch, del, head, other;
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

// Fills of their own that carry white text in every theme, dark enough for it.
inline const QColor signOutFill = QColor::fromRgba(0xFFD93025);
inline const QColor syncNowFill = QColor::fromRgba(0xFFB95E00);
inline const QColor googleFill = QColor::fromRgba(0xFFE52818);

// One complete application theme: its colours, palette and generated style sheet.
struct AppTheme {
    AppThemeId id = AppThemeId::light;
    bool dark = false;
    ColorScheme scheme;
    QColor divider;
    MethodColors methods;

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
