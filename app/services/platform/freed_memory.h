#pragma once

#include <QThreadPool>

#include <functional>
#include <memory>
#include <utility>

namespace orvella {

// Hands the memory that big one-off work (an import, a large document) freed back to the system:
// the allocator otherwise keeps it for the rest of the run.
void returnFreedMemory();

// By default the allocator gives the top of its heap back as soon as 128 KB there are free: every send
// gave back and took again the same pages, and faulted them in anew. A few megabytes stay held instead;
// big one-off work still gives everything back through returnFreedMemory. Called once, at start.
void holdSmallFreedMemory();

// Destroys `value` on a pool thread, then runs `then` there: giving hundreds of megabytes back to the
// system takes long enough to be felt on the thread that frees them. What is shared elsewhere is freed
// by its last holder.
template <typename T> void destroyOnWorker(T value, std::function<void()> then = {}) {
    QThreadPool::globalInstance()->start(
        [held = std::make_shared<T>(std::move(value)), then = std::move(then)]() mutable {
            held.reset();
            if (then)
                then();
        });
}

// Freeing the tree of a big document takes a good part of a second: a pool thread frees the value
// while the caller goes on, and hands the memory back to the system.
template <typename T> void releaseInBackground(T value) {
    destroyOnWorker(std::move(value), returnFreedMemory);
}

} // namespace orvella
