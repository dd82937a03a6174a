#pragma once

#include "models/errors.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace orvella {

// Runs `done` on the context's thread once the future has finished: `done(value, error)` with exactly
// one of the two set, or `done(error)` for a QFuture<void>. A future cancelled without a result counts
// as failed. Nothing runs when the context is destroyed first: the watcher is the context's child and
// goes with it (a QFuture::then continuation would assert on, or call into, a destroyed context).
// `done` must not throw.
template <typename T, typename Done> void whenFinished(QFuture<T> future, QObject* context, Done done) {
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, done = std::move(done)]() mutable {
                         // `done` may destroy the context and so this watcher: keep what is needed in locals.
                         Done callback = std::move(done);
                         QFuture<T> finished = watcher->future();
                         watcher->deleteLater();
                         std::exception_ptr error;
                         try {
                             finished.waitForFinished(); // rethrows the future's exception
                             if (finished.isCanceled() && finished.resultCount() == 0)
                                 throw StateError(QStringLiteral("The operation was cancelled"));
                         } catch (...) {
                             error = std::current_exception();
                         }
                         if constexpr (std::is_void_v<T>) {
                             callback(error);
                         } else {
                             std::optional<T> value;
                             if (!error)
                                 value = finished.result();
                             callback(std::move(value), error);
                         }
                     });
    watcher->setFuture(std::move(future));
}

} // namespace orvella
