#pragma once

#include "ui/account/account_controllers.h"

#include <QPoint>
#include <QWidget>

#include <optional>

class QStackedWidget;

namespace orvella {

class AppState;
class PanelToggle;
class ResizeHandle;

// The bar over the work area: the window title in the middle, the panel toggles, settings and
// about at the right end. Pressing anywhere else on it moves the window.
class TopBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 32;

    explicit TopBar(AppState& state, QWidget* parent = nullptr,
                    std::optional<AccountControllers> account = std::nullopt);
    void refresh();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void openSettings();
    void openAbout();

private:
    void placeTitle();

    AppState& m_state;
    std::optional<QPoint> m_pressedAt;
    QWidget* m_title = nullptr;
    PanelToggle* m_leftToggle = nullptr;
    PanelToggle* m_responseToggle = nullptr;
    PanelToggle* m_rightToggle = nullptr;
};

// The one page of the main window: top bar, then the sidebar, the centre and the right panel with
// draggable splitters between them. It keeps no state; it follows AppState in place.
class HomePage : public QWidget {
    Q_OBJECT
public:
    // The centre keeps this width while side panels are open: the request bar stays readable. When
    // the window is too narrow for the stored panel widths, the panels give way, not the centre.
    static constexpr int centreMinWidth = 440;
    // Where the right panel stops giving way to the sidebar in a narrow window.
    static constexpr int rightPanelNarrowest = 240;

    explicit HomePage(AppState& state, QWidget* parent = nullptr,
                      std::optional<AccountControllers> account = std::nullopt);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Tab follows the page as it is read: top bar, sidebar, centre, right panel.
    bool focusNextPrevChild(bool next) override;

private:
    void refresh();
    void placePanels();

    AppState& m_state;
    TopBar* m_topBar = nullptr;
    QWidget* m_sidebarRegion = nullptr;
    ResizeHandle* m_sidebarHandle = nullptr;
    QStackedWidget* m_centre = nullptr;
    QWidget* m_emptyState = nullptr;
    QWidget* m_openRequest = nullptr;
    ResizeHandle* m_rightHandle = nullptr;
    QWidget* m_rightRegion = nullptr;
};

} // namespace orvella
