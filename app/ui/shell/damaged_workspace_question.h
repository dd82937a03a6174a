#pragma once

#include <QString>
#include <QStringList>

namespace orvella {

// Asked at start-up, before the window exists, when the workspace file is damaged: true to keep it
// aside under `asidePath` and start a new workspace, false to quit.
bool askToKeepDamagedWorkspaceAside(const QString& asidePath);

// Said after the user quit there: later starts handed these files over meanwhile, and they are not
// imported.
void tellHandedFilesNotImported(const QStringList& files);

} // namespace orvella
