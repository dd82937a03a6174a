#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;

namespace orvella {

// A check box whose text wraps over as many lines as the width needs, where a QCheckBox would cut it;
// a click on the text toggles the box as a click on a check box's own text does.
class WrappingCheckBox : public QWidget {
    Q_OBJECT
public:
    WrappingCheckBox(const QString& text, QWidget* parent = nullptr);

    QCheckBox* box() const { return m_box; }
    QLabel* label() const { return m_label; }

private:
    QCheckBox* m_box = nullptr;
    QLabel* m_label = nullptr;
};

} // namespace orvella
