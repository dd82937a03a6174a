#pragma once

#include "services/text/packed_text.h"

class QWidget;

namespace orvella {

struct HttpResult;
struct PdfRequestInfo;
class OverlayDialog;

// The export-response dialog: a format, "Hide sensitive data" per format, then a file chosen in the
// save-location dialog. `shownText` is the body as the pane shows it and what the text formats save;
// `formattedText` is the formatted body the PDF report prints; the summary's name names the file.
// Returns the open dialog.
OverlayDialog* showSaveResponseDialog(QWidget* context, const HttpResult& result, const PackedText& shownText,
                                      const PackedText& formattedText, const PdfRequestInfo& summary);

} // namespace orvella
