#include "ui/theme/field_theme.h"

#include <QStyle>
#include <QWidget>

namespace orvella {

namespace {

// The style sheet selects on these properties; widgets already polished must be polished again.
void setStyleFlag(QWidget* dialog, const char* name) {
    dialog->setProperty(name, true);
    const auto restyle = [](QWidget* w) {
        w->style()->unpolish(w);
        w->style()->polish(w);
    };
    restyle(dialog);
    for (QWidget* child : dialog->findChildren<QWidget*>())
        restyle(child);
}

} // namespace

void withVisibleFields(QWidget* dialog) {
    setStyleFlag(dialog, "visibleFields");
}

void withTallButtons(QWidget* dialog) {
    setStyleFlag(dialog, "tallButtons");
}

} // namespace orvella
