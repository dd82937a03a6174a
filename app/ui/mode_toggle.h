#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace orvella {

// Two options in an outlined box, the first (true) and the second (false); the one equal to the value
// is filled. Pressing an option reports its value, also when it is already chosen.
class ModeToggle : public QWidget {
    Q_OBJECT
public:
    // "Pretty" first, "Raw" second.
    explicit ModeToggle(std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    ModeToggle(const QString& firstLabel, const QString& secondLabel, std::function<void(bool)> onChanged,
               QWidget* parent = nullptr);

    void setValue(bool value);
    bool value() const { return m_value; }
    // The option under a point: true for the first, false for the second.
    bool optionAt(const QPoint& point) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    qreal optionWidth(bool option) const;

    QString label(bool option) const { return option ? m_firstLabel : m_secondLabel; }

    QString m_firstLabel;
    QString m_secondLabel;
    std::function<void(bool)> m_onChanged;
    bool m_value = true;
};

} // namespace orvella
