#pragma once

#include <QFrame>

class QPushButton;

namespace orvella {

class AppState;

// "Values" | "Variables": whether the previews show variable values or {{name}} references. The
// choice is the global setting; pressing a segment sets it, also when it is already chosen.
class NamesToggle : public QFrame {
    Q_OBJECT
public:
    explicit NamesToggle(AppState& state, QWidget* parent = nullptr);

    QPushButton* valuesSegment() const { return m_values; }
    QPushButton* namesSegment() const { return m_names; }
    // Follows the setting and the theme.
    void refresh();

private:
    AppState& m_state;
    QPushButton* m_values = nullptr;
    QPushButton* m_names = nullptr;
};

} // namespace orvella
