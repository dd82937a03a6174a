#pragma once

#include "state/app_state.h"

#include <QWidget>

class QScrollArea;
class QStackedWidget;
class QTabWidget;

namespace orvella {

class AuthEditor;
class KeyValueGrid;
class OAuthFooter;
class RawBodyEditor;
class SegmentedControl;

// Suggestions of the headers grid: common header names, and values by lower-case header name.
const QStringList& headerNameSuggestions();
const QMap<QString, QStringList>& headerValueSuggestions();
// Rows that are enabled and have a non-blank key.
int activeRowCount(const QList<KeyValue>& rows);

// Params, Headers, Body and Authentication of one request; the chosen tab is remembered per request.
class RequestEditorTabs : public QWidget {
    Q_OBJECT
public:
    enum Tab { params, headers, body, auth };

    RequestEditorTabs(AppState& state, SavedRequestPtr request, QWidget* parent = nullptr);
    void refresh();
    // Edits another request as new tabs would: its stored tab, its rows, its body in Edit mode.
    void setRequest(SavedRequestPtr request);

    QTabWidget* tabWidget() const { return m_tabWidget; }
    int count(Tab tab) const;
    KeyValueGrid* paramsGrid() const { return m_params; }
    KeyValueGrid* headersGrid() const { return m_headers; }
    KeyValueGrid* formBodyGrid() const { return m_formBody; }
    AuthEditor* authEditor() const { return m_authEditor; }

private:
    QWidget* buildBodyEditor();
    QWidget* buildAuthTab();
    void showStoredTab();
    void showBody();
    void showAuth();

    AppState& m_state;
    SavedRequestPtr m_request;
    QTabWidget* m_tabWidget = nullptr;
    KeyValueGrid* m_params = nullptr;
    KeyValueGrid* m_headers = nullptr;
    KeyValueGrid* m_formBody = nullptr;
    SegmentedControl* m_bodyTypes = nullptr;
    QStackedWidget* m_bodyContent = nullptr;
    QWidget* m_bodyEditor = nullptr;
    QWidget* m_rawBody = nullptr;
    RawBodyEditor* m_rawEditor = nullptr;
    QWidget* m_noBody = nullptr;
    AuthEditor* m_authEditor = nullptr;
    OAuthFooter* m_oauthFooter = nullptr;
    QScrollArea* m_authTab = nullptr;
};

} // namespace orvella
