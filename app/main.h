#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

namespace orvella {

class SingleInstance;

// Asked when the workspace file is damaged: true keeps it aside under the given path and starts a new
// workspace, false quits.
using DamagedWorkspaceAnswer = std::function<bool(const QString& asidePath)>;

// Entry point of the App library: builds the long-lived objects in start-up order and shows the
// main window, then imports `files` as a drop would. Messages of later starts that reach `instance`
// (also those that arrived while start-up was still asking or reading) bring the window to the front
// and import their files. Called once by the host after the QApplication exists; throws when a step
// fails. False when the user chose to quit instead (nothing was shown and nothing written; the files of
// later starts that will not be imported are named to the user).
bool appMain(const QStringList& files = {}, SingleInstance* instance = nullptr,
             const DamagedWorkspaceAnswer& answer = {});

// What the user is told when start-up fails: the data directory's trouble in plain words of the UI
// language, naming the path; any other failure as its message.
QString startFailureText(const std::exception& error);

} // namespace orvella
