#pragma once

#include <QStringList>

namespace orvella {

class SingleInstance;

// Entry point of the App library: builds the long-lived objects in start-up order and shows the
// main window, then imports `files` as a drop would. Messages of later starts that reach `instance`
// bring the window to the front and import their files. Called once by the host after the
// QApplication exists; throws when a step fails.
void appMain(const QStringList& files = {}, SingleInstance* instance = nullptr);

} // namespace orvella
