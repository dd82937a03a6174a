#pragma once

#include <QFuture>
#include <QObject>

#include <exception>
#include <optional>
#include <utility>

namespace orvella {

// Runs `done(value, error)` on the context's thread once the future has finished: exactly one of the
// two is set. Nothing runs when the context is destroyed first. `done` must not throw.
template <typename T, typename Done> void whenFinished(QFuture<T> future, QObject* context, Done done) {
    future.then(context, [done = std::move(done)](QFuture<T> finished) mutable {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value = finished.result();
        } catch (...) {
            error = std::current_exception();
        }
        done(std::move(value), error);
    });
}

} // namespace orvella
