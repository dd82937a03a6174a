#pragma once

#include <QString>

#include <functional>

class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QWidget;

namespace orvella {

class AppState;
class CodeEditor;
class FoldableText;

// The field's usual context menu followed, when the field has a non-empty selection, by
// "Set variable", which turns the selection into a variable and the selected range into its
// reference. The caller owns (and usually pops up) the menu.
QMenu* variableContextMenu(QLineEdit* field, AppState& state,
                           std::function<void(const QString&)> onChanged = {});
QMenu* variableContextMenu(QPlainTextEdit* field, AppState& state,
                           std::function<void(const QString&)> onChanged = {});
QMenu* variableContextMenu(CodeEditor* field, AppState& state,
                           std::function<void(const QString&)> onChanged = {});

// For read-only selectable text: appends "Set variable" to the text's usual `menu` when
// `selectedText` is non-empty; the variable is saved and the text stays as it is.
void saveVariableContextMenu(QMenu* menu, QWidget* context, AppState& state, const QString& selectedText);
// The same for a selection that may span a whole big body: its text is taken only once the
// entry is chosen, so that opening the menu stays instant.
void saveVariableContextMenu(QMenu* menu, QWidget* context, AppState& state,
                             std::function<QString()> selectedText);

// Adds "Set variable" to the context menu of a selection in `text`: the selected text becomes the
// value of a new variable.
void offerSetVariable(FoldableText* text, AppState& state);

// Shows variableContextMenu at the pointer whenever the field asks for a context menu.
void useVariableContextMenu(QLineEdit* field, AppState& state,
                            std::function<void(const QString&)> onChanged = {});
void useVariableContextMenu(QPlainTextEdit* field, AppState& state,
                            std::function<void(const QString&)> onChanged = {});
void useVariableContextMenu(CodeEditor* field, AppState& state,
                            std::function<void(const QString&)> onChanged = {});

} // namespace orvella
