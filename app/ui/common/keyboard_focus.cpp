#include "ui/common/keyboard_focus.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QStyle>
#include <QVariant>

namespace orvella {

namespace {

// The style sheet draws a button's frame from this property.
void setFramed(QWidget* widget, bool framed) {
    if (!qobject_cast<QAbstractButton*>(widget) || widget->property("keyboardFocus").toBool() == framed)
        return;
    widget->setProperty("keyboardFocus", framed);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

bool KeyboardFocusFrames::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::FocusOut) {
        setFramed(widget, false);
    } else if (event->type() == QEvent::FocusIn) {
        bool keyboard = false;
        switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            keyboard = true;
            break;
        case Qt::MouseFocusReason:
        case Qt::OtherFocusReason:
            break;
        default: // the window came back or a menu closed: the focus is as it was
            return false;
        }
        // The style's own focus rectangles (radio buttons, check boxes) follow the window's flag.
        widget->window()->setAttribute(Qt::WA_KeyboardFocusChange, keyboard);
        setFramed(widget, keyboard);
    }
    return false;
}

} // namespace orvella
