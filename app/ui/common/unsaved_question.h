#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace orvella {

enum class UnsavedChoice { save, discard, cancel };

// Save / Don't save / Cancel under the title "Unsaved changes" with `message` as its text; dismissing
// the dialog counts as Cancel.
void askUnsavedChoice(QWidget* context, const QString& message, std::function<void(UnsavedChoice)> done);

} // namespace orvella
