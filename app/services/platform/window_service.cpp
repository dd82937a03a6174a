/*
 * Decides where the main window opens and records where the user leaves it. Placement is plain
 * geometry on rectangles passed in, with thin helpers that fetch the real screens from Qt.
 * WindowPersistence filters the attached window's events: moves and resizes restart a timer, and
 * when it runs out the geometry and its display go to the settings store in the same
 * WindowSettings form that placement takes.
 */
#include "services/platform/window_service.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace orvella {

namespace {

const QSizeF kDefaultSize(1280, 800);
const double kScreenTolerance = 2.0;

bool sameRect(const QRectF& a, const QRectF& b) {
    return std::abs(a.left() - b.left()) <= kScreenTolerance &&
           std::abs(a.top() - b.top()) <= kScreenTolerance &&
           std::abs(a.width() - b.width()) <= kScreenTolerance &&
           std::abs(a.height() - b.height()) <= kScreenTolerance;
}

QSizeF fitSize(const QSizeF& size, const QSizeF& limit) {
    return {std::min(size.width(), limit.width()), std::min(size.height(), limit.height())};
}

// Clamps like a range check that tolerates an empty range (the window never exceeds the area).
double clampInto(double value, double low, double high) {
    // The lower bound is applied last, so it wins when high is below low.
    return std::max(low, std::min(value, high));
}

QList<QRectF> screenAreas() {
    QList<QRectF> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.append(displayArea(*screen));
    return areas;
}

QRectF primaryScreenArea() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? displayArea(*primary) : QRectF(QPointF(0, 0), kDefaultSize);
}

} // namespace

QRectF displayArea(const QScreen& screen) {
    return QRectF(screen.availableGeometry());
}

// A saved 800 x 600 window at left 1800 on a 1920 x 1040 area starting at 0 is pulled back to left
// 1120. With nothing saved, the default size on that area as the primary one lands at (320, 120).
QRectF computeWindowPlacement(const std::optional<WindowSettings>& saved, const QList<QRectF>& displayAreas,
                              const QRectF& primaryArea) {
    if (saved) {
        for (const QRectF& area : displayAreas) {
            if (!sameRect(area, saved->screen))
                continue;
            const QSizeF size = fitSize(saved->bounds.size(), area.size());
            const double left =
                clampInto(saved->bounds.left(), area.left(), area.left() + area.width() - size.width());
            const double top =
                clampInto(saved->bounds.top(), area.top(), area.top() + area.height() - size.height());
            return {left, top, size.width(), size.height()};
        }
    }
    const QSizeF size = fitSize(saved ? saved->bounds.size() : kDefaultSize, primaryArea.size());
    return {primaryArea.left() + (primaryArea.width() - size.width()) / 2,
            primaryArea.top() + (primaryArea.height() - size.height()) / 2, size.width(), size.height()};
}

QRectF computeWindowPlacement(const std::optional<WindowSettings>& saved) {
    return computeWindowPlacement(saved, screenAreas(), primaryScreenArea());
}

QRectF areaAroundCentre(const QRectF& bounds, const QList<QRectF>& displayAreas, const QRectF& primaryArea) {
    const double x = bounds.left() + bounds.width() / 2;
    const double y = bounds.top() + bounds.height() / 2;
    // The right and bottom edges are excluded, so a centre at x = 1920 between two side-by-side
    // displays belongs to the right one.
    for (const QRectF& area : displayAreas)
        if (area.left() <= x && x < area.left() + area.width() && area.top() <= y &&
            y < area.top() + area.height())
            return area;
    return primaryArea;
}

WindowPersistence::WindowPersistence(SettingsStore& settings, QObject* parent)
    : QObject(parent), m_settings(settings) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(captureDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &WindowPersistence::_capture);
}

void WindowPersistence::attach(QWindow* window) {
    // The QPointer turns null once a window is destroyed, so only a living former window has its
    // filter removed.
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    window->installEventFilter(this);
}

bool WindowPersistence::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            _schedule();
            break;
        case QEvent::Close:
            m_settings.flush();
            break;
        default:
            break;
        }
    }
    // Passing on to the base class returns false, so the window still handles the event itself.
    return QObject::eventFilter(watched, event);
}

void WindowPersistence::_schedule() {
    // Starting a running timer restarts it, so a drag whose events come less than 400 ms apart is
    // captured once, after the last.
    m_timer.start();
}

void WindowPersistence::_capture() {
    if (!m_window) {
        qWarning().noquote() << QStringLiteral(
            "Impossibile salvare la posizione della finestra: window gone");
        return;
    }
    const QRectF bounds(m_window->geometry());
    m_settings.setWindow(
        WindowSettings{bounds, areaAroundCentre(bounds, screenAreas(), primaryScreenArea())});
}

} // namespace orvella
