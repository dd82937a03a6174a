#pragma once

namespace orvella {

// SIGTERM (logout, a service manager) and SIGINT (Ctrl+C in a terminal) end the event loop with
// status 0, so that the program leaves through its ordinary path: pending settings are written on
// aboutToQuit and the workspace is closed with the objects that own it. Nobody is asked about unsaved
// edits. A second signal while that runs ends the process at once. Call once, after the application
// object exists.
void quitOnTerminationSignals();

} // namespace orvella
