#pragma once

#include "db/database.h"
#include "services/platform/settings_service.h"
#include "state/app_state.h"
#include "support/await.h"
#include "support/in_memory_credential_store.h"
#include "support/test_support.h"

#include <memory>

namespace orvella::test {

// An anonymous workspace in a temporary HOME: settings with an in-memory credential store, an open
// database and an AppState on them (not yet initialised).
struct Workspace {
    TempHome home;
    InMemoryCredentialStore credentials;
    SettingsStore settings{credentials};
    std::unique_ptr<AppState> state;

    Workspace() { state = makeState(); }

    // A further AppState on the same files, as a later start of the program would make.
    std::unique_ptr<AppState> makeState(const std::optional<QString>& userGuid = std::nullopt) {
        auto db = std::make_unique<AppDatabase>();
        db->open(userGuid);
        return std::make_unique<AppState>(std::move(db), settings);
    }
};

// AppState::importData run to its end: its result, or its failure thrown as it was raised.
inline bool importAndWait(AppState& state, nlohmann::ordered_json document,
                          const std::optional<QString>& targetCollectionId) {
    const QFuture<bool> importing = state.importData(std::move(document), targetCollectionId);
    if (!awaitFuture(importing, std::chrono::minutes(5)))
        throw StateError(QStringLiteral("The import did not finish"));
    return importing.result();
}

} // namespace orvella::test
