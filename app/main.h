#pragma once

namespace orvella {

// Entry point of the App library: builds the long-lived objects in start-up order and shows the
// main window. Called once by the host after the QApplication exists; throws when a step fails.
void appMain();

} // namespace orvella
