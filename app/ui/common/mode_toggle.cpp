/*
 * Builds a two-segment switch on SegmentedControl and reports the chosen segment as a bool, true
 * for the first; the shorter constructor fills in the translated labels, and an empty callback is
 * skipped.
 */
#include "ui/common/mode_toggle.h"

#include "i18n/i18n.h"

namespace orvella {

ModeToggle::ModeToggle(std::function<void(bool)> onChanged, QWidget* parent)
    : ModeToggle(t("c.pretty"), t("c.raw"), std::move(onChanged), parent) {}

ModeToggle::ModeToggle(const QString& firstLabel, const QString& secondLabel,
                       std::function<void(bool)> onChanged, QWidget* parent)
    : SegmentedControl(
          {firstLabel, secondLabel},
          [onChanged = std::move(onChanged)](int index) {
              if (onChanged)
                  onChanged(index == 0);
          },
          parent) {}

} // namespace orvella
