#pragma once

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace orvella {

// What a run of text sets of its own; an absent colour is inherited from the surrounding text.
struct TextStyle {
    std::optional<QColor> foreground;
    std::optional<QColor> background;

    bool operator==(const TextStyle&) const = default;
};

struct StyledRun {
    QString text;
    TextStyle style;

    bool operator==(const StyledRun&) const = default;
};

using StyledRuns = std::vector<StyledRun>;

// The texts of the runs in order.
QString joinedText(const StyledRuns& runs);

} // namespace orvella
