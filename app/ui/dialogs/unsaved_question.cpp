/*
 * Asks what to do with unsaved changes in an overlay dialog with a save, a discard and a cancel
 * button, and reports the choice to the caller's function. The call returns at once; the answer
 * comes later from a button or from the dialog's cancelled signal. Save and discard close the
 * dialog by finish(), which does not emit that signal, so their answer is not followed by a
 * cancel.
 */
#include "ui/dialogs/unsaved_question.h"

#include "i18n/i18n.h"
#include "ui/common/ui_guard.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/theme/field_theme.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include <memory>

namespace orvella {

namespace {

constexpr int textWidth = 360;
// Room the title, the question, the buttons and the card's margins take around the list.
constexpr int roomAroundList = 300;
constexpr int lowestListHeight = 60;

// The list takes its full text height until the window gets too small: 700 available pixels allow
// 700 - 300 = 400, while 320 would leave 20 and so allows 60. A shorter text keeps its own height
// in both cases.
QScrollArea* nameList(const QStringList& names, int availableHeight, QWidget* parent) {
    QStringList lines;
    for (const QString& name : names)
        lines.append(QStringLiteral("\u2022 ") + name);
    auto* text = new QLabel(lines.join(u'\n'));
    text->setObjectName(QStringLiteral("names"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // Narrower than the list by 16 pixels, which leaves room for the vertical scroll bar.
    text->setFixedWidth(textWidth - 16);
    auto* list = new QScrollArea(parent);
    list->setObjectName(QStringLiteral("nameList"));
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setWidget(text);
    list->setFixedWidth(textWidth);
    const int wanted = text->heightForWidth(text->width());
    list->setFixedHeight(std::min(wanted, std::max(lowestListHeight, availableHeight - roomAroundList)));
    list->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which switches background filling on for the label.
    text->setAutoFillBackground(false);
    return list;
}

} // namespace

void askUnsavedChoice(QWidget* context, const QString& message, std::function<void(UnsavedChoice)> done,
                      const QStringList& names) {
    auto* dialog = new OverlayDialog(context);
    dialog->setObjectName(QStringLiteral("unsavedDialog"));
    dialog->setTitle(t("w.unsaved_title"));
    auto* text = new QLabel(message, dialog->card());
    text->setObjectName(QStringLiteral("message"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFixedWidth(textWidth);
    dialog->body()->addWidget(text);
    if (!names.isEmpty()) {
        dialog->body()->addSpacing(8);
        dialog->body()->addWidget(nameList(names, context->height(), dialog->card()));
    }
    dialog->addCancelButton(t("c.cancel"));
    QPushButton* discard = dialog->addActionButton(t("w.dont_save"), QStringLiteral("outlined"));
    discard->setObjectName(QStringLiteral("discardButton"));
    QPushButton* save = dialog->addActionButton(t("c.save"));
    save->setObjectName(QStringLiteral("saveButton"));
    withTallButtons(dialog->card());

    // Shared, so that the copies of the lambdas below call one function object.
    auto report = std::make_shared<std::function<void(UnsavedChoice)>>(std::move(done));
    const auto choose = [dialog, report](UnsavedChoice choice) {
        // The dialog is closed first, so `done` can open another one.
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
