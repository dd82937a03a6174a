#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace orvella {

// The text shown for a failure: a storage failure as a sentence in the user's language (its details go
// to the log), else the exception's message, or a generic one when it has none.
QString failureText(const std::exception* error);

// The text shown when a file the user chose could not be written: why, when it is known (the file
// exists, the disk is full or read-only), else `otherwise`. The details go to the log.
QString fileWriteFailureText(const std::exception& error, const QString& otherwise);

// Runs an action started from the UI; a failure is shown as an error notice instead of leaving the slot.
void runGuarded(const std::function<void()>& action);

// Wraps a callable so that calling it runs under runGuarded (for connect and callbacks). Arguments
// that the callable does not take (a signal's extra ones) are dropped.
template <typename F> auto guarded(F action) {
    return [action = std::move(action)](auto&&... args) {
        runGuarded([&] {
            if constexpr (std::is_invocable_v<const F&, decltype(args)...>)
                action(std::forward<decltype(args)>(args)...);
            else
                action();
        });
    };
}

} // namespace orvella
