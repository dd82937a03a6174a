#pragma once

#include "state/app_state.h"

#include <QWidget>

class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;

namespace orvella {

class CodeEditor;

// The methods offered by the method drop-down, in order.
const QStringList& standardMethods();

// Where the request lives, its name, method and URL, Send and Save.
class RequestBar : public QWidget {
    Q_OBJECT
public:
    RequestBar(AppState& state, SavedRequestPtr request, QWidget* parent = nullptr);
    void refresh();
    // Shows another request as a new bar would: its name, method and URL replace what is typed.
    void setRequest(SavedRequestPtr request);

    QLineEdit* nameField() const { return m_name; }
    QComboBox* methodBox() const { return m_method; }
    CodeEditor* urlField() const { return m_url; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* saveButton() const { return m_save; }

private:
    void showBreadcrumb();
    void showMethod();
    // The closed dropdown shows the method in its colour.
    void colourMethod();
    void colourSend();

    AppState& m_state;
    SavedRequestPtr m_request;
    QHBoxLayout* m_crumbs = nullptr;
    // What the crumbs show; they are made anew only when it differs.
    QStringList m_crumbsShown;
    QLineEdit* m_name = nullptr;
    QComboBox* m_method = nullptr;
    QString m_colouredMethod;
    CodeEditor* m_url = nullptr;
    QPushButton* m_send = nullptr;
    std::optional<AppThemeId> m_sendColouredFor;
    QPushButton* m_save = nullptr;
};

} // namespace orvella
