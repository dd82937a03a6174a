#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace orvella {

// A small spinning arc that shows that work is in progress.
class ProgressCircle : public QWidget {
    Q_OBJECT
public:
    explicit ProgressCircle(int size, QWidget* parent = nullptr);
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer m_timer;
    int m_angle = 0;
    QColor m_color;
};

} // namespace orvella
