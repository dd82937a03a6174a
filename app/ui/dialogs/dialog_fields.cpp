/*
 * Builds wrapping message lines that start hidden, and switches a field between bullets and
 * readable text.
 */
#include "ui/dialogs/dialog_fields.h"

#include "ui/theme/theme.h"

#include <QLabel>
#include <QLineEdit>

namespace orvella {

QLabel* messageLine(const QString& role, QWidget* parent) {
    auto* line = new QLabel(parent);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setFont(textStyleFont(TextStyle::bodySmall));
    line->setProperty("role", role);
    line->hide();
    return line;
}

void setFieldMasked(QLineEdit* field, bool masked) {
    // Each call replaces the whole style sheet of the field, not only the rule for the mask
    // character.
    field->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    field->setStyleSheet(masked ? QStringLiteral("QLineEdit { lineedit-password-character: 8226; }")
                                : QString());
}

} // namespace orvella
