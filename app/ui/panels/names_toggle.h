#pragma once

#include "ui/controls/mode_toggle.h"

namespace orvella {

class AppState;

// "Values" | "Variables": whether the previews show variable values or {{name}} references. The
// choice is the global setting; pressing a segment sets it, also when it is already chosen.
class NamesToggle : public ModeToggle {
    Q_OBJECT
public:
    explicit NamesToggle(AppState& state, QWidget* parent = nullptr);

    bool showsNames() const { return !value(); }
    // Follows the setting.
    void refresh();
    // Where to press for each choice.
    QPoint valuesPoint() const { return {2, height() / 2}; }
    QPoint namesPoint() const { return {width() - 3, height() / 2}; }

private:
    AppState& m_state;
};

} // namespace orvella
