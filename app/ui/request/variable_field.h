#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>

#include <functional>

class QListWidget;

namespace orvella {

class AppState;

// Names offered after an unfinished "{{" reference: global variables and those of the active tab's
// collection, each once, that start with the partial name (ignoring case), in code-point order.
QStringList variableCandidates(const AppState& state, const QString& partialName);

// The "{{name" reference that ends `textBeforeCaret`; its partial name in group 1.
const QRegularExpression& openTokenPattern();

// Suggests variable names while the caret follows an unfinished "{{" in a text widget, and completes
// the chosen one. Attached to a QLineEdit or QPlainTextEdit; the text is read and written through
// the accessors, so it works for both.
class VariableCompleter : public QObject {
    Q_OBJECT
public:
    struct Access {
        std::function<QString()> text;
        std::function<int()> caret;
        // At most the given number of characters before the caret, on the caret's line: a suggestion
        // looks no further back, so a large text is never copied on each keystroke.
        std::function<QString(int)> textBeforeCaret;
        std::function<void(const QString&, int)> setTextAndCaret;
        // Where the popup's top-left corner goes, in the field's coordinates; absent: just under the
        // field's bottom-left corner.
        std::function<QPoint()> popupAnchor = {};
    };

    VariableCompleter(QWidget* field, AppState& state, Access access,
                      std::function<void(const QString&)> onChanged);
    ~VariableCompleter() override;

    // Deferred to the next turn of the event loop so that the caret position is current.
    void scheduleRefresh();
    bool isOpen() const;
    QStringList suggestions() const { return m_suggestions; }
    int currentIndex() const { return m_current; }
    void pick(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void show();
    void hide();
    void rebuildPopup();
    int measureMenuWidth() const;

    QWidget* m_field;
    AppState& m_state;
    Access m_access;
    std::function<void(const QString&)> m_onChanged;
    QPointer<QListWidget> m_popup;
    QStringList m_suggestions;
    int m_insertionStart = 0;
    int m_current = 0;
    bool m_refreshPending = false;
};

// The single-line text input of the request editors: variable suggestions, reports user edits
// through onChanged, and keeps its text while focused when the owner pushes a new one.
class VariableField : public QLineEdit {
    Q_OBJECT
public:
    VariableField(AppState& state, const QString& text, std::function<void(const QString&)> onChanged,
                  QWidget* parent = nullptr);

    // The owner's current value; adopted only while the field has no focus, so outside updates never
    // disturb typing.
    void setExternalText(const QString& text);
    // Every character shown as a bullet; suggestions and completion still work.
    void setMasked(bool masked);
    VariableCompleter& completer() { return *m_completer; }

signals:
    // Enter with no suggestion popup open.
    void submitted(const QString& text);

private:
    VariableCompleter* m_completer;
};

} // namespace orvella
