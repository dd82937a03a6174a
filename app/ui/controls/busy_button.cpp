/*
 * Switches a button between its label and a centred progress circle, which is created as the
 * button's child on the first busy call, found again by later ones, and merely hidden in between.
 */
#include "ui/controls/busy_button.h"

#include "ui/controls/progress_circle.h"
#include "ui/theme/theme.h"

#include <QPushButton>

namespace orvella {

void setButtonBusy(QPushButton* button, bool busy, const QString& label) {
    auto* circle = button->findChild<ProgressCircle*>();
    button->setEnabled(!busy);
    button->setText(busy ? QString() : label);
    if (!busy) {
        if (circle)
            circle->hide();
        return;
    }
    if (!circle)
        circle = new ProgressCircle(16, button);
    circle->setColor(currentAppTheme().mutedText());
    circle->move((button->width() - circle->width()) / 2, (button->height() - circle->height()) / 2);
    circle->show();
}

} // namespace orvella
