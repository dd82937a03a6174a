/*
 * Builds a text prompt and a delete confirmation over a given widget, plus two small form parts.
 * Both dialogs hand their answer to the caller's callback rather than returning it: the action
 * button finishes the dialog and then reports, and the cancelled signal reports the negative
 * answer. The callbacks run through runGuarded.
 */
#include "ui/dialogs/common_dialogs.h"

#include "i18n/i18n.h"
#include "ui/common/ui_guard.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/text/single_line.h"
#include "ui/theme/field_theme.h"
#include "ui/theme/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvella {

QLabel* fieldCaption(const QString& text, QWidget* parent) {
    auto* caption = new QLabel(text, parent);
    caption->setTextFormat(Qt::PlainText);
    caption->setFont(textStyleFont(TextStyle::bodySmall));
    caption->setProperty("role", QStringLiteral("muted"));
    return caption;
}

QLineEdit* passwordField(const QString& label, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setEchoMode(QLineEdit::Password);
    // 8226 is the code point of the bullet, U+2022.
    field->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    field->setAccessibleName(label);
    return field;
}

OverlayDialog* askText(QWidget* context, const QString& title, const QString& fieldLabel,
                       const QString& initial, std::function<void(std::optional<QString>)> done) {
    auto* dialog = new OverlayDialog(context);
    dialog->setTitle(title);
    QWidget* card = dialog->card();
    dialog->body()->addWidget(fieldCaption(fieldLabel, card));
    dialog->body()->addSpacing(4);
    auto* field = new QLineEdit(card);
    holdWholeText(field);
    field->setText(initial);
    field->setObjectName(QStringLiteral("textField"));
    field->setAccessibleName(fieldLabel);
    field->setFixedWidth(320);
    dialog->body()->addWidget(field);
    dialog->addCancelButton(t("c.cancel"));
    QPushButton* ok = dialog->addActionButton(t("c.ok"));
    withTallButtons(card);

    // One callback object is shared by the button, the Return key and the cancel signal, so state
    // held in it is not split into copies.
    auto report = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done));
    // The text is read before the dialog is finished. It is trimmed, so " a b " reports "a b",
    // while a blank field reports nullopt, the same answer as cancelling.
    const auto submit = [dialog, field, report] {
        const QString text = field->text().trimmed();
        dialog->finish();
        // The inner lambda refers to locals by reference, so it has to run before submit returns.
        runGuarded([&] { (*report)(text.isEmpty() ? std::nullopt : std::optional<QString>(text)); });
    };
    QObject::connect(ok, &QPushButton::clicked, dialog, submit);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, submit);
    QObject::connect(dialog, &OverlayDialog::cancelled, dialog,
                     [report] { runGuarded([&] { (*report)(std::nullopt); }); });
    dialog->open(field);
    return dialog;
}

OverlayDialog* confirmDelete(QWidget* context, const QString& message, const QString& title,
                             std::function<void(bool)> done) {
    auto* dialog = new OverlayDialog(context);
    dialog->setTitle(title);
    auto* text = new QLabel(message, dialog->card());
    text->setObjectName(QStringLiteral("message"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // The fixed width tells the wrapping label where to break, so a long message grows in height.
    text->setFixedWidth(340);
    dialog->body()->addWidget(text);
    dialog->addCancelButton(t("c.cancel"));
    QPushButton* remove = dialog->addActionButton(t("c.delete"), QStringLiteral("danger"));
    withTallButtons(dialog->card());

    auto report = std::make_shared<std::function<void(bool)>>(std::move(done));
    QObject::connect(remove, &QPushButton::clicked, dialog, [dialog, report] {
        // finish comes first, so a callback that opens another dialog does so after this one has
        // been told to close.
        dialog->finish();
        runGuarded([&] { (*report)(true); });
    });
    QObject::connect(dialog, &OverlayDialog::cancelled, dialog,
                     [report] { runGuarded([&] { (*report)(false); }); });
    dialog->open();
    return dialog;
}

} // namespace orvella
