#pragma once

#include <QWidget>

#include <functional>

namespace orvella {

// Two options in an outlined box, "Pretty" (true) and "Raw" (false); the one equal to the value is
// filled. Pressing an option reports its value, also when it is already chosen.
class ModeToggle : public QWidget {
    Q_OBJECT
public:
    explicit ModeToggle(std::function<void(bool)> onChanged, QWidget* parent = nullptr);

    void setValue(bool value);
    bool value() const { return m_value; }
    // The option under a point: true for "Pretty", false for "Raw".
    bool optionAt(const QPoint& point) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    qreal optionWidth(bool option) const;

    std::function<void(bool)> m_onChanged;
    bool m_value = true;
};

} // namespace orvella
