#pragma once

#include "services/platform/settings_service.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>

#include <optional>

class QScreen;
class QWindow;

namespace orvella {

// The visible rectangle of a display (without panels and docks).
QRectF displayArea(const QScreen& screen);

// Where to show the main window: the saved bounds when the display they were saved on still exists
// (same area within 2 points), kept inside it; otherwise the saved or default 1280 x 800 size, fitted
// to and centred on the primary display.
QRectF computeWindowPlacement(const std::optional<WindowSettings>& saved, const QList<QRectF>& displayAreas,
                              const QRectF& primaryArea);
// The same over the screens of the running application.
QRectF computeWindowPlacement(const std::optional<WindowSettings>& saved);

// The display area that holds the centre of bounds; the primary area when none does.
QRectF areaAroundCentre(const QRectF& bounds, const QList<QRectF>& displayAreas, const QRectF& primaryArea);

// Stores the window's rectangle and display area 400 ms after the last move or resize, and writes
// pending settings at once when the window closes.
class WindowPersistence : public QObject {
    Q_OBJECT

public:
    static constexpr int captureDelayMs = 400;

    explicit WindowPersistence(SettingsStore& settings, QObject* parent = nullptr);
    void attach(QWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _schedule();
    void _capture();

    SettingsStore& m_settings;
    QPointer<QWindow> m_window;
    QTimer m_timer;
};

} // namespace orvella
