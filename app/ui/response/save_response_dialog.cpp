/*
 * Lets the user export a response to a file in a chosen format. showSaveResponseDialog copies the
 * response and its texts into a shared SaveChoices, builds one row of controls per format and
 * opens the dialog. The export button runs save, which locks the controls, asks for a location and
 * writes the file on another thread. A cancelled location or a failure unlocks the controls again
 * for another try.
 */
#include "ui/response/save_response_dialog.h"

#include "i18n/i18n.h"
#include "services/http/request_service.h"
#include "services/interchange/export_service.h"
#include "services/report/pdf_request_info.h"
#include "services/report/response_save.h"
#include "ui/common/ui_guard.h"
#include "ui/dialogs/file_chooser.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/dialogs/written_file.h"
#include "ui/theme/field_theme.h"
#include "ui/theme/theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace orvella {

namespace {

constexpr int contentWidth = 420;

// The widgets belong to the dialog's content, so these pointers are valid only while the dialog
// lives.
struct FormatRow {
    ResponseFormat format;
    QRadioButton* choice;
    QCheckBox* protect;
};

// The dialog's choices, kept while it is open: a cancelled location or a failure leaves them as they are.
struct SaveChoices {
    // The first four members are filled by position in showSaveResponseDialog, so their order
    // matters.
    HttpResult result;
    PackedText shownText;
    PackedText formattedText;
    PdfRequestInfo summary;
    ResponseFormat format = ResponseFormat::txt;
    bool saving = false;
    std::vector<FormatRow> rows;

    // Only the selected format's protect control reacts, and nothing while a save runs.
    void refreshControls() const {
        for (const FormatRow& row : rows) {
            row.choice->setEnabled(!saving);
            row.protect->setEnabled(!saving && row.format == format);
        }
    }
    // Each format has its own check box: a tick made for one does not carry over to another, and
    // counts again when its format is chosen again.
    bool protect() const {
        for (const FormatRow& row : rows) {
            if (row.format == format)
                return row.protect->isChecked();
        }
        return false;
    }
};

// A blank name gives "response". The extension goes to the chooser separately.
QString suggestedFileName(const QString& requestName) {
    const QString name = requestName.trimmed();
    return name.isEmpty() ? QStringLiteral("response") : ExportService::fileName(name);
}

void save(OverlayDialog* dialog, const std::shared_ptr<SaveChoices>& choices) {
    // The flag is set before the chooser opens and kept during the write, so a second click cannot
    // start another save.
    if (choices->saving)
        return;
    choices->saving = true;
    choices->refreshControls();
    dialog->setWorking(true);
    dialog->setError(QString());
    // The dialog can close while the write runs; this pointer then turns null and fail does
    // nothing.
    QPointer<OverlayDialog> alive = dialog;
    const auto fail = [alive, choices](const std::exception& error) {
        if (!alive)
            return;
        // Cleared before refreshControls, which reads it to decide what to enable.
        choices->saving = false;
        choices->refreshControls();
        alive->setWorking(false);
        alive->setError(fileWriteFailureText(error, t("ex.failed")));
    };
    std::optional<QString> chosen;
    try {
        chosen =
            chooseSaveLocation(dialog->window(), {.suggestedName = suggestedFileName(choices->summary.name),
                                                  .typeLabel = ResponseFormatInfo::label(choices->format),
                                                  .extension = ResponseFormatInfo::name(choices->format)});
    } catch (const std::exception& error) {
        fail(error);
        return;
    }
    // Cancelling is no error: the dialog becomes usable again and shows no message.
    if (!chosen) {
        if (alive) {
            choices->saving = false;
            choices->refreshControls();
            dialog->setWorking(false);
        }
        return;
    }
    // Adding the extension can change the name, so write gets both this path and the location as
    // it was chosen.
    const QString path = ResponseSave::withExtension(*chosen, choices->format);
    // A report or a long hidden text takes seconds: it is made and written aside while the window goes
    // on, and the file appears whole (also when the window closes meanwhile) or not at all.
    QFuture<void> written =
        QtConcurrent::run([path, confirmed = *chosen, result = choices->result, format = choices->format,
                           text = choices->shownText, protect = choices->protect(),
                           formatted = choices->formattedText, summary = choices->summary] {
            // Runs on a pool thread with copies taken at the start, so it touches neither the
            // choices nor the widgets.
            ResponseSave::write(path, confirmed, result, format, text, protect, formatted, summary);
        });
    // The saving flag is still set when this function returns; fail clears it if the write goes
    // wrong.
    whenFileWritten(std::move(written), dialog, path, fail);
}

} // namespace

OverlayDialog* showSaveResponseDialog(QWidget* context, const HttpResult& result, const PackedText& shownText,
                                      const PackedText& formattedText, const PdfRequestInfo& summary) {
    // Held by the handlers below and by a running save, so it outlives this function.
    auto choices = std::make_shared<SaveChoices>(SaveChoices{result, shownText, formattedText, summary});
    choices->format = ResponseSave::suggested(result);

    auto* dialog = new OverlayDialog(context);
    dialog->setTitle(t("r.export_response"));
    QWidget* card = dialog->card();
    auto* content = new QWidget(card);
    content->setFixedWidth(contentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* group = new QButtonGroup(content);
    for (ResponseFormat format : allResponseFormats) {
        const QString name = ResponseFormatInfo::name(format);
        auto* choice = new QRadioButton(ResponseFormatInfo::label(format), content);
        choice->setObjectName(QStringLiteral("format-") + name);
        choice->setFont(sizedFont(13, 600));
        choice->setChecked(format == choices->format);
        group->addButton(choice);
        auto* protect = new QCheckBox(t("ex.protect"), content);
        protect->setObjectName(QStringLiteral("protect-") + name);
        protect->setFont(sizedFont(12));
        protect->setToolTip(t("ex.protect_hint"));
        auto* row = new QHBoxLayout;
        row->addWidget(choice);
        row->addStretch(1);
        row->addWidget(protect);
        column->addLayout(row);
        choices->rows.push_back({format, choice, protect});
        // The signal also fires for the button that loses its check; that call is ignored.
        QObject::connect(choice, &QRadioButton::toggled, dialog, [choices, format](bool on) {
            if (!on)
                return;
            choices->format = format;
            choices->refreshControls();
        });
    }
    // The first format was checked before its handler was connected, so the controls must be
    // brought in line here.
    choices->refreshControls();
    dialog->body()->addWidget(content);

    dialog->addCancelButton(t("c.cancel"));
    QPushButton* exportButton = dialog->addActionButton(t("c.export"));
    QObject::connect(exportButton, &QPushButton::clicked, dialog,
                     [dialog, choices] { save(dialog, choices); });
    withVisibleFields(card);
    withTallButtons(card);
    dialog->open();
    return dialog;
}

} // namespace orvella
