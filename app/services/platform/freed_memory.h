#pragma once

namespace orvella {

// Hands the memory that big one-off work (an import, a large document) freed back to the system:
// the allocator otherwise keeps it for the rest of the run.
void returnFreedMemory();

} // namespace orvella
