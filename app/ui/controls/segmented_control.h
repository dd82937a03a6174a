#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

namespace orvella {

// Options side by side in an outlined box; the current one is filled. Pressing an option reports its
// index, also when it is already the current one.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    SegmentedControl(QStringList labels, std::function<void(int)> onChosen, QWidget* parent = nullptr);

    // -1 shows no option as current.
    void setCurrentIndex(int index);
    int currentIndex() const { return m_current; }
    const QStringList& labels() const { return m_labels; }
    void setLabels(const QStringList& labels);
    // The option under a point (the nearest one at the ends).
    int indexAt(const QPoint& point) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    qreal optionWidth(int index) const;
    qreal optionLeft(int index) const;

    QStringList m_labels;
    std::function<void(int)> m_onChosen;
    int m_current = 0;
};

} // namespace orvella
