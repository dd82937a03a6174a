#pragma once

#include "models/variable.h"

#include <QString>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace orvella {

class AppState;
class CodeEditor;
class OverlayDialog;

// A range of a field's text, in characters.
struct TextSelection {
    int start = -1;
    int end = -1;
    bool isValid() const { return start >= 0 && end >= 0 && start != end; }
};

// Reads a text field and stores a new text with the caret placed; inert once the field is gone.
struct TextFieldAccess {
    std::function<QString()> text;
    std::function<void(const QString& text, int caret)> setText;
};
TextFieldAccess fieldAccess(QLineEdit* field);
TextFieldAccess fieldAccess(QPlainTextEdit* field);
TextFieldAccess fieldAccess(CodeEditor* field);

// Creates or edits a variable. `collectionId` is the collection of the request whose variables are
// edited (none when no request is open); it also decides whether a scope can be chosen. `done`
// receives the trimmed name once the variable is saved, or nothing.
OverlayDialog* editVariable(QWidget* context, AppState& state, const std::optional<QString>& collectionId,
                            const std::optional<Variable>& existing,
                            const std::optional<QString>& initialValue,
                            std::function<void(std::optional<QString>)> done = {});

// Offers `text` as the value of a new variable; once saved, the selected range of the field (when
// given) becomes a {{name}} reference with the caret after it, and `onChanged` gets the new text.
OverlayDialog* setVariableFromText(QWidget* context, AppState& state, const QString& text,
                                   const std::optional<TextFieldAccess>& field = std::nullopt,
                                   const std::optional<TextSelection>& selection = std::nullopt,
                                   std::function<void(const QString&)> onChanged = {});

} // namespace orvella
