#pragma once

#include <QPointer>
#include <QWidget>

namespace orvella {

class AppState;

// The application's navigator as code without a view of its own reaches it: the widget that dialogs
// open over and the application state, both given by the root view.
class AppNavigatorKey {
public:
    void mount(QWidget* context, AppState* state);
    // Null while nothing is mounted or once the mounted content is gone.
    QWidget* context() const;
    AppState* state() const;
    // Whether a dialog, a pop-up menu or a modal window lies above the main page.
    bool canGoBack() const;

private:
    QPointer<QWidget> m_context;
    QPointer<AppState> m_state;
};

AppNavigatorKey& appNavigatorKey();

} // namespace orvella
