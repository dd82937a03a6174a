#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace orvella {

class SingleInstance;

// Asked when the workspace file is damaged: true keeps it aside under the given path and starts a new
// workspace, false quits.
using DamagedWorkspaceAnswer = std::function<bool(const QString& asidePath)>;

// Entry point of the App library: builds the long-lived objects in start-up order and shows the
// main window, then imports `files` as a drop would. Messages of later starts that reach `instance`
// bring the window to the front and import their files. Called once by the host after the
// QApplication exists; throws when a step fails. False when the user chose to quit instead (nothing
// was shown and nothing written).
bool appMain(const QStringList& files = {}, SingleInstance* instance = nullptr,
             const DamagedWorkspaceAnswer& answer = {});

} // namespace orvella
