#pragma once

#include <QObject>

namespace orvella {

// Focus frames are for keyboard users. A button keeps its frame only while its focus came from
// the keyboard (Tab, Shift+Tab, a shortcut); a click, or a dialog giving its first control the
// focus, leaves it without one. Nothing loses its focusability. Installed on the application.
class KeyboardFocusFrames : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace orvella
