#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace orvella {

enum class UnsavedChoice { save, discard, cancel };

// Save / Don't save / Cancel under the title "Unsaved changes" with `message` as its text and, when
// given, the names below it in a list that scrolls inside the card; dismissing the dialog counts as Cancel.
void askUnsavedChoice(QWidget* context, const QString& message, std::function<void(UnsavedChoice)> done,
                      const QStringList& names = {});

} // namespace orvella
