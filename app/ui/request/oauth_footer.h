#pragma once

#include "state/app_state.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace orvella {

class ProgressCircle;

// The OAuth 2.0 token of a request's effective setting: get one now (or sign in through the browser),
// forget it, and a line on the cached token or the last error. Follows the state on every change.
class OAuthFooter : public QWidget {
    Q_OBJECT
public:
    OAuthFooter(AppState& state, SavedRequestPtr request, QWidget* parent = nullptr);

    void refresh();
    // Shows another request's token as a new footer would: not busy, whatever the previous one awaits.
    void setRequest(SavedRequestPtr request);
    bool isBusy() const { return m_busy; }

    QPushButton* getButton() const { return m_get; }
    QPushButton* forgetButton() const { return m_forget; }
    QLabel* statusLine() const { return m_status; }
    QLabel* refreshNote() const { return m_refreshNote; }

private:
    void get();
    void setBusy(bool busy);

    AppState& m_state;
    SavedRequestPtr m_request;
    bool m_busy = false;
    // Counts the requests shown, so an answer for an earlier one leaves the busy state alone.
    quint64 m_shown = 0;
    QPushButton* m_get = nullptr;
    ProgressCircle* m_progress = nullptr;
    QPushButton* m_forget = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_refreshNote = nullptr;
};

} // namespace orvella
