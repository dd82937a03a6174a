#pragma once

#include "services/interchange/export_service.h"

#include <QString>

class QWidget;

namespace orvella {

class AppState;
class OverlayDialog;

// Writes a collection, folder or request to an interchange file chosen by the user: plain or
// encrypted with a password, optionally with its sensitive values hidden. Failures stay in the
// dialog for another try; a saved file is reported with a notice.
OverlayDialog* showExportDialog(QWidget* context, AppState& state, const QString& id, ExportKind kind,
                                const QString& displayName);

} // namespace orvella
