#pragma once

#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QWidget;

namespace orvella {

class OverlayDialog;

// A caption over a dialog field, where a floating label would sit once the field has focus or text.
QLabel* fieldCaption(const QString& text, QWidget* parent);
// A field that shows "•" for each character it holds.
QLineEdit* passwordField(const QString& label, QWidget* parent);

// One-field prompt. `done` receives the text trimmed of surrounding white space, or nothing when
// the dialog was cancelled or the trimmed text is empty. Returns the open dialog.
OverlayDialog* askText(QWidget* context, const QString& title, const QString& fieldLabel,
                       const QString& initial, std::function<void(std::optional<QString>)> done);

// Delete confirmation; `done` receives true only when Delete was pressed.
OverlayDialog* confirmDelete(QWidget* context, const QString& message, const QString& title,
                             std::function<void(bool)> done);

} // namespace orvella
