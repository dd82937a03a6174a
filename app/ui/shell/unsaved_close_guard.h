#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace orvella {

class AppState;

// Keeps `window` open while open tabs hold unsaved edits: closing it asks once, over `context`,
// whether to save them all, drop them or stay. Save and Don't save then close the window.
class UnsavedCloseGuard : public QObject {
    Q_OBJECT
public:
    UnsavedCloseGuard(AppState& state, QWidget* context, QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ask();
    void closeWindow();

    AppState& m_state;
    QPointer<QWidget> m_context;
    QPointer<QWidget> m_window;
    bool m_asking = false;
    bool m_closing = false;
};

} // namespace orvella
