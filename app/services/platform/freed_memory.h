#pragma once

#include <QThreadPool>

#include <memory>
#include <utility>

namespace orvella {

// Hands the memory that big one-off work (an import, a large document) freed back to the system:
// the allocator otherwise keeps it for the rest of the run.
void returnFreedMemory();

// Freeing the tree of a big document takes a good part of a second: a pool thread frees the value
// while the caller goes on, and hands the memory back to the system.
template <typename T> void releaseInBackground(T value) {
    auto held = std::make_shared<T>(std::move(value));
    QThreadPool::globalInstance()->start([held]() mutable {
        held.reset();
        returnFreedMemory();
    });
}

} // namespace orvella
