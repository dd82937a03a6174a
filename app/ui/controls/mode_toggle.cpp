/*
 * Turns a segmented control's index into a boolean, 0 for true and anything else for false, with
 * labels taken from translation keys.
 */
#include "ui/controls/mode_toggle.h"

#include "i18n/i18n.h"
#include "ui/common/translated.h"

namespace orvella {

ModeToggle::ModeToggle(std::function<void(bool)> onChanged, QWidget* parent)
    : ModeToggle("c.pretty", "c.raw", std::move(onChanged), parent) {}

ModeToggle::ModeToggle(const char* firstKey, const char* secondKey, std::function<void(bool)> onChanged,
                       QWidget* parent)
    : SegmentedControl(
          {},
          [onChanged = std::move(onChanged)](int index) {
              if (onChanged)
                  onChanged(index == 0);
          },
          parent) {
    // The callback keeps the key pointers, not copies, so their strings must outlive it.
    translated(this, [this, firstKey, secondKey] { setLabels({t(firstKey), t(secondKey)}); });
}

} // namespace orvella
