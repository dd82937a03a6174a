/*
 * Adds the entry that turns selected text into a variable to the context menus of editable fields
 * and read-only text. For an editable field, the selection and its text are captured while the
 * menu is built, and choosing the entry passes them to setVariableFromText with an accessor that
 * can replace the range. For read-only text only the text is passed, so nothing is replaced. The
 * popup template connects a field's menu request to the variableContextMenu overload for its type,
 * building a new menu each time.
 */
#include "ui/panels/variable_menus.h"

#include "i18n/i18n.h"
#include "ui/panels/variable_dialog.h"
#include "ui/request/code_editor.h"
#include "ui/text/foldable_text.h"
#include "ui/text/plain_text_sync.h"
#include "ui/text/text_rows_view.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <algorithm>
#include <type_traits>

namespace orvella {

namespace {

// The separator is added together with the entry, so callers must decide first whether the entry
// belongs in the menu, or a stray separator would remain. Connecting the action is left to them.
QAction* addSetVariableEntry(QMenu* menu) {
    menu->addSeparator();
    QAction* entry = menu->addAction(t("c.set_variable"));
    entry->setObjectName(QStringLiteral("set_variable"));
    return entry;
}

// Adds the entry for an editable field whose selection is `selection` and whose text is `selected`.
void addFieldEntry(QMenu* menu, QWidget* field, AppState& state, const TextSelection& selection,
                   const QString& selected, const TextFieldAccess& access,
                   std::function<void(const QString&)> onChanged) {
    // A default TextSelection is -1 to -1 and an empty one has equal ends; both are refused here,
    // leaving the standard menu unchanged.
    if (!selection.isValid())
        return;
    QAction* entry = addSetVariableEntry(menu);
    // The field is the context object, so the raw pointer in the closure is not used once the
    // field is destroyed. `state` is held by reference and must outlive the field.
    QObject::connect(entry, &QAction::triggered, field,
                     [field, &state, selection, selected, access, onChanged = std::move(onChanged)] {
                         setVariableFromText(field, state, selected, access, selection, onChanged);
                     });
}

// A template because the concrete field type picks both the variableContextMenu overload and the
// way the point is mapped to the screen.
template <typename Field>
void popUpOnRequest(Field* field, AppState& state, std::function<void(const QString&)> onChanged) {
    // Under this policy Qt emits customContextMenuRequested instead of showing the widget's own
    // menu.
    field->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(field, &QWidget::customContextMenuRequested, field,
                     [field, &state, onChanged = std::move(onChanged)](const QPoint& at) {
                         QMenu* menu = variableContextMenu(field, state, onChanged);
                         // popup returns at once while the menu is still on screen, so the menu
                         // must delete itself when it closes. onChanged is copied on each request,
                         // as the handler can run many times.
                         menu->setAttribute(Qt::WA_DeleteOnClose);
                         // A scroll area reports the point on its viewport.
                         if constexpr (std::is_base_of_v<QAbstractScrollArea, Field>)
                             menu->popup(field->viewport()->mapToGlobal(at));
                         else
                             menu->popup(field->mapToGlobal(at));
                     });
}

} // namespace

QMenu* variableContextMenu(QLineEdit* field, AppState& state, std::function<void(const QString&)> onChanged) {
    QMenu* menu = field->createStandardContextMenu();
    // QLineEdit reports -1 for both ends without a selection; the hasSelectedText test below
    // passes the invalid default range in that case.
    const TextSelection selection{field->selectionStart(), field->selectionEnd()};
    addFieldEntry(menu, field, state, field->hasSelectedText() ? selection : TextSelection{},
                  field->selectedText(), fieldAccess(field), std::move(onChanged));
    return menu;
}

QMenu* variableContextMenu(QPlainTextEdit* field, AppState& state,
                           std::function<void(const QString&)> onChanged) {
    QMenu* menu = field->createStandardContextMenu();
    const QTextCursor cursor = field->textCursor();
    // Without a selection both positions equal the caret, so the range is invalid and no entry is
    // added. In "ab", line break, "cd", the range 1 to 4 takes three characters: "b", the break
    // and "c".
    const TextSelection selection{cursor.selectionStart(), cursor.selectionEnd()};
    // The document's text has line breaks where the cursor's selection has paragraph separators.
    const QString selected =
        documentText(*field->document()).mid(selection.start, selection.end - selection.start);
    addFieldEntry(menu, field, state, selection, selected, fieldAccess(field), std::move(onChanged));
    return menu;
}

QMenu* variableContextMenu(CodeEditor* field, AppState& state,
                           std::function<void(const QString&)> onChanged) {
    QMenu* menu = field->createStandardContextMenu();
    // The anchor lies behind the caret when the selection was made backwards: anchor 9 and caret 4
    // give the range 4 to 9.
    const qsizetype start = std::min(field->anchorPosition(), field->caretPosition());
    const qsizetype end = std::max(field->anchorPosition(), field->caretPosition());
    const TextSelection selection{int(start), int(end)};
    addFieldEntry(menu, field, state, selection, field->selectedText(), fieldAccess(field),
                  std::move(onChanged));
    return menu;
}

// The text is already at hand, so it is tested here and wrapped in a function for the overload
// below. An empty one adds neither entry nor separator.
void saveVariableContextMenu(QMenu* menu, QWidget* context, AppState& state, const QString& selectedText) {
    if (!selectedText.isEmpty())
        saveVariableContextMenu(menu, context, state, [selectedText] { return selectedText; });
}

// Adds the entry unconditionally, since testing the text would mean fetching it; the caller checks
// first that something is selected. No field or selection is passed on, so the source text is not
// changed.
void saveVariableContextMenu(QMenu* menu, QWidget* context, AppState& state,
                             std::function<QString()> selectedText) {
    QAction* entry = addSetVariableEntry(menu);
    QObject::connect(entry, &QAction::triggered, context,
                     [context, &state, selectedText = std::move(selectedText)] {
                         setVariableFromText(context, state, selectedText());
                     });
}

void useVariableContextMenu(QLineEdit* field, AppState& state,
                            std::function<void(const QString&)> onChanged) {
    popUpOnRequest(field, state, std::move(onChanged));
}

void useVariableContextMenu(QPlainTextEdit* field, AppState& state,
                            std::function<void(const QString&)> onChanged) {
    popUpOnRequest(field, state, std::move(onChanged));
}

void useVariableContextMenu(CodeEditor* field, AppState& state,
                            std::function<void(const QString&)> onChanged) {
    popUpOnRequest(field, state, std::move(onChanged));
}

// The handler runs for each menu the view announces and adds to that menu, so the selection is
// tested anew every time.
void offerSetVariable(FoldableText* text, AppState& state) {
    TextRowsView* view = text->view();
    QObject::connect(view, &TextRowsView::contextMenuRequested, text, [text, view, &state](QMenu* menu) {
        if (!view->hasSelection())
            return;
        // The selection is read when the entry is chosen, not when the menu opens. Line breaks at
        // its end are dropped, so "abc" followed by two breaks gives "abc"; breaks inside stay.
        saveVariableContextMenu(menu, text, state, [view] {
            QString selected = view->selectedText();
            while (selected.endsWith(u'\n'))
                selected.chop(1);
            return selected;
        });
    });
}

} // namespace orvella
