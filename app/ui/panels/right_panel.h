#pragma once

#include <QWidget>

class QStackedWidget;
class QTabBar;

namespace orvella {

class AppState;

// The right panel: tabs for the active request's cURL command, its code snippet, the variables in
// scope and its history. The first tab is selected at creation; the selection is not stored.
class RightPanel : public QWidget {
    Q_OBJECT
public:
    enum Tab { curlTab, codeTab, variablesTab, historyTab };

    explicit RightPanel(AppState& state, QWidget* parent = nullptr);

    QTabBar* tabBar() const { return m_tabs; }
    QWidget* view(Tab tab) const;

private:
    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_views = nullptr;
};

} // namespace orvella
