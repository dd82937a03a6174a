#pragma once

#include <functional>

namespace orvella {

// Runs `restyle`, a change of the application's style, sheet or palette, so that it reaches at once
// only the widgets on screen; the others (hidden pages, pop-ups, tabs scrolled out of the strip) take
// it when they are next shown or painted. A switch then costs what is on screen, not what is open.
void restyleOnScreenFirst(const std::function<void()>& restyle);

} // namespace orvella
