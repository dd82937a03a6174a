#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

class QWidget;

namespace orvella {

class AppState;
class OverlayDialog;

// The dialogs of an import. Each reports once: the result, or nothing when it was cancelled.

// Asks for the password of an encrypted interchange file and opens the envelope with it (key
// derivation on a worker); a wrong password is said in the dialog, which waits for another try. It
// cannot be dismissed by pressing outside it.
OverlayDialog* askImportPassword(QWidget* context, const nlohmann::ordered_json& envelope,
                                 std::function<void(std::optional<nlohmann::ordered_json>)> done);

// The collection a folder or request goes into; the empty text stands for a new collection.
OverlayDialog* askImportDestination(QWidget* context, const AppState& state,
                                    std::function<void(std::optional<QString>)> done);

struct VariablesImportChoice {
    // None: global variables.
    std::optional<QString> collectionId;
    bool emptySecrets = false;
};

// The scope imported variables go into and, when some are secret, whether to empty their values.
OverlayDialog* askVariablesImport(QWidget* context, const AppState& state, bool hasSecrets,
                                  std::function<void(std::optional<VariablesImportChoice>)> done);

} // namespace orvella
