#pragma once

#include "models/app_theme_id.h"

#include <QAbstractButton>
#include <QString>
#include <QVariantAnimation>

class QWidget;

namespace orvella {

class AppState;
class OverlayDialog;

// One cell of a theme row: icon and label centred; the cell of the theme in force is highlighted.
class ThemeChoice : public QAbstractButton {
    Q_OBJECT
public:
    ThemeChoice(AppThemeId theme, const QString& icon, const QString& label, QWidget* parent = nullptr);

    AppThemeId theme() const { return m_theme; }
    bool isSelected() const { return m_selected; }
    // The highlight fades in or out over 200 ms.
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppThemeId m_theme;
    QString m_icon;
    bool m_selected = false;
    qreal m_highlight = 0;
    QVariantAnimation m_fade;
};

// The settings dialog: theme choice and the list of keyboard shortcuts. It follows the application
// state while open, so the highlighted theme moves at once. Returns the open dialog.
OverlayDialog* showSettingsDialog(QWidget* context, AppState& state);

} // namespace orvella
