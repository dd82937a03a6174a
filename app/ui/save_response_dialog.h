#pragma once

#include <QString>

class QWidget;

namespace orvella {

struct HttpResult;
class OverlayDialog;

// The export-response dialog: a format, "Hide sensitive data" per format, then a file chosen in the
// save-location dialog. `shownText` is the body as the pane shows it; `requestName` names the file.
// Returns the open dialog.
OverlayDialog* showSaveResponseDialog(QWidget* context, const HttpResult& result, const QString& shownText,
                                      const QString& requestName);

} // namespace orvella
