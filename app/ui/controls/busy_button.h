#pragma once

#include <QString>

class QPushButton;

namespace orvella {

// While busy the button is disabled and a small progress circle takes the place of its label;
// otherwise it shows `label` and is enabled.
void setButtonBusy(QPushButton* button, bool busy, const QString& label);

} // namespace orvella
