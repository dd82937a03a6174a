/*
 * Offers a plain and an encrypted export, checks the password, asks where to save, and then builds
 * and writes the file in the background. The state of the controls is derived in one place, the
 * sync lambda, from the selected radio button and the dialog's working flag, so it has to run
 * after either changes. An export start locks the controls through setBusy; a cancelled file
 * choice unlocks them, and so does the fail handler, which also shows the error.
 */
#include "ui/interchange/export_dialog.h"

#include "i18n/i18n.h"
#include "state/app_state.h"
#include "ui/common/ui_guard.h"
#include "ui/controls/common.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/dialogs/file_chooser.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/dialogs/written_file.h"
#include "ui/theme/field_theme.h"
#include "ui/theme/theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <memory>

namespace orvella {

namespace {

constexpr int exportDialogWidth = 500;
// Compared with QString::size, which counts UTF-16 code units, so a character outside the basic
// plane, such as most emoji, counts as two.
constexpr int minimumPasswordLength = 8;

QLabel* textLine(const QString& text, qreal size, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Without this QLabel guesses the format, and a display name that looks like markup would be
    // rendered instead of shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(sizedFont(size));
    label->setProperty("role", QStringLiteral("muted"));
    return label;
}

// One choice of the radio group with its own "Hide sensitive data" control at its right.
struct ExportOption {
    QRadioButton* radio = nullptr;
    QCheckBox* hide = nullptr;
};

// Builds one row: the radio button above its hint, taking the spare width, and the check box at
// the top right. The object names come from the given name, so plain yields plainOption, plainHint
// and plainHide.
ExportOption addOption(QVBoxLayout* body, const QString& name, const QString& title, const QString& hint,
                       QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    ExportOption option;
    option.radio = new QRadioButton(title, parent);
    option.radio->setObjectName(name + QStringLiteral("Option"));
    option.radio->setFont(sizedFont(14, 600));
    text->addWidget(option.radio);
    QLabel* subtitle = textLine(hint, 12, parent);
    subtitle->setObjectName(name + QStringLiteral("Hint"));
    // Moves the hint to the right of the radio button's mark, near the start of its title: an icon
    // width of 16 gives an indent of 24.
    subtitle->setIndent(option.radio->iconSize().width() + 8);
    clickThrough(subtitle, option.radio);
    text->addWidget(subtitle);
    row->addLayout(text, 1);
    // The check box's own text toggles it too; disabled, both ignore clicks and show muted.
    option.hide = new QCheckBox(t("ex.protect"), parent);
    option.hide->setObjectName(name + QStringLiteral("Hide"));
    option.hide->setFont(sizedFont(12));
    option.hide->setToolTip(t("ex.protect_hint"));
    row->addWidget(option.hide, 0, Qt::AlignTop);
    body->addLayout(row);
    return option;
}

} // namespace

OverlayDialog* showExportDialog(QWidget* context, AppState& state, const QString& id, ExportKind kind,
                                const QString& displayName) {
    auto* dialog = new OverlayDialog(context);
    QWidget* card = dialog->card();
    card->setFixedWidth(exportDialogWidth);
    dialog->setTitle(t("c.export"));
    QVBoxLayout* body = dialog->body();
    QLabel* name = textLine(displayName, 12.5, card);
    name->setObjectName(QStringLiteral("displayName"));
    body->addWidget(name);
    body->addSpacing(8);

    const ExportOption plain =
        addOption(body, QStringLiteral("plain"), t("ex.plain"), t("ex.plain_hint"), card);
    body->addSpacing(8);
    const ExportOption encrypted =
        addOption(body, QStringLiteral("encrypted"), t("ex.encrypted"), t("ex.encrypted_hint"), card);
    // Gives both radio buttons one shared toggle signal, which drives sync below.
    auto* group = new QButtonGroup(dialog);
    group->addButton(plain.radio);
    group->addButton(encrypted.radio);
    // Checked before the signal is connected, so this does not run sync; the explicit call near
    // the end does.
    plain.radio->setChecked(true);

    auto* passwords = new QWidget(card);
    passwords->setObjectName(QStringLiteral("passwords"));
    auto* passwordColumn = new QVBoxLayout(passwords);
    passwordColumn->setContentsMargins(0, 8, 0, 0);
    passwordColumn->setSpacing(0);
    passwordColumn->addWidget(fieldCaption(t("a.password"), passwords));
    passwordColumn->addSpacing(4);
    QLineEdit* password = passwordField(t("a.password"), passwords);
    password->setObjectName(QStringLiteral("passwordField"));
    passwordColumn->addWidget(password);
    passwordColumn->addSpacing(10);
    passwordColumn->addWidget(fieldCaption(t("ex.password_repeat"), passwords));
    passwordColumn->addSpacing(4);
    QLineEdit* repeat = passwordField(t("ex.password_repeat"), passwords);
    repeat->setObjectName(QStringLiteral("repeatField"));
    passwordColumn->addWidget(repeat);
    passwords->hide();
    body->addWidget(passwords);

    dialog->addCancelButton(t("c.cancel"));
    QPushButton* exportButton = dialog->addActionButton(t("c.export"));
    dialog->reserveErrorLine();
    withVisibleFields(card);
    withTallButtons(card);

    // Controls follow the chosen option and the busy flag.
    const auto sync = [=] {
        const bool busy = dialog->isWorking();
        const bool isEncrypted = encrypted.radio->isChecked();
        plain.radio->setEnabled(!busy);
        encrypted.radio->setEnabled(!busy);
        // Disabling a box keeps its check mark, so a choice made for one option is still there
        // after switching to the other and back.
        plain.hide->setEnabled(!busy && !isEncrypted);
        encrypted.hide->setEnabled(!busy && isEncrypted);
        passwords->setVisible(isEncrypted);
        password->setEnabled(!busy);
        repeat->setEnabled(!busy);
    };
    // A switch toggles two buttons, one off and one on; reacting to the second kind alone runs
    // sync once for it.
    QObject::connect(group, &QButtonGroup::buttonToggled, dialog, [sync](QAbstractButton*, bool on) {
        if (on)
            sync();
    });
    const auto setBusy = [dialog, sync](bool busy) {
        // The flag has to change first, because sync reads it back through isWorking.
        dialog->setWorking(busy);
        sync();
    };
    const auto fail = [setBusy, dialog](const std::exception& error) {
        setBusy(false);
        dialog->setError(fileWriteFailureText(error, t("ex.failed")));
    };

    const auto exportNow = [=, &state] {
        // The button and Return in the repeat field both lead here, so a start during a running
        // export is dropped.
        if (dialog->isWorking())
            return;
        const bool isEncrypted = encrypted.radio->isChecked();
        // Stays unset for a plain export, even if passwords were typed before switching back from
        // the encrypted option.
        std::optional<QString> secret;
        if (isEncrypted) {
            // Length is checked before equality: abc and abd are reported as too short, not as
            // different.
            if (password->text().size() < minimumPasswordLength) {
                dialog->setError(t("ex.err_short"));
                return;
            }
            if (repeat->text() != password->text()) {
                dialog->setError(t("ex.err_mismatch"));
                return;
            }
            secret = password->text();
        }
        dialog->setError(QString());
        // Set before the file chooser opens, so the controls stay locked while the user picks a
        // location; cancelling the choice unlocks them and keeps the entries.
        setBusy(true);

        const std::optional<QString> chosen = chooseSaveLocation(
            dialog->window(),
            {.suggestedName = ExportService::fileName(displayName),
             .typeLabel = isEncrypted ? QStringLiteral("Orvella") : QStringLiteral("JSON"),
             .extension = isEncrypted ? QStringLiteral("orvella") : QStringLiteral("json")});
        if (!chosen) {
            setBusy(false);
            return;
        }
        // The write below gets both this path and the location exactly as the user chose it.
        const QString path = ExportService::withExtension(*chosen, isEncrypted);
        // The two options have separate boxes, and the one of the unselected option has no effect.
        const bool hide = isEncrypted ? encrypted.hide->isChecked() : plain.hide->isChecked();
        // A plain file that keeps its secrets is for its owner's eyes only.
        const FileAccess access = !isEncrypted && !hide ? FileAccess::ownerOnly : FileAccess::usual;
        // If building fails, the write step is skipped and this future carries the exception, as
        // it does for a failed write. The catch below handles just what is thrown while the work
        // is being started.
        QFuture<void> written;
        try {
            // Built, printed and written aside: a large workspace takes seconds. What is exported is
            // the workspace as it is now; the user may go on editing meanwhile.
            written =
                ExportService::buildAndRender(WorkspaceSnapshot(state), kind, id, hide, secret)
                    .then(QtFuture::Launch::Async, [path, access, confirmed = *chosen](const QString& text) {
                        ExportService::write(path, text, confirmed, access);
                    });
        } catch (const std::exception& error) {
            fail(error);
            return;
        }
        // The dialog is still busy at this point; the fail handler goes along so that a later
        // failure can unlock it.
        whenFileWritten(std::move(written), dialog, path, fail);
    };
    QObject::connect(exportButton, &QPushButton::clicked, dialog, guarded(exportNow));
    QObject::connect(repeat, &QLineEdit::returnPressed, dialog, guarded(exportNow));
    // Brings the controls in line with the preselected plain option: the encrypted option's check
    // box is disabled and the password block stays hidden.
    sync();
    dialog->open(plain.radio);
    return dialog;
}

} // namespace orvella
