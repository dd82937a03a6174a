#include "main.h"

#include "app_info.h"

#include <QWidget>

namespace orvella {

void appMain() {
    // Start-up steps join here as their parts land.
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(AppInfo::windowTitle());
    window->setMinimumSize(900, 560);
    window->resize(1280, 800);
    window->show();
}

} // namespace orvella
