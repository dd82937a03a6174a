/*
 * Keeps the mounted widget and state in one shared object through guarded pointers, which turn
 * null once their targets are destroyed.
 */
#include "ui/dialogs/app_navigator.h"

#include "state/app_state.h"
#include "ui/dialogs/overlay_dialog.h"

#include <QApplication>

namespace orvella {

void AppNavigatorKey::mount(QWidget* context, AppState* state) {
    m_context = context;
    m_state = state;
}

QWidget* AppNavigatorKey::context() const {
    return m_context;
}

AppState* AppNavigatorKey::state() const {
    return m_state;
}

bool AppNavigatorKey::canGoBack() const {
    // Without a mounted widget the answer is false, even while a pop-up or modal window is open.
    if (!m_context)
        return false;
    return OverlayDialog::isOpenOver(m_context) || QApplication::activePopupWidget() ||
           QApplication::activeModalWidget();
}

AppNavigatorKey& appNavigatorKey() {
    static AppNavigatorKey key;
    return key;
}

} // namespace orvella
