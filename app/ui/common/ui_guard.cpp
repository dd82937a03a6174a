#include "ui/common/ui_guard.h"

#include "i18n/i18n.h"
#include "state/app_notice.h"

namespace orvella {

QString failureText(const std::exception* error) {
    const QString text = error ? QString::fromUtf8(error->what()).trimmed() : QString();
    return text.isEmpty() ? t("a.err_generic") : text;
}

void runGuarded(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        showAppNotice(failureText(&e), NoticeKind::error);
    } catch (...) {
        showAppNotice(failureText(nullptr), NoticeKind::error);
    }
}

} // namespace orvella
