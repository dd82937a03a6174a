/*
 * Follows up a file written on a worker thread: success shows a notice and closes the dialog,
 * failure goes to the caller's handler while the dialog exists. The dialog is held by a QPointer,
 * as it may be gone before the write ends.
 */
#include "ui/dialogs/written_file.h"

#include "i18n/i18n.h"
#include "services/http/when_finished.h"
#include "state/app_notice.h"
#include "ui/dialogs/overlay_dialog.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUnhandledException>

#include <algorithm>
#include <stdexcept>

namespace orvella {

namespace {

QString lastPathPart(const QString& path) {
    // "/out/a.txt" gives "a.txt"; a path without separators gives cut = -1, and mid(0) returns it
    // whole.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

// Shows what a worker threw, unwrapped from the thread pool's wrapper: its kind (an existing file,
// a full disk) names the failure.
void showFailure(const std::function<void(const std::exception&)>& fail, const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const QUnhandledException& wrapped) {
        // The wrapper type derives from std::exception, so its handler has to stand before the
        // general one.
        if (wrapped.exception())
            showFailure(fail, wrapped.exception());
        else
            fail(wrapped);
    } catch (const std::exception& failure) {
        fail(failure);
    } catch (...) {
        fail(std::runtime_error("unknown failure"));
    }
}

} // namespace

void whenFileWritten(QFuture<void> written, OverlayDialog* dialog, const QString& path,
                     std::function<void(const std::exception&)> fail) {
    QPointer<OverlayDialog> open(dialog);
    // Bound to the application, not the dialog, so that the continuation does not depend on the
    // dialog's lifetime.
    whenFinished(
        std::move(written), QCoreApplication::instance(),
        [open, path, fail = std::move(fail)](const std::exception_ptr& error) {
            if (error) {
                if (open)
                    showFailure(fail, error);
                return;
            }
            showAppNotice(t("ex.saved", {{QStringLiteral("file"), lastPathPart(path)}}), NoticeKind::success);
            if (open)
                open->finish();
        });
}

} // namespace orvella
