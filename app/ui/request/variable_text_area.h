#pragma once

#include <QPlainTextEdit>

#include <functional>

namespace orvella {

class AppState;
class VariableCompleter;

// The multi-line counterpart of VariableField: variable suggestions, user edits reported through
// onChanged, and the owner's text adopted only while the field has no focus. Tall enough for
// `visibleLines` lines; longer texts scroll.
class VariableTextArea : public QPlainTextEdit {
    Q_OBJECT
public:
    VariableTextArea(AppState& state, const QString& text, int visibleLines,
                     std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);

    void setExternalText(const QString& text);
    // Re-measures the height after a font change.
    void setVisibleLines(int lines);
    VariableCompleter& completer() { return *m_completer; }

protected:
    void changeEvent(QEvent* event) override;

private:
    VariableCompleter* m_completer;
    int m_visibleLines;
    bool m_settingText = false;
};

} // namespace orvella
