/*
 * Builds the dialog that creates or edits a variable, and the accessors that let its result be
 * written back into a text field. setVariableFromText looks up the active request's collection and
 * calls editVariable, which lays out the fields, saves through AppState and reports the saved
 * name, or nothing, to a callback. That callback then swaps the selected text for a reference,
 * going through a TextFieldAccess because the field may be gone by then. Both functions return
 * while the dialog is still open, so their handlers keep copies of the arguments and only AppState
 * is held by reference: it must outlive the dialog.
 */
#include "ui/panels/variable_dialog.h"

#include "i18n/i18n.h"
#include "state/app_state.h"
#include "ui/common/ui_guard.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/request/code_editor.h"
#include "ui/text/mono_text.h"
#include "ui/text/plain_text_sync.h"
#include "ui/text/single_line.h"
#include "ui/theme/field_theme.h"
#include "ui/theme/theme.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvella {

namespace {

// The values travel as ints in the scope box's item data and are cast back when saving, so the
// choice does not depend on the order or number of the items.
enum class VariableScope { global, collection, folder };

// Plain text format keeps QLabel from reading markup into a text that looks like HTML.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(textStyleFont(TextStyle::bodySmall));
    label->setProperty("role", QStringLiteral("muted"));
    return label;
}

QLineEdit* monoField(const QString& name, const QString& text, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    // Comes before setText so that it already applies to the initial text.
    holdWholeText(field);
    field->setText(text);
    field->setObjectName(name);
    keepSingleLine(field);
    QFont font = monoTextStyle().font;
    font.setPixelSize(13);
    field->setFont(font);
    return field;
}

// Picks the scope the dialog starts with. An existing variable keeps its own: the folder is tested
// before the collection, so one that carries both ids counts as a folder variable. A new one
// starts in the collection when there is one, else global, and never in the folder, which the user
// has to choose.
VariableScope initialScope(const std::optional<Variable>& existing,
                           const std::optional<QString>& collectionId) {
    if (existing)
        return existing->folderId
                   ? VariableScope::folder
                   : (existing->collectionId ? VariableScope::collection : VariableScope::global);
    return collectionId ? VariableScope::collection : VariableScope::global;
}

} // namespace

TextFieldAccess fieldAccess(QLineEdit* field) {
    // QPointer turns null when the widget is destroyed. The closures hold copies of it, so they
    // can be kept longer than the field: reading then gives an empty string and writing does
    // nothing.
    QPointer<QLineEdit> guard(field);
    return {[guard] { return guard ? guard->text() : QString(); },
            [guard](const QString& text, int caret) {
                if (!guard)
                    return;
                guard->setText(text);
                // setText leaves the cursor at the end of the line, so the caret has to be placed
                // after it.
                guard->setCursorPosition(caret);
            }};
}

TextFieldAccess fieldAccess(QPlainTextEdit* field) {
    QPointer<QPlainTextEdit> guard(field);
    // Read through documentText, the same function the context menu uses to cut out the selected
    // text, so the offsets of both refer to the same string.
    return {[guard] { return guard ? documentText(*guard->document()) : QString(); },
            [guard](const QString& text, int caret) {
                if (guard)
                    replacePlainText(guard, text, caret);
            }};
}

TextFieldAccess fieldAccess(CodeEditor* field) {
    QPointer<CodeEditor> guard(field);
    return {[guard] { return guard ? guard->text() : QString(); },
            [guard](const QString& text, int caret) {
                if (guard)
                    guard->replaceText(text, caret);
            }};
}

OverlayDialog* editVariable(QWidget* context, AppState& state, const std::optional<QString>& collectionId,
                            const std::optional<Variable>& existing,
                            const std::optional<QString>& initialValue,
                            std::function<void(std::optional<QString>)> done) {
    // The folder comes from the active tab and not from the caller. It is read once here, so the
    // save uses the folder that was active when the dialog opened, even if another tab is active
    // by then.
    std::optional<QString> folderId;
    if (const RequestTabPtr& tab = state.activeTab())
        folderId = tab->request()->folderId;

    auto* dialog = new OverlayDialog(context);
    QWidget* card = dialog->card();
    card->setFixedWidth(340);
    dialog->setTitle(existing ? t("c.variable_edit") : t("c.variable_new"));

    QVBoxLayout* body = dialog->body();
    body->addWidget(caption(t("c.name"), card));
    body->addSpacing(4);
    QLineEdit* name = monoField(QStringLiteral("nameField"), existing ? existing->name : QString(), card);
    name->setAccessibleName(t("c.name"));
    body->addWidget(name);
    body->addSpacing(10);
    body->addWidget(caption(t("c.value"), card));
    body->addSpacing(4);
    // An existing variable's value takes precedence; initialValue counts only for a new one.
    const QString value = existing ? existing->value : initialValue.value_or(QString());
    QLineEdit* valueField = monoField(QStringLiteral("valueField"), value, card);
    valueField->setAccessibleName(t("c.value"));
    body->addWidget(valueField);

    // Stays null without a collection, as global is then the only scope on offer; the save handler
    // tests for this and falls back to the starting scope.
    QComboBox* scope = nullptr;
    if (collectionId) {
        body->addSpacing(10);
        body->addWidget(caption(t("c.scope"), card));
        body->addSpacing(4);
        scope = new QComboBox(card);
        scope->setObjectName(QStringLiteral("scopeChoice"));
        scope->setAccessibleName(t("c.scope"));
        scope->addItem(t("c.global"), static_cast<int>(VariableScope::global));
        scope->addItem(t("c.collection"), static_cast<int>(VariableScope::collection));
        if (folderId)
            scope->addItem(t("c.folder"), static_cast<int>(VariableScope::folder));
        scope->setCurrentIndex(scope->findData(static_cast<int>(initialScope(existing, collectionId))));
        body->addWidget(scope);
    }

    dialog->addCancelButton(t("c.cancel"));
    QPushButton* save = dialog->addActionButton(t("c.save"));
    withTallButtons(card);

    // The save and cancel handlers each hold a copy of finish, and the shared pointer makes both
    // refer to one stored callback. That callback may be empty, as it is by default, so it is
    // tested before the call.
    auto report = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done));
    const auto finish = [report](std::optional<QString> saved) {
        if (*report)
            runGuarded([&] { (*report)(saved); });
    };
    // `existing` is a reference that may not outlast this call, so the handler gets a copy of the
    // id. No id means that a new variable is being saved.
    const std::optional<QString> existingId = existing ? std::optional<QString>(existing->id) : std::nullopt;
    const VariableScope startScope = initialScope(existing, collectionId);
    // With the dialog as context object, the connection ends when the dialog is destroyed, so the
    // raw field pointers are not used after that.
    QObject::connect(
        save, &QPushButton::clicked, dialog,
        [dialog, &state, name, valueField, scope, collectionId, folderId, existingId, startScope, finish] {
            // Everything needed is read from the widgets before dialog->finish(); nothing after it
            // touches them. The name is trimmed, the value is kept exactly as typed.
            const QString trimmed = name->text().trimmed();
            const QString text = valueField->text();
            const auto chosen = scope ? static_cast<VariableScope>(scope->currentData().toInt()) : startScope;
            dialog->finish();
            // A name of blanks only trims to empty: nothing is saved, and the callback hears the
            // same as after a cancel.
            if (trimmed.isEmpty()) {
                finish(std::nullopt);
                return;
            }
            // Set only after saveVariable has returned, so a save that throws leaves it empty and
            // no name is reported.
            std::optional<QString> saved;
            runGuarded([&] {
                // Global passes neither id, collection passes only the collection's, folder passes
                // both.
                state.saveVariable(chosen == VariableScope::global ? std::nullopt : collectionId,
                                   chosen == VariableScope::folder ? folderId : std::nullopt, existingId,
                                   trimmed, text);
                saved = trimmed;
            });
            finish(saved);
        });
    QObject::connect(dialog, &OverlayDialog::cancelled, dialog, [finish] { finish(std::nullopt); });
    dialog->open(name);
    return dialog;
}

OverlayDialog* setVariableFromText(QWidget* context, AppState& state, const QString& text,
                                   const std::optional<TextFieldAccess>& field,
                                   const std::optional<TextSelection>& selection,
                                   std::function<void(const QString&)> onChanged) {
    std::optional<QString> collectionId;
    // Without an open request there is no collection, so the dialog offers no scope and the
    // variable becomes global.
    if (const RequestTabPtr& tab = state.activeTab())
        collectionId = tab->request()->collectionId;
    // The callback gets no name after a cancel or a failed save, and no field or selection when
    // the source text is read-only; in these cases the text is left alone.
    return editVariable(context, state, collectionId, std::nullopt, text,
                        [field, selection, onChanged = std::move(onChanged)](std::optional<QString> name) {
                            if (!name || !field || !selection)
                                return;
                            const QString current = field->text();
                            // The ends may come in either order, so they are sorted before
                            // cutting.
                            const int start = std::min(selection->start, selection->end);
                            const int end = std::max(selection->start, selection->end);
                            // The field may have changed while the dialog was open.
                            if (start < 0 || end > current.size())
                                return;
                            // With the text "id=42&x=1", the selection 3 to 5 and the name "id",
                            // the result is "id={{id}}&x=1" and the caret lands at 3 + 6 = 9, just
                            // behind the braces.
                            const QString reference = QStringLiteral("{{") + *name + QStringLiteral("}}");
                            const QString replaced = current.left(start) + reference + current.mid(end);
                            field->setText(replaced, start + static_cast<int>(reference.size()));
                            if (onChanged)
                                onChanged(replaced);
                        });
}

} // namespace orvella
