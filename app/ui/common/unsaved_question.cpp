/*
 * Builds a dialog with three answers and reports the chosen one through a callback. The save and
 * discard buttons go through `choose`, which finishes the dialog before it reports; cancelling
 * arrives by the dialog's own signal and is reported directly.
 */
#include "ui/common/unsaved_question.h"

#include "i18n/i18n.h"
#include "ui/common/field_theme.h"
#include "ui/common/overlay_dialog.h"
#include "ui/common/ui_guard.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace orvella {

void askUnsavedChoice(QWidget* context, const QString& message, std::function<void(UnsavedChoice)> done) {
    auto* dialog = new OverlayDialog(context);
    dialog->setObjectName(QStringLiteral("unsavedDialog"));
    dialog->setTitle(t("w.unsaved_title"));
    auto* text = new QLabel(message, dialog->card());
    text->setObjectName(QStringLiteral("message"));
    // Shows characters such as < and & in the message as they are, not as markup.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFixedWidth(360);
    dialog->body()->addWidget(text);
    dialog->addCancelButton(t("c.cancel"));
    QPushButton* discard = dialog->addActionButton(t("w.dont_save"), QStringLiteral("outlined"));
    discard->setObjectName(QStringLiteral("discardButton"));
    QPushButton* save = dialog->addActionButton(t("c.save"));
    save->setObjectName(QStringLiteral("saveButton"));
    withTallButtons(dialog->card());

    // Shared by the three handlers, so the callback is stored once however often the lambdas are
    // copied.
    auto report = std::make_shared<std::function<void(UnsavedChoice)>>(std::move(done));
    const auto choose = [dialog, report](UnsavedChoice choice) {
        // Finished first, so a callback that throws becomes a notice and cannot leave the question
        // open.
        dialog->finish();
        runGuarded([&] { (*report)(choice); });
    };
    QObject::connect(save, &QPushButton::clicked, dialog, [choose] { choose(UnsavedChoice::save); });
    QObject::connect(discard, &QPushButton::clicked, dialog, [choose] { choose(UnsavedChoice::discard); });
    QObject::connect(dialog, &OverlayDialog::cancelled, dialog,
                     [report] { runGuarded([&] { (*report)(UnsavedChoice::cancel); }); });
    dialog->open(save);
}

} // namespace orvella
