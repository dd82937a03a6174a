/*
 * Turns exceptions into texts for the user and keeps them from leaving UI callbacks: runGuarded()
 * catches what an action throws and shows failureText() as an error notice, while
 * fileWriteFailureText() takes the caller's own fallback text.
 */
#include "ui/common/ui_guard.h"

#include "db/atomic_file.h"
#include "db/storage_problem.h"
#include "i18n/i18n.h"
#include "state/app_notice.h"

#include <QDebug>
#include <QFileInfo>

namespace orvella {

QString failureText(const std::exception* error) {
    if (error && isStorageFailure(*error)) {
        qWarning().noquote() << QStringLiteral("Write failed:") << QString::fromUtf8(error->what());
        switch (storageProblemOf(*error)) {
        case StorageProblem::diskFull:
            return t("e.disk_full");
        case StorageProblem::readOnly:
            return t("e.read_only");
        case StorageProblem::unknown:
            break;
        }
        return t("e.not_saved");
    }
    // A null error, which runGuarded() passes for a throw that is not a std::exception, and a
    // blank message both end in the generic text.
    const QString text = error ? QString::fromUtf8(error->what()).trimmed() : QString();
    return text.isEmpty() ? t("a.err_generic") : text;
}

QString fileWriteFailureText(const std::exception& error, const QString& otherwise) {
    qWarning().noquote() << QStringLiteral("File not written:") << QString::fromUtf8(error.what());
    // Tested before the storage problem, because a refused overwrite has its own text, naming the
    // file without its directory.
    if (const auto* refused = dynamic_cast<const OverwriteRefusedError*>(&error))
        return t("ex.exists", {{QStringLiteral("file"), QFileInfo(refused->path()).fileName()}});
    switch (storageProblemOf(error)) {
    case StorageProblem::diskFull:
        return t("e.file_disk_full");
    case StorageProblem::readOnly:
        return t("e.file_read_only");
    case StorageProblem::unknown:
        break;
    }
    return otherwise;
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
