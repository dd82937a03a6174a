#pragma once

#include "ui/dialogs/app_navigator.h"

#include <QWidget>

class QKeyEvent;

namespace orvella {

class AppState;

// Shows the main page and, while it exists, handles the window-wide keyboard shortcuts (whatever
// control has the focus) and clears the response's select-all mark on every pointer press.
class AppShortcuts : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `child`.
    AppShortcuts(AppState& state, QWidget* child, QWidget* parent = nullptr);
    ~AppShortcuts() override;

    // Activates the tab `step` places from the active one, wrapping around at both ends.
    static void cycleTab(AppState& state, int step);
    // Whether the keyboard focus lies inside a text field.
    static bool editingText();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True when the key was used and goes no further.
    bool onKey(const QKeyEvent& event);
    void copyWholeResponse();
    void focusSearch();

    AppState& m_state;
};

} // namespace orvella
