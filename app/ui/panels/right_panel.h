#pragma once

#include <QStringList>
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

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Whole names when they fit, with less space around them when that is needed, else icons with
    // the names as tooltips: never a cut name behind scroll arrows.
    void fitTabs();

    QStringList m_tabNames, m_shownTabNames;
    QString m_tabFit;
    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_views = nullptr;
};

} // namespace orvella
