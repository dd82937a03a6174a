#include "main.h"

#include "app_info.h"
#include "db/damaged_file.h"
#include "db/database.h"
#include "db/storage_problem.h"
#include "i18n/i18n.h"
#include "i18n/languages.h"
#include "services/platform/credential_store.h"
#include "services/platform/settings_service.h"
#include "services/platform/single_instance.h"
#include "services/platform/window_service.h"
#include "state/app_notice.h"
#include "state/app_state.h"
#include "state/auth_state.h"
#include "state/sync_state.h"
#include "ui/common/ui_guard.h"
#include "ui/interchange/import_flow.h"
#include "ui/shell/damaged_workspace_question.h"
#include "ui/shell/orvella_app.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace orvella {

namespace {

// Un-minimises, raises and activates the window for a later start. On Wayland only the desktop's
// token of that start lets it take the focus; the toolkit reads it from the environment.
void bringToFront(QWidget& window, const QByteArray& activationToken) {
    if (!activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

// Steps 6 and 7: the workspace of that user opened and loaded. A damaged file is never repaired or
// written: the user keeps it aside and starts anew, or quits (null).
AppState* openWorkspace(const std::optional<QString>& userGuid, SettingsStore& settings,
                        const DamagedWorkspaceAnswer& answer) {
    for (bool keptAside = false;; keptAside = true) {
        std::unique_ptr<AppState> state;
        try {
            auto database = std::make_unique<AppDatabase>();
            database->open(userGuid);
            state = std::make_unique<AppState>(std::move(database), settings, qApp);
            state->init();
            return state.release();
        } catch (const DamagedDatabaseError& e) {
            if (keptAside)
                throw;
            qWarning().noquote() << QStringLiteral("Damaged workspace: ") + QString::fromUtf8(e.what());
        }
        state.reset(); // closes the file before it moves
        const QString path = AppDatabase::databasePath(userGuid);
        const QString aside = damagedAsidePath(path, AppDatabase::companionSuffixes());
        const DamagedWorkspaceAnswer ask =
            answer ? answer : DamagedWorkspaceAnswer(askToKeepDamagedWorkspaceAside);
        if (!ask(aside))
            return nullptr;
        moveDamagedAside(path, aside, AppDatabase::companionSuffixes());
    }
}

// The files of later starts that wait in the queue: their starts have ended, so the user hears here that
// they are not imported.
void tellWaitingFilesNotImported(SingleInstance* instance) {
    if (!instance)
        return;
    instance->stopListening();
    QStringList files;
    for (const InstanceMessage& message : instance->takeMessages())
        files.append(message.files);
    if (!files.isEmpty())
        tellHandedFilesNotImported(files);
}

// Messages of later starts, from the queue where they waited: the window comes to the front and their
// files are imported together, in the order they came.
void takeWaitingMessages(SingleInstance& instance, QWidget& window, AppState& state) {
    const QList<InstanceMessage> messages = instance.takeMessages();
    if (messages.isEmpty())
        return;
    QStringList files;
    for (const InstanceMessage& message : messages)
        files.append(message.files);
    bringToFront(window, messages.last().activationToken);
    if (!files.isEmpty())
        QTimer::singleShot(0, &state, guarded([&state, files] { importDroppedFiles(state, files); }));
}

} // namespace

QString startFailureText(const std::exception& error) {
    const auto* location = dynamic_cast<const DataLocationError*>(&error);
    if (!location)
        return QString::fromUtf8(error.what());
    const TranslationParams path{{QStringLiteral("path"), location->path()}};
    switch (location->reason()) {
    case DataLocationError::Reason::cannotCreate:
        return t("ws.dir_cannot_create", path);
    case DataLocationError::Reason::readOnly:
        return t("ws.dir_read_only", path);
    case DataLocationError::Reason::notAFile:
        return t("ws.db_not_a_file", path);
    }
    return QString::fromUtf8(error.what());
}

bool appMain(const QStringList& files, SingleInstance* instance, const DamagedWorkspaceAnswer& answer) {
    // 1-3. Toolkit bindings, the SQLite backend and the window manager come with the QApplication
    // that the host has created; the database checks for its SQLite driver when it opens.

    // Files left readable by others (by earlier versions, or copied in) are closed before any is read.
    AppDatabase::restrictDataDirectories();

    // 4. Settings: pointer file, settings file, adoption of a session found in the anonymous settings.
    auto* credentials = new KeychainCredentialStore(QStringLiteral(ORVELLA_CONFIG_IDENTIFIER));
    auto* settings = new SettingsStore(*credentials, qApp);
    credentials->setParent(settings); // outlives the store's own members
    // Queued: the user hears of it once the window and the UI language are there.
    QObject::connect(
        settings, &SettingsStore::secretStoreUnavailable, qApp,
        [](bool keptInFile) {
            showAppNotice(t(keptInFile ? "ws.secrets_kept_in_file" : "ws.no_secret_store"),
                          NoticeKind::warning);
        },
        Qt::QueuedConnection);
    QObject::connect(
        settings, &SettingsStore::unreadableSettingsSetAside, qApp,
        [](const QString& keptAs) {
            showAppNotice(t("st.unreadable", {{QStringLiteral("file"), keptAs}}), NoticeKind::warning);
        },
        Qt::QueuedConnection);
    QObject::connect(
        settings, &SettingsStore::saveFailed, qApp,
        [](const QString& path) {
            showAppNotice(t("st.not_saved", {{QStringLiteral("file"), path}}), NoticeKind::error);
        },
        Qt::QueuedConnection);
    settings->load();
    // The words of everything start-up may have to say, before the workspace is loaded in them.
    setCurrentLanguageCode(languageFor(resolveLanguageCode(settings->language(), osLanguageCode())).code);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, settings, &SettingsStore::flush);

    // 5. The user of the stored session, if any.
    const std::optional<QString> userGuid = AuthController::savedUserGuid(*settings);

    // 6-7. That user's workspace, or the anonymous one, in the application state: UI language, lists,
    // the default collection, the open tabs of the last run.
    AppState* state = openWorkspace(userGuid, *settings, answer);
    if (!state) {
        tellWaitingFilesNotImported(instance);
        return false;
    }
    // Leaving: an import still reading or building writes nothing.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, state, &AppState::abandonImports);

    // 8. Where the window goes: where it was left, when that display is still there.
    const QRectF placement = computeWindowPlacement(settings->window());

    // 9. The window, shown there.
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(AppInfo::windowTitle());
    window->setMinimumSize(900, 560);
    window->setGeometry(placement.toRect());
    window->show();
    window->activateWindow();

    // 10. Window geometry persistence.
    auto* persistence = new WindowPersistence(*settings, qApp);
    persistence->attach(window->windowHandle());

    // 11. The account controller with the hooks that switch settings and workspace to the user.
    auto* auth = new AuthController(*settings, qApp);
    auth->setOnSignedIn([settings, state](const AuthUser& user) {
        settings->switchToUser(user.guid);
        state->switchUser(user.guid, true);
    });
    auth->setOnSignedOut([settings, state] {
        settings->switchToAnonymous();
        state->switchUser(std::nullopt);
    });

    // 12. The sync controller, the account controller's first listener.
    auto* sync = new SyncController(*auth, *state, *credentials, qApp);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, sync, &SyncController::flush);

    // 13. The stored session, checked with the service without waiting for it.
    auth->restore();

    // 14. The root view: the main page under the notice layer, in the theme of the state.
    auto* content = new QVBoxLayout(window);
    content->setContentsMargins(0, 0, 0, 0);
    content->addWidget(new OrvellaApp(*state, window, AccountControllers{auth, sync}));

    // Files of the command line, and of later starts, go through the flow of a drop on the window,
    // once the page is up.
    if (!files.isEmpty())
        QTimer::singleShot(0, state, guarded([state, files] { importDroppedFiles(*state, files); }));
    if (instance) {
        // Once leaving, later starts wait for this program to end and take its place.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, instance, &SingleInstance::stopListening);
        QObject::connect(
            instance, &SingleInstance::messagesWaiting, window,
            guarded([instance, window, state] { takeWaitingMessages(*instance, *window, *state); }));
        takeWaitingMessages(*instance, *window, *state);
    }
    return true;
}

} // namespace orvella
