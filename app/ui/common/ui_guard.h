#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace orvella {

// The text shown for a failure: the exception's message, or a generic one when it has none.
QString failureText(const std::exception* error);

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
