#pragma once

#include <QString>

namespace orvella {

// Asked at start-up, before the window exists, when the workspace file is damaged: true to keep it
// aside under `asidePath` and start a new workspace, false to quit.
bool askToKeepDamagedWorkspaceAside(const QString& asidePath);

} // namespace orvella
