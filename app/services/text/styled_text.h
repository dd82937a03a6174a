#pragma once

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace orvella {

// What a run of text sets of its own; an absent colour is inherited from the surrounding text.
struct RunStyle {
    std::optional<QColor> foreground;
    std::optional<QColor> background;

    bool operator==(const RunStyle&) const = default;
};

struct StyledRun {
    QString text;
    RunStyle style;

    bool operator==(const StyledRun&) const = default;
};

using StyledRuns = std::vector<StyledRun>;

// The texts of the runs in order.
QString joinedText(const StyledRuns& runs);

} // namespace orvella
