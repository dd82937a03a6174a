#pragma once

#include <QString>

class QWidget;

namespace orvella {

class OverlayDialog;

// The release date of this build, "yyyy-mm-dd".
QString releaseDate();

// `date` ("yyyy-mm-dd") in the UI language, e.g. "November 13, 2026"; the text unchanged when it has
// not three parts or its month has no name in the UI language.
QString formatReleaseDate(const QString& date = releaseDate());

// The about dialog: application icon, name, version, release date and the web-site links.
// Returns the open dialog.
OverlayDialog* showAboutAppDialog(QWidget* context);

} // namespace orvella
