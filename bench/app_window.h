#pragma once

#include "services/platform/freed_memory.h"
#include "state/app_state.h"
#include "ui/shell/orvella_app.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace orvella::bench {

// Fills `window` with the whole program on `state`, at a desktop size, and waits until it is shown;
// the allocator is set up as the program's start sets it.
inline bool showAppWindow(QWidget& window, AppState& state) {
    holdSmallFreedMemory();
    auto* content = new QVBoxLayout(&window);
    content->setContentsMargins(0, 0, 0, 0);
    content->addWidget(new OrvellaApp(state, &window));
    window.resize(1400, 900);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// Stores `request` in the workspace and opens it in a tab, as a user opening a saved request would.
inline void openStoredRequest(AppState& state, const SavedRequest& request) {
    state.db().saveRequest(request);
    // Any change reads the lists again, the stored request with them.
    state.createCollection(QStringLiteral("Reload"));
    state.openRequest(state.requestById(request.id));
}

} // namespace orvella::bench
