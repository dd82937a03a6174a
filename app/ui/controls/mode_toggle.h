#pragma once

#include "ui/controls/segmented_control.h"

#include <functional>

namespace orvella {

// Two options, the first (true) and the second (false); the one equal to the value is filled.
// Pressing an option reports its value, also when it is already chosen.
class ModeToggle : public SegmentedControl {
    Q_OBJECT
public:
    // "Pretty" first, "Raw" second.
    explicit ModeToggle(std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    // The labels are the translations of the two keys, in the language of the moment.
    ModeToggle(const char* firstKey, const char* secondKey, std::function<void(bool)> onChanged,
               QWidget* parent = nullptr);

    void setValue(bool value) { setCurrentIndex(value ? 0 : 1); }
    bool value() const { return currentIndex() == 0; }
    // The option under a point: true for the first, false for the second.
    bool optionAt(const QPoint& point) const { return indexAt(point) == 0; }
};

} // namespace orvella
