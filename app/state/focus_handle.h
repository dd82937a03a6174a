#pragma once

#include <QObject>

namespace orvella {

// Lets code without widgets ask a text field to take the keyboard focus; the field listens to
// focusRequested.
class FocusHandle : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    void requestFocus() { emit focusRequested(); }

signals:
    void focusRequested();
};

} // namespace orvella
