#pragma once

#include <QString>
#include <QStringList>

namespace orvella {

class AppState;

// Whether a file's name has an ending that import reads (compared without regard to case).
bool isImportableFileName(const QString& path);

// Opens the system's file dialog and imports the chosen file.
void pickAndImport(AppState& state);

// Imports the files one after the other: each file's dialogs (over the application navigator's
// context), import and notice finish before the next one is read. Cancelling a dialog, or the
// context leaving the screen, ends the run; a file that cannot be read or imported only skips
// itself. Returns at once.
void importDroppedFiles(AppState& state, const QStringList& paths);

} // namespace orvella
