#pragma once

class QWidget;

namespace orvella {

// Dialog styling. Text fields inside `dialog` are drawn as filled, outlined boxes.
void withVisibleFields(QWidget* dialog);
// Buttons inside `dialog` use the standard density (themed minimum heights, at least 64 wide)
// instead of the compact one of the rest of the application.
void withTallButtons(QWidget* dialog);

} // namespace orvella
