/*
 * Builds three small dialogs that ask for a password, a destination collection or a variable
 * scope, and hands the answer to a callback as an optional. The callback sits in shared storage,
 * so that the cancel and the accept handlers use the same one; accepting closes the dialog first
 * and reports afterwards. In the password dialog, pressing Import starts a decryption that may
 * fail, after which the dialog returns to input; the other two finish on the first press.
 */
#include "ui/interchange/import_dialogs.h"

#include "i18n/i18n.h"
#include "services/crypto/sync_crypto.h"
#include "services/http/when_finished.h"
#include "services/interchange/export_service.h"
#include "state/app_state.h"
#include "ui/common/ui_guard.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/theme/field_theme.h"
#include "ui/theme/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace orvella {

using nlohmann::ordered_json;

namespace {

constexpr int passwordDialogWidth = 360;
constexpr int destinationDialogWidth = 360;
constexpr int variablesDialogWidth = 420;

// Title, buttons and styling shared by the three dialogs; returns the Import button.
QPushButton* frameImportDialog(OverlayDialog* dialog, int width) {
    dialog->card()->setFixedWidth(width);
    dialog->setTitle(t("c.import"));
    dialog->addCancelButton(t("c.cancel"));
    QPushButton* action = dialog->addActionButton(t("c.import"));
    withVisibleFields(dialog->card());
    withTallButtons(dialog->card());
    return action;
}

// Moves the callback into shared storage. Copying a std::function also copies what it has
// captured, which can be a whole document, while copies of the pointer are cheap and lead to the
// same captured state.
template <typename T>
std::shared_ptr<std::function<void(std::optional<T>)>> reporter(std::function<void(std::optional<T>)> done) {
    return std::make_shared<std::function<void(std::optional<T>)>>(std::move(done));
}

// Reports the result once the dialog is closed; a cancelled dialog reports nothing.
template <typename T>
void reportOnCancel(OverlayDialog* dialog,
                    const std::shared_ptr<std::function<void(std::optional<T>)>>& report) {
    // The empty optional is passed on, so the caller learns of the cancel and can end its work.
    QObject::connect(dialog, &OverlayDialog::cancelled, dialog,
                     [report] { runGuarded([&] { (*report)(std::nullopt); }); });
}

// Closes before reporting, so a callback that opens a further dialog does so after this one has
// finished. The result is passed by value and moved on, which spares a copy of a large document.
template <typename T>
void finishWith(OverlayDialog* dialog, const std::shared_ptr<std::function<void(std::optional<T>)>>& report,
                T result) {
    dialog->finish();
    runGuarded([&] { (*report)(std::move(result)); });
}

QComboBox* choiceBox(const QString& name, const QString& label, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setAccessibleName(label);
    return box;
}

// Chooses the message by rethrowing: a wrong key has its own text, and whatever else was thrown is
// shown as an invalid file. The pointer has to hold an exception, because rethrowing a null one is
// undefined.
QString wrongPasswordText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SyncWrongKeyException&) {
        return t("im.wrong_password");
    } catch (...) {
        return t("im.invalid_file");
    }
}

// A check box whose whole row, also the blank right of its text, toggles it.
class RowCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // The base class accepts clicks just on the indicator and the label.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

} // namespace

OverlayDialog* askImportPassword(QWidget* context, const ordered_json& envelope,
                                 std::function<void(std::optional<ordered_json>)> done) {
    auto* dialog = new OverlayDialog(context);
    dialog->setDismissible(false);
    QWidget* card = dialog->card();
    auto* hint = new QLabel(t("im.password_hint"), card);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setFont(sizedFont(12.5));
    hint->setProperty("role", QStringLiteral("muted"));
    dialog->body()->addWidget(hint);
    dialog->body()->addSpacing(12);
    dialog->body()->addWidget(fieldCaption(t("a.password"), card));
    dialog->body()->addSpacing(4);
    QLineEdit* password = passwordField(t("a.password"), card);
    password->setObjectName(QStringLiteral("passwordField"));
    dialog->body()->addWidget(password);
    QPushButton* import = frameImportDialog(dialog, passwordDialogWidth);

    auto report = reporter(std::move(done));
    reportOnCancel(dialog, report);
    // The envelope is captured by value, since the caller's reference need not last until the user
    // presses Import, and each further try decrypts it again.
    const auto open = [dialog, password, envelope, report] {
        // An empty password is ignored without a message, and so is Return or a press while a
        // decryption is running.
        if (dialog->isWorking() || password->text().isEmpty())
            return;
        dialog->setError(QString());
        dialog->setWorking(true);
        password->setEnabled(false);
        const auto retry = [dialog, password](const QString& error) {
            dialog->setWorking(false);
            password->setEnabled(true);
            dialog->setError(error);
            // Has to come after setEnabled: disabling the field took its focus away, and a
            // disabled widget cannot receive it.
            password->setFocus(Qt::OtherFocusReason);
        };
        QFuture<ordered_json> opened;
        // Decryption can fail in two ways, by throwing right here or later through the future;
        // both end in retry, with the message chosen by the same function.
        try {
            opened = ExportService::decrypt(envelope, password->text());
        } catch (...) {
            retry(wrongPasswordText(std::current_exception()));
            return;
        }
        whenFinished(opened, dialog,
                     [dialog, report, retry](std::optional<ordered_json> document, std::exception_ptr error) {
                         if (document)
                             finishWith(dialog, report, std::move(*document));
                         else
                             retry(wrongPasswordText(error));
                     });
    };
    QObject::connect(import, &QPushButton::clicked, dialog, open);
    QObject::connect(password, &QLineEdit::returnPressed, dialog, open);
    dialog->open(password);
    return dialog;
}

OverlayDialog* askImportDestination(QWidget* context, const AppState& state,
                                    std::function<void(std::optional<QString>)> done) {
    auto* dialog = new OverlayDialog(context);
    QWidget* card = dialog->card();
    dialog->body()->addWidget(fieldCaption(t("im.dest_label"), card));
    dialog->body()->addSpacing(4);
    QComboBox* destination = choiceBox(QStringLiteral("destinationChoice"), t("im.dest_label"), card);
    // The id travels as item data, so collections with equal names remain distinct.
    for (const Collection& collection : state.collections())
        destination->addItem(collection.name, collection.id);
    // Its data is the empty text, which the callback receives as the sign for a new collection.
    destination->addItem(t("sb.new_collection"), QString());
    dialog->body()->addWidget(destination);
    QPushButton* import = frameImportDialog(dialog, destinationDialogWidth);

    // The active request's collection first, else the first collection, else a new one.
    auto target = std::make_shared<QString>();
    if (const RequestTabPtr& tab = state.activeTab())
        *target = tab->request()->collectionId;
    else if (!state.collections().isEmpty())
        *target = state.collections().constFirst().id;
    // The lookup goes by id. With no open tab and no collections the target is empty and matches
    // the new collection entry, which is then at index 0.
    destination->setCurrentIndex(destination->findData(*target));
    // The activated signal comes from the user's choices and not from setCurrentIndex, so the
    // target starts with the value computed above and changes when the user picks an item.
    QObject::connect(destination, &QComboBox::activated, dialog,
                     [destination, target](int index) { *target = destination->itemData(index).toString(); });

    auto report = reporter(std::move(done));
    reportOnCancel(dialog, report);
    QObject::connect(import, &QPushButton::clicked, dialog,
                     [dialog, report, target] { finishWith(dialog, report, *target); });
    dialog->open(destination);
    return dialog;
}

OverlayDialog* askVariablesImport(QWidget* context, const AppState& state, bool hasSecrets,
                                  std::function<void(std::optional<VariablesImportChoice>)> done) {
    auto* dialog = new OverlayDialog(context);
    QWidget* card = dialog->card();
    dialog->body()->addWidget(fieldCaption(t("im.vars_target"), card));
    dialog->body()->addSpacing(4);
    QComboBox* scope = choiceBox(QStringLiteral("scopeChoice"), t("im.vars_target"), card);
    // Added first, so the box starts on the global scope; its empty data stands for no collection.
    scope->addItem(t("im.vars_global"), QString());
    for (const Collection& collection : state.collections())
        scope->addItem(collection.name, collection.id);
    dialog->body()->addWidget(scope);
    // Stays null when the variables hold no secrets; the Import handler tests for that and then
    // reports false.
    QCheckBox* emptySecrets = nullptr;
    if (hasSecrets) {
        dialog->body()->addSpacing(12);
        emptySecrets = new RowCheckBox(t("im.vars_empty_secrets"), card);
        emptySecrets->setObjectName(QStringLiteral("emptySecrets"));
        emptySecrets->setFont(sizedFont(13));
        dialog->body()->addWidget(emptySecrets);
    }
    QPushButton* import = frameImportDialog(dialog, variablesDialogWidth);

    auto report = reporter(std::move(done));
    reportOnCancel(dialog, report);
    QObject::connect(import, &QPushButton::clicked, dialog, [dialog, report, scope, emptySecrets] {
        // Read at the press, so no separate record of the selection is needed. An empty id leaves
        // collectionId unset, which means global variables.
        const QString id = scope->currentData().toString();
        VariablesImportChoice choice;
        if (!id.isEmpty())
            choice.collectionId = id;
        choice.emptySecrets = emptySecrets && emptySecrets->isChecked();
        finishWith(dialog, report, choice);
    });
    dialog->open(scope);
    return dialog;
}

} // namespace orvella
