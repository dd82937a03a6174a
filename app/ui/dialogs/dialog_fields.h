#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace orvella {

// A muted or error-coloured line of outside or translated text that wraps.
QLabel* messageLine(const QString& role, QWidget* parent);
// Shows "•" for every character while masked, the text otherwise.
void setFieldMasked(QLineEdit* field, bool masked);

} // namespace orvella
