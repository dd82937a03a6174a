#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace orvella {

class AppState;
class OverlayDialog;

// Turns a pasted cURL command into a new request at the end of the collection's root or of the
// folder, and opens it. Why a command gives no request (no URL, undecodable form data) is said in the dialog.
OverlayDialog* showCurlImportDialog(QWidget* context, AppState& state, const QString& collectionId,
                                    const std::optional<QString>& folderId = std::nullopt);

} // namespace orvella
