#pragma once

#include "db/database.h"
#include "services/platform/settings_service.h"
#include "state/app_state.h"
#include "state/auth_state.h"
#include "state/sync_state.h"
#include "support/await.h"
#include "support/fake_account_service.h"
#include "support/in_memory_credential_store.h"

#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace orvella::test {

// One installation of the program signed in to the fake account service: its own HOME, credential
// store, settings, workspace, account and sync controllers. Several can exist at once; activate()
// points HOME at this one before it is driven, and the constructor leaves it active.
struct AccountMachine {
    QTemporaryDir home;
    QByteArray previousHome = qgetenv("HOME");
    InMemoryCredentialStore credentials;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<AppState> state;
    std::unique_ptr<AuthController> auth;
    std::unique_ptr<SyncController> sync;

    // Without `initialise` the workspace stays not ready, as it is during a user switch.
    explicit AccountMachine(bool initialise = true) { start(initialise); }

    ~AccountMachine() {
        stop();
        qputenv("HOME", previousHome);
    }

    // The program ends and starts again over the same files and credential store, and puts the stored
    // session back; true once the first pass after the start has ended.
    bool restart() {
        stop();
        start(true);
        awaitFuture(auth->restore());
        return awaitTrue([&] { return sync->status() == SyncStatus::ready && sync->lastSync(); });
    }

    void activate() { qputenv("HOME", home.path().toUtf8()); }

    // Signs in as the service's account with a session token of this install's own, without switching
    // to a workspace of the user's own.
    void signIn(FakeAccountService& service) {
        activate();
        auth->setSession(AuthSession{.token = service.issueToken(),
                                     .user = AuthUser::fromJson(service.user),
                                     .syncIntervalSeconds = service.syncInterval});
    }

    // Signs in and brings sync to `ready` with its first pass done: sets sync up when `code` is empty,
    // else unlocks with that recovery code. Gives the recovery code.
    QString bringToReady(FakeAccountService& service, const QString& code = {}) {
        signIn(service);
        awaitTrue([&] { return sync->status() != SyncStatus::checking; });
        QString recovery = code;
        if (code.isEmpty()) {
            auto setup = sync->setup(QStringLiteral("a long pass phrase"));
            awaitFuture(setup);
            recovery = setup.isValid() && setup.resultCount() > 0 ? setup.result() : QString();
        } else {
            awaitFuture(sync->unlockWithRecovery(code));
        }
        awaitTrue([&] { return sync->status() == SyncStatus::ready && sync->lastSync(); });
        return recovery;
    }

    // One pass to its end; true when it ended without an error.
    bool runPass() {
        activate();
        return awaitFuture(sync->sync()) && !sync->error();
    }

    QString userGuid(const FakeAccountService& service) const {
        return QString::fromStdString(service.user["guid"].get<std::string>());
    }
    // The data key this machine keeps for the account, if any.
    std::optional<QByteArray> storedDataKey(const FakeAccountService& service) const {
        const auto found =
            credentials.entries.constFind(QStringLiteral("sync-data-key:") + userGuid(service));
        if (found == credentials.entries.cend())
            return std::nullopt;
        return QByteArray::fromBase64(found->toLatin1());
    }
    // Once the saves on their way are on disk.
    QString syncFile(const FakeAccountService& service) {
        activate();
        sync->flush();
        return AppDatabase::dataDirectory(userGuid(service)) + QStringLiteral("/sync.json");
    }

private:
    void start(bool initialise) {
        activate();
        settings = std::make_unique<SettingsStore>(credentials);
        settings->load();
        auto db = std::make_unique<AppDatabase>();
        db->open(std::nullopt);
        state = std::make_unique<AppState>(std::move(db), *settings);
        if (initialise)
            state->init();
        auth = std::make_unique<AuthController>(*settings);
        sync = std::make_unique<SyncController>(*auth, *state, credentials);
    }

    // As the program leaves: the settings are flushed first.
    void stop() {
        activate();
        settings->flush();
        sync.reset();
        auth.reset();
        state.reset();
        settings.reset();
    }
};

// Every collection, folder (with its place), request and variable, one line each, sorted. A
// collection that holds nothing never travels (collections ride inside the items), so it is left out.
inline QStringList workspaceSnapshot(const AppState& state) {
    QStringList lines;
    QSet<QString> used;
    for (const Folder& f : state.folders())
        used.insert(f.collectionId);
    for (const SavedRequestPtr& r : state.requests())
        used.insert(r->collectionId);
    for (const Variable& v : state.variables())
        used.insert(v.collectionId.value_or(QString()));
    for (const Collection& c : state.collections())
        if (used.contains(c.id))
            lines << QStringLiteral("collection %1 '%2' #%3").arg(c.id, c.name).arg(c.sortOrder);
    for (const Folder& f : state.folders())
        lines << QStringLiteral("folder %1 in %2/%3 '%4' #%5")
                     .arg(f.id, f.collectionId, f.parentId.value_or(QStringLiteral("-")), f.name)
                     .arg(f.sortOrder);
    for (const SavedRequestPtr& r : state.requests())
        lines << QStringLiteral("request %1 in %2/%3 '%4' %5 %6 %7 #%8")
                     .arg(r->id, r->collectionId, r->folderId.value_or(QStringLiteral("-")), r->name,
                          r->method, r->url, r->rawBody)
                     .arg(r->sortOrder);
    for (const Variable& v : state.variables())
        lines << QStringLiteral("variable %1 in %2/%3 %4=%5")
                     .arg(v.id, v.collectionId.value_or(QStringLiteral("-")),
                          v.folderId.value_or(QStringLiteral("-")), v.name, v.value);
    lines.sort();
    return lines;
}

} // namespace orvella::test
