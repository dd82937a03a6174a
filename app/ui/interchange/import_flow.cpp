#include "ui/interchange/import_flow.h"

#include "i18n/i18n.h"
#include "models/errors.h"
#include "services/http/when_finished.h"
#include "services/interchange/export_service.h"
#include "services/platform/freed_memory.h"
#include "services/platform/local_path.h"
#include "state/app_notice.h"
#include "state/app_state.h"
#include "ui/common/ui_guard.h"
#include "ui/dialogs/app_navigator.h"
#include "ui/dialogs/file_chooser.h"
#include "ui/interchange/import_dialogs.h"

#include <QEventLoop>
#include <QException>
#include <QFile>
#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace orvella {

using nlohmann::ordered_json;

namespace {

// Called once per file: true goes on with the next file, false ends the run.
using Next = std::function<void(bool goOn)>;

struct ImportRun {
    QPointer<QWidget> context;
    QPointer<AppState> state;
    QStringList paths;
};
using RunPtr = std::shared_ptr<ImportRun>;

bool onScreen(const RunPtr& run) {
    return run->context && run->context->isVisible() && run->state;
}

void invalidFileNotice() {
    showAppNotice(t("im.invalid_file"), NoticeKind::error);
}

QString megabytes(qint64 bytes) {
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

void tooLargeNotice(const FileTooLargeError& error) {
    showAppNotice(t("im.too_large", {{QStringLiteral("size"), megabytes(error.size())},
                                     {QStringLiteral("max"), megabytes(ExportService::maxFileBytes)}}),
                  NoticeKind::error);
}

// The file's bytes, checked to be UTF-8 but not decoded: the readers take UTF-8. The path may hold bytes
// of a name that is not UTF-8 (a command line's): the file is opened by those bytes.
QByteArray readUtf8File(const QString& path) {
    const int descriptor = ::open(encodeLocalPath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw FormatError(QString::fromLocal8Bit(std::strerror(errno)));
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        throw FormatError(file.errorString());
    }
    if (file.size() > ExportService::maxFileBytes)
        throw FileTooLargeError(file.size());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FormatError(file.errorString());
    if (!QByteArrayView(bytes).isValidUtf8())
        throw FormatError(QStringLiteral("not UTF-8"));
    return bytes;
}

// What the notice of a finished import says, taken before the document goes to the importer.
struct ImportOutcome {
    int requests = 0;
    int skipped = 0;
    bool openApi = false;
};

ImportOutcome outcomeOf(const ordered_json& document) {
    const auto source = document.is_object() ? document.find("source") : document.end();
    return {AppState::importRequestCount(document), AppState::importSkippedCount(document),
            source != document.end() && source->is_string() && *source == "openapi"};
}

void reportImported(const ImportOutcome& outcome) {
    const QString n = QString::number(outcome.requests);
    if (outcome.skipped < 1) {
        showAppNotice(t("im.done", {{QStringLiteral("n"), n}}), NoticeKind::success);
        return;
    }
    showAppNotice(t(outcome.openApi ? "im.done_partial" : "im.done_skipped",
                    {{QStringLiteral("n"), n}, {QStringLiteral("s"), QString::number(outcome.skipped)}}),
                  NoticeKind::warning);
}

void importFailed(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        qWarning("Import: %s", failure.what());
    } catch (...) {
        qWarning("Import: unknown failure");
    }
    invalidFileNotice();
}

// The import writes on a worker; the run goes on with the next file once it is stored.
void importInto(const RunPtr& run, ordered_json document, const std::optional<QString>& target,
                const Next& next) {
    const ImportOutcome outcome = outcomeOf(document);
    QFuture<bool> importing;
    try {
        importing = run->state->importData(std::move(document), target);
    } catch (...) {
        importFailed(std::current_exception());
        next(true);
        return;
    }
    whenFinished(importing, run->state, [outcome, next](std::optional<bool> ok, std::exception_ptr error) {
        if (error)
            importFailed(error);
        else if (*ok)
            reportImported(outcome);
        next(true);
    });
}

bool hasSecretVariables(const ordered_json& list) {
    for (const ordered_json& item : list) {
        const auto secret = item.is_object() ? item.find("secret") : item.end();
        if (item.is_object() && secret != item.end() && secret->is_boolean() && secret->get<bool>())
            return true;
    }
    return false;
}

void importVariables(const RunPtr& run, const ordered_json& document, const Next& next) {
    const auto list = document.find("variables");
    if (list == document.end() || !list->is_array() || list->empty()) {
        invalidFileNotice();
        next(true);
        return;
    }
    askVariablesImport(
        run->context, *run->state, hasSecretVariables(*list),
        [run, document, next](std::optional<VariablesImportChoice> choice) {
            if (!choice || !run->state) {
                next(false);
                return;
            }
            AppState::VariableImportResult result;
            try {
                result = run->state->importVariables(document, choice->collectionId, choice->emptySecrets);
            } catch (const std::exception& error) {
                qWarning("Import: %s", error.what());
                invalidFileNotice();
                next(true);
                return;
            }
            const QString total = QString::number(result.total);
            if (result.updated < 1)
                showAppNotice(t("im.done_vars", {{QStringLiteral("n"), total}}), NoticeKind::success);
            else
                showAppNotice(
                    t("im.done_vars_updated",
                      {{QStringLiteral("n"), total}, {QStringLiteral("u"), QString::number(result.updated)}}),
                    NoticeKind::success);
            next(true);
        });
}

// The document as parse or the password dialog gave it.
void importDocument(const RunPtr& run, ordered_json document, const Next& next) {
    if (!onScreen(run)) {
        next(false);
        return;
    }
    const auto type = document.find("type");
    const std::string typeName = type != document.end() && type->is_string() ? type->get<std::string>() : "";
    if (typeName == "variables") {
        importVariables(run, document, next);
        return;
    }
    if (typeName == "collection") {
        importInto(run, std::move(document), std::nullopt, next);
        return;
    }
    askImportDestination(run->context, *run->state,
                         [run, document = std::move(document), next](std::optional<QString> target) mutable {
                             if (!target || !run->state) {
                                 next(false);
                                 return;
                             }
                             importInto(run, std::move(document), target->isEmpty() ? std::nullopt : target,
                                        next);
                         });
}

// The program is leaving while a file is still being read: nothing of it is imported.
class ReadingAbandoned : public std::exception {};

// Reading and parsing a big file takes seconds: they run on a worker while the window goes on painting.
// User input waits for the result, so nothing else starts meanwhile. Only the program's leaving ends the
// wait early (it ends every event loop): the worker's result is then left to it.
ordered_json readDocument(const QString& path) {
    QFuture<ordered_json> reading = QtConcurrent::run([path] {
        const QByteArray bytes = readUtf8File(path);
        return ExportService::parseUtf8(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    });
    QFutureWatcher<ordered_json> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(reading);
    if (!reading.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!reading.isFinished())
        throw ReadingAbandoned();
    try {
        // Taken, not copied: a copy of a big document costs as much as reading it.
        return reading.takeResult();
    } catch (const QUnhandledException& wrapped) {
        // The worker's own exception says why the file was refused (too large, or not an export).
        if (wrapped.exception())
            std::rethrow_exception(wrapped.exception());
        throw;
    }
}

void importFile(const RunPtr& run, const QString& path, const Next& next) {
    ordered_json document;
    try {
        document = readDocument(path);
    } catch (const ReadingAbandoned&) {
        next(false);
        return;
    } catch (const FileTooLargeError& error) {
        qWarning("Import: %s", error.what());
        tooLargeNotice(error);
        next(true);
        return;
    } catch (const std::exception& error) {
        qWarning("Import: %s", error.what());
        invalidFileNotice();
        next(true);
        return;
    }
    if (!onScreen(run)) {
        next(false);
        return;
    }
    if (!ExportService::isEncrypted(document)) {
        importDocument(run, std::move(document), next);
        return;
    }
    askImportPassword(run->context, document, [run, next](std::optional<ordered_json> unlocked) {
        if (!unlocked) {
            next(false);
            return;
        }
        importDocument(run, std::move(*unlocked), next);
    });
}

void importNext(const RunPtr& run) {
    while (!run->paths.isEmpty()) {
        const QString path = run->paths.takeFirst();
        if (!isImportableFileName(path))
            continue;
        if (!run->context || !run->state)
            return;
        importFile(run, path, [run](bool goOn) {
            if (goOn)
                importNext(run);
        });
        return;
    }
    // Once the last file's documents are gone: they live in the callbacks until these return. Trimming
    // a big heap takes a while: a pool thread does it.
    QTimer::singleShot(0, [] { QThreadPool::globalInstance()->start([] { returnFreedMemory(); }); });
}

} // namespace

bool isImportableFileName(const QString& path) {
    const QString lower = path.toLower();
    for (const char* ending : {".json", ".orvella", ".yaml", ".yml"})
        if (lower.endsWith(QLatin1String(ending)))
            return true;
    return false;
}

void pickAndImport(AppState& state) {
    const std::optional<QString> path = chooseOpenFile(
        appNavigatorKey().context(),
        {QStringLiteral("Orvella"),
         {QStringLiteral("json"), QStringLiteral("orvella"), QStringLiteral("yaml"), QStringLiteral("yml")}});
    if (path)
        importDroppedFiles(state, {*path});
}

void importDroppedFiles(AppState& state, const QStringList& paths) {
    importNext(std::make_shared<ImportRun>(ImportRun{appNavigatorKey().context(), &state, paths}));
}

} // namespace orvella
