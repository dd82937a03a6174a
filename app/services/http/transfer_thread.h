#pragma once

#include <functional>

namespace orvella {

// The thread that runs every HTTP transfer: libcurl's socket work, the decoding of content codings and
// the storing of bodies happen there, so no response, whatever its size or coding, holds up the thread
// that asked for it. Started on first use; stopped, its transfers with it, when the application object
// goes.
class TransferThread {
public:
    // Runs `work` later on the transfer thread, from its event loop. Dropped when no application object
    // exists.
    static void post(std::function<void()> work);
};

} // namespace orvella
